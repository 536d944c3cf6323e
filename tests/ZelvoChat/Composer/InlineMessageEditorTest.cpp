// The inline editor without a window: when a save may start (limits on the stored form of the
// text, canonical equivalence with the original), what a save stores, and how a completion that
// arrives after its edit ended (cancelled, replaced) or that failed leaves the editor.

#include <gtest/gtest.h>

#include "ParlumeCore/Errors/MessagingError.h"
#include "ZelvoChat/Composer/ChatComposerBarModel.h"
#include "ZelvoChat/Composer/ComposerAttachmentModel.h"
#include "ZelvoChat/Composer/ComposerLifetimeRowModel.h"
#include "ZelvoChat/Composer/ComposerReplyStripModel.h"
#include "ZelvoChat/Composer/ComposerSendOptionsModel.h"
#include "ZelvoChat/Composer/InlineMessageEditor.h"
#include "support/TaskRunner.h"

#include <chrono>

using parlume::testing::drainEvents;
using zelvo::InlineMessageEditor;

namespace {

const QDateTime now = QDateTime(QDate(2026, 12, 19), QTime(14, 5, 30), Qt::UTC);

// An editor whose save operation records the text and ends, or fails, one second later on the
// manual clock.
struct Editor {
    parlume::ManualClock clock;
    InlineMessageEditor editor{clock, [] { return now; }};
    std::vector<QString> stored;
    bool fails = false;

    static QCoro::Task<void> store(Editor& self, QString text)
    {
        self.stored.push_back(std::move(text));
        co_await self.clock.sleep(std::chrono::seconds(1));
        if (self.fails) throw parlume::MessagingError::relayStatus(503);
    }
    InlineMessageEditor::Operation operation()
    {
        return [this](QString text) { return store(*this, std::move(text)); };
    }
    void begin(const QString& text, bool transcript = false) { editor.begin(text, transcript, operation()); }
    // The operation's second passes.
    void complete()
    {
        clock.advance(std::chrono::seconds(1));
        drainEvents();
    }
};

} // namespace

// Whether the edited text may be saved, right after `begin` of `original` and typing `edited`.
TEST(InlineMessageEditorTest, SavingIsOfferedOnlyForAChangedTextWithinTheLimits)
{
    const QString tone = QString::fromUtf8("\U0001F44D");
    const QString darkTone = QString::fromUtf8("\U0001F44D\U0001F3FF");
    struct Case {
        const char* name;
        QString original;
        std::optional<QString> edited;
        bool transcript;
        bool canSave;
    };
    const Case cases[] = {
        {"right after begin", QStringLiteral("Salut"), std::nullopt, false, false},
        {"a changed text", QStringLiteral("Salut"), QStringLiteral("Salut !"), false, true},
        {"8192 bytes of message", QStringLiteral("x"), QString(8192, QLatin1Char('a')), false, true},
        {"8193 bytes of message", QStringLiteral("x"), QString(8193, QLatin1Char('a')), false, false},
        // Two bytes a letter: the limit counts bytes, not characters.
        {"4097 two-byte letters", QStringLiteral("x"), QString(4097, QChar(0xe9)), false, false},
        {"256000 bytes of transcript", QStringLiteral("x"), QString(256000, QLatin1Char('a')), true, true},
        {"256001 bytes of transcript", QStringLiteral("x"), QString(256001, QLatin1Char('a')), true, false},
        {"only blanks and line breaks", QStringLiteral("Salut"), QStringLiteral(" \n\t "), false, false},
        {"the same text decomposed", QString(QChar(0xe9)), QStringLiteral("e\u0301"), false, false},
        // The stored form takes the dark tone: the same text as the original.
        {"a skin-tone variant of the original", darkTone, tone, false, false},
        {"the original in its default tone", tone, darkTone, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Editor e;
        e.begin(c.original, c.transcript);
        if (c.edited) e.editor.setText(*c.edited);
        EXPECT_EQ(e.editor.canSave(), c.canSave);
        EXPECT_EQ(e.editor.bar()->sendOptions()->sendActive(), c.canSave) << "the bar's send button follows";
    }
}

// The stored text is the normalised one; a success ends the edit and empties the field, and the
// field is read-only meanwhile.
TEST(InlineMessageEditorTest, ASaveStoresTheNormalisedTextAndEndsTheEdit)
{
    Editor e;
    e.begin(QStringLiteral("On se voit demain"));
    EXPECT_TRUE(e.editor.active());
    EXPECT_EQ(e.editor.bar()->draft(), QStringLiteral("On se voit demain"));
    e.editor.bar()->setDraft(QStringLiteral("On se voit demain \U0001F44D"));
    EXPECT_EQ(e.editor.text(), QStringLiteral("On se voit demain \U0001F44D"));
    e.editor.bar()->send();
    ASSERT_EQ(e.stored, std::vector<QString>{QStringLiteral("On se voit demain \U0001F44D\U0001F3FF")});
    EXPECT_TRUE(e.editor.saving());
    EXPECT_FALSE(e.editor.canSave());
    EXPECT_FALSE(e.editor.cancelEnabled());
    EXPECT_FALSE(e.editor.bar()->editable());
    e.editor.bar()->setDraft(QStringLiteral("autre chose"));
    EXPECT_EQ(e.editor.text(), QStringLiteral("On se voit demain \U0001F44D")) << "typed while saving";
    e.editor.cancelByUser();
    EXPECT_TRUE(e.editor.active()) << "the cancel button is disabled while saving";

    e.complete();
    EXPECT_FALSE(e.editor.active());
    EXPECT_FALSE(e.editor.saving());
    EXPECT_EQ(e.editor.text(), QString());
    EXPECT_EQ(e.editor.original(), QString());
    EXPECT_EQ(e.editor.bar()->draft(), QString());
}

// Late completions: a begin while saving is ignored; a cancel while saving makes the completion
// change nothing, even once another edit is open; a failure keeps the edit open for a retry.
TEST(InlineMessageEditorTest, ACompletionAfterItsEditEndedChangesNothingAndAFailureKeepsTheEdit)
{
    Editor e;
    e.begin(QStringLiteral("premier"));
    e.editor.setText(QStringLiteral("premier corrigé"));
    e.editor.save();
    e.begin(QStringLiteral("second"));
    EXPECT_EQ(e.editor.text(), QStringLiteral("premier corrigé")) << "begin while saving";
    EXPECT_EQ(e.editor.original(), QStringLiteral("premier"));

    e.editor.cancel();
    EXPECT_FALSE(e.editor.active());
    EXPECT_FALSE(e.editor.saving());
    e.begin(QStringLiteral("second"));
    e.editor.setText(QStringLiteral("second corrigé"));
    e.complete();
    EXPECT_TRUE(e.editor.active()) << "the first save's success ended the second edit";
    EXPECT_EQ(e.editor.text(), QStringLiteral("second corrigé"));

    e.fails = true;
    e.editor.save();
    e.complete();
    EXPECT_TRUE(e.editor.active());
    EXPECT_FALSE(e.editor.saving());
    EXPECT_EQ(e.editor.text(), QStringLiteral("second corrigé"));
    EXPECT_EQ(e.editor.errorText(), parlume::MessagingError::relayStatus(503).description());
    EXPECT_TRUE(e.editor.canSave()) << "the user may try again";

    e.fails = false;
    e.editor.save();
    EXPECT_FALSE(e.editor.showsError()) << "a new save clears the last failure";
    e.complete();
    EXPECT_FALSE(e.editor.active());
    EXPECT_EQ(e.stored.back(), QStringLiteral("second corrigé"));
}
