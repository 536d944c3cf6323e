// The call-guest client against the loopback relay: the join request and the one request the
// relay keeps per id; a guest's road through a running call (invitation, roster, join, keep,
// removal); the bodies of its commands; the mapping of the relay's statuses; meeting links, their
// exact form and the key that never reaches the relay.

#include <gtest/gtest.h>

#include "ParlumeCore/Calls/CallGuestClient.h"
#include "ParlumeCore/Calls/VideoCallClient.h"
#include "ParlumeCore/Calls/VideoCallError.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "relay/CallGuestRoutes.h"
#include "relay/MeetingLinkRoutes.h"
#include "relay/RelayCore.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}

#include "support/CallPair.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"
#include <QUrlQuery>

#include <nlohmann/json.hpp>

using namespace parlume;
using namespace parlume::testing;
using namespace std::chrono_literals;

// Alice asks to join a call of Bob's. The first half checks the request as sent, the second what
// the relay keeps of it.
TEST(CallGuestClient, AsksToJoinAContactsCallOnceAndTheRelayKeepsIt)
{
    TestRelay relay;
    const TestDevice a = alice();
    const TestDevice b = bob();
    relay.addDevice(a.configuration(relay.address()));
    relay.addDevice(b.configuration(relay.address()));
    const CallGuestClient client(a.configuration(relay.address()));
    EXPECT_EQ(client.endpoint, relay.url(QStringLiteral("v1/call-guests")));
    EXPECT_TRUE(client.loopback);

    runTask(client.requestJoin(b.id));
    const auto requests = relay.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    const auto body = nlohmann::json::parse(requests[0].body);
    EXPECT_EQ(body.at("action"), "request-join");
    EXPECT_EQ(body.at("participant"), uuidText(b.id).toStdString());
    EXPECT_TRUE(parseUuidStrict(std::string_view(body.at("id").get_ref<const std::string&>())));
    EXPECT_EQ(body.size(), 3u) << "no field without a value";
    // request() builds the request without sending it, so the timeout can be read here and the
    // relay's count stays as it was.
    EXPECT_EQ(client.request(CallGuestClient::Command{.action = QStringLiteral("request-join")}).timeout, 5s);

    const auto kept = relay.calls().joinRequests();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].requester, a.id);
    EXPECT_EQ(kept[0].participant, b.id);

    // The same command sent again is kept once; what is no such command is refused.
    const RelayRequest again = client.door.jsonRequest(client.endpoint, QByteArray::fromStdString(requests[0].body));
    // The recorded body goes out again byte for byte, hence with the same id. Calling requestJoin
    // again would draw a new id and be kept as a second request.
    runTask(client.door.send(again));
    const std::string bobText = uuidText(b.id).toStdString();
    const std::string id = uuidText(QUuid::createUuid()).toStdString();
    // One flaw per row: not an object, another action without its fields, no id, a malformed id, a
    // participant that is a number, and the requester naming itself. They go through the door
    // directly because requestJoin could not write them.
    const std::vector<nlohmann::json> refused = {
        nlohmann::json::array(),
        {{"action", "invite"}, {"id", id}, {"participant", bobText}},
        {{"action", "request-join"}, {"participant", bobText}},
        {{"action", "request-join"}, {"id", "not-a-uuid"}, {"participant", bobText}},
        {{"action", "request-join"}, {"id", id}, {"participant", 7}},
        {{"action", "request-join"}, {"id", id}, {"participant", uuidText(a.id).toStdString()}},
    };
    for (const auto& wrong : refused) {
        const RelayRequest request = client.door.jsonRequest(client.endpoint, QByteArray::fromStdString(wrong.dump()));
        EXPECT_THROW(runTask(client.door.send(request)), MessagingError) << wrong.dump();
    }
    // Still one: neither the repeated command nor a refused one left an entry.
    EXPECT_EQ(relay.calls().joinRequests().size(), 1u);
}

namespace {

// Looks from the newest request back, so a GET on the same path, such as a roster read, does not
// hide the last command. With no match it returns a null value, on which at() throws, and the test
// fails there.
nlohmann::json lastBody(const TestRelay& relay, const std::string& path)
{
    const auto requests = relay.requests();
    for (auto it = requests.rbegin(); it != requests.rend(); ++it) {
        if (it->path == path && it->method == "POST") return nlohmann::json::parse(it->body);
    }
    return {};
}

} // namespace

// Alice and Bob are the members of the running call, and Carol comes in as the guest. The steps
// depend on each other: the join request gives the id the invitation answers, the invitation gives
// the id used to join and keep, and the expiry empties the roster for the second invitation.
TEST(CallGuestClient, BringsAGuestIntoARunningCallThroughTheRelay)
{
    RunningCall call;
    const CallGuestClient host = call.guests(call.a);
    const CallGuestClient guest = call.guests(call.c);

    // The invitation answers Carol's join request, which the relay then forgets.
    runTask(guest.requestJoin(call.a.id));
    // The id is read from the relay, since requestJoin does not hand it back. It has to be read
    // before the invitation, which makes the relay forget the request.
    const QUuid requestID = call.relay.calls().joinRequests().at(0).id;
    runTask(host.invite(call.c.contact(), call.id, call.key, true, call.a.identity, {.joinRequest = requestID}));
    const auto body = lastBody(call.relay, "/v1/call-guests");
    EXPECT_EQ(body.at("action"), "invite");
    EXPECT_EQ(body.at("call"), uuidText(call.id).toStdString());
    EXPECT_EQ(body.at("camera"), true);
    EXPECT_EQ(body.at("joinRequest"), uuidText(requestID).toStdString());
    EXPECT_TRUE(body.contains("packet"));
    EXPECT_FALSE(body.contains("id")) << "the invitation's id is its packet's";
    // An option left unset is not written at all: only joinRequest was given, so "waiting" has no
    // key here, not even a null one.
    EXPECT_FALSE(body.contains("waiting"));
    EXPECT_TRUE(call.relay.calls().joinRequests().empty());

    const auto invitations = runTask(guest.invitations());
    ASSERT_EQ(invitations.size(), 1u);
    EXPECT_EQ(invitations[0].call, call.id);
    // Carol opens the packet with her own identity and Alice's contact. Equality with call.key
    // shows that the key went through the relay sealed and came out whole.
    EXPECT_EQ(invitations[0].callKey(call.c.id, call.c.identity, call.a.contact()), call.key);
    // Bob is in the call but was not invited, so the relay lists nothing for him.
    EXPECT_TRUE(runTask(call.guests(call.b).invitations()).empty());

    auto roster = runTask(host.roster(call.id));
    ASSERT_EQ(roster.guests.size(), 1u);
    EXPECT_FALSE(roster.guests[0].joined);
    EXPECT_EQ(roster.members, (std::vector<QUuid>{call.a.id, call.b.id}));
    EXPECT_EQ(roster.canExclude, true);
    // Taken right after the roster call, because back() is simply the newest request. A roster
    // read carries its call in the query and has neither body nor content type.
    const auto get = call.relay.requests().back();
    EXPECT_EQ(get.method, "GET");
    EXPECT_EQ(get.query, (TestRelay::Query{{"call", uuidText(call.id).toStdString()}}));
    EXPECT_EQ(get.header("Content-Type"), "");
    EXPECT_TRUE(get.body.empty());

    const auto access = runTask(guest.join(invitations[0].id));
    EXPECT_TRUE(access.token.endsWith(QStringLiteral(":guest"))) << "the relay names the guest in its token";
    // The second argument is the camera flag of neither the invitation nor the link: the roster
    // below is read for the joined mark only.
    runTask(guest.keep(invitations[0].id, false));
    EXPECT_TRUE(runTask(host.roster(call.id)).guests.at(0).joined);
    // canExclude is optional, so a missing value counts as false here. For the host above it had
    // to be present and true.
    EXPECT_FALSE(runTask(guest.roster(call.id)).canExclude.value_or(false)) << "a guest excludes nobody";

    // A guest the relay has not heard of for too long is dropped: its next heartbeat is told so.
    call.relay.advanceNow(CallGuestRoutes::guestLifetime + 1);
    // The relay's clock was moved one second past the guest's lifetime, so this heartbeat comes
    // too late. It fails as a VideoCallError, and the roster shows that the entry is gone as well.
    EXPECT_THROW(runTask(guest.keep(invitations[0].id, false)), VideoCallError);
    EXPECT_TRUE(runTask(host.roster(call.id)).guests.empty());

    // Removed by the host, an invited guest finds no invitation left.
    runTask(host.invite(call.c.contact(), call.id, call.key, false, call.a.identity));
    // Removal goes by the roster entry's id, read back here because invite is not asked for it.
    const QUuid entry = runTask(host.roster(call.id)).guests.at(0).id;
    runTask(host.remove(entry));
    EXPECT_TRUE(runTask(guest.invitations()).empty());
    EXPECT_TRUE(runTask(host.roster(call.id)).guests.empty());
}

// Checks the whole body of each command, so an extra field fails as surely as a missing one.
TEST(CallGuestClient, WritesEachCommandWithTheFieldsItsActionNeeds)
{
    RunningCall call;
    const CallGuestClient host = call.guests(call.a);
    // Two requests for the same contact never share an id.
    runTask(host.requestJoin(call.c.id));
    // auto makes a copy of the id, which matters because the body it comes from is a temporary
    // that ends with this statement.
    const auto first = lastBody(call.relay, "/v1/call-guests").at("id");
    runTask(host.requestJoin(call.c.id));
    EXPECT_NE(lastBody(call.relay, "/v1/call-guests").at("id"), first);

    const std::string callText = uuidText(call.id).toStdString();
    // send is a function and not a ready task, so that each command starts in its own round of the
    // loop and lastBody then reads that command and no other.
    struct Case {
        const char* action;
        std::function<QCoro::Task<void>()> send;
        nlohmann::json expected;
    };
    // A random id that matches no entry of this call: declining and removing must still complete
    // with it.
    const QUuid id = QUuid::createUuid();
    const std::string idText = uuidText(id).toStdString();
    const std::vector<Case> cases = {
        {"takeover", [&] { return host.takeOver(call.id); }, {{"action", "takeover"}, {"call", callText}}},
        {"allow-notes-export",
         [&] { return host.allowNotesExport(call.id); },
         {{"action", "allow-notes-export"}, {"call", callText}}},
        {"leave-call", [&] { return host.leaveCall(call.id); }, {{"action", "leave-call"}, {"call", callText}}},
        {"decline-join-request",
         [&] { return host.declineJoinRequest(id, call.id); },
         {{"action", "decline-join-request"}, {"call", callText}, {"id", idText}}},
        {"exclude",
         [&] { return host.exclude(QStringLiteral("abc"), call.id); },
         {{"action", "exclude"}, {"call", callText}, {"participant", "abc"}}},
        {"remove", [&] { return host.remove(id); }, {{"action", "remove"}, {"id", idText}}},
    };
    // JSON objects compare without regard to key order, so the expected bodies can list their
    // fields in any order.
    for (const Case& c : cases) {
        runTask(c.send());
        EXPECT_EQ(lastBody(call.relay, "/v1/call-guests"), c.expected) << c.action;
    }
    // The waiting call whose caller comes in travels with the invitation; a wrong key sends nothing.
    runTask(host.invite(call.c.contact(), call.id, call.key, false, call.a.identity, {.waiting = id}));
    EXPECT_EQ(lastBody(call.relay, "/v1/call-guests").at("waiting"), idText);
    // Counted before the attempt: an unchanged number afterwards shows that the 31-byte key was
    // refused on this side, before a request left.
    const auto before = call.relay.requests().size();
    EXPECT_THROW(runTask(host.invite(call.c.contact(), call.id, QByteArray(31, 'k'), false, call.a.identity)),
                 MessagingError);
    EXPECT_EQ(call.relay.requests().size(), before);
    // Last: it ends the call for everyone.
    runTask(host.endCall(call.id));
    EXPECT_EQ(lastBody(call.relay, "/v1/call-guests"), (nlohmann::json{{"action", "end-call"}, {"call", callText}}));
}

// Each of the six statuses is tried on both endpoints, twelve rounds in all. 404 and 503 mean the
// same to the caller, 409 and 410 have a case of their own, and 401 and 500 keep their raw status.
TEST(CallGuestClient, MapsTheRelaysCallStatusesOnEveryOperation)
{
    RunningCall call;
    const CallGuestClient guest = call.guests(call.c);
    // An empty call means that the status has no call meaning and must surface as a MessagingError
    // that still carries the number.
    struct Case {
        int status;
        std::optional<VideoCallError::Case> call;
    };
    const std::vector<Case> cases = {{404, VideoCallError::Case::unavailable},
                                     {503, VideoCallError::Case::unavailable},
                                     {409, VideoCallError::Case::busy},
                                     {410, VideoCallError::Case::ended},
                                     {401, std::nullopt},
                                     {500, std::nullopt}};
    for (const Case& c : cases) {
        for (const char* path : {"/v1/call-guests", "/v1/meeting-links"}) {
            // The relay is told to answer the next POST on this path with the status, which is why
            // random ids are enough for the commands below.
            call.relay.failNext("POST", path, c.status);
            try {
                if (std::string(path) == "/v1/call-guests")
                    runTask(guest.keep(QUuid::createUuid(), false));
                else
                    runTask(guest.revoke(QUuid::createUuid()));
                // Reached only if the command did not throw, which would mean that the failing
                // status was taken for success.
                ADD_FAILURE() << c.status << " succeeded";
            } catch (const VideoCallError& error) {
                // An ASSERT, because the next line dereferences the optional. It ends the whole
                // test, so the rows after a failure here are not tried.
                ASSERT_TRUE(c.call) << c.status << " " << path;
                EXPECT_TRUE(error.is(*c.call)) << c.status << " " << path;
            } catch (const MessagingError& error) {
                // The mirror check: a status that has a call meaning must not arrive as a plain
                // relay error.
                EXPECT_FALSE(c.call) << c.status << " " << path;
                EXPECT_TRUE(error.isRelayStatus(c.status)) << c.status << " " << path;
            }
        }
    }
    // A successful command whose reply is no JSON still succeeds.
    call.relay.on("POST", "/v1/call-guests", [](const HttpRequest&, HttpResponse& response) {
        response.status = 200;
        response.set_content("", "text/plain");
    });
    // The handler set above answers 200 with an empty text body, so the client must not try to
    // read a result out of it.
    EXPECT_NO_THROW(runTask(guest.leave(QUuid::createUuid())));
}

TEST(CallGuestClient, MakesMeetingLinksWhoseKeyNeverReachesTheRelay)
{
    RunningCall call;
    const CallGuestClient host = call.guests(call.a);
    const QUuid id = QUuid::createUuid();
    // The caller chooses the link's id, which lets the test look for it in the link and use it for
    // the revocation.
    const QUrl link = runTask(host.createMeetingLink(call.id, call.key, id));

    EXPECT_EQ(link.adjusted(QUrl::RemoveFragment), call.relay.url(QStringLiteral("web/")));
    EXPECT_FALSE(link.hasQuery());
    // The data sits in the fragment, which browsers do not send to the server. It is taken still
    // encoded so that QUrlQuery decodes each value once; decoding it first could turn part of a
    // value into a separator.
    const QUrlQuery fragment(link.fragment(QUrl::FullyEncoded));
    const auto items = fragment.queryItems(QUrl::FullyDecoded);
    ASSERT_EQ(items.size(), 3);
    // The order is fixed as well as the names: the link's id, then the secret, then the key.
    EXPECT_EQ(items[0], qMakePair(QStringLiteral("reunion"), uuidText(id)));
    EXPECT_EQ(items[1].first, QStringLiteral("invitation"));
    EXPECT_EQ(items[1].second.size(), 43);
    EXPECT_EQ(items[2].first, QStringLiteral("key"));
    // The URL-safe alphabet puts - and _ in place of + and /, so the key needs no escaping in the
    // link. Decoding it must give back the exact bytes of the call's key.
    EXPECT_EQ(QByteArray::fromBase64(items[2].second.toLatin1(), QByteArray::Base64UrlEncoding), call.key);

    // The relay holds the secret's digest alone, and never the key.
    const auto body = lastBody(call.relay, "/v1/meeting-links");
    // The secret itself is sent, and the relay turns it into a digest for keeping: the stored
    // entry is compared with tokenDigest of the same text.
    EXPECT_EQ(body.at("secret"), items[1].second.toStdString());
    const auto links = call.relay.calls().meetingLinks();
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].secretDigest, RelayCore::tokenDigest(items[1].second.toStdString()));
    // Looks through each request recorded since the call was set up, for the key as it is spelled
    // in the link.
    for (const auto& request : call.relay.requests())
        EXPECT_EQ(request.body.find(items[2].second.toStdString()), std::string::npos);

    // Revoking goes by the link's id alone and removes the relay's entry.
    runTask(host.revoke(id));
    EXPECT_TRUE(call.relay.calls().meetingLinks().empty());
    EXPECT_EQ(lastBody(call.relay, "/v1/meeting-links"),
              (nlohmann::json{{"action", "revoke"}, {"id", uuidText(id).toStdString()}}));

    // A path before "v1/" stays before "web/"; a 31-byte key makes no link and sends nothing.
    const QUrl under = CallGuestClient::meetingLink(QUrl(QStringLiteral("https://relay.example/base/v1/call-guests")),
                                                    id, QString(43, u'S'), call.key);
    EXPECT_EQ(under.toString(QUrl::RemoveFragment), QStringLiteral("https://relay.example/base/web/"));
    const auto before = call.relay.requests().size();
    // The key's length is checked before anything is sent, as the unchanged request count shows.
    EXPECT_THROW(runTask(host.createMeetingLink(call.id, QByteArray(31, 'k'), QUuid::createUuid())), MessagingError);
    EXPECT_EQ(call.relay.requests().size(), before);
    // A call this device is not in has no link.
    EXPECT_THROW(runTask(call.guests(call.c).createMeetingLink(call.id, call.key, QUuid::createUuid())),
                 VideoCallError);
}
