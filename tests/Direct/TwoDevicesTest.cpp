// Two devices talk through a relay that stores and forwards, each with its own key and client:
// every record one sends must open on the other side, as the conversation model would read it.

#include "ParlumeCore/Attachments/PreparedAttachment.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Direct/RelayClient.h"
#include "ParlumeCore/Extras/MessageExtrasClient.h"
#include "ParlumeCore/Messages/StickerPosition.h"
#include "ParlumeCore/Relay/RelayRequestSender.h"
#include "relay/AttachmentRoutes.h"
#include "relay/DirectRoutes.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/MessagingErrorExpectations.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <gtest/gtest.h>

#include <map>

using namespace parlume;
using namespace parlume::testing;
using namespace std::chrono_literals;

namespace {

// One side of the conversation: its device, its clients, its cursors and what it has read.
struct Side {
    Side(const TestDevice& self, const TestDevice& peer, const QString& address, ManualClock& clock)
        : device(self), peerDevice(peer), client(self.configurationWith(peer, address), clock),
          extras(self.configurationWith(peer, address))
    {}

    TestDevice device;
    TestDevice peerDevice;
    RelayClient client;
    MessageExtrasClient extras;
    ThreadCursors cursors;

    // What the polls brought, opened with this device's key.
    std::map<QUuid, MessageContent> messages;            // by envelope id
    std::map<QUuid, std::int64_t> sequences;             // envelope id to relay sequence
    std::vector<std::pair<QUuid, QString>> extrasOpened; // message, payload
    std::vector<MessageChange> changes;
    std::vector<DeliveryReceipt> delivered;
    std::vector<DeliveryReceipt> read;
    ConversationTimer timer = ConversationTimer::off;

    // One snapshot poll: everything new is opened (an envelope or extra that does not open fails
    // the test), and the cursors move past it.
    ThreadPage poll()
    {
        const ThreadPage page = runTask(client.threadPage(cursors));
        absorb(page);
        return page;
    }

    void absorb(const ThreadPage& page)
    {
        const ThreadCursors next = cursors.advanced(page);
        for (const auto& stored : page.messages) {
            messages[stored.envelope.id] =
                stored.envelope.open(device.id, device.identity, peerDevice.id, peerDevice.identity.publicKeyText());
            sequences[stored.envelope.id] = stored.sequence;
        }
        for (const auto& extra : page.extras) {
            extrasOpened.emplace_back(extra.message,
                                      extra.openInDirectConversation(device.id, device.identity, peerDevice.id,
                                                                     peerDevice.identity.publicKeyText()));
        }
        changes.insert(changes.end(), page.changes.begin(), page.changes.end());
        delivered.insert(delivered.end(), page.delivered.begin(), page.delivered.end());
        read.insert(read.end(), page.read.begin(), page.read.end());
        timer = page.seconds;
        cursors = next;
    }

    void sendExtra(const QString& payload, MessageExtra::Kind kind, const QUuid& message)
    {
        // In a direct conversation an extra is sealed for both devices, so its sender reads it too.
        const std::vector<GroupChat::Member> both = {{device.id, {}, device.identity.publicKeyText()},
                                                     {peerDevice.id, {}, peerDevice.identity.publicKeyText()}};
        runTask(extras.send(payload, kind, message, both, device.identity));
    }
};

class TwoDevicesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        relay.addDevice(a.configurationWith(b, relay.address()));
        relay.addDevice(b.configurationWith(a, relay.address()));
    }

    TestRelay relay;
    ManualClock clock;
    const TestDevice a = parlume::testing::alice();
    const TestDevice b = parlume::testing::bob();
    Side alice{a, b, relay.address(), clock};
    Side bob{b, a, relay.address(), clock};
};

QByteArray document(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + (i >> 13)) & 0xFF);
    return bytes;
}

} // namespace

TEST_F(TwoDevicesTest, AConversationTravelsBothWaysAndEveryRecordOpens)
{
    // A text, and the sender's own poll brings back its stored copy.
    const auto hello = a.text(b, QStringLiteral("Bonjour Bob"));
    runTask(alice.client.send(hello));
    bob.poll();
    alice.poll();
    EXPECT_EQ(bob.messages.at(hello.id).text, QStringLiteral("Bonjour Bob"));
    EXPECT_EQ(alice.messages.at(hello.id).text, QStringLiteral("Bonjour Bob"));

    // A reply with its quote: the client probes the relay's changes before posting it.
    MessageEnvelope::TextOptions quoting;
    quoting.replyTo = hello.id;
    quoting.quote = QStringLiteral("Bonjour Bob");
    const auto reply = b.text(a, QStringLiteral("Salut Alice"), quoting);
    runTask(bob.client.send(reply));
    alice.poll();
    const MessageContent replyRead = alice.messages.at(reply.id);
    EXPECT_EQ(replyRead.text, QStringLiteral("Salut Alice"));
    EXPECT_EQ(replyRead.replyExcerpt, QStringLiteral("Bonjour Bob"));

    // An edit, a reaction and a sticker placed on the first message.
    alice.sendExtra(QStringLiteral("Bonjour Bob !"), MessageExtra::Kind::edit, hello.id);
    bob.sendExtra(QStringLiteral("\U0001F44D"), MessageExtra::Kind::reaction, hello.id);
    const auto reference = CatalogStickerReference::make(QStringLiteral("Sticker-Chat-01"), std::nullopt);
    ASSERT_TRUE(reference.has_value());
    const auto sticker = b.text(a, reference->messageText());
    runTask(bob.client.send(sticker));
    const StickerPosition placed = StickerPosition::make(500, 400, 96, 15);
    bob.sendExtra(placed.placementText(), MessageExtra::Kind::sticker, hello.id);

    alice.poll();
    bob.poll();
    EXPECT_EQ(alice.messages.at(sticker.id).file->catalogStickerID, QStringLiteral("Sticker-Chat-01"));
    const std::vector<std::pair<QUuid, QString>> extras = {
        {hello.id, QStringLiteral("Bonjour Bob !")},
        {hello.id, QStringLiteral("\U0001F44D\U0001F3FF")}, // reactions travel in the dark skin tone
        {hello.id, placed.placementText()},
    };
    EXPECT_EQ(alice.extrasOpened, extras);
    EXPECT_EQ(bob.extrasOpened, extras);

    // A scheduled message: held by the relay until its time, then delivered like any other.
    const QDateTime later = QDateTime::fromSecsSinceEpoch(relay.now() + 600, Qt::UTC);
    const auto scheduled = a.text(b, QStringLiteral("Dans dix minutes"));
    runTask(alice.client.send(scheduled, {.lifetime = MessageLifetime::oneDay, .sendAt = later}));
    const auto pending = runTask(alice.client.scheduled.list());
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].id, scheduled.id);
    EXPECT_EQ(pending[0].state, ScheduledMessage::State::pending);
    EXPECT_TRUE(bob.poll().messages.empty());
    relay.advanceNow(600);
    const auto released = bob.poll();
    ASSERT_EQ(released.messages.size(), 1u);
    EXPECT_EQ(released.messages[0].expiresAt, relay.now() + 86400);
    EXPECT_EQ(bob.messages.at(scheduled.id).text, QStringLiteral("Dans dix minutes"));
    EXPECT_TRUE(runTask(alice.client.scheduled.list()).empty());

    // Receipts both ways: each side hears about its own messages only.
    runTask(bob.client.sendReceipts({bob.sequences.at(hello.id), bob.sequences.at(scheduled.id)}, false));
    runTask(bob.client.sendReceipts({bob.sequences.at(hello.id)}, true));
    runTask(alice.client.sendReceipts({alice.sequences.at(reply.id), alice.sequences.at(sticker.id)}, true));
    alice.poll();
    bob.poll();
    EXPECT_EQ(alice.delivered,
              (std::vector<DeliveryReceipt>{{1, bob.sequences.at(hello.id)}, {2, bob.sequences.at(scheduled.id)}}));
    EXPECT_EQ(alice.read, (std::vector<DeliveryReceipt>{{1, bob.sequences.at(hello.id)}}));
    EXPECT_TRUE(bob.delivered.empty());
    EXPECT_EQ(bob.read,
              (std::vector<DeliveryReceipt>{{2, alice.sequences.at(reply.id)}, {3, alice.sequences.at(sticker.id)}}));

    // A deletion: the peer learns it from the changes, and the relay no longer holds the message.
    runTask(alice.client.changeMessage(hello.id));
    bob.poll();
    ASSERT_EQ(bob.changes.size(), 1u);
    EXPECT_EQ(bob.changes[0].id, hello.id);
    EXPECT_FALSE(bob.changes[0].message.has_value());
    EXPECT_EQ(runTask(bob.client.unavailableMessagesIn({hello.id, reply.id})), QSet<QUuid>{hello.id});
    EXPECT_EQ(runTask(bob.client.page(0, 0)).messages.size(), 3u); // the reply, the sticker, the scheduled one

    // Nothing new: the cursors rest, and the next poll is empty.
    const ThreadCursors rested = bob.cursors;
    const auto quiet = bob.poll();
    EXPECT_TRUE(quiet.messages.empty() && quiet.extras.empty() && quiet.changes.empty());
    EXPECT_EQ(bob.cursors, rested);
}

TEST_F(TwoDevicesTest, ALargeFileTravelsInPartsAndAFailedPartIsResentOnce)
{
    // Above the 24 MiB of a file sent whole, so it goes in four sealed parts of 8 MiB.
    const QByteArray report = document(26'000'000);
    const auto staged =
        PreparedAttachment::create(report, QStringLiteral("Rapport annuel.pdf"), MessageFile::Kind::document, false);
    ASSERT_TRUE(staged->isChunked());
    const QUuid message = QUuid::createUuid();

    relay.failNext("PUT", "/v1/attachments", 503, 1, {{"part", "1"}});
    runOnClock(alice.client.uploadAttachment(staged, message), clock);
    EXPECT_EQ(relay.seeding().parts(message).size(), 4u);
    std::size_t partOneAttempts = 0;
    for (const auto& r : relay.requests()) {
        if (r.method == "PUT" && r.query.find("part")->second == "1") ++partOneAttempts;
    }
    EXPECT_EQ(partOneAttempts, 2u);

    const auto content = MessageContent::make(QStringLiteral("Le rapport"), {.file = staged->file()});
    const auto envelope =
        MessageEnvelope::fromAttachmentContent(content, a.id, a.identity, b.id, b.identity.publicKeyText(), message);
    runTask(alice.client.send(envelope));

    bob.poll();
    const MessageContent received = bob.messages.at(message);
    ASSERT_TRUE(received.file.has_value());
    EXPECT_EQ(received.text, QStringLiteral("Le rapport"));
    const auto opened = runTask(bob.client.downloadAttachment(*received.file, message, std::nullopt, false));
    EXPECT_EQ(opened.size(), report.size());
    EXPECT_TRUE(opened == AttachmentBytes(report));
}

TEST_F(TwoDevicesTest, AWaitingPollWakesWhenThePeerWritesAndATimerChangeReachesBoth)
{
    Started<ThreadPage> waiting(bob.client.threadPage(bob.cursors, {.timer = ConversationTimer::off, .wait = true}));
    const auto note = a.text(b, QStringLiteral("Tu es là ?"));
    runTask(alice.client.send(note));
    bob.absorb(waiting.finish());
    EXPECT_EQ(bob.messages.at(note.id).text, QStringLiteral("Tu es là ?"));

    EXPECT_EQ(runTask(alice.client.setConversationTimer(ConversationTimer::oneHour)), ConversationTimer::oneHour);
    EXPECT_EQ(runTask(bob.client.conversationTimer()), ConversationTimer::oneHour);
    // The waiting poll of a side that knows an older timer answers at once with the new one.
    bob.absorb(runTask(bob.client.threadPage(bob.cursors, {.timer = ConversationTimer::off, .wait = true})));
    EXPECT_EQ(bob.timer, ConversationTimer::oneHour);

    // Messages now expire with the conversation's timer, unless their own lifetime says otherwise.
    const auto kept = b.text(a, QStringLiteral("Celui-ci reste"));
    runTask(bob.client.send(kept, {.lifetime = MessageLifetime::permanent}));
    const auto fleeting = b.text(a, QStringLiteral("Celui-ci part"));
    runTask(bob.client.send(fleeting));
    const auto page = alice.poll();
    ASSERT_EQ(page.messages.size(), 3u);
    EXPECT_FALSE(page.messages[1].expiresAt.has_value());
    EXPECT_EQ(page.messages[2].expiresAt, relay.now() + 3600);

    // A new lifetime for a sent message reaches the peer as a change carrying the message.
    runTask(bob.client.changeMessage(kept.id, MessageLifetime::oneMinute));
    alice.poll();
    ASSERT_EQ(alice.changes.size(), 1u);
    ASSERT_TRUE(alice.changes[0].message.has_value());
    EXPECT_EQ(alice.changes[0].message->expiresAt, relay.now() + 60);
    relay.advanceNow(61);
    EXPECT_EQ(runTask(alice.client.unavailableMessages({kept.id, fleeting.id, note.id})), QSet<QUuid>{kept.id});
}

TEST_F(TwoDevicesTest, AMalformedPageFailsThePollAndTheNextOneReadsIt)
{
    runTask(alice.client.send(a.text(b, QStringLiteral("Premier"))));
    runTask(alice.client.send(a.text(b, QStringLiteral("Second"))));

    const std::vector<std::pair<const char*, std::function<void(nlohmann::json&)>>> damages = {
        {"envelope missing", [](nlohmann::json& page) { page["messages"][1].erase("envelope"); }},
        {"sequence as text", [](nlohmann::json& page) { page["messages"][0]["sequence"] = "1"; }},
        {"box not base64",
         [](nlohmann::json& page) { page["messages"][0]["envelope"]["incoming"]["ciphertext"] = "?"; }},
        {"timer out of range", [](nlohmann::json& page) { page["seconds"] = 7200; }},
        {"not an object", [](nlohmann::json& page) { page = "<html>"; }},
    };
    for (const auto& [what, damage] : damages) {
        SCOPED_TRACE(what);
        relay.tamperNextAnswer("/v1/thread-poll", damage);
        EXPECT_THROW(bob.poll(), DecodingError);
        EXPECT_EQ(bob.cursors, ThreadCursors{});
        EXPECT_TRUE(bob.messages.empty());
    }

    // A relay that hands back what the caller already read would keep it polling for ever.
    bob.poll();
    ASSERT_EQ(bob.messages.size(), 2u);
    const Json alreadyRead = Codec<StoredMessage>::encode(relay.seeding().storedMessages(a.id, b.id)[1]);
    relay.tamperNextAnswer("/v1/thread-poll", [alreadyRead](nlohmann::json& page) {
        page["messages"] = nlohmann::json::array({alreadyRead});
    });
    const ThreadCursors before = bob.cursors;
    expectMessagingError(MessagingError::Case::invalidResponse, [&] { bob.poll(); });
    EXPECT_EQ(bob.cursors, before);
}
