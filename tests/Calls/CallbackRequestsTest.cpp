// Call-back requests: their records as the relay answers them, the text of when the callee will
// call back, the client's commands against the loopback relay over HTTP, and the references of
// call-back notifications resolved against a snapshot.

#include <gtest/gtest.h>

#include "ParlumeCore/Calls/CallbackClient.h"
#include "ParlumeCore/Calls/CallbackNotificationReference.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Friends/FriendsClient.h"
#include "relay/CallbackRoutes.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/MessagingErrorExpectations.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <QCryptographicHash>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

using namespace parlume;
using namespace parlume::testing;
using namespace std::chrono_literals;

namespace {

// Two fixed ids that differ, because a request whose caller is also its callee is refused.
// ResolveAgainstASnapshot uses the same pair, so a resolved conversation shows which side of the
// request was picked.
const QUuid caller = QUuid::fromString(QStringLiteral("CA11E700-0000-4000-8000-000000000001"));
const QUuid callee = QUuid::fromString(QStringLiteral("CA11EE00-0000-4000-8000-000000000002"));

// A request that decodes as it stands: sent at 100, expiring at 200, generation 1 and no estimate.
// Each case below changes one member of it, so the outcome can be put down to that member alone.
nlohmann::json requestJson()
{
    return {{"id", "5EED0000-0000-4000-8000-000000000003"},
            {"caller", uuidText(caller).toStdString()},
            {"callee", uuidText(callee).toStdString()},
            {"urgency", "soon"},
            {"generation", 1},
            {"sentAt", 100},
            {"expiresAt", 200},
            {"recipientBusy", false}};
}

// Puts the request alone in the incoming list and decodes it from JSON text, as an answer of the
// relay would be. json::array makes the list of one explicit, since braces around a single json
// value can also be taken as a copy of that value. What decodeJson throws goes through to the
// caller.
CallbackSnapshot snapshotOf(nlohmann::json request)
{
    return decodeJson<CallbackSnapshot>(QByteArray::fromStdString(
        nlohmann::json{{"incoming", nlohmann::json::array({request})}, {"outgoing", nlohmann::json::array()}}.dump()));
}

} // namespace

TEST(CallbackRecords, WhatASnapshotAccepts)
{
    // Two empty lists are a whole snapshot: the optional cancellations may be left out, and the
    // result equals a default one.
    const auto empty = decodeJson<CallbackSnapshot>(QByteArrayLiteral(R"({"incoming": [], "outgoing": []})"));
    EXPECT_EQ(empty, CallbackSnapshot{});

    // The three ends a changed request can come to: it reads with its estimate dropped, a member
    // is missing or unreadable and gives a DecodingError, or the members decode one by one but
    // break a rule of the record, which gives a MessagingError.
    enum class Outcome {
        reads,
        decodingFails,
        invalidConfiguration
    };
    struct Case {
        const char* name;
        std::function<void(nlohmann::json&)> change;
        Outcome outcome;
    };
    // Estimate and urgency are treated differently on purpose here: an unknown estimate costs the
    // request its estimate, while an unknown urgency costs the whole snapshot. The bounds are
    // strict: with expiresAt at 200, a sentAt of 200 is already refused, and generation must be at
    // least 1.
    const Case cases[] = {
        {"an unknown estimate reads as none", [](auto& j) { j["estimate"] = "bientôt"; }, Outcome::reads},
        {"an unknown urgency fails the snapshot", [](auto& j) { j["urgency"] = "later"; }, Outcome::decodingFails},
        {"a missing busy flag", [](auto& j) { j.erase("recipientBusy"); }, Outcome::decodingFails},
        {"sent when it expires", [](auto& j) { j["sentAt"] = 200; }, Outcome::invalidConfiguration},
        {"caller equal to callee", [](auto& j) { j["callee"] = j["caller"]; }, Outcome::invalidConfiguration},
        {"generation 0", [](auto& j) { j["generation"] = 0; }, Outcome::invalidConfiguration},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so that one case's change does not carry over into the next.
        nlohmann::json request = requestJson();
        c.change(request);
        switch (c.outcome) {
        case Outcome::reads:
            // at(0) throws on an empty list, so this also proves that the request was kept and
            // lost nothing but its estimate.
            EXPECT_FALSE(snapshotOf(request).incoming.at(0).estimate);
            break;
        case Outcome::decodingFails:
            EXPECT_THROW(snapshotOf(request), DecodingError);
            break;
        case Outcome::invalidConfiguration:
            expectMessagingError(MessagingError::Case::invalidConfiguration, [&] { snapshotOf(request); });
            break;
        }
    }
    // The urgencies above the given one, in rising order, and nothing above the highest. The extra
    // parentheses keep the macro from splitting its arguments at the comma between the braces.
    EXPECT_EQ(escalations(CallbackUrgency::occasion), (std::vector{CallbackUrgency::soon, CallbackUrgency::urgent}));
    EXPECT_TRUE(escalations(CallbackUrgency::urgent).empty());
    EXPECT_EQ(label(CallbackUrgency::occasion), QStringLiteral("Pas d’urgence"));
    EXPECT_EQ(label(CallbackEstimate::custom), QStringLiteral("Personnalisé…"));
}

TEST(CallbackRecords, WhenTheCalleeWillCallBack)
{
    // The zone is handed over rather than taken from the machine, so the expected texts hold
    // wherever the test runs.
    const QTimeZone paris("Europe/Paris");
    const QDateTime now(QDate(2026, 12, 19), QTime(10, 0), paris);
    // In December Paris is one hour ahead of UTC, so this moment is 13:05 UTC. The expected 14:05
    // therefore shows that the text is written in the zone passed in.
    const std::int64_t at1405 = QDateTime(QDate(2026, 12, 19), QTime(14, 5), paris).toSecsSinceEpoch();
    const std::int64_t tomorrow = QDateTime(QDate(2026, 12, 20), QTime(9, 30), paris).toSecsSinceEpoch();
    struct Case {
        const char* name;
        std::optional<CallbackEstimate> estimate;
        std::optional<std::int64_t> eta;
        std::optional<QString> text;
    };
    // The unknown estimate is settled first and ignores the time. After that a missing time means
    // no text at all, whatever the estimate. With a time, under5 gives « Avant » and the other
    // estimates, or none, give « Vers »; a day other than today's adds the date.
    const Case cases[] = {
        {"unknown, even with a time", CallbackEstimate::unknown, at1405,
         QStringLiteral("Ne sait pas encore quand rappeler")},
        {"no time", CallbackEstimate::thirty, std::nullopt, std::nullopt},
        {"today: the time alone", CallbackEstimate::thirty, at1405, QStringLiteral("Vers 14:05 · indicatif")},
        {"under five minutes", CallbackEstimate::under5, at1405, QStringLiteral("Avant 14:05 · indicatif")},
        {"no estimate", std::nullopt, at1405, QStringLiteral("Vers 14:05 · indicatif")},
        {"another day carries the date", CallbackEstimate::oneHour, tomorrow,
         QStringLiteral("Vers 20 déc. 2026, 09:30 · indicatif")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the estimate and the time are set, so no other member of the request can be what
        // the text depends on.
        CallbackRequest request;
        request.estimate = c.estimate;
        request.eta = c.eta;
        // The present moment goes in as UTC, 09:00 for 10:00 in Paris, so whether the time falls
        // today has to be judged after conversion to the zone.
        EXPECT_EQ(request.callBackTimeText(now.toUTC(), paris), c.text);
    }
}

// Alice and Bob on the loopback relay, each with a call-back client.
struct TwoClients {
    // Registers both devices before a test sends anything. The clients are already built by then,
    // which is fine as they need just the relay's address.
    TwoClients()
    {
        relay.addDevice(a.configuration(relay.address()));
        relay.addDevice(b.configuration(relay.address()));
    }
    // Must stay the first member: the clients below are initialised from its address, and members
    // are destroyed in reverse order, so the relay outlasts both clients.
    TestRelay relay;
    const TestDevice a = alice();
    const TestDevice b = bob();
    const CallbackClient alices{a.configuration(relay.address())};
    const CallbackClient bobs{b.configuration(relay.address())};
};

TEST(CallbackClient, EveryCommandAnswersASnapshotOverHTTP)
{
    TwoClients t;
    // The names are bound by position, in the order the members of TwoClients are declared. Adding
    // or moving a member there means changing this line in each test that has it.
    auto& [relay, a, b, alices, bobs] = t;

    // This has to be the first call of the test: the checks on requests.front() further down
    // expect a GET that carries no body.
    EXPECT_EQ(runTask(alices.snapshot()).incoming.size(), 0u);
    const CallbackSnapshot sent = runTask(alices.send(b.id, CallbackUrgency::soon));
    ASSERT_EQ(sent.outgoing.size(), 1u);
    const QUuid id = sent.outgoing[0].id;
    // A second request to the same callee does not replace the first. Both stand until one is
    // cancelled and the other completed at the end.
    const CallbackSnapshot other = runTask(alices.send(b.id, CallbackUrgency::occasion));
    EXPECT_EQ(other.outgoing.size(), 2u) << "two sends never share an id";
    // Taken right after the second send, so back() is that send and front() is the snapshot asked
    // for at the start.
    const auto requests = relay.requests();
    const auto body = nlohmann::json::parse(requests.back().body);
    EXPECT_EQ(body.at("action"), "send");
    // The keys must be left out altogether: contains also answers true for a key whose value is
    // null.
    EXPECT_FALSE(body.contains("estimate") || body.contains("eta"));
    EXPECT_EQ(requests.front().method, "GET");
    EXPECT_TRUE(requests.front().body.empty());
    EXPECT_TRUE(requests.front().header("Content-Type").empty());
    EXPECT_EQ(alices.request(std::nullopt).timeout, 15s);

    // The relay lists requests in an order of its own: each is found by its id.
    const auto byId = [](const std::vector<CallbackRequest>& list, const QUuid& wanted) {
        const auto found =
            std::find_if(list.begin(), list.end(), [&](const CallbackRequest& r) { return r.id == wanted; });
        // Hands back a copy, because the list often belongs to a temporary snapshot that is gone
        // after the statement. Both arms have to be optionals for the conditional to have one
        // type.
        return found == list.end() ? std::optional<CallbackRequest>() : std::optional(*found);
    };
    EXPECT_EQ(byId(runTask(alices.setUrgency(CallbackUrgency::urgent, id)).outgoing, id)->urgency,
              CallbackUrgency::urgent);
    // The request is already urgent at this point, so this escalation names the urgency it has.
    runTask(alices.escalate(id, CallbackUrgency::urgent));
    // The reply's time goes truncated to its second.
    const QDateTime eta = QDateTime::fromMSecsSinceEpoch(1'767'300'000'900, Qt::UTC);
    const CallbackSnapshot replied = runTask(bobs.reply(id, CallbackEstimate::thirty, eta));
    const auto answered = byId(replied.incoming, id);
    ASSERT_TRUE(answered);
    // The reply was given 1'767'300'000'900 ms, that is 900 ms past the second. Rounding to the
    // nearest second would give 1'767'300'001 instead.
    EXPECT_EQ(answered->eta, 1'767'300'000);
    EXPECT_EQ(answered->estimate, CallbackEstimate::thirty);
    // Asks for a rise and not for an exact number, so the test does not depend on how much each
    // command adds to the generation.
    EXPECT_GT(answered->generation, 1);
    runTask(bobs.reply(id, CallbackEstimate::unknown, std::nullopt));
    // Without a time the eta key is left out of the body, not sent as null, which would make four
    // members.
    EXPECT_EQ(nlohmann::json::parse(relay.requests().back().body).size(), 3u) << "action, id, estimate";

    EXPECT_EQ(runTask(alices.cancel(id)).outgoing.size(), 1u);
    // Bob completes the request Alice did not cancel. Either one may come first in the list, so it
    // is picked by comparing ids: if the first is the cancelled one, the second is taken.
    const CallbackSnapshot bobsView =
        runTask(bobs.complete(other.outgoing[0].id == id ? other.outgoing[1].id : other.outgoing[0].id));
    EXPECT_TRUE(bobsView.incoming.empty());
    // Checked with ASSERT because the next lines dereference the optional, and then its first
    // entry.
    ASSERT_TRUE(bobsView.cancellations);
    ASSERT_EQ(bobsView.cancellations->size(), 1u);
    // The cancelled request has left Bob's incoming list, yet its id still reaches him here. The
    // completed one leaves no cancellation, as the size of 1 shows.
    EXPECT_EQ(bobsView.cancellations->at(0).request, id);
}

// A fixed delay goes without a time: the relay reckons it from the answer's moment, so the caller
// learns when to expect the call; « Je ne sais pas » carries none.
TEST(CallbackClient, AFixedDelayGetsItsTimeFromTheAnswer)
{
    TwoClients t;
    auto& [relay, a, b, alices, bobs] = t;
    const QUuid id = runTask(alices.send(b.id, CallbackUrgency::soon)).outgoing.at(0).id;
    // The delay expected for each estimate, in seconds: ten is 10 × 60 = 600. The unknown estimate
    // has none.
    const struct {
        CallbackEstimate estimate;
        std::optional<std::int64_t> after;
    } cases[] = {{CallbackEstimate::under5, 300},       {CallbackEstimate::ten, 600},
                 {CallbackEstimate::thirty, 1800},      {CallbackEstimate::oneHour, 3600},
                 {CallbackEstimate::threeHours, 10800}, {CallbackEstimate::unknown, std::nullopt}};
    // The same request is answered over and over, each answer taking the place of the one before.
    // With unknown last, the loop also shows that the time left by threeHours is cleared.
    for (const auto& [estimate, after] : cases) {
        const CallbackSnapshot replied = runTask(bobs.reply(id, estimate, std::nullopt));
        ASSERT_EQ(replied.incoming.size(), 1u);
        const CallbackRequest& answered = replied.incoming[0];
        ASSERT_TRUE(answered.replyAt);
        EXPECT_EQ(answered.estimate, estimate);
        // Measured from the replyAt in the snapshot, not from the test's own clock, so the time
        // the HTTP call takes does not matter. An under5 answer with a replyAt of 1000 must give
        // 1300.
        EXPECT_EQ(answered.eta, after ? std::optional(*answered.replyAt + *after) : std::nullopt)
            << rawValue(estimate).toStdString();
    }
    // A time of the callee's own stays as given.
    const QDateTime eta = QDateTime::fromSecsSinceEpoch(1'767'300'000, Qt::UTC);
    EXPECT_EQ(runTask(bobs.reply(id, CallbackEstimate::custom, eta)).incoming.at(0).eta, 1'767'300'000);
}

// A callee whose presence says they are on the telephone is told to the caller as busy, and only
// while it lasts.
TEST(CallbackClient, TheCalleesBusyPresence)
{
    TwoClients t;
    auto& [relay, a, b, alices, bobs] = t;
    // The relay's clock is set by hand, so the end of the busy time can be hit to the second.
    relay.setNow(1'800'000'000);
    runTask(alices.send(b.id, CallbackUrgency::soon));
    EXPECT_FALSE(runTask(alices.snapshot()).outgoing.at(0).recipientBusy);
    ProfilePresence presence;
    // Busy until 1'800'000'060, a moment on the relay's clock and not a duration.
    presence.phoneBusyUntil = relay.now() + 60;
    runTask(FriendsClient(b.configuration(relay.address())).updatePresence(presence));
    EXPECT_TRUE(runTask(alices.snapshot()).outgoing.at(0).recipientBusy);
    // The flag is about the callee, so Bob sees it on his own incoming request as well.
    EXPECT_TRUE(runTask(bobs.snapshot()).incoming.at(0).recipientBusy);
    // The clock now stands exactly at phoneBusyUntil, which no longer counts as busy. Bob sends
    // nothing to end it: the flag lapses with time alone.
    relay.advanceNow(60);
    EXPECT_FALSE(runTask(alices.snapshot()).outgoing.at(0).recipientBusy);
}

TEST(CallbackReferences, TheTextForm)
{
    // Well formed but made with no key. fromText looks at the form alone; whether the tag fits a
    // request is left to destination.
    const QString valid = QString(64, QLatin1Char('a'));
    struct Case {
        const char* name;
        QString text;
        bool reads;
    };
    const Case cases[] = {
        {"64 lower-case characters", valid, true},
        {"one upper-case letter", QStringLiteral("A") + valid.mid(1), false},
        {"63 characters", valid.left(63), false},
        {"65 characters", valid + QLatin1Char('a'), false},
        {"a letter past f", QStringLiteral("g") + valid.mid(1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CallbackNotificationReference::fromText(c.text).has_value(), c.reads);
    }
    EXPECT_EQ(QByteArray(CallbackNotificationReference::contextLabel).size(), 35);
}

TEST(CallbackReferences, ResolveAgainstASnapshot)
{
    const QString token = QStringLiteral("aliceTokenAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
    // destination is given the token and not this key, so it has to derive the same key for the
    // tags made here to match.
    const QByteArray key = CallbackNotificationReference::key(token);
    // These 32 characters and the tag after them make up the 64 that fromText asks for, so the tag
    // is 32 characters long too.
    const QString nonce = QStringLiteral("0123456789abcdef0123456789abcdef");
    const std::int64_t now = 1000;
    // Makes a reference the way a sender of notifications would: the nonce, then a tag over the
    // id, the kind word and that nonce. The text does not spell out the request, so destination
    // needs a snapshot in which to find the one that fits.
    const auto reference = [&](const QUuid& candidate, const char* kind) {
        return *CallbackNotificationReference::fromText(
            nonce + CallbackNotificationReference::tagFor(candidate, kind, nonce, key));
    };
    // Whichever list the request is put in, its two parties are the same. An answer to a request
    // sent must therefore lead to the callee, the other side of the conversation.
    const auto request = [](QUuid id, std::int64_t expiresAt, std::optional<std::int64_t> replyAt) {
        CallbackRequest r{id, caller, callee, CallbackUrgency::soon, expiresAt};
        r.replyAt = replyAt;
        return r;
    };
    using Destination = CallbackNotificationReference::Destination;
    const QUuid shared = QUuid::createUuid();
    const QUuid withdrawn = QUuid::createUuid();
    struct Case {
        const char* name;
        CallbackSnapshot snapshot;
        CallbackNotificationReference reference;
        std::optional<Destination> destination;
    };
    // Snapshots are filled by position: incoming, outgoing, an optional left empty here, then the
    // cancellations. With now at 1000, a request expiring at 1001 stands and one expiring at 1000
    // does not. A cancellation from 1000 - 86400 = -85400 is too old, while one from -85399 still
    // resolves. A cancellation without a request id has nothing to match the tag against.
    const Case cases[] = {
        {"a standing incoming request",
         {{request(shared, now + 1, std::nullopt)}, {}},
         reference(shared, CallbackNotificationReference::requestKind),
         Destination{Destination::Kind::request, shared}},
        {"expiry equal to now",
         {{request(shared, now, std::nullopt)}, {}},
         reference(shared, CallbackNotificationReference::requestKind),
         std::nullopt},
        {"an answered incoming request",
         {{request(shared, now + 60, 900)}, {}},
         reference(shared, CallbackNotificationReference::requestKind),
         std::nullopt},
        {"an answer to a request sent",
         {{}, {request(shared, now + 60, 900)}},
         reference(shared, CallbackNotificationReference::answerKind),
         Destination{Destination::Kind::conversation, callee}},
        {"a cancellation exactly one day old",
         {{}, {}, std::nullopt, std::vector{CallbackCancellation{1, caller, withdrawn, now - 86400}}},
         reference(withdrawn, CallbackNotificationReference::withdrawalKind),
         std::nullopt},
        {"a cancellation a second younger",
         {{}, {}, std::nullopt, std::vector{CallbackCancellation{1, caller, withdrawn, now - 86399}}},
         reference(withdrawn, CallbackNotificationReference::withdrawalKind),
         Destination{Destination::Kind::conversation, caller}},
        {"a cancellation naming no request",
         {{}, {}, std::nullopt, std::vector{CallbackCancellation{1, caller, std::nullopt, now}}},
         reference(withdrawn, CallbackNotificationReference::withdrawalKind),
         std::nullopt},
        {"the wrong kind word",
         {{request(shared, now + 1, std::nullopt)}, {}},
         reference(shared, CallbackNotificationReference::answerKind),
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Compares optionals, so a case fails both when a reference leads to the wrong place and
        // when it leads somewhere though nothing was expected.
        EXPECT_EQ(c.reference.destination(c.snapshot, token, now), c.destination);
    }
    // Incoming before outgoing: the same id under the same kind on both sides goes to the request.
    CallbackSnapshot both{{request(shared, now + 60, std::nullopt)}, {request(shared, now + 60, 900)}};
    const auto incomingRef = reference(shared, CallbackNotificationReference::requestKind);
    EXPECT_EQ(incomingRef.destination(both, token, now), (Destination{Destination::Kind::request, shared}));
    EXPECT_FALSE(incomingRef.destination(both, QStringLiteral("another-token"), now)) << "another device's key";
}

TEST(CallbackReferences, OneTheRelayMadeResolvesOnTheDevice)
{
    TestRelay relay;
    const TestDevice a = alice();
    const TestDevice b = bob();
    relay.addDevice(a.configuration(relay.address()));
    relay.addDevice(b.configuration(relay.address()));
    const CallbackSnapshot sent =
        runTask(CallbackClient(b.configuration(relay.address())).send(a.id, CallbackUrgency::urgent));
    const QUuid id = sent.outgoing.at(0).id;
    // The relay makes this text with what it holds of Alice's token, and the device checks it with
    // the token from its configuration. Nothing but the two agreeing on key and tag makes the
    // reference resolve.
    const std::string text = relay.seeding().callbackReference(a.id, CallbackNotificationReference::requestKind, id,
                                                               "00112233445566778899aabbccddeeff");
    const auto reference = CallbackNotificationReference::fromText(QString::fromStdString(text));
    ASSERT_TRUE(reference);
    const CallbackSnapshot alices = runTask(CallbackClient(a.configuration(relay.address())).snapshot());
    // The relay's clock is used here as well, so the request's expiry is judged against the clock
    // of the relay that holds it.
    EXPECT_EQ(
        reference->destination(alices, a.configuration(relay.address()).token, relay.now()),
        (CallbackNotificationReference::Destination{CallbackNotificationReference::Destination::Kind::request, id}));
}

// Whoever reads the relay's state (which keeps each token's SHA-256) cannot make a reference the
// device takes: the key is derived from the token itself, which the relay only sees in requests.
// A relay started again on that state makes references once the device has shown its token.
TEST(CallbackReferences, TheStatesTokenDigestMakesNoReferenceTheDeviceTakes)
{
    // Declared before both relays, so the folder is deleted after they have let go of the state
    // file.
    QTemporaryDir folder;
    const std::string state = folder.filePath(QStringLiteral("state.db")).toStdString();
    const TestDevice a = alice();
    const TestDevice b = bob();
    {
        // Lives in a block of its own: it must be destroyed before the second relay opens the same
        // file.
        TestRelay relay({.stateFile = state});
        relay.addDevice(a.configuration(relay.address()));
        relay.addDevice(b.configuration(relay.address()));
        // The devices added are kept with the first request.
        runTask(CallbackClient(b.configuration(relay.address())).snapshot());
    }
    // The devices are not added again; this relay knows them from the state file. Configurations
    // are built anew from its own address.
    TestRelay relay({.stateFile = state});
    // Bob's request shows the relay Bob's token and not Alice's, which is what the next check
    // relies on.
    const QUuid id =
        runTask(CallbackClient(b.configuration(relay.address())).send(a.id, CallbackUrgency::urgent)).outgoing.at(0).id;
    const std::string nonce = "00112233445566778899aabbccddeeff";
    EXPECT_EQ(relay.seeding().callbackReference(a.id, CallbackNotificationReference::requestKind, id, nonce), "")
        << "Alice's token was not seen since the start";
    // Does two jobs: it fetches the request to resolve, and it shows Alice's token to the relay,
    // so that the same callbackReference call now gives a text. It must come after the check for
    // the empty one.
    const CallbackSnapshot alices = runTask(CallbackClient(a.configuration(relay.address())).snapshot());
    const QString token = a.configuration(relay.address()).token;
    const auto reference = CallbackNotificationReference::fromText(QString::fromStdString(
        relay.seeding().callbackReference(a.id, CallbackNotificationReference::requestKind, id, nonce)));
    ASSERT_TRUE(reference);
    EXPECT_TRUE(reference->destination(alices, token, relay.now()));
    // Made with the digest the state file holds, as a reader of the file would.
    const QByteArray digest = QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256);
    const QString text = QString::fromStdString(nonce);
    // Same id, kind and nonce as the genuine reference, with the digest in place of the derived
    // key, so the key is the one thing that differs.
    const auto forged = CallbackNotificationReference::fromText(
        text + CallbackNotificationReference::tagFor(id, CallbackNotificationReference::requestKind, text, digest));
    // The form is right, so fromText reads it. It is the tag comparison in destination that turns
    // it down.
    ASSERT_TRUE(forged);
    EXPECT_FALSE(forged->destination(alices, token, relay.now()));
}
