// Sending from a conversation model through the loopback relay: Alice's model sends, Bob's model
// reads the thread page, and the relay's refusals reach the composer as the user sees them.

#include <gtest/gtest.h>

#include "ZelvoChat/Conversation/ConversationModel.h"

#include "relay/DirectRoutes.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

using namespace parlume;
using namespace parlume::testing;
using zelvo::ConversationModel;

namespace {

// Nothing polls by itself here: a test decides when a model reads the relay, so it can look at the
// state between a send's answer and the page that brings the stored copy.
class ConversationSendTest : public ::testing::Test {
protected:
    ConversationSendTest()
    {
        relay.addDevice(a.configuration(relay.address()));
        relay.addDevice(b.configuration(relay.address()));
    }

    // A model that goes cancels its expiry task; the task ends from the event loop.
    void TearDown() override { drainEvents(); }

    std::unique_ptr<ConversationModel> make(const TestDevice& self, const TestDevice& peer)
    {
        const RelayConfiguration configuration = self.configurationWith(peer, relay.address());
        ConversationModel::Environment environment;
        environment.clock = &clock;
        // The model takes its date from the relay, so sent and scheduled times agree with the
        // relay's while the manual clock drives only pauses and expiries.
        environment.currentDate = [this] { return QDateTime::fromSecsSinceEpoch(relay.now(), Qt::UTC); };
        return std::make_unique<ConversationModel>(configuration, RelayClient(configuration, clock), self.identity, 0,
                                                   std::nullopt, nullptr, environment);
    }

    // One poll of the model, as the polling loop applies a thread page.
    static void poll(ConversationModel& model)
    {
        // The page is requested from the model's own cursors and applied to that same model, so
        // each model advances independently of the other.
        ThreadPage page = runTask(model.client().threadPage(model.state().threadCursors()));
        runTask(model.pages().applyThreadPage(std::move(page), true));
    }

    // Runs a send, moving the manual clock through the relay client's one resend pause (and never
    // as far as the preview's expiry).
    void send(ConversationModel& model, ConversationModel::SendOptions options = {})
    {
        Started<void> started(model.composerSender().send(options));
        ASSERT_TRUE(processEventsUntil([&] {
            // A sleep due within a second is skipped over at once. A longer one, such as the week
            // until a preview expires, is left alone, since reaching it would remove the preview
            // under test.
            const auto deadline = clock.nextDeadline();
            if (deadline && *deadline - clock.now() <= std::chrono::seconds(1)) clock.advanceTo(*deadline);
            return started.done();
        }));
        started.finish();
    }

    // The models hold a pointer to this clock. They are locals of the tests, so they are gone
    // before it is.
    ManualClock clock;
    TestRelay relay;
    TestDevice a = alice();
    TestDevice b = bob();
};

} // namespace

TEST_F(ConversationSendTest, ATextShowsAtOnceThenTheStoredCopyReplacesItAndThePeerOpensIt)
{
    auto alices = make(a, b);
    auto bobs = make(b, a);
    alices->composerDraft().setText(QStringLiteral("Bonjour Bob"));
    ASSERT_TRUE(alices->composerSender().canSend());

    // The preview and the cleared composer come before the relay answers.
    Started<void> sending(alices->composerSender().send());
    // No events have been processed since the send started, so everything checked from here to the
    // next draft was set before the send first had to wait.
    ASSERT_EQ(alices->state().outgoingText.size(), 1u);
    const QUuid id = alices->state().outgoingText[0].message.id;
    EXPECT_EQ(alices->state().outgoingText[0].message.content.text, QStringLiteral("Bonjour Bob"));
    EXPECT_TRUE(alices->composerDraft().text().isEmpty());
    EXPECT_EQ(alices->state().transcriptLocalSend, id);
    // Typed while the relay answers: the send must not wipe it.
    alices->composerDraft().setText(QStringLiteral("Et aussi"));
    sending.finish();

    EXPECT_EQ(alices->composerDraft().text(), QStringLiteral("Et aussi"));
    EXPECT_FALSE(alices->composerSender().pending());
    ASSERT_EQ(alices->state().outgoingText.size(), 1u);
    // The relay's answer only marks the preview as accepted. It stays until a poll brings the
    // stored copy, so the message does not vanish in between.
    EXPECT_TRUE(alices->state().outgoingText[0].accepted);
    // 604800 s is 7 × 86400, counted from the preview's own sent time.
    EXPECT_EQ(alices->state().outgoingText[0].message.expiresAt,
              QDateTime::fromSecsSinceEpoch(*alices->state().outgoingText[0].message.sentAt + 604800, Qt::UTC))
        << "no lifetime known: the preview lasts a week";
    EXPECT_FALSE(relay.seeding().postHeaders(id).contains("X-Parlume-Lifetime")) << "the envelope carries no lifetime";

    poll(*alices);
    EXPECT_TRUE(alices->state().outgoingText.empty());
    ASSERT_EQ(alices->state().messages.size(), 1u);
    // The stored copy has the id the preview had, so the transcript shows one message, not two.
    EXPECT_EQ(alices->state().messages[0].id, id);
    EXPECT_TRUE(alices->state().messages[0].outgoing);

    poll(*bobs);
    ASSERT_EQ(bobs->state().messages.size(), 1u);
    EXPECT_EQ(bobs->state().messages[0].content.text, QStringLiteral("Bonjour Bob"));
    EXPECT_FALSE(bobs->state().messages[0].outgoing);
}

TEST_F(ConversationSendTest, AFailedSendKeepsPendingAndTheRetryLeavesOneCopy)
{
    auto alices = make(a, b);
    alices->composerDraft().setText(QStringLiteral("Tu es là ?"));
    relay.failNext("POST", "/v1/messages", 503, 2); // the post and its one resend
    send(*alices);

    // The send had emptied the composer at once, so after the failure the text has been put back
    // and the preview withdrawn.
    EXPECT_EQ(alices->composerDraft().text(), QStringLiteral("Tu es là ?"));
    EXPECT_TRUE(alices->state().outgoingText.empty());
    ASSERT_TRUE(alices->composerSender().pending());
    EXPECT_FALSE(alices->composerSender().sendError().value_or(QString()).isEmpty());
    // A pending envelope does not block the composer: sending again is how the user retries.
    EXPECT_TRUE(alices->composerSender().canSend());
    const QUuid id = alices->composerSender().pending()->id;

    // The user edits the draft meanwhile: the retry still posts, and previews, what was sealed.
    alices->composerDraft().setText(QStringLiteral("Autre chose"));
    Started<void> retry(alices->composerSender().send());
    // The retry takes its text and id from the pending envelope, not from the composer, so the new
    // draft is neither sent nor cleared.
    ASSERT_EQ(alices->state().outgoingText.size(), 1u);
    EXPECT_EQ(alices->state().outgoingText[0].message.content.text, QStringLiteral("Tu es là ?"));
    EXPECT_EQ(alices->state().outgoingText[0].message.id, id);
    EXPECT_EQ(alices->composerDraft().text(), QStringLiteral("Autre chose"));
    // Both scripted failures are used up, so the retry meets no resend pause and the clock need
    // not move.
    ASSERT_TRUE(processEventsUntil([&] { return retry.done(); }));
    retry.finish();

    EXPECT_FALSE(alices->composerSender().pending());
    EXPECT_FALSE(alices->composerSender().sendError());
    EXPECT_EQ(alices->composerDraft().text(), QStringLiteral("Autre chose"));
    const auto stored = relay.seeding().storedMessages(a.id, b.id);
    // Two failed posts and one retry leave a single stored message because the id never changed.
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].envelope.id, id);
}

TEST_F(ConversationSendTest, DiscardingPendingLetsTheConversationGoOn)
{
    auto alices = make(a, b);
    alices->composerDraft().setText(QStringLiteral("Refusé"));
    relay.failNext("POST", "/v1/messages", 400);
    send(*alices);
    ASSERT_TRUE(alices->composerSender().pending());

    // With an envelope still pending, the next send would post "Refusé" again instead of the new
    // draft; discarding drops the envelope together with its error.
    alices->composerSender().discardPending();
    EXPECT_FALSE(alices->composerSender().pending());
    EXPECT_FALSE(alices->composerSender().sendError());
    alices->composerDraft().setText(QStringLiteral("Nouveau"));
    send(*alices);
    const auto stored = relay.seeding().storedMessages(a.id, b.id);
    ASSERT_EQ(stored.size(), 1u);
    // Opening the envelope as Bob, with Alice's key as the sender's, shows that the one stored
    // message is the new text and not the refused one.
    EXPECT_EQ(stored[0].envelope.open(b.id, b.identity, a.id, a.key()).text, QStringLiteral("Nouveau"));
}

TEST_F(ConversationSendTest, FinalRefusalsShowTheirTexts)
{
    struct Case {
        const char* name;
        int status;
        bool scheduled;
        // Empty means that the wording of the error is not checked for this case.
        QString text;
        bool keepsPending;
        bool keepsDraft;
    };
    // A 410 gives up the text altogether. A refused schedule drops the envelope but returns the
    // draft, so the user can send it another way. An immediate 422 keeps both, leaving the retry
    // open.
    const std::vector<Case> cases{
        {"410 now", 410, false, ConversationModel::expiredText, false, false},
        {"410 scheduled", 410, true, ConversationModel::expiredText, false, false},
        {"404 scheduled", 404, true, ConversationModel::scheduleUnsupportedText, false, true},
        {"422 scheduled", 422, true, ConversationModel::scheduleRefusedText, false, true},
        {"422 now keeps the envelope", 422, false, {}, true, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // A fresh model for each case, since an envelope or error left by the previous one would
        // change what the next send does.
        auto alices = make(a, b);
        alices->composerDraft().setText(QStringLiteral("Demain"));
        ConversationModel::SendOptions options;
        if (test.scheduled) {
            // One day ahead. A scheduled message goes to a route of its own, so the failure has to
            // be set there; on the ordinary route it would not touch this send and would wait for
            // a later case.
            options.scheduledAt = QDateTime::fromSecsSinceEpoch(relay.now() + 86400, Qt::UTC);
            relay.failNext("POST", "/v1/scheduled-messages", test.status);
        } else {
            relay.failNext("POST", "/v1/messages", test.status);
        }
        send(*alices, options);
        if (!test.text.isEmpty()) {
            EXPECT_EQ(alices->composerSender().sendError(), test.text);
        }
        EXPECT_EQ(alices->composerSender().pending().has_value(), test.keepsPending);
        EXPECT_EQ(alices->composerDraft().text(), test.keepsDraft ? QStringLiteral("Demain") : QString());
        // Whatever the refusal, no preview stays in the transcript and the composer is not left in
        // its sending state.
        EXPECT_TRUE(alices->state().outgoingText.empty());
        EXPECT_FALSE(alices->composerSender().sending());
    }
}
