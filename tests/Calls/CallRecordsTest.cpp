// The call records as the relay sends them, the room access check, the media key of a direct call
// and the guest key packet: each refusal a table row, the accepted forms beside them.

#include <gtest/gtest.h>

#include "ParlumeCore/Build/BuildConstants.h"
#include "ParlumeCore/Calls/CallGuestRecords.h"
#include "ParlumeCore/Calls/VideoCall.h"
#include "ParlumeCore/Calls/VideoCallError.h"
#include "ParlumeCore/Calls/VideoRoomAccess.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "support/MessagingErrorExpectations.h"
#include "support/TestDevices.h"

#include <functional>

using namespace parlume;
using namespace parlume::testing;

namespace {

// Writes the call by hand, as the relay would send it. The state is always "ringing", whatever the
// call holds, and "camera" is left out so that a test can see it decode as absent.
Json callJson(const VideoCall& call)
{
    Json j = Json::object();
    put(j, "id", call.id);
    put(j, "caller", call.caller);
    put(j, "callee", call.callee);
    j["state"] = "ringing";
    put(j, "envelope", call.envelope);
    return j;
}

// A ringing call placed by `caller` to `callee`, its key sealed the way the caller seals it.
VideoCall placedCall(const TestDevice& caller, const TestDevice& callee)
{
    VideoCall call;
    // Sealing comes first because it draws the id: the call takes its id from the envelope. The
    // two must agree, or openCallKey refuses the envelope, as the copied-envelope row shows.
    call.envelope = VideoCall::sealNewCallKey(caller.id, caller.identity, callee.id, callee.key());
    call.id = call.envelope.id;
    call.caller = caller.id;
    call.callee = callee.id;
    return call;
}

// An envelope of the call's parties and id holding `text` under the video-key label.
MessageEnvelope keyEnvelope(const VideoCall& call, const TestDevice& caller, const TestDevice& callee,
                            const QString& text)
{
    // The call's own id and parties are used, so the envelope fits the call and a refusal can only
    // be due to the text inside.
    return MessageEnvelope::fromText(text, call.id, caller.id, callee.id, callee.key(), caller.identity,
                                     QString::fromLatin1(build::videoKeyLabel));
}

} // namespace

TEST(CallRecords, StatusAnswersDecodeWithTheirOptionalPartsAndRefuseBrokenOnes)
{
    // Availability is the one field a status needs; each other part is optional and must come out
    // empty here.
    const VideoCallStatus bare = decodeJson<VideoCallStatus>(R"({"available": true})");
    EXPECT_TRUE(bare.available);
    EXPECT_FALSE(bare.call || bare.waiting || bare.ongoing || bare.ongoingGroup || bare.groupRings || bare.guests ||
                 bare.incoming || bare.proposals || bare.joinRequests || bare.guestRings);

    const VideoCall call = placedCall(alice(), bob());
    // One part is given as an object and one as an explicit null, to show that null reads the same
    // as a missing key.
    Json withCall = {{"available", true}, {"call", callJson(call)}, {"waiting", nullptr}};
    const VideoCallStatus status = decodeJson<VideoCallStatus>(dumpJson(withCall));
    ASSERT_TRUE(status.call);
    EXPECT_EQ(status.call->id, call.id);
    EXPECT_EQ(status.call->state, VideoCall::State::ringing);
    EXPECT_FALSE(status.call->camera) << "a call without \"camera\" decodes with the flag absent";
    EXPECT_FALSE(status.waiting) << "null is absent";

    const QString group = uuidText(QUuid::createUuid());
    // Each row builds its own document, and those that start from withCall copy it first, so one
    // row's damage never reaches the next.
    const std::vector<std::pair<const char*, std::function<Json()>>> refused = {
        {"no availability", [] { return Json::object(); }},
        {"unknown call state",
         [&] {
             Json j = withCall;
             j["call"]["state"] = "paused";
             return j;
         }},
        {"call without envelope",
         [&] {
             Json j = withCall;
             j["call"].erase("envelope");
             return j;
         }},
        {"group ring without camera",
         [&] {
             // The id and the group are there, so "camera" is what the entry lacks. A call may
             // omit that flag, as seen above, but a group ring may not.
             return Json{{"available", true},
                         {"groupRings", Json::array({{{"id", group.toStdString()}, {"group", group.toStdString()}}})}};
         }},
        {"guest invitation without camera",
         [&] {
             // The same rule for a guest invitation: the flag is required, and one bad entry in
             // the list makes the whole status fail.
             return Json{{"available", true},
                         {"guests", Json::array({{{"id", group.toStdString()}, {"call", group.toStdString()}}})}};
         }},
    };
    for (const auto& [name, make] : refused) {
        EXPECT_THROW(decodeJson<VideoCallStatus>(dumpJson(make())), DecodingError) << name;
    }

    const auto roster = decodeJson<CallGuestRoster>(R"({"guests": [], "members": []})");
    EXPECT_TRUE(roster.guests.empty() && roster.members.empty());
    // This asks whether a value is present at all: a relay that does not say leaves it empty,
    // which differs from an explicit false.
    EXPECT_FALSE(roster.canExclude);
    EXPECT_EQ(VideoCallError(VideoCallError::Case::busy).description(),
              QStringLiteral("Un des appareils est déjà en appel."));
}

// Each row gives an address, whether the relay is a loopback one, and whether the room may be
// used.
TEST(CallRecords, RoomAccessPassesOnlySecureRoomsAndTheLoopbackRoomOfALoopbackRelay)
{
    struct Row {
        const char* url;
        bool loopback;
        bool passes;
    };
    const Row rows[] = {
        {"wss://media.example.fr", false, true},
        {"wss://media.example.fr/", false, true},
        {"wss://media.example.fr:7880", false, true},
        {"wss://media.example.fr/rtc", false, false},
        {"wss://media.example.fr?", false, false},
        {"wss://media.example.fr#x", false, false},
        {"wss://user@media.example.fr", false, false},
        {"WSS://media.example.fr", false, false},
        {"https://media.example.fr", false, false},
        {"ws://127.0.0.1:7880", true, true},
        {"ws://127.0.0.1", true, true},
        {"ws://127.0.0.1:7880", false, false},
        {"WS://127.0.0.1:7880", true, false},
        {"ws://localhost:7880", true, false},
        {"ws://127.1:7880", true, false},
        {"wss://", false, false},
    };
    for (const Row& row : rows) {
        // The token is never empty in these rows, so the address alone decides. A passing access
        // comes back from validated unchanged.
        const VideoRoomAccess access{QString::fromLatin1(row.url), QStringLiteral("t")};
        if (row.passes)
            EXPECT_EQ(access.validated(row.loopback), access) << row.url;
        else
            expectMessagingError(MessagingError::Case::invalidResponse, [&] { access.validated(row.loopback); });
    }
    expectMessagingError(MessagingError::Case::invalidResponse, [] {
        // The opposite case: a good address with an empty token.
        VideoRoomAccess{QStringLiteral("wss://media.example.fr"), QString()}.validated(false);
    });
}

TEST(CallRecords, ARoomOnTheMediaServerComesWholeAndWithinItsBounds)
{
    const Json whole = Json::parse(R"({"url": "wss://media.example.fr", "token": "session", "room": "room-7f3a",
                                       "roomToken": "admits", "pin": "p1n", "role": "member"})");
    // Decoding and validated are two steps: decoding asks for the fields to be there, validated
    // looks at what they contain.
    const auto access = decodeJson<VideoRoomAccess>(dumpJson(whole));
    ASSERT_TRUE(access.room);
    EXPECT_EQ(*access.room, (VideoRoomAccess::Room{QStringLiteral("room-7f3a"), QStringLiteral("admits"),
                                                   QStringLiteral("p1n"), QStringLiteral("member")}));
    EXPECT_EQ(access.validated(false), access);
    EXPECT_EQ(decodeJson<VideoRoomAccess>(encodeJson(access)), access) << "written as it is read";
    EXPECT_FALSE(decodeJson<VideoRoomAccess>(R"({"url": "wss://media.example.fr", "token": "t"})").room)
        << "a relay without a media server names no room";

    for (const char* missing : {"roomToken", "pin", "role"}) {
        // A room comes whole or not at all: with its name present and one other field gone,
        // decoding fails and does not fall back to an access without a room.
        Json broken = whole;
        broken.erase(missing);
        EXPECT_THROW(decodeJson<VideoRoomAccess>(dumpJson(broken)), DecodingError) << missing;
    }

    // Each change is made after decoding, so the refusal comes from validated. A change gets both
    // the room and the session token and touches one of them.
    struct Row {
        const char* name;
        std::function<void(VideoRoomAccess::Room&, QString&)> change;
    };
    // The long values are one character over a round size: 129 is 128 + 1, 2049 is 2048 + 1 and
    // 257 is 256 + 1. The role must be one the relay gives, not just any text.
    const Row rows[] = {
        {"an empty room name", [](auto& room, auto&) { room.name.clear(); }},
        {"a room name with a space", [](auto& room, auto&) { room.name = QStringLiteral("room 7"); }},
        {"a room name past its bound", [](auto& room, auto&) { room.name = QString(129, u'r'); }},
        {"no room token", [](auto& room, auto&) { room.token.clear(); }},
        {"a room token past its bound", [](auto& room, auto&) { room.token = QString(2049, u't'); }},
        {"a pin past its bound", [](auto& room, auto&) { room.pin = QString(257, u'p'); }},
        {"a role the relay never gives", [](auto& room, auto&) { room.role = QStringLiteral("owner"); }},
        {"a session token past its bound", [](auto&, auto& token) { token = QString(2049, u's'); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh copy of the valid access for each row, so that exactly one thing is wrong at a
        // time.
        VideoRoomAccess changed = access;
        row.change(*changed.room, changed.token);
        expectMessagingError(MessagingError::Case::invalidResponse, [&] { changed.validated(false); });
    }
}

TEST(CallRecords, TheMediaKeyOpensForTheTwoPartiesOfItsOwnCallOnly)
{
    const TestDevice a = alice();
    const TestDevice b = bob();
    const TestDevice c = carol();
    const VideoCall call = placedCall(a, b);
    // Arguments go in pairs: the id and identity of the account that opens, then the id and public
    // key of the other party.
    const QByteArray own = call.openCallKey(a.id, a.identity, b.id, b.key());
    EXPECT_EQ(own.size(), 32);
    // The envelope holds the key twice, in an outgoing box for the caller and an incoming one for
    // the callee, so each side opens its own with its own identity.
    EXPECT_EQ(call.openCallKey(b.id, b.identity, a.id, a.key()), own) << "the callee's copy holds the same key";
    EXPECT_NE(placedCall(a, b).openCallKey(a.id, a.identity, b.id, b.key()), own) << "a fresh key per call";
    // A call to oneself is refused already when sealing, so no envelope with one party on both
    // sides is ever made.
    expectMessagingError(MessagingError::Case::invalidMessage,
                         [&] { VideoCall::sealNewCallKey(a.id, a.identity, a.id, a.key()); });

    const QString keyText = encodeBase64(own);
    struct Row {
        const char* name;
        std::function<VideoCall()> call;
        const TestDevice* account;
        const TestDevice* peer;
        // Where the decryption itself fails, the exact error is left open and any exception will
        // do.
        std::optional<MessagingError::Case> error; // none: the opening's own error
    };
    // Swaps the envelope but keeps the call's id, so an envelope from another call brings an id
    // that does not match.
    const auto withEnvelope = [&](MessageEnvelope envelope) {
        VideoCall changed = call;
        changed.envelope = std::move(envelope);
        return changed;
    };
    // The last rows with a wrong key text are sealed correctly, so they open, and the text is then
    // refused. In padded base64, 31, 32 and 33 bytes all take 44 characters, so the length of the
    // text cannot tell them apart and the decoded bytes have to be counted.
    const Row rows[] = {
        {"an envelope copied from an earlier call", [&] { return withEnvelope(placedCall(a, b).envelope); }, &a, &b,
         MessagingError::Case::invalidResponse},
        {"a third account", [&] { return call; }, &c, &a, MessagingError::Case::unexpectedParticipants},
        {"the caller with another peer", [&] { return call; }, &a, &c, MessagingError::Case::unexpectedParticipants},
        {"the incoming box read as outgoing",
         [&] {
             VideoCall swapped = call;
             // Bob still reads the incoming box, which now holds what was sealed for Alice, so it
             // does not open for him.
             std::swap(swapped.envelope.incoming, swapped.envelope.outgoing);
             return swapped;
         },
         &b, &a, std::nullopt},
        {"33 bytes", [&] { return withEnvelope(keyEnvelope(call, a, b, encodeBase64(own + "x"))); }, &b, &a,
         MessagingError::Case::invalidResponse},
        {"31 bytes", [&] { return withEnvelope(keyEnvelope(call, a, b, encodeBase64(own.first(31)))); }, &b, &a,
         MessagingError::Case::invalidResponse},
        {"a line break after the key",
         [&] { return withEnvelope(keyEnvelope(call, a, b, keyText + QStringLiteral("\n"))); }, &b, &a,
         MessagingError::Case::invalidResponse},
        {"oneself as the peer", [&] { return call; }, &b, &b, MessagingError::Case::unexpectedParticipants},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Built outside the assertion, so that an exception while preparing the row is not
        // mistaken for the expected refusal.
        const VideoCall candidate = row.call();
        if (row.error)
            expectMessagingError(*row.error, [&] {
                candidate.openCallKey(row.account->id, row.account->identity, row.peer->id, row.peer->key());
            });
        else
            EXPECT_ANY_THROW(
                candidate.openCallKey(row.account->id, row.account->identity, row.peer->id, row.peer->key()));
    }
    // The call and both ids are right; only the peer's key is wrong, its text being base64 for
    // just 3 bytes.
    expectMessagingError(MessagingError::Case::invalidPublicKey,
                         [&] { call.openCallKey(b.id, b.identity, a.id, QStringLiteral("AAAA")); });
}

TEST(CallRecords, TheGuestKeyPacketOpensOnlyAsSealedForItsCallDeviceAndCamera)
{
    const TestDevice host = alice();
    const TestDevice guest = bob();
    const QUuid callID = QUuid::createUuid();
    const QByteArray key(32, 'k');
    // Separates what the invitation says from what its packet holds: camera is the visible flag,
    // sealedCamera the one inside, and sealedFor the device named. The packet is always sealed to
    // the guest's key, so in the row for another device it is the named id that does not fit.
    const auto invitation = [&](bool camera, bool sealedCamera, QUuid sealedFor) {
        const GroupPacket packet = CallGuestInvitation::sealKeyPacket(
            {sealedFor, guest.key(), QString(), {}, {}}, callID, key, sealedCamera, host.id, host.identity);
        // The invitation takes its id from the packet, since callKey refuses one that differs.
        return CallGuestInvitation{packet.id, callID, packet, camera};
    };
    // Both values of the flag are tried: each opens when the inside and the outside agree.
    EXPECT_EQ(invitation(true, true, guest.id).callKey(guest.id, guest.identity, host.contact()), key);
    EXPECT_EQ(invitation(false, false, guest.id).callKey(guest.id, guest.identity, host.contact()), key);

    struct Row {
        const char* name;
        std::function<CallGuestInvitation()> make;
        std::optional<MessagingError::Case> error; // none: the opening's own error
    };
    // Seals any bytes as a guest packet with everything else in order, to reach the check on the
    // content's length.
    const auto plaintext = [&](const QByteArray& bytes) {
        CallGuestInvitation changed = invitation(false, false, guest.id);
        changed.packet = GroupPacket::seal(bytes, callID, changed.id, host.id, guest.id, guest.key(),
                                           GroupPacket::Purpose::guest, host.identity);
        // The id must follow the new packet. Otherwise the id check could refuse the invitation
        // with the same invalidResponse, and the length rows would prove nothing.
        changed.id = changed.packet.id;
        return changed;
    };
    // The content is the 32-byte key and one camera byte, 33 in all: the last two rows are one
    // byte short and one byte over.
    const Row rows[] = {
        {"a camera byte against the flag", [&] { return invitation(false, true, guest.id); },
         MessagingError::Case::invalidResponse},
        {"another device", [&] { return invitation(false, false, carol().id); },
         MessagingError::Case::unexpectedParticipants},
        {"another call",
         [&] {
             CallGuestInvitation moved = invitation(false, false, guest.id);
             // The packet was sealed for the first call id, so after this change it no longer
             // opens, and the error is the decryption's own.
             moved.call = QUuid::createUuid();
             return moved;
         },
         std::nullopt},
        {"an id other than the packet's",
         [&] {
             CallGuestInvitation changed = invitation(false, false, guest.id);
             changed.id = QUuid::createUuid();
             return changed;
         },
         MessagingError::Case::invalidResponse},
        {"a forwarding author",
         [&] {
             CallGuestInvitation changed = invitation(false, false, guest.id);
             // Even the host's own id is refused here: a key packet must not be marked as
             // forwarded by anyone.
             changed.packet.forwardedFrom = host.id;
             return changed;
         },
         MessagingError::Case::invalidResponse},
        {"32 bytes", [&] { return plaintext(key); }, MessagingError::Case::invalidResponse},
        {"34 bytes", [&] { return plaintext(key + QByteArray(2, '\0')); }, MessagingError::Case::invalidResponse},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const CallGuestInvitation candidate = row.make();
        if (row.error)
            expectMessagingError(*row.error, [&] { candidate.callKey(guest.id, guest.identity, host.contact()); });
        else
            EXPECT_ANY_THROW(candidate.callKey(guest.id, guest.identity, host.contact()));
    }
    // The key's length is checked when sealing as well, so a 31-byte key never gets into a packet.
    expectMessagingError(MessagingError::Case::invalidResponse, [&] {
        CallGuestInvitation::sealKeyPacket(guest.contact(), callID, QByteArray(31, 'k'), false, host.id, host.identity);
    });
}
