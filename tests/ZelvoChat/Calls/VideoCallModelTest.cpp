// The call model's coordinator between two devices on the loopback relay, each on its own manual
// clock: a call placed, rung, answered, joined and ended through the status polls; the relay
// falling silent; a pending end the relay refuses; the teardown; the watch's rhythm; the camera
// preview of a ringing video call.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QVideoSink>

#include "ZelvoChat/Calls/CallCameraPreviewModel.h"
#include "ZelvoChat/Calls/CallCapture.h"
#include "ZelvoChat/Calls/CallParticipants.h"
#include "ZelvoChat/Calls/VideoCallViewModel.h"
#include "ZelvoChat/Events/RelayEvents.h"
#include "relay/VideoRoutes.h"
#include "support/CallPeople.h"
#include "support/QmlWindow.h"
#include "support/QuickItems.h"
#include "support/WarningWatch.h"

#include "ParlumeCore/Calls/VideoCallError.h"

using namespace parlume;
using namespace parlume::testing;
using namespace std::chrono_literals;
using zelvo::VideoCallModel;

namespace {

using Person = CallPerson;
using Call = CallPeople;

// Changes the next room access the relay answers on the direct-call route with `edit`, and no
// answer after it; the status answers before it pass unchanged.
void spoilFirstAccess(TestRelay& relay, std::function<void(nlohmann::json&)> edit)
{
    // The flag is shared by eight separate callbacks that run after this function has returned, so
    // it lives on the heap and each callback holds a share of it. A local variable would be gone
    // by the time the first answer arrives.
    auto done = std::make_shared<bool>(false);
    // Each callback serves one answer, and how many status answers come before the access is not
    // known here. Eight are queued to reach past them; an access that came after the eighth answer
    // would be left as it is.
    for (int i = 0; i < 8; ++i) {
        relay.tamperNextAnswer("/v1/video", [done, edit](nlohmann::json& answer) {
            if (*done || !answer.contains("url")) return;
            *done = true;
            // The flag is already set at this point, so the remaining callbacks pass their answers
            // through, including a second access. This is what lets a later join succeed.
            edit(answer);
        });
    }
}

// The in-process rooms, each wrapped to keep the video sinks it was handed, as the server's room
// keeps them to draw into.
class SinkRecordingMedia : public zelvo::MediaRoomClient {
public:
    // Wraps one in-process room and passes state and leaving on to it, but keeps the sinks to
    // itself. The inner room is not handed any sink, so a test sees exactly what the model asked
    // for.
    class Room : public zelvo::MediaRoom {
    public:
        explicit Room(std::shared_ptr<zelvo::MediaRoom> inner) : inner_(std::move(inner))
        {
            // The wrapper is the room the model listens to, so a change inside the inner room has
            // to be raised again from here. Without it people would come and go without the model
            // being told.
            QObject::connect(inner_.get(), &zelvo::MediaRoom::participantsChanged, this,
                             &zelvo::MediaRoom::participantsChanged);
        }
        bool connected() const override { return inner_->connected(); }
        const zelvo::MediaParticipant& localParticipant() const override { return inner_->localParticipant(); }
        std::vector<zelvo::MediaParticipant> remoteParticipants() const override
        {
            return inner_->remoteParticipants();
        }
        QCoro::Task<void> leave() override { return inner_->leave(); }
        // A null sink removes the entry, so the map holds just the sinks in place now. A test can
        // then check that one was taken away by looking for the missing key.
        void setVideoSink(const QString& identity, QVideoSink* sink) override
        {
            if (sink)
                sinks[identity] = sink;
            else
                sinks.erase(identity);
        }

        // Keyed by participant identity. The pointers are not owned; they are kept for comparison
        // and are not drawn into.
        std::map<QString, QVideoSink*> sinks;

    private:
        // A shared owner, so the inner room lives as long as the wrapper that forwards to it.
        std::shared_ptr<zelvo::MediaRoom> inner_;
    };

    QCoro::Task<std::shared_ptr<zelvo::MediaRoom>> connect(Connection connection,
                                                           parlume::CancellationToken cancellation) override
    {
        // Both arguments are passed on, so the join behaves like the plain in-process one,
        // cancellation included. If the inner connection throws, the exception leaves through the
        // await and no wrapper is made.
        auto connecting = InProcessMediaRoomClient::shared().connect(std::move(connection), cancellation);
        std::shared_ptr<zelvo::MediaRoom> inner = co_await std::move(connecting);
        co_return std::make_shared<Room>(std::move(inner));
    }
};

} // namespace

// The full course of a call, step by step: each side learns what the other did only when it polls.
// The polls are called by hand, so the state between two of them can be checked. The sound counts
// show that a repeated poll does not repeat an effect.
TEST(VideoCallModel, ACallRingsIsAnsweredJoinedAndEndsForBothWithOneEndSoundEach)
{
    Call c;
    c.place();
    VideoCallModel& a = c.a.model;
    VideoCallModel& b = c.b.model;
    EXPECT_FALSE(a.context().incoming);
    EXPECT_EQ(a.context().activeCallConversationID(), bob().id);
    EXPECT_EQ(a.context().consent, (VideoCallModel::Consent{a.context().call->id, false}));
    EXPECT_TRUE(c.a.sounds.playing("waiting")) << "the caller hears the ringback";
    EXPECT_FALSE(a.context().working);

    // The second poll brings the same ring again. It has to be recognised, or the ringtone, the
    // request for attention and the watch would each be started twice.
    c.b.poll();
    c.b.poll();
    ASSERT_TRUE(b.context().call);
    EXPECT_TRUE(b.context().incoming);
    EXPECT_EQ(b.context().activeCallState(), VideoCall::State::ringing);
    EXPECT_EQ(b.context().contactName, QStringLiteral("Alice"));
    EXPECT_EQ(b.context().callTitle(), QStringLiteral("Alice"));
    EXPECT_EQ(b.context().key, a.context().key) << "both sides opened the same media key";
    // The members are keyed by their identity in this call's media room, which is made from the
    // call's id and the account's id. That key is what links someone in the room back to an
    // account.
    EXPECT_EQ(
        b.context().nativeMemberIDs,
        (std::map<QString, QUuid>{{zelvo::mediaParticipantIdentity(b.context().call->id, alice().id), alice().id}}));
    EXPECT_EQ(c.b.sounds.count("call"), 1) << "two polls of one ring: one ringtone";
    EXPECT_EQ(b.context().attentionRequests, 1);
    EXPECT_TRUE(b.context().incomingWatch);

    runTask(b.session().answerCall(false));
    EXPECT_FALSE(c.b.sounds.playing("call"));
    // The join ends once the microphone is switched (the machine is asked off the main thread).
    ASSERT_TRUE(processEventsUntil([&] { return b.context().room != nullptr; }));
    EXPECT_TRUE(processEventsUntil([&] { return !b.context().connecting; }));
    // The acceptance is known to the relay but not yet to the caller. This poll brings it, and
    // since Alice consented when placing the call, it also starts her join.
    c.a.poll();
    ASSERT_TRUE(processEventsUntil([&] { return a.context().room != nullptr && !a.context().connecting; }));
    EXPECT_FALSE(c.a.sounds.playing("waiting")) << "the ringback stops once the call is accepted";
    EXPECT_EQ(a.context().memberAttendance(), (VideoCallModel::Attendance{2, 0, 2}));
    EXPECT_TRUE(a.context().isCallAdministrator(a.context().room->localParticipant())) << "the caller administers";

    runTask(a.session().endCall());
    EXPECT_FALSE(a.context().activeCallID());
    EXPECT_EQ(c.a.sounds.count("ended"), 1);
    // The call is already gone on Alice's side, but the end is still being sent. It must be
    // confirmed before Bob polls, or the relay could still name the call to him.
    ASSERT_TRUE(processEventsUntil([&] { return !a.context().ending; })) << "the relay confirmed the end";

    // A left the room and the relay no longer reports the call: B leaves at its first poll.
    c.b.poll();
    // One poll is enough because no media are left: Alice has left the room. With her still in it,
    // the same answer would start a wait of 5 s.
    EXPECT_FALSE(b.context().activeCallID());
    EXPECT_FALSE(b.context().room);
    EXPECT_EQ(c.b.sounds.count("ended"), 1);
    c.b.poll();
    EXPECT_EQ(c.b.sounds.count("ended"), 1) << "one end sound per call";
}

// The missing call is met twice, once with media running and once without. Bob still shares the
// room with Alice, so his first poll only notes the time; Alice is alone by the time she polls and
// ends at once.
TEST(VideoCallModel, ACallTheRelayDropsWhileMediaStillFlowEndsFiveSecondsLater)
{
    Call c;
    c.place();
    c.join();
    VideoCallModel& b = c.b.model;
    // The relay forgets the call while A is still in the room with B.
    runTask(c.a.client.end(c.a.model.context().call->id));
    c.b.poll();
    EXPECT_TRUE(b.context().activeCallID());
    EXPECT_TRUE(b.context().relayMissingSince);
    // Measured from the first poll that missed the call: at 4 s it continues, and the further
    // second brings it to 5 s, where the next poll ends it. The clock alone does nothing; a poll
    // has to look.
    c.b.advance(4s);
    c.b.poll();
    EXPECT_TRUE(b.context().activeCallID());
    c.b.advance(1s);
    c.b.poll();
    EXPECT_FALSE(b.context().activeCallID());
    EXPECT_FALSE(b.context().room);
    EXPECT_EQ(c.b.sounds.count("ended"), 1);

    // B has gone from the room too: A no longer waits for anything once the relay agrees.
    c.a.poll();
    EXPECT_FALSE(c.a.model.context().activeCallID());
    EXPECT_EQ(c.a.sounds.count("ended"), 1);
}

// Neither side ever joined a room, so both endings are immediate and silent. The caller needs a
// single answer that no longer names the call, without the delay that running media would bring.
TEST(VideoCallModel, ADeclinedCallEndsOnBothSidesAndIsNotOfferedAgain)
{
    Call c;
    c.place();
    c.b.poll();
    runTask(c.b.model.session().endCall());
    EXPECT_FALSE(c.b.model.context().activeCallID());
    EXPECT_EQ(c.b.sounds.count("ended"), 0) << "no room, no end sound";
    // The refusal is sent in the background. Alice must not poll before the relay has it, or the
    // call would still be listed as ringing.
    ASSERT_TRUE(processEventsUntil([&] { return c.relay.calls().directCalls().empty(); }));
    c.a.poll();
    EXPECT_FALSE(c.a.model.context().activeCallID()) << "without media the first answer ends it";
    EXPECT_FALSE(c.a.sounds.playing("waiting"));
}

// The limit is passed, not reached: at exactly 20.0 s the call still rings, and at 20.5 s it is
// cut. The clock only moves when told to, so the silence is measured without real waiting.
// Acceptance lifts the limit, since the media then show that the call is alive.
TEST(VideoCallModel, ASilentRelayCutsARingingCallAfterTwentySecondsOnTheContinuousClock)
{
    struct Row {
        const char* name;
        bool outgoing;
        ManualClock::Duration silence;
        bool cut;
    };
    const Row rows[] = {
        {"outgoing, 20.0 s", true, 20s, false},
        {"outgoing, 20.5 s", true, 20500ms, true},
        {"incoming, 20.5 s", false, 20500ms, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Call c;
        c.place();
        // Bob polls once so that his device knows of the ring and has a moment to count the
        // silence from. Without it the incoming row would have no call to cut.
        c.b.poll();
        Person& side = row.outgoing ? c.a : c.b;
        // The silence is only judged when a poll fails, so the clock is moved first and the failed
        // poll follows. A poll that was answered here would end the silence instead.
        side.advance(row.silence);
        // The status poll of the call alone: the callee's watch of the ring asks the same path.
        c.relay.failNext("GET", "/v1/video", 500, 1,
                         {{"current", uuidText(c.a.model.context().call->id).toStdString()}});
        side.poll();
        EXPECT_EQ(side.model.context().activeCallID().has_value(), !row.cut);
        if (!row.cut) continue;
        EXPECT_EQ(side.model.context().error, VideoCallModel::relaySilentText);
        // Only the caller keeps an end to send; it goes first once the relay answers again.
        ASSERT_EQ(side.model.context().ending.has_value(), row.outgoing);
        if (!row.outgoing) continue;
        // The relay answers again, so this single poll delivers the pending end; both the model's
        // note of it and the relay's call are gone afterwards.
        side.poll();
        EXPECT_FALSE(side.model.context().ending);
        EXPECT_TRUE(c.relay.calls().directCalls().empty());
    }

    // An accepted call is never cut for the relay's silence.
    Call c;
    c.place();
    c.join();
    // Three times the limit, so a cut meant for ringing calls would certainly show here.
    c.a.advance(60s);
    c.relay.failNext("GET", "/v1/video", 500, 1, {{"current", uuidText(c.a.model.context().call->id).toStdString()}});
    c.a.poll();
    EXPECT_TRUE(c.a.model.context().activeCallID());
}

// An end that cannot be delivered must neither be forgotten nor block the status polls. It is
// refused three times in all, and is finally dropped not because a send succeeded but because the
// relay stopped naming the call.
TEST(VideoCallModel, AnEndTheRelayRefusesNoLongerStopsThePollsAndIsDroppedOnceTheCallIsGone)
{
    Call c;
    c.place();
    c.relay.failNext("POST", "/v1/video", 500);
    runTask(c.a.model.session().endCall());
    // Placing the call was the first request of this kind and the end is the second. Waiting for 2
    // makes sure the queued failure was met before the state is read.
    ASSERT_TRUE(processEventsUntil([&] { return c.relay.hits("POST", "/v1/video") >= 2; }));
    ASSERT_TRUE(c.a.model.context().ending);
    EXPECT_FALSE(c.relay.calls().directCalls().empty());

    // The relay refuses the end again, but the status is still asked; it still names the call.
    c.relay.failNext("POST", "/v1/video", 500);
    const std::size_t polls = c.relay.hits("GET", "/v1/video");
    c.a.poll();
    // Exactly one more status request: the refused end did not stop the poll, and did not cause
    // extra ones either.
    EXPECT_EQ(c.relay.hits("GET", "/v1/video"), polls + 1);
    EXPECT_TRUE(c.a.model.context().ending);

    // B declines meanwhile: the next answer no longer names the call, and the end is dropped.
    c.b.poll();
    runTask(c.b.model.session().endCall());
    ASSERT_TRUE(processEventsUntil([&] { return c.relay.calls().directCalls().empty(); }));
    // The end is refused once more on purpose. Only the status answer in the same poll can now
    // clear it, which is the path under test.
    c.relay.failNext("POST", "/v1/video", 500);
    c.a.poll();
    EXPECT_FALSE(c.a.model.context().ending);
    c.b.poll();
    EXPECT_FALSE(c.b.model.context().activeCallID());
}

// The relay's statement that it offers no calls is taken in either way, but its effect depends on
// the media. A call that only rings cannot go on without the relay; one with a room keeps running.
TEST(VideoCallModel, AnAnswerSayingCallsAreUnavailableEndsOnlyACallWithoutMedia)
{
    for (const bool joined : {false, true}) {
        SCOPED_TRACE(joined ? "with media" : "without media");
        Call c;
        c.place();
        if (joined) c.join();
        c.relay.setCallsOffered(false);
        c.a.poll();
        EXPECT_FALSE(c.a.model.context().available);
        // With media the call must survive and without them it must be gone, so the loop variable
        // is also the expected value.
        EXPECT_EQ(c.a.model.context().activeCallID().has_value(), joined);
    }
}

// The same course is run for four causes of failure. A failed join withdraws the consent, and the
// polls join only with consent, so the call stays listed without being joined again until the user
// answers once more.
TEST(VideoCallModel, AFailedJoinShowsWhyIsNotTriedAgainByThePollsAndJoinsAtTheNextAnswer)
{
    const QString invalid = QStringLiteral("La réponse du serveur est invalide.");
    // Each row spoils the relay or the room client in its own way and names the text the user
    // sees. The fault is built to strike once, except for the application's own client, which
    // fails at each try.
    struct Row {
        const char* name;
        std::function<void(TestRelay&)> fault;
        QString error;
        // Whether the next answer, the fault gone, joins.
        bool joinsAtLast;
        // A's room client: the in-process room, or (none) the application's own.
        zelvo::MediaRoomClient* media = &InProcessMediaRoomClient::shared();
    };
    const Row rows[] = {
        {"a relay that cannot answer for a moment", [](TestRelay& relay) { relay.failNext("POST", "/v1/video", 503); },
         VideoCallModel::accessRefusedText +
             zelvo::descriptionOf(std::make_exception_ptr(VideoCallError(VideoCallError::Case::unavailable))),
         true},
        // The relay without a media server names no room there: the application's client cannot
        // join it.
        {"a relay beside no media server", [](TestRelay&) {}, VideoCallModel::mediaConnectionFailedText, false,
         nullptr},
        {"a room named without what admits to it",
         [](TestRelay& relay) { spoilFirstAccess(relay, [](nlohmann::json& access) { access["room"] = "room-1"; }); },
         VideoCallModel::accessRefusedText + invalid, true},
        {"an access to a room at an address of the wrong kind",
         [](TestRelay& relay) {
             spoilFirstAccess(relay, [](nlohmann::json& access) { access["url"] = "ws://media.example.fr"; });
         },
         VideoCallModel::accessRefusedText + invalid, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Call c(row.media);
        c.place();
        // Bob has to accept before the fault is set. His answer uses the same route, so a fault
        // queued earlier could strike him instead of Alice's join.
        c.answerByB();
        row.fault(c.relay);
        // Counts the join commands the relay received from Alice, failed ones included. This shows
        // attempts, which the model's own state would not.
        const auto joinsOfA = [&] { return std::ranges::count(c.actionsOf(alice()), std::string("join")); };
        c.a.poll();
        // The join runs on after the poll has returned. Its task disappears when it is over,
        // whichever way it went, so this wait fits each row.
        ASSERT_TRUE(processEventsUntil([&] { return !c.a.model.context().joinTask; }));
        EXPECT_EQ(c.a.model.context().error, row.error);
        EXPECT_FALSE(c.a.model.context().room);
        EXPECT_FALSE(c.a.model.context().consent) << "the consent goes with the failed join";
        EXPECT_TRUE(c.a.model.context().activeCallID()) << "the call stays, for another try or a hang-up";
        // Three polls over 6 s still report an accepted call without a room here, the very state
        // that starts a join when there is consent. The count must stay at 1.
        for (int i = 0; i < 3; ++i) {
            c.a.advance(2s);
            c.a.poll();
        }
        EXPECT_EQ(joinsOfA(), 1) << "the polls do not join again";
        // Answering by hand gives a new consent, even for the side that placed the call, and
        // brings the second and last join.
        runTask(c.a.model.session().answerCall(false));
        ASSERT_TRUE(processEventsUntil([&] { return !c.a.model.context().joinTask; }));
        EXPECT_EQ(joinsOfA(), 2);
        EXPECT_EQ(c.a.model.context().room != nullptr, row.joinsAtLast);
        // The earlier error must go with the success. In the row that cannot join, an error is
        // still expected to stand, so it is not checked.
        if (row.joinsAtLast) EXPECT_FALSE(c.a.model.context().error);
    }
}

// What belongs to the call is cleared, and what belongs to the device or the relay stays: the
// error text, the availability and the time of the last answer. The teardown is called twice
// because several paths can reach it for the same call.
TEST(VideoCallModel, TheTeardownClearsTheCallOnceAndKeepsWhatOutlivesIt)
{
    for (const bool silently : {false, true}) {
        Call c;
        c.place();
        c.join();
        VideoCallModel& a = c.a.model;
        // An error is set beforehand, since a teardown that cleared it would hide from the user
        // why the call ended.
        a.setError(QStringLiteral("une erreur"));
        const std::int64_t revision = a.context().revision;
        a.session().tearDownCall(false, silently);
        // One expectation covers the whole group: a single field left behind makes the disjunction
        // true and fails the test.
        EXPECT_FALSE(a.context().call || a.context().client || a.context().key || a.context().consent ||
                     a.context().cameraChoice || a.context().room || a.context().joinTask ||
                     a.context().incomingWatch || a.context().relayMissingSince || a.context().startedAt ||
                     a.context().serverAdministrator);
        EXPECT_FALSE(a.context().connecting || a.context().offeredOnOtherDevice || a.sounds().ringing() ||
                     a.sounds().ringingBack());
        EXPECT_TRUE(a.context().nativeMemberIDs.empty() && a.context().screenOwnerNames.empty());
        EXPECT_TRUE(a.context().roomDisconnect) << "the room is left in the background";
        // The revision rises by exactly one per teardown. Work that was started earlier can
        // compare it to see that its call is no longer the current one.
        EXPECT_EQ(a.context().revision, revision + 1);
        EXPECT_EQ(a.context().error, QStringLiteral("une erreur")) << "the teardown writes no error";
        EXPECT_TRUE(a.context().available && a.context().lastVerified) << "the relay's view survives";
        EXPECT_EQ(c.a.sounds.count("ended"), silently ? 0 : 1);
        // The second teardown has no room to leave. It must keep the pending disconnect of the
        // first, because replacing it would lose track of a room that is still being left.
        const auto disconnect = a.context().roomDisconnect;
        a.session().tearDownCall(false, false);
        EXPECT_EQ(a.context().roomDisconnect, disconnect) << "twice: no second room to leave";
        // The revision rises again even with nothing left to clear, while the end sound does not
        // play a second time.
        EXPECT_EQ(a.context().revision, revision + 2);
        EXPECT_EQ(c.a.sounds.count("ended"), silently ? 0 : 1);
    }
}

TEST(VideoCallModel, ParticipantsAreLinkedToAccountsByTheirMediaIdentity)
{
    // A fixed pair of ids with its fixed result. Devices work this value out separately and must
    // agree on it, so a change in the derivation has to show up here and not in a call between two
    // devices.
    EXPECT_EQ(zelvo::mediaParticipantIdentity(QUuid(QStringLiteral("6F1C2A3B-0000-4000-8000-00000000000A")),
                                              QUuid(QStringLiteral("ABCDEF01-2345-4678-9ABC-DEF012345678"))),
              QStringLiteral("27fe3508225d9254cb9d4e6cdfc59581"));
    const QString room = QStringLiteral("room-identity");
    struct Row {
        std::optional<QString> metadata;
        std::optional<QString> expected;
    };
    // The account named in the metadata is used in the one row where the object holds just that
    // text. An added number or boolean makes the whole object unfit, and so does text that is not
    // JSON. In each of those rows the participant's identity in the room is used instead.
    const Row rows[] = {
        {QStringLiteral(R"({"accountIdentity": "acc"})"), QStringLiteral("acc")},
        {QStringLiteral(R"({"accountIdentity": "acc", "volume": 3})"), room},
        {QStringLiteral(R"({"accountIdentity": "acc", "muted": true})"), room},
        {QStringLiteral("not json"), room},
        {QStringLiteral(R"({"name": "Bob"})"), room},
        {QStringLiteral("{}"), room},
        {std::nullopt, room},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(zelvo::participantAccountID({room, row.metadata}), row.expected)
            << row.metadata.value_or("none").toStdString();
    }
    // With neither metadata nor an identity there is nothing to tell an account by, and the answer
    // is empty instead of an empty text.
    EXPECT_EQ(zelvo::participantAccountID({std::nullopt, std::nullopt}), std::nullopt);
}

// The watch sleeps on the manual clock, so each pause can be read from its deadline without
// waiting for it. Every poll fails, which makes the pauses grow.
TEST(VideoCallModel, TheIdleWatchBacksOffWhilePollsFailAndFinishesWhenCancelled)
{
    Call c;
    // Calls are known to be available, and the relay then fails every poll.
    c.a.poll(false, true);
    ASSERT_FALSE(c.a.model.context().checkingAvailability);
    c.relay.failNext("GET", "/v1/video", 500, 100);
    CancellationSource watch;
    // The watch is started and left running; its task is awaited only after the cancellation,
    // since it would not finish before.
    auto running = c.a.model.watch().watchCalls(c.a.configuration, *c.a.installation.directory, watch.token());
    ManualClock& clock = c.a.installation.clock;
    std::vector<double> pauses;
    for (int i = 0; i < 7; ++i) {
        // The watch has to be asleep before its deadline can be read. Advancing earlier would move
        // the clock while the poll is still under way and shift the measured pause.
        ASSERT_TRUE(processEventsUntil([&] { return clock.pendingSleepers() > 0; }));
        const auto pause = *clock.nextDeadline() - clock.now();
        pauses.push_back(std::chrono::duration<double>(pause).count());
        clock.advance(pause);
    }
    // The pause doubles from 1.5 s: 3, 6, 12, 24. The next doubling would give 48 and is held at
    // 30, where it stays.
    EXPECT_EQ(pauses, (std::vector<double>{1.5, 3, 6, 12, 24, 30, 30}));

    // Cancelled in the middle of a pause: the watch ends at once and resets what it learnt.
    ASSERT_TRUE(processEventsUntil([&] { return clock.pendingSleepers() > 0; }));
    // The watch is in the middle of a 30 s sleep and the clock is not moved again, so the task can
    // only finish because the cancellation wakes it.
    watch.cancel();
    runTask(std::move(running));
    EXPECT_TRUE(c.a.model.context().checkingAvailability);
    EXPECT_FALSE(c.a.model.context().available);
}

// Two shells are read as the user would see them, one on each side. Most texts depend on the
// direction of the call and on its camera flag, so the same moment reads differently for Alice and
// for Bob.
TEST(VideoCallModel, TheShellShowsEachStateOfTheCallWithItsButtons)
{
    Call c;
    zelvo::VideoCallViewModel alices(c.a.model);
    zelvo::VideoCallViewModel bobs(c.b.model);
    EXPECT_FALSE(alices.shown());
    c.place(true);
    EXPECT_TRUE(alices.shown());
    // A video call placed here shows as video while it rings, before any camera is on; it
    // started when the relay says.
    EXPECT_EQ(c.a.model.context().localCallIsVideo(), true);
    EXPECT_EQ(c.a.model.context().cameraChoice, true);
    EXPECT_EQ(c.a.model.context().callStartDate(), QDateTime::fromSecsSinceEpoch(c.relay.now(), Qt::UTC));
    EXPECT_EQ(c.a.model.context().relayCallID(), c.a.model.context().call->id);
    EXPECT_EQ(c.a.model.state().activeCallState, QStringLiteral("ringing"));
    EXPECT_EQ(alices.statusText(), QStringLiteral("Appel en cours de sonnerie"));
    EXPECT_FALSE(alices.showsAnswerButtons()) << "an outgoing call that rings has no answer";
    EXPECT_EQ(alices.endButtonTitle(), QStringLiteral("Annuler"));

    c.b.poll();
    EXPECT_EQ(c.b.model.context().localCallIsVideo(), std::nullopt) << "an incoming call without a room is neither yet";
    EXPECT_EQ(c.b.model.context().activeCallConversationID(), alice().id);
    EXPECT_EQ(bobs.title(), QStringLiteral("Alice"));
    EXPECT_EQ(bobs.statusText(), QStringLiteral("Appel entrant"));
    EXPECT_TRUE(bobs.showsAnswerButtons());
    EXPECT_EQ(bobs.firstAnswerTitle(), QStringLiteral("Répondre avec caméra")) << "the call asks for the camera";
    EXPECT_EQ(bobs.secondAnswerTitle(), QStringLiteral("Répondre sans caméra"));
    EXPECT_EQ(bobs.endButtonTitle(), QStringLiteral("Refuser"));
    // The call asks for video, so the camera answer comes first by default. Choosing no camera
    // swaps the order, and the first button then follows the choice.
    c.b.model.setCameraChoice(false);
    EXPECT_EQ(bobs.firstAnswerTitle(), QStringLiteral("Répondre sans caméra")) << "the user's choice first";

    bobs.answer(false);
    ASSERT_TRUE(processEventsUntil([&] { return bobs.showsRoom(); }));
    EXPECT_EQ(bobs.hangupTitle(), QStringLiteral("Raccrocher"));
    EXPECT_EQ(bobs.hangupHelp(), QStringLiteral("Quitter l’appel"));
    bobs.end();
    EXPECT_FALSE(bobs.shown());

    // One second beyond the 20 s limit for a call that rings. Alice has not polled since Bob
    // answered, so for her device it is still ringing, and the failed poll cuts it.
    c.a.advance(21s);
    c.relay.failNext("GET", "/v1/video", 500, 1, {{"current", uuidText(c.a.model.context().call->id).toStdString()}});
    c.a.poll();
    EXPECT_FALSE(alices.shown());
    // The call panel is gone, but the reason needs a place of its own and stays until it is
    // dismissed.
    EXPECT_TRUE(alices.showsEndedCallError());
    EXPECT_EQ(alices.errorText(), VideoCallModel::relaySilentText);
    alices.dismissError();
    EXPECT_FALSE(alices.showsEndedCallError());
}

// The preview follows the camera choice during the ring. The number of cameras held and the total
// ever opened are checked separately: the first shows a leak, the second a needless reopening.
TEST(VideoCallModel, TheAnswerPanelPreviewsTheOwnCameraOnlyWhileTheCallIsAnsweredWithIt)
{
    Call c;
    FakeCamera& camera = c.b.ownCamera;
    // Held by pointer so that it can be destroyed in the middle of the test, while the model and
    // the camera live on to be examined.
    auto bobs = std::make_unique<zelvo::VideoCallViewModel>(c.b.model, &c.b.installation.store);
    zelvo::CallCameraPreviewModel& preview = *bobs->preview();
    c.place(true);
    c.b.poll();
    ASSERT_TRUE(bobs->showsPreview()) << "a video call rings: the panel shows Bob's camera";
    EXPECT_TRUE(preview.starting()) << "until the camera runs";
    EXPECT_EQ(preview.startingText(), QStringLiteral("Activation de la caméra"));
    ASSERT_TRUE(processEventsUntil([&] { return preview.showsPicture(); }));
    EXPECT_FALSE(preview.starting());
    EXPECT_EQ(camera.holding(), 1);
    EXPECT_TRUE(preview.mirrored()) << "mirrored unless the setting says otherwise";
    c.b.installation.store.setValue(zelvo::CallCameraPreviewModel::mirrorCameraKey, false);
    EXPECT_FALSE(preview.mirrored()) << "the setting flips the picture at once";

    // Answering without the camera lets it go; choosing it again opens a new preview.
    c.b.model.setCameraChoice(false);
    EXPECT_FALSE(bobs->showsPreview());
    // The camera is released in the background, so the panel is already gone while the release is
    // still under way.
    ASSERT_TRUE(processEventsUntil([&] { return camera.holding() == 0; }));
    c.b.model.setCameraChoice(true);
    ASSERT_TRUE(processEventsUntil([&] { return camera.holding() == 1; }));
    // Two openings in all: one for the ring, one after the choice was changed back. The first
    // track is not taken up again.
    EXPECT_EQ(camera.opened.size(), 2u);

    // The shell going stops the preview it started.
    bobs.reset();
    ASSERT_TRUE(processEventsUntil([&] { return camera.holding() == 0; }));
    EXPECT_EQ(camera.opened.size(), 2u);
}

// The failure is shown where the picture would be and does not stand in the way of the call. Bob
// can still answer with the camera, which takes the preview away.
TEST(VideoCallModel, APreviewThatCannotStartSaysWhyAndAnAnswerWithTheCameraEndsIt)
{
    Call c;
    c.b.ownCamera.failsToOpen = true;
    zelvo::VideoCallViewModel bobs(c.b.model, &c.b.installation.store);
    c.place(true);
    c.b.poll();
    ASSERT_TRUE(processEventsUntil([&] { return bobs.preview()->showsError(); }));
    EXPECT_EQ(bobs.preview()->errorText(), VideoCallModel::cameraUnavailableText);
    EXPECT_FALSE(bobs.preview()->starting());
    EXPECT_FALSE(bobs.preview()->showsPicture());

    // The camera is mended before the answer, so the call's own use of it can succeed. The failed
    // preview is not tried again here by itself.
    c.b.ownCamera.failsToOpen = false;
    bobs.answer(true);
    ASSERT_TRUE(processEventsUntil([&] { return bobs.showsRoom(); }));
    EXPECT_FALSE(bobs.showsPreview()) << "the room replaces the panel";
    EXPECT_FALSE(c.b.model.context().previewRequest);
    EXPECT_EQ(c.b.ownCamera.holding(), 0) << "no preview holds the camera in the call";
}

// The preview as the answer panel draws it: a spinner read as « Activation de la caméra » while
// nothing came, the failure's text under the crossed-out camera, then the picture, rounded on the
// panel behind it, whose mirror follows the setting at once. The view warns of nothing.
TEST(VideoCallModel, TheCameraPreviewDrawsTheStartTheFailureAndTheMirroredPicture)
{
    // Declared first and therefore destroyed last, so it still watches while the window, the
    // engine and the call are taken down.
    WarningWatch warnings;
    Call c;
    c.b.ownCamera.failsToOpen = true;
    zelvo::VideoCallViewModel bobs(c.b.model, &c.b.installation.store);
    QQmlEngine engine;
    // The size of 400 by 225 gives the pixel positions checked below. The window's colour is also
    // passed as the backdrop, so a corner painted over the picture cannot be told from the panel.
    // The red rectangle is found later by its name and moved into the picture.
    const QmlWindow loaded = loadQmlWindow(engine, R"(
        import QtQuick
        import ZelvoChat
        Window {
            id: window
            required property CallCameraPreviewModel preview
            width: 400
            height: 225
            visible: true
            color: Qt.rgba(0.2, 0.6, 0.3, 1)
            CallCameraPreview {
                objectName: "preview"
                anchors.fill: parent
                model: window.preview
                backdrop: window.color
            }
            Rectangle {
                objectName: "squarePicture"
                color: "red"
            }
        })",
                                           {{QStringLiteral("preview"), QVariant::fromValue(bobs.preview())}});
    ASSERT_TRUE(loaded.window()) << loaded.errors.toStdString();
    QQuickWindow& pane = *loaded.window();
    QQuickItem* view = drawnOne(pane, QStringLiteral("preview"));
    ASSERT_TRUE(view);
    // Reads the name a screen reader would get. A missing item or one without an accessible
    // interface gives an empty text, so the comparison fails in place of a crash.
    const auto accessibleName = [](QQuickItem* item) {
        QAccessibleInterface* accessible = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
        return accessible ? accessible->text(QAccessible::Name) : QString();
    };
    EXPECT_EQ(accessibleName(view), QStringLiteral("Aperçu de ta caméra"));
    // No call has been placed yet, so there is neither a picture nor an error, and the view shows
    // the spinner as its resting state.
    EXPECT_EQ(accessibleName(drawnOne(pane, QStringLiteral("cameraPreviewStarting"))),
              QStringLiteral("Activation de la caméra"));
    EXPECT_FALSE(drawnOne(pane, QStringLiteral("cameraPreviewError")));

    c.place(true);
    c.b.poll();
    ASSERT_TRUE(processEventsUntil([&] { return drawnOne(pane, QStringLiteral("cameraPreviewError")) != nullptr; }));
    EXPECT_EQ(drawnOne(pane, QStringLiteral("cameraPreviewError"))->property("text").toString(),
              VideoCallModel::cameraUnavailableText);
    EXPECT_TRUE(drawnOne(pane, QStringLiteral("cameraPreviewFailureSymbol")));
    EXPECT_FALSE(drawnOne(pane, QStringLiteral("cameraPreviewStarting")));
    EXPECT_FALSE(drawnOne(pane, QStringLiteral("cameraPreviewPicture")));

    // The camera works again: a new preview shows its picture, mirrored, then not.
    c.b.ownCamera.failsToOpen = false;
    c.b.model.setCameraChoice(false);
    // Mending the camera does not restart a failed preview. Switching the choice off and on again
    // makes a new request, which opens the camera afresh.
    c.b.model.setCameraChoice(true);
    ASSERT_TRUE(processEventsUntil([&] { return drawnOne(pane, QStringLiteral("cameraPreviewPicture")) != nullptr; }));
    EXPECT_FALSE(drawnOne(pane, QStringLiteral("cameraPreviewFailure")));
    EXPECT_FALSE(drawnOne(pane, QStringLiteral("cameraPreviewStarting")));

    // Its corners are rounded over the picture, in the colour of the panel behind. A square red
    // item in the picture stands for the camera's video, which a rounded parent does not cut: its
    // corners show the panel, its middle and its edges' middles stay red.
    QQuickItem* picture = drawnOne(pane, QStringLiteral("cameraPreviewPicture"));
    auto* square = pane.findChild<QQuickItem*>(QStringLiteral("squarePicture"));
    ASSERT_TRUE(square);
    // As a child of the picture, the square fills the place the video would take and is drawn
    // there below whatever rounds the corners.
    square->setParentItem(picture);
    square->setSize(picture->size());
    const QImage drawn = pane.grabWindow();
    // Columns run from 0 to 399 and rows from 0 to 224, so the first four points are the outermost
    // pixels. The point (2, 2) must still be covered while (8, 8) further down must not. At one
    // image pixel per unit that holds the corner radius roughly between 9 and 29, without fixing
    // it to one value.
    for (const QPoint corner : {QPoint(0, 0), QPoint(399, 0), QPoint(0, 224), QPoint(399, 224), QPoint(2, 2)})
        EXPECT_EQ(drawn.pixelColor(corner).rgb(), pane.color().rgb()) << corner.x() << "," << corner.y();
    for (const QPoint inside :
         {QPoint(200, 112), QPoint(200, 0), QPoint(0, 112), QPoint(399, 112), QPoint(200, 224), QPoint(8, 8)})
        EXPECT_EQ(drawn.pixelColor(inside).rgb(), QColor(Qt::red).rgb()) << inside.x() << "," << inside.y();

    const QObject* mirror = view->findChild<QObject*>(QStringLiteral("cameraPreviewMirror"));
    ASSERT_TRUE(mirror);
    // A horizontal scale of -1 turns the picture left to right, and 1 leaves it as the camera
    // gives it.
    EXPECT_EQ(mirror->property("xScale").toDouble(), -1.0);
    c.b.installation.store.setValue(zelvo::CallCameraPreviewModel::mirrorCameraKey, false);
    EXPECT_TRUE(processEventsUntil([&] { return mirror->property("xScale").toDouble() == 1.0; }));
}

// The output belongs to the view and outlives the room, so the model's side must remember it and
// hand it to each new room. The recording rooms show which sink each of them was given.
TEST(VideoCallModel, AVideoOutputOnScreenIsHandedToTheRoomThatReplacesTheCallsRoom)
{
    // The call keeps using this client, so it is declared before the call and destroyed after it.
    SinkRecordingMedia media;
    Call c(&media);
    zelvo::VideoCallViewModel alices(c.a.model);
    c.place();
    c.join();
    const QString bobInCall = zelvo::mediaParticipantIdentity(c.a.model.context().call->id, bob().id);
    QVideoSink shown, remade;
    QObject output, remadeOutput;
    // Plain objects stand in for the video outputs: the shell needs only their videoSink property.
    output.setProperty("videoSink", QVariant::fromValue(&shown));
    remadeOutput.setProperty("videoSink", QVariant::fromValue(&remade));
    alices.showVideoIn(bobInCall, &output);
    // Holding the old room keeps its address in use. The comparison by pointer further down then
    // cannot take a new room at the same address for the old one.
    const std::shared_ptr<zelvo::MediaRoom> first = c.a.model.context().room;
    // The cast to a reference throws if the room is not one of the recording kind, so a wrong
    // client fails here at once. Looking up a missing identity gives a null pointer, which does
    // not equal the sink either.
    ASSERT_EQ(dynamic_cast<SinkRecordingMedia::Room&>(*first).sinks[bobInCall], &shown);

    // The call applied again as the relay reports it, and its room joined again: a new room under
    // the same participants, while the view keeps its output on screen.
    const VideoCall call = *c.a.model.context().call;
    c.a.model.session().applyDirectCall(call, c.a.client, bob().contact(), alice().identity,
                                        *c.a.installation.directory);
    c.a.model.session().joinAcceptedCallIfNeeded();
    ASSERT_TRUE(processEventsUntil([&] { return c.a.model.context().room && c.a.model.context().room != first; }));
    auto& second = dynamic_cast<SinkRecordingMedia::Room&>(*c.a.model.context().room);
    EXPECT_EQ(second.sinks[bobInCall], &shown) << "the output on screen shows the new room's video";

    // The view's delegate made again: the old one, going after it, takes nothing away.
    alices.showVideoIn(bobInCall, &remadeOutput);
    alices.stopVideoIn(bobInCall, &output);
    EXPECT_EQ(second.sinks[bobInCall], &remade);
    alices.stopVideoIn(bobInCall, &remadeOutput);
    EXPECT_FALSE(second.sinks.contains(bobInCall));
}

// A room deleted by the server is treated as an end, not as a broken connection: there is no
// recovery and no error text. The relay may still list the call, so it comes back as one that can
// be joined by hand.
TEST(VideoCallModel, ARoomTheServerDeletesEndsTheCallHereAndTheCallCanBeJoinedAgain)
{
    SinkRecordingMedia media;
    Call c(&media);
    zelvo::VideoCallViewModel alices(c.a.model);
    c.place();
    c.join();
    const std::shared_ptr<zelvo::MediaRoom> room = c.a.model.context().room;
    // The loss is raised on the room the model listens to, as if the media server had reported it.
    // The relay is not told, and its call therefore stays accepted.
    Q_EMIT room->lost(zelvo::MediaRoomEnd::roomDeleted);
    ASSERT_TRUE(processEventsUntil([&] { return !c.a.model.context().room; }));
    EXPECT_FALSE(c.a.model.context().error);
    EXPECT_FALSE(c.a.model.context().recovering) << "a deleted room is not joined again on its own";
    EXPECT_FALSE(c.a.model.context().joinTask);
    EXPECT_EQ(c.a.sounds.count("ended"), 1);

    // The relay still has the call: it is offered again, to join by hand.
    c.a.poll();
    EXPECT_EQ(c.a.model.context().activeCallState(), VideoCall::State::accepted);
    EXPECT_FALSE(c.a.model.context().connecting);
    EXPECT_TRUE(alices.showsAnswerButtons());
    EXPECT_EQ(alices.secondAnswerTitle(), QStringLiteral("Rejoindre avec caméra"));
    alices.answer(false);
    EXPECT_TRUE(
        processEventsUntil([&] { return c.a.model.context().room != nullptr && !c.a.model.context().connecting; }));
}

// When the watch stops, the device forgets its call in both halves. What the relay is told depends
// on whether this device had joined: a mere ring may still be answered elsewhere, while a joined
// call would be left behind.
TEST(VideoCallModel, TheEndOfTheWatchEndsOnTheRelayOnlyACallThisDeviceTookPartIn)
{
    Call c;
    c.place();
    c.b.poll();
    c.b.model.watch().finishWatching(c.b.client);
    EXPECT_FALSE(c.b.model.context().activeCallID());
    EXPECT_TRUE(c.b.model.context().checkingAvailability && !c.b.model.context().available);
    // An end sent by mistake would go out in the background. Running some events gives it time to
    // arrive, so the check that follows means something.
    drainEvents(20);
    EXPECT_FALSE(c.relay.calls().directCalls().empty()) << "a call that only rang here is not ended";

    // The call still rings on the relay, so a new poll brings it back to this device after the
    // watch had dropped it.
    c.b.poll();
    runTask(c.b.model.session().answerCall(false));
    ASSERT_TRUE(
        processEventsUntil([&] { return c.b.model.context().room != nullptr && !c.b.model.context().connecting; }));
    c.b.model.watch().finishWatching(c.b.client);
    EXPECT_FALSE(c.b.model.context().activeCallID());
    EXPECT_TRUE(processEventsUntil([&] { return c.relay.calls().directCalls().empty(); })) << "a joined call is ended";
    EXPECT_EQ(c.b.sounds.count("ended"), 1);
}

// Three separate states each hold a new call back: a current call, an end still to be confirmed
// and work under way. The refusal is silent in each, so the count of requests is the evidence that
// nothing was sent.
TEST(VideoCallModel, APlacedCallIsRefusedSilentlyWhileAnotherCallActivityIsUnderWay)
{
    Call c;
    c.place();
    const auto posts = [&] { return c.relay.hits("POST", "/v1/video"); };
    const std::size_t placed = posts();
    const QUuid first = c.a.model.context().call->id;
    runTask(c.a.model.session().startDirectCall(bob().contact(), true, *c.a.installation.directory));
    EXPECT_EQ(posts(), placed) << "a second press while a call is current";
    EXPECT_EQ(c.a.model.context().call->id, first);

    // An end the relay has not confirmed yet holds the next call back, and so does work under way.
    c.relay.failNext("POST", "/v1/video", 500);
    runTask(c.a.model.session().endCall());
    // The placement was counted before, so exactly one further request is the refused end. The
    // state is read only after that request was met.
    ASSERT_TRUE(processEventsUntil([&] { return posts() == placed + 1; }));
    ASSERT_TRUE(c.a.model.context().ending);
    // The call was cut here all the same, and says so.
    ASSERT_TRUE(processEventsUntil([&] { return c.a.model.context().error == VideoCallModel::cutOnThisDeviceText; }));
    runTask(c.a.model.session().startDirectCall(bob().contact(), false, *c.a.installation.directory));
    EXPECT_EQ(posts(), placed + 1);
    EXPECT_FALSE(c.a.model.context().activeCallID());
    // The relay accepts the end this time, which clears the second obstacle. The next attempt is
    // then held back by the working flag alone.
    c.a.poll();
    ASSERT_FALSE(c.a.model.context().ending);
    c.a.model.setWorking(true);
    runTask(c.a.model.session().startDirectCall(bob().contact(), false, *c.a.installation.directory));
    EXPECT_FALSE(c.a.model.context().activeCallID());
    EXPECT_EQ(c.a.model.context().error, VideoCallModel::cutOnThisDeviceText) << "the refusal adds no text of its own";
}

// While a waiting call is being handled, the watch keeps looking every 150 ms but does not ask the
// relay, whose answer could change the call in the middle of the switch.
TEST(VideoCallModel, TheWatchSendsNothingWhileAWaitingCallIsHandled)
{
    Call c;
    c.a.model.setHandlingWaitingCall(true);
    CancellationSource watch;
    auto running = c.a.model.watch().watchCalls(c.a.configuration, *c.a.installation.directory, watch.token());
    ManualClock& clock = c.a.installation.clock;
    int checks = 0;
    // The loop runs for 0, 150 and so on up to 1950 ms, which makes 14 turns. Each one checks that
    // the watch sleeps again for the same short time instead of backing off.
    for (auto waited = 0ms; waited < 2s; waited += 150ms) {
        ASSERT_TRUE(processEventsUntil([&] { return clock.pendingSleepers() > 0; }));
        EXPECT_EQ(*clock.nextDeadline() - clock.now(), 150ms);
        clock.advance(150ms);
        ++checks;
    }
    EXPECT_EQ(checks, 14);
    EXPECT_EQ(c.relay.hits("GET", "/v1/video"), 0u);
    c.a.model.setHandlingWaitingCall(false);
    EXPECT_TRUE(processEventsUntil([&] {
        // The condition moves the clock itself, because the watch may be asleep each time it is
        // tested. Without the advance it would not wake to see that the flag has been cleared.
        clock.advance(150ms);
        return c.relay.hits("GET", "/v1/video") > 0;
    }));
    watch.cancel();
    runTask(std::move(running));
}

// Effects and the interruption alert are taken only during a call, and the alert only with the
// microphone on. The teardown resets both, but keeps the intensity.
TEST(VideoCallModel, TheMicrophoneAlertAndEffectsFollowTheCall)
{
    Call c;
    VideoCallModel& a = c.a.model;
    // Outside a call nothing is taken.
    a.sounds().setMicrophoneEffect(zelvo::CallMicrophoneEffect::robot);
    a.sounds().setMicrophoneEffectIntensity(0.3);
    EXPECT_EQ(a.context().microphoneEffect, zelvo::CallMicrophoneEffect::natural);
    // The attempt to set 0.3 outside a call has left the starting value of 0.8 in place.
    EXPECT_EQ(a.context().microphoneEffectIntensity, 0.8);

    c.place();
    c.join();
    runTask(a.capture().setCapture(zelvo::MediaTrackPublication::Kind::audio, false));
    // Ignored while the microphone is off. The sound list below would hold a second lost signal if
    // this attempt had been let through.
    a.sounds().setMicrophoneInterrupted(true, a.context().room.get(), true);
    EXPECT_FALSE(a.context().microphoneInterrupted) << "a microphone that is off cannot be cut off";
    runTask(a.capture().setCapture(zelvo::MediaTrackPublication::Kind::audio, true));
    a.sounds().setMicrophoneInterrupted(true, a.context().room.get(), true);
    EXPECT_TRUE(a.context().microphoneInterrupted);
    // The end of an interruption is taken without naming a room, whereas the start was given the
    // room it concerns.
    a.sounds().setMicrophoneInterrupted(false, nullptr, true);
    EXPECT_EQ(c.a.sounds.started().filter(QStringLiteral("connection")),
              (QStringList{"connectionLost", "connectionRestored"}));

    // Values are held between 0 and 1: 1.5 becomes 1 and -0.2 becomes 0. A value that is not a
    // number fits no comparison and has to be caught apart; it becomes 0. The last pair leaves
    // 0.4, which the teardown check below relies on.
    for (const auto& [given, kept] :
         std::vector<std::pair<double, double>>{{1.5, 1}, {-0.2, 0}, {std::nan(""), 0}, {0.4, 0.4}}) {
        a.sounds().setMicrophoneEffectIntensity(given);
        EXPECT_EQ(a.context().microphoneEffectIntensity, kept) << given;
    }
    a.sounds().setMicrophoneEffect(zelvo::CallMicrophoneEffect::radio);
    EXPECT_TRUE(a.sounds().isMicrophoneEffectActive());
    a.sounds().setMicrophoneInterrupted(true, a.context().room.get(), false);
    a.session().tearDownCall();
    EXPECT_EQ(a.context().microphoneEffect, zelvo::CallMicrophoneEffect::natural);
    EXPECT_EQ(a.context().microphoneEffectIntensity, 0.4) << "the intensity is the user's choice and stays";
    EXPECT_FALSE(a.context().microphoneInterrupted);
}

// The held call is a set of callbacks, so the test can count what the model asks of it. Resuming
// has to wait for the current call to go, and a resumption that reports failure must be followed
// by one end, or the call would stay open on the relay.
TEST(VideoCallModel, AHeldCallIsResumedOnceTheModelIsFreeAndEndedWhenItCannotBe)
{
    for (const bool resumes : {true, false}) {
        Call c;
        VideoCallModel& a = c.a.model;
        int resumed = 0;
        int ended = 0;
        const QUuid held = QUuid::createUuid();
        // A call is current, and another one waits on hold behind it.
        c.place();
        // The callbacks capture the counters of this loop turn by reference. The wait further down
        // sees the waking finished before those counters go out of scope.
        a.setHeldCall(VideoCallModel::HeldCall{
            .id = held,
            .notificationID = held,
            .title = QStringLiteral("Bob"),
            .maintain = []() -> QCoro::Task<void> { co_return; },
            .end = [&]() -> QCoro::Task<void> {
                ++ended;
                co_return;
            },
            .resume = [&](VideoCallModel&) -> QCoro::Task<bool> {
                ++resumed;
                co_return resumes;
            },
        });
        EXPECT_EQ(a.context().heldCallTitle(), QStringLiteral("Bob"));
        EXPECT_EQ(a.context().heldCallID(), held);

        // While a call is current the held call waits; no other call can be placed.
        runTask(a.watch().resumeHeldCall());
        const std::size_t posts = c.relay.hits("POST", "/v1/video");
        runTask(a.session().startDirectCall(bob().contact(), false, *c.a.installation.directory));
        EXPECT_EQ(c.relay.hits("POST", "/v1/video"), posts);
        EXPECT_EQ(resumed, 0);
        EXPECT_TRUE(a.context().heldCall);

        // The teardown of the current call wakes it.
        a.session().tearDownCall();
        // The wait asks for both the resumption and the end of the waking. With a failed
        // resumption the end and the feedback come after the callback, so the count alone would be
        // too early.
        ASSERT_TRUE(processEventsUntil([&] { return resumed == 1 && !a.context().wakingHeldCall; }));
        EXPECT_FALSE(a.context().heldCall);
        EXPECT_FALSE(a.context().heldCallTitle());
        // A successful resumption hands the call over and nothing is ended. A failed one ends it
        // once and leaves the text that tells the user.
        EXPECT_EQ(ended, resumes ? 0 : 1);
        EXPECT_EQ(a.context().waitingCallFeedback,
                  resumes ? std::nullopt : std::optional(VideoCallModel::resumeFailedText));
    }
}

// With the event stream up, a poll is only needed to recover from a failure or to follow an event.
// The two are told apart on the manual clock: one retry after 4 s, then no request for 40 s.
TEST(VideoCallModel, WithTheStreamUpAFailedFirstPollPausesAtLeastFourSecondsThenWaitsForEvents)
{
    Call c;
    CancellationSource stop;
    zelvo::RelayEvents& events = c.a.installation->context().relayEvents();
    // The stream and the watch share one stop token, so a single cancellation at the end finishes
    // both. The stream must be connected before the watch starts, or the first failure would get
    // the pause used without a stream.
    auto stream = events.run(c.a.configuration, true, stop.token());
    ASSERT_TRUE(processEventsUntil([&] { return events.connected(); }));
    c.relay.failNext("GET", "/v1/video", 500);
    auto running = c.a.model.watch().watchCalls(c.a.configuration, *c.a.installation.directory, stop.token());
    ManualClock& clock = c.a.installation.clock;
    const ManualClock::Instant start = clock.now();
    // The failed poll's pause: 4 s, not the 1.5 s of the back-off, while the stream is up.
    ASSERT_TRUE(processEventsUntil(
        [&] { return c.relay.hits("GET", "/v1/video") == 1 && clock.nextDeadline() == clock.now() + 4s; }));
    const auto records = c.relay.requests();
    // The first record on the call route is the failed poll; the stream's own requests may stand
    // before it in the list. The iterator is checked against the end before it is read.
    const auto poll = std::find_if(records.begin(), records.end(), [](const auto& r) { return r.path == "/v1/video"; });
    ASSERT_NE(poll, records.end());
    EXPECT_EQ(poll->query, (TestRelay::Query{{"guests", "1"}, {"wait", "0"}})) << "a quick poll for the guests";
    // Nothing more before 4 s of the clock, then the answered poll leaves the watch to events.
    clock.advance(3900ms);
    drainEvents(20);
    EXPECT_EQ(c.relay.hits("GET", "/v1/video"), 1u);
    clock.advance(100ms);
    ASSERT_TRUE(
        processEventsUntil([&] { return c.relay.hits("GET", "/v1/video") == 2 && c.a.model.context().available; }));
    drainEvents(20);
    // Quiet, and below the 45 s after which a silent stream counts as gone.
    for (int i = 0; i < 8; ++i) {
        // Eight steps of 5 s make 40 s. Events are run after each one, so a timer that fell due
        // could act before the clock moves on.
        clock.advance(5s);
        drainEvents();
    }
    ASSERT_TRUE(events.connected());
    EXPECT_EQ(c.relay.hits("GET", "/v1/video"), 2u) << "no request without an event";
    EXPECT_GE(clock.now() - start, 4s);
    stop.cancel();
    runTask(std::move(running));
    runTask(std::move(stream));
}

// The pictures are listed by account identity and not by device. Two devices sending under one
// identity would otherwise appear twice.
TEST(VideoCallModel, TwoDevicesOfOneAccountSendingTheirCameraShowAsOnePicture)
{
    Call c;
    zelvo::VideoCallViewModel alices(c.a.model);
    c.place();
    c.join();
    const QString bobInCall = zelvo::mediaParticipantIdentity(c.a.model.context().call->id, bob().id);
    // Two more devices of Bob's account in the call's room, each with its camera on: the room
    // names them by the account's identity in the call, the same for both.
    zelvo::MediaRoomClient::Connection connection = InProcessMediaRoomClient::shared().connections().back();
    connection.identity = bobInCall;
    connection.camera = true;
    std::vector<std::shared_ptr<zelvo::MediaRoom>> devices;
    for (int i = 0; i < 2; ++i)
        devices.push_back(runTask(InProcessMediaRoomClient::shared().connect(connection, {})));
    ASSERT_TRUE(processEventsUntil([&] { return !alices.remoteVideos().isEmpty(); }));
    EXPECT_EQ(alices.remoteVideos(), QStringList{bobInCall});
    // The in-process client is shared beyond this test, so the added devices leave its room
    // instead of staying connected.
    for (const auto& device : devices)
        runTask(device->leave());
}

// Each row brings the ring to an end in a different way, and afterwards the same conditions must
// hold: no task running, no track, no camera held. Two rows check the case in which the camera
// must not open at all.
TEST(RingingCallPreview, BobSeesHimselfWhileAVideoCallRingsUntilHeAnswersOrItEnds)
{
    struct Row {
        const char* name;
        bool video;
        // A fatal assertion inside one of these functions leaves that function only, not the test.
        // The checks after the call therefore still run and report as well.
        std::function<void(CallPeople&)> then;
        bool showsBefore; // the preview showed before `then`
    };
    const Row rows[] = {
        {"an audio call: none", false, [](CallPeople&) {}, false},
        {"answered with the camera", true,
         [](CallPeople& c) {
             runTask(c.b.model.session().answerCall(true));
             ASSERT_TRUE(processEventsUntil([&] { return c.b.model.context().room != nullptr; }));
         },
         true},
        {"answered without it", true, [](CallPeople& c) { runTask(c.b.model.session().answerCall(false)); }, true},
        {"declined", true, [](CallPeople& c) { runTask(c.b.model.session().endCall()); }, true},
        {"the caller hangs up", true,
         [](CallPeople& c) {
             runTask(c.a.model.session().endCall());
             ASSERT_TRUE(processEventsUntil([&] { return c.relay.calls().directCalls().empty(); }));
             c.b.poll();
             ASSERT_FALSE(c.b.model.context().activeCallID());
         },
         true},
        {"answered before the camera opened", true,
         [](CallPeople& c) { runTask(c.b.model.session().answerCall(false)); }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CallPeople c;
        // The answer panel's shell asks for the preview and shows it.
        zelvo::VideoCallViewModel shell(c.b.model, nullptr);
        const zelvo::CallCameraPreviewModel& preview = *shell.preview();
        c.place(row.video);
        c.b.poll();
        ASSERT_TRUE(c.b.model.sounds().ringing());
        if (row.showsBefore) {
            // Waiting for the picture makes sure that the camera is really open before the row
            // ends the ring. The rows that skip this go on directly after the poll, while an
            // opening may still be on its way.
            ASSERT_TRUE(processEventsUntil([&] { return preview.showsPicture(); }));
            EXPECT_EQ(c.b.ownCamera.holding(), 1);
        }
        row.then(c);
        // The preview lets the camera go; a preview not yet open never opens.
        EXPECT_TRUE(processEventsUntil([&] {
            const auto& task = c.b.model.context().previewTask;
            return !task || task->finished();
        }));
        EXPECT_EQ(c.b.ownCamera.holding(), 0);
        EXPECT_FALSE(preview.showsPicture());
        EXPECT_FALSE(c.b.model.context().previewTrack);
        // The list keeps every opening, even one already closed again, so an empty list proves
        // more than a count of zero held cameras.
        if (!row.showsBefore) EXPECT_TRUE(c.b.ownCamera.opened.empty()) << "the camera never opened";
    }
}
