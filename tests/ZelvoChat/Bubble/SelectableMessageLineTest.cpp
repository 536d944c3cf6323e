#include "ZelvoChat/Bubble/SelectableMessageLine.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QTextBlock>
#include <QTextDocument>

#include "support/QtPrinters.h"

using namespace zelvo;

namespace {

// The anchors of a document as (covered text, href).
std::vector<std::pair<QString, QString>> anchors(const QTextDocument& document)
{
    std::vector<std::pair<QString, QString>> out;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.charFormat().isAnchor()) out.emplace_back(fragment.text(), fragment.charFormat().anchorHref());
        }
    }
    return out;
}

} // namespace

TEST(SelectableMessageLine, DocumentHoldsTheLiteralTextWithOurAnchors)
{
    const QString text = u"<b>gras</b> <img src=\"https://pirate.example/x.png\"> &amp; voir HTTPS://A.fr/x.\n"
                         u"<a href=\"javascript:alert(1)\">clic</a> www.b.fr"_qs;
    QTextDocument document;
    SelectableMessageLine::fill(document, text, true);
    // Every character is there as typed, markup included, and positions are the text's.
    EXPECT_EQ(document.toPlainText(), text);
    EXPECT_EQ(document.characterCount() - 1, text.size());
    // The address inside the markup is text like any other: a link, the image never made.
    EXPECT_EQ(anchors(document), (std::vector<std::pair<QString, QString>>{
                                     {u"https://pirate.example/x.png"_qs, u"https://pirate.example/x.png"_qs},
                                     {u"HTTPS://A.fr/x"_qs, u"https://a.fr/x"_qs},
                                     {u"www.b.fr"_qs, u"http://www.b.fr"_qs}}));
    // No image was made of the sender's markup.
    EXPECT_EQ(document.toHtml().count(u"<img"), 0);

    SelectableMessageLine::fill(document, text, false);
    EXPECT_TRUE(anchors(document).empty());
}

TEST(SelectableMessageLine, ExcerptAndCopyArePlainTextOfTheBody)
{
    SelectableMessageLine line;
    line.setText(u"Bonjour <i>toi</i> 🐢"_qs);
    EXPECT_EQ(line.excerpt(8, 18), u"<i>toi</i>"_qs);
    EXPECT_EQ(line.excerpt(18, 8), u"<i>toi</i>"_qs);
    // A selection past the body stops at its end; one wholly outside or empty is none.
    EXPECT_EQ(line.excerpt(19, 400), u"🐢"_qs);
    EXPECT_EQ(line.excerpt(400, 500), std::nullopt);
    EXPECT_EQ(line.excerpt(3, 3), std::nullopt);
    EXPECT_EQ(line.copiedText(3, 3), line.text());

    QGuiApplication::clipboard()->setText(u"ancien"_qs);
    line.copy(0, 7);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"Bonjour"_qs);
    line.copy(-1, -1);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), line.text());
}

TEST(SelectableMessageLine, OnlyAPlainClickReplies)
{
    using Click = SelectableMessageLine::Click;
    const std::pair<const char*, Click> cases[] = {
        {"double click", {.count = 2}},
        {"modified click", {.modified = true}},
        {"a selection was cleared", {.selectedBefore = 3}},
        {"a selection was made", {.selectedAfter = 3}},
        {"the pointer travelled 4 points", {.travel = 4}},
        {"a link opened", {.onLink = true}},
        {"no click reply given", {.clickReplyGiven = false}},
    };
    EXPECT_TRUE(SelectableMessageLine::repliesOnClick(Click{.travel = 3.9}));
    for (const auto& [what, click] : cases)
        EXPECT_FALSE(SelectableMessageLine::repliesOnClick(click)) << what;

    SelectableMessageLine line;
    EXPECT_TRUE(line.clickReplies(1, Qt::KeypadModifier, 0, 0, 0, false));
    EXPECT_FALSE(line.clickReplies(1, Qt::ControlModifier, 0, 0, 0, false));
}

TEST(SelectableMessageLine, OnlyWebAnchorsOpen)
{
    EXPECT_EQ(SelectableMessageLine::webLink(u"https://a.fr/x?y=1"_qs), QUrl(u"https://a.fr/x?y=1"_qs));
    EXPECT_EQ(SelectableMessageLine::webLink(u"http://www.b.fr"_qs), QUrl(u"http://www.b.fr"_qs));
    for (const QString anchor : {u"ftp://a.fr/"_qs, u"file:///etc/passwd"_qs, u"javascript:alert(1)"_qs,
                                 u"zelvochat-voice-position://play/3.0"_qs, u"https://u@a.fr/"_qs, u""_qs})
        EXPECT_EQ(SelectableMessageLine::webLink(anchor), std::nullopt) << anchor.toStdString();
}
