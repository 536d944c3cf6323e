// The status editor's model over a text document: loading a status, the controls following the
// selection, formats over a selection or for what is typed next, templates, the edit filter and
// the plain paste, and the status composed for saving.

#include "ZelvoChat/ProfileStatus/ProfileStatusEditing.h"

#include <gtest/gtest.h>

#include <QTextCursor>
#include <QTextDocument>

#include "support/QtPrinters.h"
#include "support/StatusRuns.h"
#include "support/TaskRunner.h"

using parlume::DeviceProfile;
using zelvo::ProfileStatusEditing;
using zelvo::ProfileStatusStyle;
using Format = ProfileStatusEditing::Format;
using Ink = ProfileStatusStyle::Ink;
using Typeface = ProfileStatusStyle::Typeface;

using parlume::testing::statusRun;

namespace {

DeviceProfile profile(QString message, std::vector<ProfileStatusStyle> styles = {})
{
    DeviceProfile p;
    p.message = std::move(message);
    p.messageStyles = std::move(styles);
    return p;
}

// The user types `text` at the caret, as the field does.
void typeAt(QTextDocument& document, ProfileStatusEditing& editing, int position, const QString& text)
{
    QTextCursor cursor(&document);
    cursor.setPosition(position);
    cursor.insertText(text);
    parlume::testing::drainEvents();
    editing.select(position + int(text.size()), position + int(text.size()));
}

} // namespace

TEST(ProfileStatusEditing, LoadsTheStatusAndFollowsTheSelection)
{
    QTextDocument document;
    ProfileStatusEditing editing;
    auto red = statusRun(6, 5);
    red.color = Ink::red;
    red.bold = true;
    auto serif = statusRun(0, 5);
    serif.family = ProfileStatusStyle::Family::serif;
    editing.attach(&document, profile(QStringLiteral("ligne\nrouge !"), {serif, red, statusRun(10, 4)}));
    // The line break is a space; the runs after it keep their place, the one that overruns is dropped.
    EXPECT_EQ(document.toPlainText(), QStringLiteral("ligne rouge !"));
    EXPECT_EQ(editing.count(), 13);

    struct Case {
        const char* name;
        int start, end;
        bool bold;
        int ink;
        int typeface;
    };
    for (const Case& c : std::vector<Case>{
             {"inside the red run", 6, 9, true, int(Ink::red), int(Typeface::comicSans)},
             {"a run with only a family marks no typeface", 1, 3, false, -1, -1},
             {"the caret after the plain end", 13, 13, false, -1, int(Typeface::comicSans)},
         }) {
        SCOPED_TRACE(c.name);
        editing.select(c.start, c.end);
        EXPECT_EQ(editing.bold(), c.bold);
        EXPECT_EQ(editing.ink(), c.ink);
        EXPECT_EQ(editing.typeface(), c.typeface);
    }
}

TEST(ProfileStatusEditing, FormatsApplyToTheSelectionOrToWhatIsTypedNext)
{
    QTextDocument document;
    ProfileStatusEditing editing;
    auto red = statusRun(0, 4);
    red.color = Ink::red;
    editing.attach(&document, profile(QStringLiteral("rouge plain"), {red}));

    // Bold across a red part and a plain one: both bold, the red part stays red.
    editing.select(2, 8);
    editing.setFormat(Format::bold, true);
    auto saved = editing.composedStatus();
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->second.size(), 3u);
    EXPECT_EQ(saved->second[0].start, 0);
    EXPECT_EQ(saved->second[0].color, Ink::red);
    EXPECT_FALSE(saved->second[0].bold);
    EXPECT_EQ(saved->second[1].start, 2);
    EXPECT_EQ(saved->second[1].length, 2);
    EXPECT_EQ(saved->second[1].color, Ink::red);
    EXPECT_EQ(saved->second[1].bold, true);
    EXPECT_EQ(saved->second[2].start, 4);
    EXPECT_EQ(saved->second[2].length, 4);
    EXPECT_FALSE(saved->second[2].color);
    EXPECT_EQ(saved->second[2].bold, true);

    // A colour with nothing selected colours only what is typed next.
    editing.select(11, 11);
    editing.setInk(int(Ink::blue));
    EXPECT_EQ(editing.ink(), int(Ink::blue));
    typeAt(document, editing, 11, QStringLiteral("!"));
    saved = editing.composedStatus();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->second.back().start, 11);
    EXPECT_EQ(saved->second.back().color, Ink::blue);
    EXPECT_EQ(saved->first, QStringLiteral("rouge plain!"));

    // A line break or a tab typed in is taken out again.
    typeAt(document, editing, 5, QStringLiteral("\t"));
    typeAt(document, editing, 5, QStringLiteral("\u2028"));
    EXPECT_EQ(document.toPlainText(), QStringLiteral("rouge plain!"));

    // A template drops every format.
    editing.applyTemplate(QStringLiteral("->(Alice) <-"));
    saved = editing.composedStatus();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->first, QStringLiteral("->(Alice) <-"));
    EXPECT_TRUE(saved->second.empty());
    EXPECT_EQ(editing.typeface(), int(Typeface::comicSans));
    EXPECT_EQ(editing.ink(), -1);
}

TEST(ProfileStatusEditing, TheComposedStatusIsTrimmedDarkAndWithinFiftyScalars)
{
    const auto composed = [](const QString& text, std::vector<ProfileStatusStyle> styles = {}) {
        QTextDocument document;
        ProfileStatusEditing editing;
        editing.attach(&document, profile(text, std::move(styles)));
        return editing.composedStatus();
    };
    EXPECT_TRUE(composed(QString(50, u'é')));
    EXPECT_FALSE(composed(QString(51, u'é')));
    EXPECT_TRUE(composed(QStringLiteral("  ") + QString(50, u'a') + QStringLiteral("  ")))
        << "spaces around do not count";

    // A bold word after two leading spaces saves from 0.
    auto bold = statusRun(2, 5);
    bold.bold = true;
    auto saved = composed(QStringLiteral("  salut  "), {bold});
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->first, QStringLiteral("salut"));
    ASSERT_EQ(saved->second.size(), 1u);
    EXPECT_EQ(saved->second[0].start, 0);
    EXPECT_EQ(saved->second[0].length, 5);

    // A thumbs-up without a tone is saved in its dark form: 4 units, and the run grows with it.
    auto over = statusRun(0, 2);
    over.bold = true;
    saved = composed(QStringLiteral("👍"), {over});
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->first.size(), 4);
    EXPECT_EQ(saved->first.toUcs4().size(), 2);
    ASSERT_EQ(saved->second.size(), 1u);
    EXPECT_EQ(saved->second[0].length, 4);

    // Only spaces: the empty status; plain text: no run.
    saved = composed(QStringLiteral("   "));
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->first.isEmpty());
    saved = composed(QStringLiteral("simple"));
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->second.empty());
}

TEST(ProfileStatusEditing, TheFilterAndThePaste)
{
    struct Case {
        const char* name;
        QString clipboard;
        QString pasted;
    };
    for (const Case& c : std::vector<Case>{
             {"a line break", QStringLiteral("a\nb"), QStringLiteral("a b")},
             {"CR LF is one space", QStringLiteral("a\r\nb"), QStringLiteral("a b")},
             {"a tab", QStringLiteral("a\tb"), QStringLiteral("a b")},
             {"a paragraph separator", QStringLiteral("a\u2029b"), QStringLiteral("a b")},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(zelvo::profileStatusPastedText(c.clipboard), c.pasted);
        EXPECT_FALSE(zelvo::profileStatusAcceptsEdit(3, 0, 0, c.clipboard));
        EXPECT_TRUE(zelvo::profileStatusAcceptsEdit(3, 0, 0, c.pasted));
    }
    EXPECT_FALSE(zelvo::profileStatusAcceptsEdit(3, 2, 4, QStringLiteral("x"))) << "past the text";

    // A paste takes the style at the caret, whatever the clipboard's rich form held; an empty
    // plain text (a picture only) pastes nothing.
    QTextDocument document;
    ProfileStatusEditing editing;
    auto red = statusRun(0, 3);
    red.color = Ink::red;
    editing.attach(&document, profile(QStringLiteral("abc"), {red}));
    editing.select(3, 3);
    editing.paste(QStringLiteral("de\r\nf"));
    editing.paste(QString());
    const auto saved = editing.composedStatus();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->first, QStringLiteral("abcde f"));
    ASSERT_EQ(saved->second.size(), 1u);
    EXPECT_EQ(saved->second[0].length, 7);
    EXPECT_EQ(saved->second[0].color, Ink::red);
}
