// The records of a direct conversation as the relay hands them over: stored messages, pages,
// thread pages with their changes, extras, receipts and missed calls, scheduled messages and the
// private mailbox.

#include "FuzzDevices.h"
#include "FuzzSupport.h"

#include "ParlumeCore/Direct/ConversationRecords.h"
#include "ParlumeCore/Direct/ScheduledMessageClient.h"
#include "ParlumeCore/Direct/TrustedMailboxClient.h"
#include "ParlumeCore/Messages/MessageReactions.h"

namespace parlume::fuzzing {

namespace {

const QUuid messageID = seedUuid(1);

MessageEnvelope peerText(const QString& text)
{
    return MessageEnvelope::fromTextContent(text, peerDevice().id, peerDevice().identity, thisDevice().id,
                                            thisDevice().key());
}

StoredMessage stored(std::int64_t sequence, const QString& text)
{
    return {sequence, peerText(text), 1'750'003'600, 1'750'000'000};
}

// What the conversation model does with every stored message it receives.
void openStored(const StoredMessage& message)
{
    tolerating(
        [&] { message.envelope.open(thisDevice().id, thisDevice().identity, peerDevice().id, peerDevice().key()); });
}

void openExtra(const MessageExtra& extra)
{
    tolerating([&] {
        extra.openInDirectConversation(thisDevice().id, thisDevice().identity, peerDevice().id, peerDevice().key());
    });
}

// The poller's cursors, from the start and from the middle of a conversation.
void advanceCursors(const ThreadPage& page)
{
    for (const ThreadCursors& cursors : {ThreadCursors{}, ThreadCursors{5, 5, 5, 5, 5, 5}})
        tolerating([&] { (void)cursors.advanced(page); });
}

Json threadPageJson()
{
    const auto selection = MessageReactions::Selection{{QStringLiteral("👍🏿")},
                                                       QStringLiteral("👍🏿"),
                                                       std::vector<MessageReactions::Time>{1'750'000'100},
                                                       std::nullopt}
                               .encodedText()
                               .toUtf8();
    Json page = Json::object();
    put(page, "messages", std::vector<StoredMessage>{stored(41, QStringLiteral("Coucou"))});
    put(page, "hippieVisits", std::vector<HippieVisit>{{42, QStringLiteral("est passé par ici"), 1'750'000'050, {}}});
    Json change = Json::object();
    put(change, "sequence", std::int64_t(7));
    put(change, "id", messageID);
    put(change, "message", stored(40, QStringLiteral("Modifié")));
    Json deletion = Json::object();
    put(deletion, "sequence", std::int64_t(8));
    put(deletion, "id", seedUuid(2));
    page["changes"] = Json::array({change, deletion});
    page["extras"] = Json::array({
        extraJson(3, messageID, MessageExtra::Kind::edit, "Coucou, toi", peerDevice()),
        extraJson(4, messageID, MessageExtra::Kind::reaction, "👍🏿", peerDevice(), selection),
        extraJson(5, messageID, MessageExtra::Kind::sticker, "500,500,96,15", thisDevice()),
    });
    put(page, "delivered", std::vector<DeliveryReceipt>{{12, 41}});
    put(page, "read", std::vector<DeliveryReceipt>{{13, 41}});
    put(page, "seconds", ConversationTimer::oneDay);
    put(page, "missedCalls", std::vector<MissedCall>{{seedUuid(3), peerDevice().id, 1'750'000'000, 1'750'600'000}});
    return page;
}

} // namespace

const std::vector<Decoder>& decoders()
{
    static const std::vector<Decoder> all{
        writtenRecord<StoredMessage>("StoredMessage",
                                     [] { return encodedSeeds<StoredMessage>({stored(41, QStringLiteral("Coucou"))}); },
                                     {openStored}),
        writtenRecord<HippieVisit>(
            "HippieVisit",
            [] {
                return encodedSeeds<HippieVisit>({{42, QStringLiteral("est passé"), 1'750'000'050, 1'750'086'450}});
            },
            {[](const HippieVisit& visit) { (void)visit.expiryDate(); }}),
        record<ConversationPage>(
            "ConversationPage",
            [] {
                Json page = Json::object();
                put(page, "messages", std::vector<StoredMessage>{stored(1, QStringLiteral("Un"))});
                put(page, "hippieVisits", std::vector<HippieVisit>{{2, QStringLiteral("passage"), 1'750'000'000, {}}});
                return std::vector<QByteArray>{dumpJson(page),
                                               encodeJson(std::vector<StoredMessage>{stored(1, QStringLiteral("Un"))})};
            },
            {[](const ConversationPage& page) {
                for (const auto& message : page.messages)
                    openStored(message);
                (void)ThreadCursors::advance(0, {});
            }}),
        record<MessageChange>("MessageChange",
                              [] {
                                  Json change = Json::object();
                                  put(change, "sequence", std::int64_t(7));
                                  put(change, "id", messageID);
                                  put(change, "message", stored(40, QStringLiteral("Modifié")));
                                  return std::vector<QByteArray>{dumpJson(change)};
                              },
                              {[](const MessageChange& change) {
                                  if (change.message) openStored(*change.message);
                              }}),
        writtenRecord<MissedCall>(
            "MissedCall",
            [] {
                return encodedSeeds<MissedCall>({{seedUuid(3), peerDevice().id, 1'750'000'000, 1'750'600'000}});
            }),
        writtenRecord<DeliveryReceipt>("DeliveryReceipt",
                                       [] {
                                           return encodedSeeds<DeliveryReceipt>({{12, 41}});
                                       }),
        record<ThreadPage>("ThreadPage", [] { return std::vector<QByteArray>{dumpJson(threadPageJson())}; },
                           {advanceCursors,
                            [](const ThreadPage& page) {
                                for (const auto& message : page.messages)
                                    openStored(message);
                                for (const auto& change : page.changes)
                                    if (change.message) openStored(*change.message);
                                for (const auto& extra : page.extras)
                                    openExtra(extra);
                            }}),
        writtenRecord<ConversationTimerSettings>(
            "ConversationTimerSettings",
            [] { return encodedSeeds<ConversationTimerSettings>({{ConversationTimer::thirtyHours}}); }),
        record<std::vector<ScheduledMessage>>(
            "ScheduledMessages",
            [] {
                return textSeeds(
                    {R"([{"id":"00000000-0000-4000-8000-000000000001","sendAt":1750000000,"state":"pending"},)"
                     R"({"id":"00000000-0000-4000-8000-000000000002","sendAt":-1,"state":"failed"}])"});
            },
            {[](const std::vector<ScheduledMessage>& messages) {
                for (const auto& message : messages)
                    (void)message.sendDate();
            }}),
        record<std::vector<TrustedMessage>>("TrustedMessages",
                                            [] {
                                                const TrustedMailboxClient client(fixedConfiguration());
                                                // The peer's client seals to this device; its configuration is the mirror image.
                                                RelayConfiguration mirror = fixedConfiguration();
                                                mirror.deviceID = client.peer.toString(QUuid::WithoutBraces);
                                                mirror.peerID = client.door.device().toString(QUuid::WithoutBraces);
                                                mirror.peerKey = thisDevice().key();
                                                const TrustedMessage message = TrustedMailboxClient(mirror).seal(
                                                    QStringLiteral("Code d’accès : 4242"), peerDevice().identity);
                                                return encodedSeeds<std::vector<TrustedMessage>>({{message}});
                                            },
                                            {[](const std::vector<TrustedMessage>& messages) {
                                                const TrustedMailboxClient client(fixedConfiguration());
                                                for (const auto& message : messages) {
                                                    expectRoundTrip(message, "TrustedMessage");
                                                    tolerating([&] { client.open(message, thisDevice().identity); });
                                                }
                                            }}),
        Decoder{
            "TrustedBox",
            [](QByteArrayView input) {
                // Any plaintext the peer may seal, reaching the text checks behind the box.
                TrustedMessage message;
                message.id = messageID;
                message.sender = peerDevice().id;
                message.recipient = thisDevice().id;
                message.sealed = peerDevice().identity.seal(
                    input.toByteArray(), thisDevice().key(),
                    TrustedMailboxClient::associatedData(message.id, message.sender, message.recipient));
                tolerating([&] { TrustedMailboxClient(fixedConfiguration()).open(message, thisDevice().identity); });
            },
            [] { return textSeeds({"Code d’accès : 4242"}); },
        },
        Decoder{
            "Lists",
            [](QByteArrayView input) {
                // The answers of the separate reads: messages, changes, receipts and missed calls.
                tolerating([&] {
                    for (const auto& message : decodeJson<std::vector<StoredMessage>>(input))
                        openStored(message);
                });
                tolerating([&] { (void)decodeJson<std::vector<MessageChange>>(input); });
                tolerating([&] {
                    const auto receipts = decodeJson<std::vector<DeliveryReceipt>>(input);
                    std::vector<std::int64_t> serials;
                    for (const auto& receipt : receipts)
                        serials.push_back(receipt.serial);
                    (void)ThreadCursors::advance(0, serials);
                });
                tolerating([&] { (void)decodeJson<std::vector<MissedCall>>(input); });
            },
            [] {
                return std::vector<QByteArray>{
                    encodeJson(std::vector<DeliveryReceipt>{{12, 41}, {14, 43}}),
                    encodeJson(std::vector<MissedCall>{{seedUuid(3), std::nullopt, 1'750'000'000, 1'750'600'000}}),
                };
            },
        },
    };
    return all;
}

} // namespace parlume::fuzzing
