// The calls' rooms on a real media server (started around this program, its address and access
// file in ZELVO_MEDIA_SERVER and ZELVO_MEDIA_SECRET_FILE): the relay creates a call's room when
// the call starts and destroys it when it ends, and what it hands a device opens that room, for a
// time, and no other.

#include <gtest/gtest.h>

#include "ParlumeCore/Calls/MediaIdentity.h"
#include "ParlumeCore/Calls/VideoCallClient.h"
#include "ParlumeCore/Groups/GroupClient.h"
#include "relay/MediaRooms.h"
#include "relay/VideoRoutes.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/CallPair.h"
#include "support/HttpProbe.h"
#include "support/MediaServerProbe.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <QTemporaryDir>
#include <QWebSocket>

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <fstream>

using namespace parlume;
using namespace parlume::testing;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// A pair of devices on a relay tied to the real media server. The relay runs on the wall clock
// because the server is a separate program: it judges the expiry of tokens by real time, which a
// test's own clock could not move.
struct Fixture : CallPair {
    MediaServerAccess access = configuredMediaServer();
    // The base is built before the member access, so the options read the configuration
    // themselves; using access here would read it before it is initialized.
    Fixture() : CallPair(TestRelay::Options{.clock = wallClock, .mediaServer = configuredMediaServer()}) {}
    // An accepted call between a and b.
    QUuid acceptedCall() const
    {
        // The caller seals a new call key for the callee, and the call takes its id from that
        // envelope.
        const MessageEnvelope envelope = VideoCall::sealNewCallKey(a.id, a.identity, b.id, b.key());
        const VideoCall placed = runTask(client(a).start(envelope, false));
        // The relay gives out no room while a call rings, so the callee must accept before either
        // side can join.
        runTask(client(b).accept(placed.id));
        return placed.id;
    }
    // The relay's whole answer to a device's join, as it goes on the wire.
    json joinAnswer(const TestDevice& device, const QUuid& call) const
    {
        // The request is written by hand, without VideoCallClient, so that the tests see the raw
        // JSON: which fields are absent, and whether a secret appears anywhere in the text.
        const std::string body = json{{"action", "join"}, {"id", uuidText(call).toStdString()}}.dump();
        const auto answer = HttpProbe::exchange(
            relay.port(), "POST", "/v1/video",
            {{"Authorization", "Bearer " + device.token.toStdString()}, {"Content-Type", "application/json"}}, body);
        // Throwing ends the test at the refusal, before the body of an error is taken for an
        // access.
        if (!answer || answer->status != 200) throw std::runtime_error("the join was refused");
        return json::parse(answer->body);
    }
    // The status of a device's "allow-notes-export" for a call.
    int allowNotesExport(const TestDevice& device, const QUuid& call) const
    {
        // This route takes the call's id under "call", where a join has it under "id".
        const std::string body = json{{"action", "allow-notes-export"}, {"call", uuidText(call).toStdString()}}.dump();
        const auto answer = HttpProbe::exchange(
            relay.port(), "POST", "/v1/call-guests",
            {{"Authorization", "Bearer " + device.token.toStdString()}, {"Content-Type", "application/json"}}, body);
        // No HTTP status is 0, so a request without an answer fails the comparison with 200 or
        // 403.
        return answer ? answer->status : 0;
    }
    // Asks the media server itself, so the tests compare what exists there with what the relay
    // believes.
    bool serverHas(const std::string& room) const { return mediaServerHasRoom(access, room); }
};

// The media server's WebSocket API, as a device speaks it: one request, its answer.
class ServerSession {
public:
    // The listener is connected before the socket opens, so that no message can arrive unheard.
    // The constructor returns once the connection stands, as text sent earlier would not leave.
    explicit ServerSession(const std::string& url)
    {
        QObject::connect(&socket_, &QWebSocket::textMessageReceived, [this](const QString& text) {
            // With exceptions turned off, text that is not JSON gives a discarded value, which
            // is_object then filters out. Nothing is thrown through Qt's signal delivery.
            json message = json::parse(text.toStdString(), nullptr, false);
            // Janus first acknowledges a request it handles later, then sends the result under the
            // same transaction. Kept in the list, the "ack" would be taken for the answer.
            if (message.is_object() && message.value("janus", "") != "ack") answers_.push_back(std::move(message));
        });
        QNetworkRequest request{QUrl(QString::fromStdString(url))};
        // The WebSocket transport of Janus speaks its API under this subprotocol, so the handshake
        // has to ask for it.
        request.setRawHeader("Sec-WebSocket-Protocol", "janus-protocol");
        socket_.open(request);
        waitFor([this] { return socket_.state() == QAbstractSocket::ConnectedState; });
    }

    // Sends one request and runs the event loop until its answer is there. Answers are matched by
    // transaction, not by order of arrival, since the server may also send events nobody asked
    // for.
    json call(json message)
    {
        // The counter rises before it is used, so the first request carries "1". A number is not
        // used twice in a session, which keeps an older answer from matching a new request.
        message["transaction"] = std::to_string(++transactions_);
        socket_.sendTextMessage(QString::fromStdString(message.dump()));
        const std::string transaction = message["transaction"];
        json answer;
        // The predicate is tried again as events come in: the listener adds to answers_, and this
        // search takes the matching one out.
        waitFor([&] {
            for (auto it = answers_.begin(); it != answers_.end(); ++it) {
                if (it->value("transaction", "") == transaction) {
                    answer = *it;
                    // Erasing invalidates the iterator, so the answer is copied first and the loop
                    // is left at once.
                    answers_.erase(it);
                    return true;
                }
            }
            return false;
        });
        return answer;
    }

    // Joins the room as a publisher with the session's token, the room token and the pin: the
    // room's answer ("joined", or its refusal).
    json join(const std::string& token, const std::string& room, const std::string& roomToken, const std::string& pin)
    {
        // Janus wants a session, then a handle on the room plugin, and only then the join; the ids
        // of the first two go into the third. The session token goes with all three requests,
        // while the room token and the pin sit in the body for the plugin.
        const json session = call({{"janus", "create"}, {"token", token}});
        // A refused session token ends here with the server's error. It has no "videoroom" field,
        // so joined() reads it as not joined.
        if (session.value("janus", "") != "success") return session;
        const auto id = session.at("data").at("id");
        const json handle =
            call({{"janus", "attach"}, {"session_id", id}, {"plugin", "janus.plugin.videoroom"}, {"token", token}});
        if (handle.value("janus", "") != "success") return handle;
        const json joined =
            call({{"janus", "message"},
                  {"session_id", id},
                  {"handle_id", handle.at("data").at("id")},
                  {"token", token},
                  {"body",
                   {{"request", "join"}, {"ptype", "publisher"}, {"room", room}, {"pin", pin}, {"token", roomToken}}}});
        // The plugin's own refusal also arrives as plugin data, so success and refusal are read
        // from the same place.
        return joined.at("plugindata").at("data");
    }

private:
    // Messages reach the listener only while Qt's events are processed, which this does while it
    // waits. Running out of time throws, so a silent server fails the test instead of hanging it.
    void waitFor(const std::function<bool()>& done)
    {
        if (!processEventsUntil(done))
            throw std::runtime_error("the media server did not answer in time: " + socket_.errorString().toStdString());
    }

    QWebSocket socket_;
    // Answers received and not yet claimed by a call, in order of arrival.
    std::vector<json> answers_;
    int transactions_ = 0;
};

// The default value makes this work on the earlier errors too: an answer without "videoroom" gives
// "" and therefore false.
bool joined(const json& answer)
{
    return answer.value("videoroom", "") == "joined";
}

} // namespace

TEST(MediaRooms, ACallsRoomIsOnTheServerFromItsStartToItsEndAndItsAccessKeepsTheSecrets)
{
    Fixture f;
    const MessageEnvelope envelope = VideoCall::sealNewCallKey(f.a.id, f.a.identity, f.b.id, f.b.key());
    const VideoCall placed = runTask(f.client(f.a).start(envelope, false));
    const auto room = f.relay.calls().mediaRoomOf(placed.id);
    ASSERT_TRUE(room);
    EXPECT_TRUE(f.serverHas(*room)) << "created before the caller hears of its call";

    runTask(f.client(f.b).accept(placed.id));
    // The join is looked at twice, here as the client decodes it and below as raw JSON from the
    // other device.
    const VideoRoomAccess decoded = runTask(f.client(f.a).join(placed.id, false));
    EXPECT_EQ(decoded.url.toStdString(), f.access.url) << "the configured address, never the relay's own";
    const json access = f.joinAnswer(f.b, placed.id);
    EXPECT_EQ(access.at("room"), *room);
    EXPECT_EQ(access.at("role"), "member");
    EXPECT_EQ(f.joinAnswer(f.a, placed.id).at("role"), "administrator") << "the caller, as the relay's record says";
    // The whole answer is searched as text, so a secret would be found under whatever key it was
    // nested.
    for (const std::string& secret : {f.access.tokenSecret, f.access.adminSecret, f.access.roomKey})
        EXPECT_EQ(access.dump().find(secret), std::string::npos) << "a secret of the server in an answer";
    // The device uses only what the relay's answer gave it, which shows that those values are
    // enough to enter the room.
    ServerSession device(f.access.url);
    EXPECT_TRUE(joined(device.join(access.at("token"), *room, access.at("roomToken"), access.at("pin"))));

    runTask(f.client(f.a).end(placed.id));
    // Checked right after end returns, without waiting. If the relay destroyed the room after
    // answering, this could still find it.
    EXPECT_FALSE(f.serverHas(*room)) << "destroyed before the end is answered";
    EXPECT_FALSE(f.relay.calls().mediaRoomOf(placed.id));
}

TEST(MediaRooms, OnlyTheAdministratorLetsEveryoneSaveTheNotesAndLaterAccessesSaySo)
{
    Fixture f;
    const QUuid call = f.acceptedCall();
    // Until the permission is given the field is absent, not false.
    EXPECT_FALSE(f.joinAnswer(f.b, call).contains("notesExportAllowed"));
    const auto allow = [&](const TestDevice& device) { return f.allowNotesExport(device, call); };
    EXPECT_EQ(allow(f.b), 403) << "a member does not administer the call";
    // The refused request must leave no trace in later accesses.
    EXPECT_FALSE(f.joinAnswer(f.b, call).contains("notesExportAllowed"));
    EXPECT_EQ(allow(f.a), 200);
    EXPECT_EQ(f.joinAnswer(f.b, call).value("notesExportAllowed", false), true);
    EXPECT_EQ(runTask(f.client(f.b).join(call, false)).notesExportAllowed, std::optional(true));
}

TEST(MediaRooms, AGuestIsAdmittedToTheRoomOfTheCallItJoinsAsAGuest)
{
    // A call between a and b is already under way; c is the device that a invites.
    RunningCall call(TestRelay::Options{.clock = wallClock, .mediaServer = configuredMediaServer()});
    runTask(call.guests(call.a).invite(call.c.contact(), call.id, call.key, false, call.a.identity));
    const auto invitations = runTask(call.guests(call.c).invitations());
    ASSERT_EQ(invitations.size(), 1u);
    // The guest joins with the id of its invitation, not with the call's id.
    const std::string body = json{{"action", "join"}, {"id", uuidText(invitations[0].id).toStdString()}}.dump();
    const auto answer = HttpProbe::exchange(
        call.relay.port(), "POST", "/v1/call-guests",
        {{"Authorization", "Bearer " + call.c.token.toStdString()}, {"Content-Type", "application/json"}}, body);
    ASSERT_TRUE(answer && answer->status == 200);
    const json access = json::parse(answer->body);
    EXPECT_EQ(access.at("role"), "guest");
    // The administrator is named by the media identity made from the call's id and the caller's,
    // so the expected value is computed the same way here.
    EXPECT_EQ(access.at("administrator"), parlume::mediaIdentity(call.id, call.a.id).toStdString())
        << "the guest learns who administers the call";
    // If the relay no longer knew the room, value_or would turn that into a failed comparison
    // instead of reading an empty optional.
    EXPECT_EQ(access.at("room"), call.relay.calls().mediaRoomOf(call.id).value_or(""));
    ServerSession device(access.at("url"));
    EXPECT_TRUE(joined(device.join(access.at("token"), access.at("room"), access.at("roomToken"), access.at("pin"))));
}

TEST(MediaRooms, AGroupCallsRoomLastsFromItsStartToItsLastParticipantsLeaving)
{
    Fixture f;
    const TestDevice starter = odile();
    const TestDevice member = bastien();
    // Both devices must be registered before the group is created, since their clients send
    // requests to this relay under their own configurations.
    for (const auto& device : {starter, member})
        f.relay.addDevice(device.configuration(f.relay.address()));
    const GroupChat group{
        QUuid::createUuid(), starter.id, QStringLiteral("Projet"), {starter.member(), member.member()}};
    const auto client = [&](const TestDevice& device) { return GroupClient(device.configuration(f.relay.address())); };
    runTask(client(starter).create(group, starter.identity));
    const GroupCall call = runTask(client(starter).startCall(group, {starter.id, member.id}, starter.identity, false));
    const auto room = f.relay.calls().mediaRoomOf(call.id);
    ASSERT_TRUE(room);
    EXPECT_TRUE(f.serverHas(*room));

    for (const auto& device : {starter, member}) {
        const VideoRoomAccess access = runTask(client(device).joinCall(group.id, call.id));
        EXPECT_EQ(access.url.toStdString(), f.access.url);
        // The decoded permission is empty at first for the starter as well: starting the call does
        // not grant it.
        EXPECT_FALSE(access.notesExportAllowed);
    }
    // The notes are the starter's to let everyone save, as a direct call's are its caller's.
    EXPECT_EQ(f.allowNotesExport(member, call.id), 403);
    EXPECT_EQ(f.allowNotesExport(starter, call.id), 200);
    EXPECT_EQ(runTask(client(member).joinCall(group.id, call.id)).notesExportAllowed, std::optional(true));
    // The starter leaves first on purpose: the room must outlast the person who administers the
    // call, and go with whoever leaves last.
    runTask(client(starter).leaveCall(group.id, call.id));
    EXPECT_TRUE(f.serverHas(*room)) << "the call goes on with the member in it";
    runTask(client(member).leaveCall(group.id, call.id));
    EXPECT_FALSE(f.serverHas(*room)) << "the call ended with its last participant";
}

TEST(MediaRooms, ATokenOpensItsOwnRoomOnlyWhileItHoldsAndUnderTheServersSecret)
{
    Fixture f;
    const QUuid first = f.acceptedCall();
    const json access = f.joinAnswer(f.a, first);
    const std::string room = access.at("room");
    const std::string pin = access.at("pin");
    // The same clock as the relay's, so the expiries computed below are on its time scale.
    const std::int64_t now = wallClock();
    const std::string realm = "janus.plugin.videoroom";
    // A session token is signed for "janus" and lists the plugin it may use; a room token is
    // signed for the plugin and lists "room=" with the room's name. The second row shows that this
    // handmade session works, so where it is used again the refusal comes from the other value.
    const std::string session = signedMediaToken(f.access.tokenSecret, now + 600, "janus", {realm});

    // Another call's room, between two other devices.
    const TestDevice c = carol();
    const TestDevice d = dave();
    f.relay.addDevice(c.configuration(f.relay.address()));
    f.relay.addDevice(d.configuration(f.relay.address()));
    const MessageEnvelope envelope = VideoCall::sealNewCallKey(c.id, c.identity, d.id, d.key());
    // The second call is real and accepted, so its room token and pin are valid ones, just for
    // another room.
    const VideoCall second = runTask(f.client(c).start(envelope, false));
    runTask(f.client(d).accept(second.id));
    const json other = f.joinAnswer(c, second.id);

    struct Row {
        const char* name;
        std::string token;
        std::string room;
        std::string roomToken;
        std::string pin;
        bool opens;
    };
    // A refused row departs from a working one in a single respect. When this call's access is
    // tried in the other room, the pin is that room's own, which leaves the room token as the
    // reason. Expired tokens ended five seconds ago and are otherwise signed like the good ones.
    const Row rows[] = {
        {"the relay's access", access.at("token"), room, access.at("roomToken"), pin, true},
        {"a room token for this room", session, room,
         signedMediaToken(f.access.tokenSecret, now + 600, realm, {"room=" + room}), pin, true},
        {"another call's room token", session, room, other.at("roomToken"), pin, false},
        {"this call's access in another room", access.at("token"), other.at("room"), access.at("roomToken"),
         other.at("pin"), false},
        {"a room token that expired", session, room,
         signedMediaToken(f.access.tokenSecret, now - 5, realm, {"room=" + room}), pin, false},
        {"a session token that expired", signedMediaToken(f.access.tokenSecret, now - 5, "janus", {realm}), room,
         access.at("roomToken"), pin, false},
        {"a room token under another secret", session, room,
         signedMediaToken(f.access.tokenSecret + "0", now + 600, realm, {"room=" + room}), pin, false},
        {"a session token under another secret", signedMediaToken(f.access.adminSecret, now + 600, "janus", {realm}),
         room, access.at("roomToken"), pin, false},
        {"the wrong pin", access.at("token"), room, access.at("roomToken"), other.at("pin"), false},
    };
    // One connection serves the whole table: join creates a new session and handle for each row,
    // so a refusal does not carry over to the next.
    ServerSession device(f.access.url);
    for (const Row& row : rows)
        EXPECT_EQ(joined(device.join(row.token, row.room, row.roomToken, row.pin)), row.opens) << row.name;
}

TEST(MediaRooms, TheRelayTakesOnlyAnAccessFileOfItsOwnUserWithEveryValueAndAnAdminAddressOnLoopback)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string complete = "ws_url=ws://127.0.0.1:1\nadmin_url=http://127.0.0.1:2/admin\n"
                                 "token_secret=t\nadmin_secret=a\nroom_key=k\n";
    struct Row {
        const char* name;
        std::string url;
        std::string content;
        // 0600 lets the owner alone read and write. 0640 adds reading for the group and 0644 for
        // everyone, and either is enough to refuse the file.
        mode_t mode;
        bool taken;
    };
    const Row rows[] = {
        {"as the script writes it", "ws://127.0.0.1:8188", complete, 0600, true},
        {"a secure address elsewhere", "wss://media.example.fr", complete, 0600, true},
        {"readable by the group", "ws://127.0.0.1:8188", complete, 0640, false},
        {"readable by everyone", "ws://127.0.0.1:8188", complete, 0644, false},
        {"without the token secret", "ws://127.0.0.1:8188",
         "admin_url=http://127.0.0.1:2/admin\nadmin_secret=a\nroom_key=k\n", 0600, false},
        {"an admin address elsewhere", "ws://127.0.0.1:8188",
         "admin_url=http://10.1.2.3:2/admin\ntoken_secret=t\nadmin_secret=a\nroom_key=k\n", 0600, false},
        {"an address over plain HTTP", "http://127.0.0.1:8188", complete, 0600, false},
        {"an address with a path", "wss://media.example.fr/salle", complete, 0600, false},
    };
    int n = 0;
    for (const Row& row : rows) {
        // A new file for each row, named 1, 2 and so on, so that neither the content nor the mode
        // of an earlier row remains.
        const std::string path = folder.filePath(QString::number(++n)).toStdString();
        // The temporary stream is closed at the end of this statement, so the content is on file
        // before the mode is set and the file read. The mode is set explicitly because the one
        // given at creation depends on the process's umask.
        std::ofstream(path) << row.content;
        ::chmod(path.c_str(), row.mode);
        bool taken = true;
        try {
            const MediaServerAccess access = MediaServerAccess::read(row.url, path);
            EXPECT_EQ(access.tokenSecret, "t");
        } catch (const std::runtime_error& error) {
            taken = false;
            // The secret is the single letter t, which almost any message contains. Searching for
            // "=t" finds the line "token_secret=t" if the error repeats it.
            EXPECT_EQ(std::string(error.what()).find("=t"), std::string::npos) << "a secret in the error";
        }
        EXPECT_EQ(taken, row.taken) << row.name;
    }
}

TEST(MediaRooms, AServerThatIsDownLeavesTheCallRoutesAnsweringAsBefore)
{
    // The admin address of a server that is gone: every request to it is refused at once.
    MediaServerAccess access = configuredMediaServer();
    // Only the admin port changes. The address for devices stays the configured one, and the join
    // below must still return it.
    access.adminPort = 1;
    CallPair p(TestRelay::Options{.clock = wallClock, .mediaServer = access});
    const MessageEnvelope envelope = VideoCall::sealNewCallKey(p.a.id, p.a.identity, p.b.id, p.b.key());
    // runTask would throw if the relay refused, so start and accept pass only if a room that
    // cannot be created does not fail the call.
    const VideoCall placed = runTask(p.client(p.a).start(envelope, false));
    runTask(p.client(p.b).accept(placed.id));
    // The devices get the server's address and then hear from the server itself that it fails.
    EXPECT_EQ(runTask(p.client(p.a).join(placed.id, false)).url.toStdString(), access.url);
    runTask(p.client(p.a).end(placed.id));
    // Ending succeeds with no server to destroy the room on, and the relay still drops its record
    // of the call.
    EXPECT_TRUE(p.relay.calls().directCalls().empty());
}
