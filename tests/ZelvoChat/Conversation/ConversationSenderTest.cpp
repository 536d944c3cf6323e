// The composer's send on its own, over a small context in place of a conversation model: Alice's
// sender posts to Bob through the loopback relay, and what it leaves in the composer, the previews
// and the pending envelope is read from the context.

#include <gtest/gtest.h>

#include "ZelvoChat/Conversation/ConversationDraft.h"
#include "ZelvoChat/Conversation/ConversationMessage.h"
#include "ZelvoChat/Conversation/ConversationSender.h"

#include "ParlumeCore/Errors/MessagingError.h"
#include "relay/DirectRoutes.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <map>
#include <set>
#include <vector>

using namespace parlume;
using namespace parlume::testing;
using zelvo::ConversationMessage;
using zelvo::ConversationSender;

namespace {

// The conversation around the sender, kept in plain values.
struct PlainContext : zelvo::ConversationSendContext {
    // Inside the initializer list `relay` means the parameter, so the client gets its address
    // before the member reference is bound. The clock and the relay are held by reference and the
    // identity as a copy, so both referenced objects must outlive this context.
    PlainContext(const TestDevice& self, const TestDevice& peer, TestRelay& relay, ManualClock& clock)
        : relayClient(self.configurationWith(peer, relay.address()), clock), deviceIdentity(self.identity),
          manualClock(clock), relay(relay)
    {}

    const RelayClient& client() const override { return relayClient; }
    const DeviceIdentity& identity() const override { return deviceIdentity; }
    ContinuousClock& clock() const override { return manualClock; }
    // Message times come from the relay's time in whole seconds, not from the manual clock, which
    // is there for pauses.
    QDateTime now() const override { return QDateTime::fromSecsSinceEpoch(relay.now(), Qt::UTC); }
    std::shared_ptr<zelvo::OfflineHistory> history() const override { return nullptr; }
    // The answer is given by throwing: a return means the peer's identity is accepted. A test
    // switches the refusal on through `rejected` before it sends.
    void checkIdentity() const override
    {
        if (rejected) throw MessagingError(MessagingError::Case::conversationIdentityRejected);
    }
    void playSound(const QString& slot) const override { sounds.push_back(slot); }
    // The attachment and the second argument are ignored. Each call is counted and answered with
    // the excerpt the test has set, which is empty by default.
    QCoro::Task<std::optional<QString>> transcribeVoice(zelvo::DraftAttachment, QString) const override
    {
        ++transcriptions;
        co_return excerpt;
    }

    // Hands out the one draft itself from a const method, hence the mutable member. What the
    // sender writes there is what the tests read back.
    zelvo::ConversationDraft& composerDraft() const override { return draft; }
    Composition composition() const override { return choices; }
    void setDraftLifetime(std::optional<MessageLifetime> lifetime) override { choices.draftLifetime = lifetime; }
    // The excerpt belongs to the earlier reply choice, so it is dropped on each change, also when
    // the reply is cleared.
    void setReplyTo(std::optional<QUuid> replyTo) override
    {
        choices.replyTo = replyTo;
        choices.replyExcerpt.reset();
    }
    void forgetDraftAttachment() override { choices.attachment.reset(); }

    bool holds(const QUuid& message) const override { return stored.contains(message); }
    std::set<QUuid> heldMessages() const override { return stored; }
    // Keyed by message id, so showing the same message again replaces its preview. The id is read
    // before the assignment moves the message into the map.
    void showPreview(ConversationMessage message, const QDateTime&) override
    {
        previews[message.id] = std::move(message);
    }
    void removePreview(const QUuid& message) override { previews.erase(message); }
    void markAccepted(const QUuid& message) override { accepted.insert(message); }
    void showLocalSend(const QUuid& message) override { localSend = message; }
    void pruneExpired() override {}
    // The text goes back only into an empty composer, so words typed while the send was under way
    // are not overwritten. Without an id there is no preview to take away, but the text is still
    // given back.
    void withdrawPreview(const std::optional<QUuid>& message, const QString& text) override
    {
        if (message) previews.erase(*message);
        if (draft.text().isEmpty()) draft.setText(text);
    }

    RelayClient relayClient;
    DeviceIdentity deviceIdentity;
    ManualClock& manualClock;
    TestRelay& relay;
    mutable zelvo::ConversationDraft draft;
    Composition choices;
    bool rejected = false;
    // No test here fills this set, so `holds` answers false throughout and a pending envelope is
    // settled by an explicit call instead.
    std::set<QUuid> stored;
    std::map<QUuid, ConversationMessage> previews;
    std::set<QUuid> accepted;
    std::optional<QUuid> localSend;
    mutable std::vector<QString> sounds;
    std::optional<QString> excerpt;
    mutable int transcriptions = 0;
};

// The order of the members matters: the context refers to the clock and the relay, and the sender
// is built on the context. Each is declared after what it depends on, so it is also destroyed
// before it.
class ConversationSenderTest : public ::testing::Test {
protected:
    ConversationSenderTest()
    {
        relay.addDevice(a.configuration(relay.address()));
        relay.addDevice(b.configuration(relay.address()));
    }

    // Runs while the fixture's members still exist, so events left over from a send are handled
    // before the sender, context and relay are destroyed.
    void TearDown() override { drainEvents(); }

    // Runs a send, moving the manual clock through the relay client's one resend pause.
    void send(ConversationSender::SendOptions options = {})
    {
        runOnClock(sender.send(options), clock, std::chrono::seconds(1));
    }

    ManualClock clock;
    TestRelay relay;
    TestDevice a = alice();
    TestDevice b = bob();
    PlainContext context{a, b, relay, clock};
    ConversationSender sender{context};
};

} // namespace

// Follows one successful send through each place it leaves a trace: preview, acceptance, composer,
// reply choice, sound and the relay's store.
TEST_F(ConversationSenderTest, ATextSentNowShowsItsPreviewAndEmptiesTheComposerOnceTheRelayTookIt)
{
    context.draft.setText(QStringLiteral("Bonjour Bob"));
    // A random id is enough, since the test only checks that the choice is cleared.
    context.choices.replyTo = QUuid::createUuid();
    ASSERT_TRUE(sender.canSend());
    send();

    ASSERT_EQ(context.previews.size(), 1u);
    // The sender makes the id itself, so the test takes it from the only preview and compares the
    // other traces with it.
    const QUuid id = context.previews.begin()->first;
    EXPECT_EQ(context.previews.begin()->second.content.text, QStringLiteral("Bonjour Bob"));
    EXPECT_TRUE(context.accepted.contains(id));
    EXPECT_EQ(context.localSend, id);
    EXPECT_TRUE(context.draft.text().isEmpty());
    EXPECT_FALSE(context.choices.replyTo) << "the reply went with the message";
    EXPECT_EQ(context.sounds, std::vector<QString>{QStringLiteral("sent")});
    EXPECT_FALSE(sender.pending());
    EXPECT_FALSE(sender.sending());
    const auto stored = relay.seeding().storedMessages(a.id, b.id);
    ASSERT_EQ(stored.size(), 1u);
    // The preview and the stored envelope share one id, which is how a stored copy can be matched
    // to what is already shown.
    EXPECT_EQ(stored[0].envelope.id, id);
}

TEST_F(ConversationSenderTest, AFailedTextKeepsItsEnvelopeGivesTheTextBackAndTheRetryPostsItOnce)
{
    context.draft.setText(QStringLiteral("Tu es là ?"));
    // Both answers have to fail: with a single 503 the resend would get through and no envelope
    // would be left pending.
    relay.failNext("POST", "/v1/messages", 503, 2); // the post and its one resend
    send();

    ASSERT_TRUE(sender.pending());
    // Copied now, because the successful retry below clears the pending envelope.
    const QUuid id = sender.pending()->id;
    EXPECT_TRUE(context.previews.empty());
    EXPECT_EQ(context.draft.text(), QStringLiteral("Tu es là ?"));
    EXPECT_FALSE(sender.sendError().value_or(QString()).isEmpty());
    EXPECT_TRUE(sender.canSend());
    EXPECT_TRUE(context.sounds.empty());

    // Other words in the composer tell a retry from a fresh send. With an envelope pending, `send`
    // posts that envelope and leaves the new text where it is.
    context.draft.setText(QStringLiteral("Autre chose"));
    send();
    EXPECT_FALSE(sender.pending());
    EXPECT_FALSE(sender.sendError());
    EXPECT_EQ(context.draft.text(), QStringLiteral("Autre chose")) << "the retry posts what was sealed";
    const auto stored = relay.seeding().storedMessages(a.id, b.id);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].envelope.id, id);
}

// Covers the two ways a pending envelope ends without a retry. Both also clear the error that was
// shown for it.
TEST_F(ConversationSenderTest, APendingEnvelopeEndsWhenItsStoredCopyArrivesOrIsDiscarded)
{
    context.draft.setText(QStringLiteral("Premier"));
    relay.failNext("POST", "/v1/messages", 503, 2);
    send();
    ASSERT_TRUE(sender.pending());
    sender.settlePending({QUuid::createUuid()});
    EXPECT_TRUE(sender.pending()) << "another message's copy settles nothing";
    sender.settlePending({sender.pending()->id});
    EXPECT_FALSE(sender.pending());
    EXPECT_FALSE(sender.sendError());

    relay.failNext("POST", "/v1/messages", 503, 2);
    // No text is set again: this send relies on the one the first failure left in the composer.
    // The envelope was settled above, so the pending one checked next is new.
    send();
    ASSERT_TRUE(sender.pending());
    sender.discardPending();
    EXPECT_FALSE(sender.pending());
    EXPECT_FALSE(sender.sendError());
}

// The refusal comes before anything is sealed or shown, so there is no envelope to retry and no
// preview to withdraw. The error is the fixed text for this case.
TEST_F(ConversationSenderTest, APeerWhoseKeyIsInDoubtGetsNothingAndTheDraftStays)
{
    context.rejected = true;
    context.draft.setText(QStringLiteral("Secret"));
    send();
    EXPECT_EQ(sender.sendError(), ConversationSender::identityRejectedText);
    EXPECT_FALSE(sender.pending());
    EXPECT_TRUE(context.previews.empty());
    EXPECT_EQ(context.draft.text(), QStringLiteral("Secret"));
    EXPECT_TRUE(relay.seeding().storedMessages(a.id, b.id).empty());
}

// An excerpt is made only for a voice message that is neither silent nor accompanied by text. The
// rows share one context and one relay, so each looks at the newest stored message and at the
// change in the call count.
TEST_F(ConversationSenderTest, AVoiceMessageSentWithoutTextCarriesItsExcerptUnlessSilentOrWithText)
{
    context.excerpt = QStringLiteral("On part à neuf heures");
    const struct {
        const char* name;
        QString text;
        bool silent;
        bool carries;
    } rows[] = {
        {"without text", QString(), false, true},
        {"silently", QString(), true, false},
        {"with text", QStringLiteral("Écoute ça"), false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const int before = context.transcriptions;
        zelvo::DraftAttachment voice;
        voice.kind = MessageFile::Kind::voice;
        voice.name = QStringLiteral("vocal.m4a");
        voice.data = QByteArray(2048, 'v');
        context.choices.attachment = voice;
        context.draft.setText(row.text);
        send({.silent = row.silent});
        // The streamed text is evaluated only when the assertion fails, that is, when there is an
        // error to dereference.
        ASSERT_FALSE(sender.sendError()) << sender.sendError()->toStdString();

        const auto stored = relay.seeding().storedMessages(a.id, b.id);
        ASSERT_FALSE(stored.empty());
        const MessageEnvelope& envelope = stored.back().envelope;
        // Alice opens her own envelope with her identity and Bob's key, so the test sees the
        // sealed content and not just the preview.
        const MessageContent content = envelope.open(a.id, a.identity, b.id, b.key());
        ASSERT_TRUE(content.file);
        EXPECT_EQ(content.file->kind, MessageFile::Kind::voice);
        // In the other two rows the transcription is not even asked for, rather than made and
        // thrown away.
        EXPECT_EQ(context.transcriptions - before, row.carries ? 1 : 0);
        EXPECT_EQ(content.voiceExcerpt, row.carries ? context.excerpt : std::nullopt);
        // The peer's notification line: the excerpt, or the text sent with the voice message.
        EXPECT_EQ(envelope.voiceNotification.has_value(), !row.silent);
    }
}
