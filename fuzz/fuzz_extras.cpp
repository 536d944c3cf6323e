// Message extras (edits, reactions, sticker placements), reaction selections and the reaction
// catalogue.

#include "FuzzDevices.h"
#include "FuzzSupport.h"

#include "ParlumeCore/Messages/MessageExtra.h"
#include "ParlumeCore/Messages/MessageReactions.h"

namespace parlume::fuzzing {

namespace {

using Selection = MessageReactions::Selection;

// Initialised before main because it sits at namespace scope, so seedUuid must not rely on a
// namespace-scope object of another source file. The ExtraPayload boxes are sealed under this id
// and extra.message is set to it as well. Change both together.
const QUuid messageID = seedUuid(1);

Selection seedSelection()
{
    // Two emojis go with two time lists. The first list mixes a known time with an absent one, so
    // the seed covers both forms of Time.
    return Selection{{QStringLiteral("👍🏿"), QStringLiteral("❤️")},
                     QStringLiteral("❤️"),
                     std::nullopt,
                     std::vector<std::vector<MessageReactions::Time>>{{1'750'000'100, std::nullopt}, {1'750'000'200}}};
}

void openExtra(const MessageExtra& extra)
{
    // The checks run only when the opening returns normally; an exception from it leaves the
    // lambda before payload can be judged.
    tolerating([&] {
        const QString payload =
            extra.openInDirectConversation(thisDevice().id, thisDevice().identity, peerDevice().id, peerDevice().key());
        // What open() returns is what its kind accepts: the conversation applies it as it is.
        if (extra.kind == MessageExtra::Kind::reaction && extra.packet.reactionBox) {
            // With a reactionBox the payload has to read as a whole selection. A reaction without
            // that box falls to the next branch and is judged by accepts, like the other kinds.
            if (!Selection::fromJson(payload)) fail("MessageExtra", "an opened selection does not read as one");
        } else if (!MessageExtra::accepts(extra.kind, payload)) {
            fail("MessageExtra", "an opened payload that its kind refuses");
        }
    });
}

void useSelection(const Selection& selection)
{
    (void)selection.timesByEmoji({{QStringLiteral("👍🏿"), {1'700'000'000}}});
    // timesByEmoji has already run by now, so it also meets invalid selections. The round trip
    // below is demanded of valid ones only.
    if (!selection.isValid()) return;
    QString text;
    // If encodedText throws, the text stays empty and the comparison is skipped.
    tolerating([&] { text = selection.encodedText(); });
    if (!text.isEmpty()) {
        const auto again = Selection::fromJson(text);
        // The test of again comes first, because comparing an empty optional's content would be
        // undefined.
        if (!again || !(*again == selection)) fail("Selection", "a valid selection does not read back from its text");
    }
}

} // namespace

// The fuzz sources define this same function in the same namespace, so each must be linked into
// its own program; two together would clash.
const std::vector<Decoder>& decoders()
{
    static const std::vector<Decoder> all{
        record<MessageExtra>(
            "MessageExtra",
            [] {
                // The sticker comes from this device and the others from the peer, so both
                // directions are opened. The zero byte is built with a length because a string
                // literal would end at it and give an empty payload.
                return std::vector<QByteArray>{
                    dumpJson(extraJson(3, messageID, MessageExtra::Kind::edit, "Coucou, toi", peerDevice())),
                    dumpJson(extraJson(4, messageID, MessageExtra::Kind::reaction, "❤️", peerDevice(),
                                       seedSelection().encodedText().toUtf8())),
                    dumpJson(extraJson(5, messageID, MessageExtra::Kind::sticker, "500,500,96,15", thisDevice())),
                    dumpJson(extraJson(6, messageID, MessageExtra::Kind::reaction, QByteArray(1, '\0'), peerDevice())),
                };
            },
            {openExtra}),
        Decoder{
            "ExtraPayload",
            [](QByteArrayView input) {
                // Any payload the peer may seal, in the main box or (for a reaction) in the
                // selection box, reaching the payload checks behind the opening.
                if (input.isEmpty()) return;
                // Read as unsigned so that the remainder stays within 0 to 2: byte 0xFF is 255 and
                // gives 0, where a signed -1 would give -1, which is no kind.
                const auto mode = static_cast<unsigned char>(input[0]);
                const auto kind = static_cast<MessageExtra::Kind>(mode % 3);
                // A one-byte input leaves an empty payload, which is still sealed and opened.
                const QByteArray payload = input.sliced(1).toByteArray();
                // The flag shares its byte with the kind. Bytes 1 and 7 both leave remainder 1,
                // but only 7 has bit 0x04 set.
                const bool inSelectionBox = kind == MessageExtra::Kind::reaction && (mode & 0x04);
                MessageExtra extra;
                extra.sequence = 9;
                extra.message = messageID;
                extra.kind = kind;
                tolerating([&] {
                    // In selection mode the main box holds a fixed heart and the input goes to the
                    // second box. Both branches of the conditional are views, and payload outlives
                    // the call that reads it.
                    extra.packet =
                        packetToThisDevice(inSelectionBox ? QByteArrayView("❤️") : QByteArrayView(payload),
                                           messageID, seedUuid(9), groupPacketPurpose(kind), peerDevice());
                    // This has to follow the packet's creation, since the additional data is
                    // computed from the packet. The reactionList purpose sets this box apart from
                    // the main one.
                    if (inSelectionBox)
                        extra.packet.reactionBox = peerDevice().identity.seal(
                            payload, thisDevice().key(),
                            extra.packet.additionalData(messageID, GroupPacket::Purpose::reactionList));
                    openExtra(extra);
                });
            },
            [] {
                // The selector byte is added separately: in one literal, \x00 followed by the C of
                // Coucou would be read as a single longer hex escape.
                return std::vector<QByteArray>{
                    QByteArray(1, '\x00') + "Coucou, toi",
                    QByteArray(1, '\x01') + "👍🏿",
                    QByteArray(1, '\x05') + seedSelection().encodedText().toUtf8(),
                    QByteArray(1, '\x02') + "12,988,128,-45",
                };
            },
        },
        writtenRecord<Selection>("Selection", [] { return encodedSeeds<Selection>({seedSelection()}); },
                                 {useSelection}),
        Decoder{
            "SelectionText",
            [](QByteArrayView input) {
                const QString payload = text(input);
                if (const auto selection = Selection::fromJson(payload)) {
                    // fromJson may refuse a text, but whatever it returns must already satisfy
                    // isValid.
                    if (!selection->isValid()) fail("SelectionText", "fromJson returned an invalid selection");
                    useSelection(*selection);
                }
                // The same text is also read as a plain reaction, whether or not it was JSON. An
                // invalid result is fine here, as useSelection stops on it.
                useSelection(Selection::fromReactionText(payload));
                (void)MessageReactions::isReactionEmoji(payload);
            },
            [] {
                // One seed for each of the two readings: an encoded selection and a bare emoji.
                return std::vector<QByteArray>{seedSelection().encodedText().toUtf8(), QByteArray("🫶🏽")};
            },
        },
        Decoder{
            "Catalog",
            [](QByteArrayView input) {
                // Called without tolerating, so an exception from decode would leave this
                // function.
                const auto catalog = MessageReactions::Catalog::decode(input.toByteArray());
                // The catalogue is queried with its own emojis, then with a heart written without
                // a variation selector, a lookup made even when there are no groups.
                for (const auto& group : catalog.groups)
                    for (const auto& emoji : group.emojis)
                        (void)catalog.quickReaction(emoji);
                (void)catalog.quickReaction(u"\u2764");
            },
            [] {
                // The second quick entry has no defaultSound, so an absent sound is covered from
                // the start.
                return textSeeds(
                    {R"({"quick":[{"emoji":"👍🏿","name":"Pouce","soundSlot":"reactionThumbsUp",)"
                     R"("defaultSound":"clap"},{"emoji":"❤️","name":"Cœur","soundSlot":"reactionHeart"}],)"
                     R"("groups":[{"title":"Visages","emojis":["😀","🥲","🫠"]}]})"});
            },
        },
        record<std::vector<MessageExtra>>(
            "ExtraList",
            [] {
                return std::vector<QByteArray>{dumpJson(
                    Json::array({extraJson(3, messageID, MessageExtra::Kind::edit, "Coucou, toi", peerDevice())}))};
            },
            {[](const std::vector<MessageExtra>& extras) {
                // Each extra is opened in its own tolerating call, so one refused entry does not
                // end the loop.
                for (const auto& extra : extras)
                    openExtra(extra);
            }}),
    };
    return all;
}

} // namespace parlume::fuzzing
