// The call-back requests of one device (Bob's) on the loopback relay: how its loop follows the
// relay, which operations it carries out, what it shows in the strip and what it notifies. The
// others act through their own relay clients; the relay's announcements are played by hand, as no
// event stream runs here.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <map>
#include <set>

#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Calls/CallbackClient.h"
#include "ParlumeCore/Notifications/NotificationQuietHours.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Events/RelayEvents.h"
#include "ZelvoChat/Notifications/ApplicationEvents.h"
#include "ZelvoChat/Notifications/CallbackRequestsModel.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/MemoryNotificationCenter.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

using namespace parlume;
using namespace parlume::testing;
using zelvo::CallbackRequestsModel;
using Topic = zelvo::RelayEvents::Topic;

namespace {

// The names and the blocked accounts are plain members, so a story can change them while the model
// runs. An account without an entry has no name, which leads to the general wording.
class People : public zelvo::CallbackDirectory {
public:
    explicit People(ContinuousClock& clock) : events(zelvo::RelayEvents::Environment{.clock = &clock}) {}

    zelvo::RelayEvents& relayEvents() override { return events; }
    std::optional<QString> contactName(const QUuid& account) const override
    {
        const auto found = names.find(account);
        if (found == names.end()) return std::nullopt;
        return found->second;
    }
    bool stopped(const QUuid& account) const override { return blocked.contains(account); }
    std::optional<QByteArray> avatar(const QUuid&) const override { return std::nullopt; }

    zelvo::RelayEvents events;
    std::map<QUuid, QString> names;
    std::set<QUuid> blocked;
};

// Bob's model over the relay, the others' clients beside it. The relay's clock is the date; the
// expiry sleeps on the manual clock, moved with it.
struct Bench {
    // The devices are registered before any client speaks to the relay. Bob has no name in the
    // directory, since the others are the ones his model has to name.
    Bench()
    {
        for (const TestDevice* device : {&a, &b, &c})
            relay.addDevice(device->configuration(relay.address()));
        people.names = {{a.id, QStringLiteral("Alice")}, {c.id, QStringLiteral("Carol")}};
        // Whatever hour the relay's clock says, no quiet hours take the sounds away.
        settings.setValue(NotificationQuietHours::enabledKey, false);
    }
    // The detached loop uses members by reference, so it is stopped and given time to finish
    // before they go.
    ~Bench()
    {
        loop.cancel();
        model.release(people);
        drainEvents(20);
    }

    QDateTime date() const { return QDateTime::fromSecsSinceEpoch(relay.now(), Qt::UTC); }
    // Moves both clocks by the same amount, the relay's first: a sleep that ends on the manual
    // clock then finds the new date already in place.
    void advance(std::int64_t seconds)
    {
        relay.advanceNow(seconds);
        clock.advance(std::chrono::seconds(seconds));
    }
    // Also serves as a restart or a change of account: the old loop is cancelled and a new one
    // gets its own source, while the model, the settings and the posted notices stay. A cancelled
    // source could not serve the new loop.
    void start(const TestDevice& device)
    {
        loop.cancel();
        loop = CancellationSource();
        detach(model.run(device.configuration(relay.address()), people, loop.token()));
    }
    // The relay announced a change of the requests.
    void announce() { people.events.signal({Topic::callbacks}); }
    // Counts the snapshot as the model holds it, expired requests included, and is true only
    // between operations. Stories use it to wait for a read to be applied.
    bool settled(std::size_t incoming, std::size_t outgoing) const
    {
        return model.ready() && !model.working() && model.snapshot().incoming.size() == incoming &&
               model.snapshot().outgoing.size() == outgoing;
    }
    // Acts on the relay behind the model's back; Bob's model learns of it at its next read,
    // usually brought on by announce().
    CallbackClient client(const TestDevice& device) { return CallbackClient(device.configuration(relay.address())); }
    QStringList titles() const
    {
        QStringList out;
        for (const auto& request : center.posted)
            out << request.title;
        return out;
    }

    // The order of the members matters: the settings file lies in the folder, and the model refers
    // to the relay, the clock, the settings, the centre and the events. They are built before it
    // and destroyed after it.
    TestRelay relay;
    ManualClock clock;
    QTemporaryDir folder;
    SettingsStore settings{folder.filePath(QStringLiteral("settings.json"))};
    MemoryNotificationCenter center;
    zelvo::ApplicationEvents events;
    People people{clock};
    // Read through a function each time it is needed, so a story can switch the sounds off after
    // the model was built.
    bool callbackSounds = true;
    const TestDevice a = alice();
    const TestDevice b = bob();
    const TestDevice c = carol();
    // The model and its delivery share one settings store and one date, so marks, ages and quiet
    // hours are judged by the same time.
    CallbackRequestsModel model{
        events,
        {.clock = &clock,
         .currentDate = [this] { return date(); },
         .settings = &settings,
         .delivery = {.center = &center, .settings = &settings, .currentDate = [this] { return date(); }},
         .callbackSounds = [this] { return callbackSounds; },
         .notificationSounds = [] { return true; }}};
    CancellationSource loop;
};

TEST(CallbackRequestsModelTest, TheLoopFollowsTheRelay)
{
    struct Case {
        const char* name;
        std::function<void(Bench&)> story;
    };
    const std::vector<Case> cases{
        {"an announcement during the read drops it and reads again at once",
         [](Bench& t) {
             // The first read is held with an answer from before Alice's request, which is an
             // empty list.
             t.relay.holdNext("GET", "/v1/callbacks", TestRelay::HoldPoint::storedUnanswered);
             std::optional<std::size_t> firstShown;
             // Connected before the start, so the first list shown cannot be missed. It keeps the
             // count at the first change with the model ready: 0 would mean that the outdated list
             // was shown.
             QObject::connect(&t.model, &CallbackRequestsModel::requestsChanged, [&] {
                 if (t.model.ready() && !firstShown) firstShown = t.model.snapshot().incoming.size();
             });
             t.start(t.b);
             ASSERT_TRUE(processEventsUntil([&] { return t.relay.heldRequests() == 1; }));
             // The order makes the case: the request is sent and announced while the read is still
             // held, and only then is the outdated answer let go.
             runTask(t.client(t.a).send(t.b.id, CallbackUrgency::occasion));
             t.announce();
             t.relay.release();
             ASSERT_TRUE(processEventsUntil([&] { return t.settled(1, 0); }));
             EXPECT_EQ(firstShown, 1u) << "the snapshot read before the announcement was shown";
         }},
        {"a read that ends during an operation is dropped",
         [](Bench& t) {
             t.start(t.b);
             ASSERT_TRUE(processEventsUntil([&] { return t.settled(0, 0); }));
             t.relay.holdNext("GET", "/v1/callbacks", TestRelay::HoldPoint::storedUnanswered);
             t.announce();
             ASSERT_TRUE(processEventsUntil([&] { return t.relay.heldRequests() == 1; }));
             // The operation ends while the read is held, so the model already has one outgoing
             // request when the older, empty answer arrives.
             const bool sent =
                 runTask(t.model.perform(CallbackRequestsModel::sendOperation(t.a.id, CallbackUrgency::soon)));
             EXPECT_TRUE(sent);
             t.relay.release();
             // Nothing should change here, so there is nothing to wait for; the drained events
             // give the old answer time to do harm if it could.
             drainEvents(20);
             EXPECT_TRUE(t.settled(0, 1)) << "the older snapshot took the operation's place";
         }},
        {"a request ends at its end: the strip and its mark go without asking the relay",
         [](Bench& t) {
             const CallbackSnapshot sent = runTask(t.client(t.a).send(t.b.id, CallbackUrgency::occasion));
             t.start(t.b);
             ASSERT_TRUE(processEventsUntil([&] { return t.settled(1, 0); }));
             const QString scope = t.model.scope();
             // The marks are kept under the request's id in upper case and without braces, so the
             // test must write it the same way to find it.
             const QString id = sent.outgoing[0].id.toString(QUuid::WithoutBraces).toUpper();
             EXPECT_EQ(t.model.banner(), sent.outgoing[0].id);
             EXPECT_TRUE(t.settings.value(scope, Json()).contains(id.toStdString()));
             // The hours moved on also end the loop's wait of a minute: its read is held, so that
             // what changes is the model's own doing (answered first, the relay's list would come back).
             t.relay.holdNext("GET", "/v1/callbacks", TestRelay::HoldPoint::storedUnanswered);
             // Advances exactly to the expiry, which shows that a request is over at that second
             // and not one later.
             t.advance(sent.outgoing[0].expiresAt - t.relay.now());
             ASSERT_TRUE(processEventsUntil([&] { return t.relay.heldRequests() == 1; }));
             // The only read is still held, so the list can only have been emptied by the model's
             // own expiry.
             ASSERT_TRUE(processEventsUntil([&] { return t.model.snapshot().incoming.empty(); }));
             EXPECT_EQ(t.model.banner(), std::nullopt);
             EXPECT_FALSE(t.settings.value(scope, Json()).contains(id.toStdString()));
             t.relay.release();
             // The relay still lists it: it is not new again, and takes no strip.
             t.announce();
             // The snapshot takes the relay's list as it is, while activeIncoming() leaves out
             // what has expired by date. The mark is gone by now, so it is the expiry that keeps
             // the request from being told a second time.
             ASSERT_TRUE(processEventsUntil([&] { return t.model.snapshot().incoming.size() == 1; }));
             EXPECT_EQ(t.model.banner(), std::nullopt);
             EXPECT_TRUE(t.model.activeIncoming().empty());
             EXPECT_EQ(t.center.posted.size(), 1u);
         }},
        {"a higher generation is a new occurrence",
         [](Bench& t) {
             const CallbackSnapshot sent = runTask(t.client(t.a).send(t.b.id, CallbackUrgency::occasion));
             t.start(t.b);
             ASSERT_TRUE(processEventsUntil([&] { return t.settled(1, 0); }));
             // The strip is cleared first, so a strip seen later can only come from the changed
             // request.
             t.model.dismissBanner();
             // The id stays the same and the generation rises. The mark holds the generation
             // already seen, so the higher one counts as new and is told again.
             runTask(t.client(t.a).setUrgency(CallbackUrgency::urgent, sent.outgoing[0].id));
             t.announce();
             ASSERT_TRUE(processEventsUntil([&] { return t.model.banner().has_value(); }));
             EXPECT_EQ(t.titles(), (QStringList{QStringLiteral("Demande de rappel"),
                                                QStringLiteral("Demande de rappel · Urgent")}));
         }},
        {"another account keeps its own marks, found again when it comes back",
         [](Bench& t) {
             runTask(t.client(t.a).send(t.b.id, CallbackUrgency::occasion));
             t.start(t.b);
             ASSERT_TRUE(processEventsUntil([&] { return t.settled(1, 0); }));
             const QString bobs = t.model.scope();
             // The same model goes over to another account. Its scope comes from that device's
             // token, so Carol's marks lie beside Bob's and do not replace them.
             t.start(t.c);
             ASSERT_TRUE(processEventsUntil([&] { return t.settled(0, 0); }));
             EXPECT_NE(t.model.scope(), bobs);
             // Bob's strip must not stay on screen for Carol.
             EXPECT_EQ(t.model.banner(), std::nullopt);
             t.start(t.b);
             ASSERT_TRUE(processEventsUntil([&] { return t.settled(1, 0); }));
             // Bob's marks were still in the settings, so his request is recognised and the count
             // stays at the one notice from the first start.
             EXPECT_EQ(t.center.posted.size(), 1u) << "the request was told again";
         }},
        {"a relay without call-back requests ends the loop, not ready",
         [](Bench& t) {
             // Only the next read fails. The announcement below would bring a good answer if the
             // loop were still running, so a model that stays not ready proves that the loop has
             // ended.
             t.relay.failNext("GET", "/v1/callbacks", 404);
             t.start(t.b);
             drainEvents(20);
             t.announce();
             drainEvents(20);
             EXPECT_FALSE(t.model.ready());
             // Without a snapshot the operation is refused at once, and no message is shown for
             // it.
             const bool done = runTask(t.model.perform(CallbackRequestsModel::completeOperation(QUuid::createUuid())));
             EXPECT_FALSE(done);
             EXPECT_EQ(t.model.feedback(), std::nullopt);
         }},
        {"a failed read is not ready either, and reads again on the next announcement",
         [](Bench& t) {
             // Unlike the 404, this failure keeps the loop alive: the next announcement reads
             // again and makes the model ready.
             t.relay.failNext("GET", "/v1/callbacks", 500);
             t.start(t.b);
             drainEvents(20);
             EXPECT_FALSE(t.model.ready());
             t.announce();
             EXPECT_TRUE(processEventsUntil([&] { return t.settled(0, 0); }));
         }},
        {"marks of another type read as none",
         [](Bench& t) {
             const CallbackSnapshot sent = runTask(t.client(t.a).send(t.b.id, CallbackUrgency::occasion));
             const QString id = sent.outgoing[0].id.toString(QUuid::WithoutBraces).toUpper();
             const QString scope = CallbackRequestsModel::scopeFor(t.b.token);
             // The mark is stored as the text "1" where the model writes the number 1, and before
             // the start, so that the first read meets it.
             t.settings.setValue(scope, Json{{id.toStdString(), "1"}});
             t.start(t.b);
             ASSERT_TRUE(processEventsUntil([&] { return t.settled(1, 0); }));
             EXPECT_EQ(t.model.banner(), sent.outgoing[0].id);
             // The request was taken as new, and the mark was written again as a number, the
             // generation 1.
             EXPECT_EQ(t.settings.value(scope, Json()), (Json{{id.toStdString(), 1}}));
         }},
    };
    // Each story gets its own relay, settings file and notification centre, so marks and notices
    // do not pass from one to the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bench bench;
        c.story(bench);
    }
}

TEST(CallbackRequestsModelTest, TheScopeAndTheNames)
{
    // The key ends in the first 24 hexadecimal digits of the SHA-256 of the token, here the
    // well-known digest of "abc". The key stays the same for a token, and the token itself does
    // not appear in the settings.
    EXPECT_EQ(CallbackRequestsModel::scopeFor(QStringLiteral("abc")),
              QStringLiteral("callbacks.seen.ba7816bf8f01cfea414140de"));
    ManualClock clock;
    People people(clock);
    people.names = {{alice().id, QStringLiteral("Alice")}};
    EXPECT_EQ(zelvo::callbackContactName(alice().id, people), QStringLiteral("Alice"));
    // Bob is not in the directory, so the general wording stands in for his name.
    EXPECT_EQ(zelvo::callbackContactName(bob().id, people), QStringLiteral("Un contact"));
}

TEST(CallbackRequestsModelTest, Operations)
{
    struct Case {
        const char* name;
        std::function<void(Bench&)> story;
    };
    const std::vector<Case> cases{
        {"refused before the first snapshot, without a word",
         [](Bench& t) {
             // The loop was never started, so there is no snapshot to act on. The call ends with
             // false and leaves no message.
             const bool done =
                 runTask(t.model.perform(CallbackRequestsModel::sendOperation(t.a.id, CallbackUrgency::soon)));
             EXPECT_FALSE(done);
             EXPECT_EQ(t.model.feedback(), std::nullopt);
             t.model.toggleRequest(t.a.id);
             EXPECT_EQ(t.model.pendingToggle(), std::nullopt);
         }},
        {"two quick presses ask and withdraw again",
         [](Bench& t) {
             t.start(t.b);
             ASSERT_TRUE(processEventsUntil([&] { return t.settled(0, 0); }));
             // Both presses come before any event runs. The displayed urgency follows what the
             // user wants now: « occasion » after the first press, nothing after the second.
             t.model.toggleRequest(t.a.id);
             EXPECT_EQ(t.model.displayedUrgency(t.a.id), CallbackUrgency::occasion);
             t.model.toggleRequest(t.a.id);
             EXPECT_EQ(t.model.displayedUrgency(t.a.id), std::nullopt);
             // Another peer's button takes no press meanwhile.
             EXPECT_FALSE(t.model.canToggle(t.c.id));
             t.model.toggleRequest(t.c.id);
             // The toggle is still pending after the second press, although nothing is wanted any
             // more, and the press for Carol has not replaced it.
             EXPECT_EQ(t.model.pendingToggle()->peer, t.a.id);
             ASSERT_TRUE(processEventsUntil([&] { return !t.model.pendingToggle(); }));
             EXPECT_TRUE(t.settled(0, 0));
             // Whatever was sent in between, the relay must end up with no request for Alice.
             EXPECT_TRUE(runTask(t.client(t.a).snapshot()).incoming.empty());
             EXPECT_TRUE(t.model.canToggle(t.c.id));
         }},
        {"a relay without call-back requests, and any other failure",
         [](Bench& t) {
             t.start(t.b);
             ASSERT_TRUE(processEventsUntil([&] { return t.settled(0, 0); }));
             // The status chooses the text: 404 says that the relay does not support requests, 500
             // that the operation failed. The second round also shows that a failure does not
             // block the next operation.
             for (const auto& [status, text] : {std::pair{404, CallbackRequestsModel::notSupportedText},
                                                std::pair{500, CallbackRequestsModel::failedText}}) {
                 t.relay.failNext("POST", "/v1/callbacks", status);
                 const bool done =
                     runTask(t.model.perform(CallbackRequestsModel::sendOperation(t.a.id, CallbackUrgency::soon)));
                 EXPECT_FALSE(done);
                 EXPECT_EQ(t.model.feedback(), text);
                 EXPECT_FALSE(t.model.working());
             }
             // A withdrawal of a request the relay forgot counts as done.
             t.relay.failNext("POST", "/v1/callbacks", 404);
             const bool withdrawn =
                 runTask(t.model.perform(CallbackRequestsModel::cancelOperation(QUuid::createUuid())));
             // For a withdrawal, 404 means that the request is already gone, which is what was
             // wanted. Success also clears the message left by the 500 above.
             EXPECT_TRUE(withdrawn);
             EXPECT_EQ(t.model.feedback(), std::nullopt);
         }},
        {"an unchanged urgency sends nothing",
         [](Bench& t) {
             t.start(t.b);
             ASSERT_TRUE(processEventsUntil([&] { return t.settled(0, 0); }));
             runTask(t.model.perform(CallbackRequestsModel::sendOperation(t.a.id, CallbackUrgency::soon)));
             ASSERT_TRUE(t.settled(0, 1));
             // A copy, so it still says « soon » whatever the model's snapshot becomes.
             const CallbackRequest sent = t.model.snapshot().outgoing[0];
             // Any request now would fail and say so.
             t.relay.failNext("POST", "/v1/callbacks", 500);
             // Sends nothing, so the failure prepared above stays in wait. The change to urgent
             // then uses it up, and the same change made once more goes through.
             runTask(t.model.setUrgency(sent, CallbackUrgency::soon));
             EXPECT_EQ(t.model.feedback(), std::nullopt);
             runTask(t.model.setUrgency(sent, CallbackUrgency::urgent));
             EXPECT_EQ(t.model.feedback(), CallbackRequestsModel::failedText);
             runTask(t.model.setUrgency(sent, CallbackUrgency::urgent));
             EXPECT_EQ(t.model.snapshot().outgoing[0].urgency, CallbackUrgency::urgent);
         }},
        {"an operation that ends after the account changed applies nothing",
         [](Bench& t) {
             t.start(t.b);
             ASSERT_TRUE(processEventsUntil([&] { return t.settled(0, 0); }));
             t.relay.holdNext("POST", "/v1/callbacks", TestRelay::HoldPoint::storedUnanswered);
             std::optional<bool> result;
             // The model, the peer and the result are passed as parameters and not captured: the
             // lambda is a temporary that ends with this statement, while the coroutine runs on
             // and keeps its parameters.
             detach([](CallbackRequestsModel& model, QUuid peer, std::optional<bool>& out) -> QCoro::Task<void> {
                 const bool done =
                     co_await model.perform(CallbackRequestsModel::sendOperation(peer, CallbackUrgency::soon));
                 out = done;
             }(t.model, t.a.id, result));
             ASSERT_TRUE(processEventsUntil([&] { return t.relay.heldRequests() == 1; }));
             // The account changes while Bob's operation still waits for its answer, which then
             // arrives in Carol's session.
             t.start(t.c);
             ASSERT_TRUE(processEventsUntil([&] { return t.settled(0, 0); }));
             t.relay.release();
             ASSERT_TRUE(processEventsUntil([&] { return result.has_value(); }));
             // The relay answered, yet the result is false, because the answer belongs to an
             // account that is no longer shown. Carol's lists stay empty and she sees no message
             // about it.
             EXPECT_FALSE(*result);
             EXPECT_TRUE(t.settled(0, 0));
             EXPECT_EQ(t.model.feedback(), std::nullopt);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bench bench;
        c.story(bench);
    }
}

TEST(CallbackRequestsModelTest, Notices)
{
    struct Case {
        const char* name;
        std::function<void(Bench&)> story;
    };
    const std::vector<Case> cases{
        {"two new requests: the first takes the strip, both are told",
         [](Bench& t) {
             // Both requests are sent before the start, so a single first snapshot brings them
             // together.
             runTask(t.client(t.a).send(t.b.id, CallbackUrgency::soon));
             runTask(t.client(t.c).send(t.b.id, CallbackUrgency::occasion));
             t.start(t.b);
             ASSERT_TRUE(processEventsUntil([&] { return t.settled(2, 0) && t.center.posted.size() == 2; }));
             // The order of the snapshot decides which request takes the strip; there is only one
             // strip, but each request has its own notice.
             EXPECT_EQ(t.model.banner(), t.model.snapshot().incoming[0].id);
             for (const auto& posted : t.center.posted) {
                 EXPECT_EQ(posted.category, QStringLiteral("ZELVOCHAT_CALLBACK"));
                 EXPECT_TRUE(posted.sound);
             }
             // Looks for Alice's notice anywhere in the list, so the test does not depend on the
             // order of posting. The urgency « soon » appears in the title, after the dot.
             EXPECT_EQ(std::count_if(t.center.posted.begin(), t.center.posted.end(),
                                     [](const zelvo::NotificationRequest& posted) {
                                         return posted.body == QStringLiteral("Alice aimerait être rappelé.") &&
                                                posted.title == QStringLiteral("Demande de rappel · Dès que possible");
                                     }),
                       1);
         }},
        {"a request 125 seconds old takes the strip, untold; silent sounds nothing",
         [](Bench& t) {
             runTask(t.client(t.a).send(t.b.id, CallbackUrgency::occasion));
             // Time passes between the two requests: at the start Alice's is 125 seconds old and
             // Carol's is new. Only Carol's is told, though the older one still counts in the
             // snapshot.
             t.advance(125);
             t.callbackSounds = false;
             runTask(t.client(t.c).send(t.b.id, CallbackUrgency::urgent));
             t.start(t.b);
             ASSERT_TRUE(processEventsUntil([&] { return t.settled(2, 0) && t.center.posted.size() == 1; }));
             EXPECT_TRUE(t.model.banner().has_value());
             EXPECT_EQ(t.center.posted[0].title, QStringLiteral("Demande de rappel · Urgent"));
             EXPECT_EQ(t.center.posted[0].body, QStringLiteral("Carol aimerait être rappelé."));
             // With the sounds off the notice is still posted; only its sound is missing.
             EXPECT_FALSE(t.center.posted[0].sound);
         }},
        {"answers: a new eta tells again, the same answer never, not even after a restart",
         [](Bench& t) {
             t.start(t.b);
             ASSERT_TRUE(processEventsUntil([&] { return t.settled(0, 0); }));
             runTask(t.model.perform(CallbackRequestsModel::sendOperation(t.a.id, CallbackUrgency::soon)));
             const QUuid id = t.model.snapshot().outgoing[0].id;
             // Alice answers through her own client, and the announcement makes Bob's model read
             // the answer.
             const auto reply = [&](CallbackEstimate estimate, std::optional<QDateTime> eta) {
                 runTask(t.client(t.a).reply(id, estimate, eta));
                 t.announce();
             };
             // The estimate and the time agree: 1800 seconds are thirty minutes.
             reply(CallbackEstimate::thirty, t.date().addSecs(1800));
             ASSERT_TRUE(processEventsUntil([&] { return t.center.posted.size() == 1; }));
             EXPECT_EQ(t.center.posted[0].title, QStringLiteral("Réponse au rappel"));
             // Only the fixed beginning is compared, since the time after it changes with the
             // clock.
             EXPECT_TRUE(t.center.posted[0].body.startsWith(QStringLiteral("Alice prévoit de te rappeler · Vers ")));
             EXPECT_TRUE(t.center.posted[0].category.isEmpty());
             // An answer without a time differs from the one before, so it is told as well, with
             // its own wording.
             reply(CallbackEstimate::unknown, std::nullopt);
             ASSERT_TRUE(processEventsUntil([&] { return t.center.posted.size() == 2; }));
             EXPECT_EQ(t.center.posted[1].body, QStringLiteral("Alice ne sait pas encore quand te rappeler"));
             t.announce();
             // The same answer is read again twice, by the announcement and by a new loop. The
             // drained events leave time for a third notice, which must not come.
             t.start(t.b);
             ASSERT_TRUE(processEventsUntil([&] { return t.settled(0, 1); }));
             drainEvents(20);
             EXPECT_EQ(t.center.posted.size(), 2u);
         }},
        {"a blocked caller's withdrawal is told only once unblocked",
         [](Bench& t) {
             const CallbackSnapshot sent = runTask(t.client(t.a).send(t.b.id, CallbackUrgency::occasion));
             t.start(t.b);
             ASSERT_TRUE(processEventsUntil([&] { return t.settled(1, 0); }));
             // Blocked only after the request was shown and told, so the withdrawal is the only
             // thing held back.
             t.people.blocked.insert(t.a.id);
             runTask(t.client(t.a).cancel(sent.outgoing[0].id));
             t.announce();
             ASSERT_TRUE(processEventsUntil([&] { return t.settled(0, 0); }));
             drainEvents(10);
             // The request has left the list, but just the first notice was posted.
             EXPECT_EQ(t.titles(), QStringList{QStringLiteral("Demande de rappel")});
             t.people.blocked.clear();
             // The withdrawal must not have been marked as told while Alice was blocked; otherwise
             // this read would pass over it.
             t.announce();
             ASSERT_TRUE(processEventsUntil([&] { return t.center.posted.size() == 2; }));
             const zelvo::NotificationRequest& withdrawal = t.center.posted[1];
             EXPECT_EQ(withdrawal.title, QStringLiteral("Demande de rappel annulée"));
             EXPECT_EQ(withdrawal.body, QStringLiteral("Alice a annulé sa demande de rappel."));
             EXPECT_EQ(withdrawal.userInfo.value(QStringLiteral("callbackCancelled")), QVariant(true));
             // The peer travels as text, in upper case and without braces, so whoever opens the
             // notice can find the conversation.
             EXPECT_EQ(withdrawal.userInfo.value(QStringLiteral("callbackPeer")).toString(),
                       t.a.id.toString(QUuid::WithoutBraces).toUpper());
             // Told once, even after a restart.
             t.start(t.b);
             ASSERT_TRUE(processEventsUntil([&] { return t.settled(0, 0); }));
             drainEvents(10);
             EXPECT_EQ(t.center.posted.size(), 2u);
         }},
        {"a withdrawal opened before the first snapshot opens its conversation once ready",
         [](Bench& t) {
             std::vector<QUuid> opened;
             QObject::connect(&t.events, &zelvo::ApplicationEvents::callbackConversation,
                              [&](const QVariant& peer) { opened.push_back(peer.value<QUuid>()); });
             // The model is not ready, so it keeps the peer and emits nothing yet.
             t.model.openConversation(t.a.id);
             EXPECT_TRUE(opened.empty());
             t.start(t.b);
             ASSERT_TRUE(processEventsUntil([&] { return t.model.ready(); }));
             // Becoming ready emits the kept peer, and exactly once.
             EXPECT_EQ(opened, std::vector{t.a.id});
         }},
        {"« Ignorer » keeps the strip away; « Voir la demande » brings it back",
         [](Bench& t) {
             const CallbackSnapshot sent = runTask(t.client(t.a).send(t.b.id, CallbackUrgency::occasion));
             const QUuid id = sent.outgoing[0].id;
             t.start(t.b);
             ASSERT_TRUE(processEventsUntil([&] { return t.settled(1, 0); }));
             t.model.dismissBanner();
             // The next read finds the same request at the same generation, already seen, so the
             // strip stays away.
             t.announce();
             drainEvents(20);
             EXPECT_EQ(t.model.banner(), std::nullopt);
             // Opening the request from its notice overrides the dismissal.
             t.model.openRequest(id);
             EXPECT_EQ(t.model.banner(), id);
             // The request was already in the snapshot, so it was shown at once and nothing is
             // left waiting for a later read.
             EXPECT_EQ(t.model.pendingNotification(), std::nullopt);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bench bench;
        c.story(bench);
    }
}

} // namespace
