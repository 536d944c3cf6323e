// The one join of every call between two devices on the loopback relay, each on its own manual
// clock: what the room access decides, the room it builds, its failures and their texts, a join
// stopped by a hang-up or a cancellation during its waits; and the heartbeats of a joined call.

#include <gtest/gtest.h>

#include "ZelvoChat/Calls/CallCapture.h"
#include "ZelvoChat/Calls/CallHeartbeats.h"
#include "ZelvoChat/Calls/CallJoin.h"
#include "ZelvoChat/Calls/CallParticipants.h"
#include "ZelvoChat/Platform/SystemActivity.h"
#include "support/CallPeople.h"

#include "ParlumeCore/Async/Completion.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Groups/GroupClient.h"

using namespace parlume;
using namespace parlume::testing;
using namespace std::chrono_literals;
using zelvo::MediaTrackPublication;
using zelvo::VideoCallModel;

namespace {

using Kind = MediaTrackPublication::Kind;

// Whether the local participant of `model`'s room sends its microphone; none without a room.
std::optional<bool> microphoneHeard(VideoCallModel& model)
{
    // A missing room gives nullopt rather than false, so comparing the result with a plain bool
    // fails for both true and false. A test can't take "no room" for "muted".
    if (!model.context().room) return std::nullopt;
    for (const MediaTrackPublication& publication : model.context().room->localParticipant().publications) {
        // The first audio publication decides. Having none falls through to false, the same answer
        // as a muted one.
        if (publication.kind == Kind::audio) return !publication.muted;
    }
    return false;
}

// A room access of the in-process rooms, as the relay would word it.
VideoRoomAccess accessTo(const QString& room)
{
    // The url is the same for every room and the room's name opens the token, so callers that pass
    // the same name meet in one in-process room.
    VideoRoomAccess access;
    access.url = QStringLiteral("ws://127.0.0.1:9");
    access.token = room + QStringLiteral(":device:member");
    return access;
}

// Builds a request that grants `access` under `identity` without suspending and ignores its
// cancellation token. The captures live in the closure, not in the coroutine frame, so the closure
// has to outlive the task it returned.
zelvo::CallVocabulary::RoomAccessRequest granting(VideoRoomAccess access, QString identity)
{
    return [access, identity](CancellationToken) -> QCoro::Task<zelvo::CallVocabulary::RoomGrant> {
        co_return zelvo::CallVocabulary::RoomGrant{access, identity};
    };
}

} // namespace

// Runs five joins on one call with one model, so each step starts from what the previous ones
// left. Reordering the steps changes the expected values.
TEST(CallJoin, TheAccessNamesTheAdministratorAndTheExtraDeviceAndTheMicrophoneFollowsThem)
{
    CallPeople c;
    c.place();
    VideoCallModel& a = c.a.model;
    // The call id and the key are read without a check, so `place()` must have left an active
    // call. Both are copied, which keeps them valid while the joins below change the context.
    const QUuid id = *a.context().activeCallID();
    const QByteArray key = *a.context().key;
    // One join after the other on the same call: what an access leaves out keeps its value.
    struct Step {
        // The three optionals are inputs, where nullopt means the access or the caller does not
        // say. `heard` and `additionalAfter` are what the model must show once the join is over.
        const char* name;
        std::optional<QString> administrator;
        std::optional<bool> additional;
        std::optional<bool> microphone;
        bool heard;
        bool additionalAfter;
    };
    // Traced through the flag for an additional device: false, false, then true from the third
    // access. The fourth says nothing and keeps true, so the microphone stays off. The fifth keeps
    // true as well, but its explicit microphone turns the sound on.
    const Step steps[] = {
        {"an access naming the administrator", QStringLiteral("odile"), std::nullopt, std::nullopt, true, false},
        {"an access naming none clears it", std::nullopt, std::nullopt, std::nullopt, true, false},
        {"an additional device starts with its microphone off", std::nullopt, true, std::nullopt, false, true},
        {"an access that does not say keeps the device additional", std::nullopt, std::nullopt, std::nullopt, false,
         true},
        {"an explicit microphone wins", std::nullopt, std::nullopt, true, true, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // The call's id in the name keeps this room apart from those of other calls, since the
        // in-process media client is shared by the whole test program.
        VideoRoomAccess access = accessTo(QStringLiteral("room-%1").arg(id.toString()));
        access.administrator = step.administrator;
        access.additional = step.additional;
        runTask(a.joins().join(id, key, false, step.microphone, granting(access, QStringLiteral("alice")), {}));
        ASSERT_TRUE(a.context().room);
        // The two fields treat nullopt differently: a missing administrator overwrites "odile" in
        // the second step, while a missing `additional` leaves the earlier true in place in the
        // fourth.
        EXPECT_EQ(a.context().serverAdministrator, step.administrator);
        EXPECT_EQ(a.joins().additionalDevice(), step.additionalAfter);
        // The published track and the capture setting are compared separately, because either
        // could change without the other.
        EXPECT_EQ(microphoneHeard(a), step.heard);
        EXPECT_EQ(a.capture().microphoneEnabled(), step.heard);
        EXPECT_FALSE(a.context().connecting);
        EXPECT_FALSE(a.context().joinTask);
        // The grant must outlast the join that obtained it, in each of the five steps.
        EXPECT_TRUE(a.joins().hasResumeGrant());
    }
}

// Holds a join at its request for room access, stops it there, then lets the access arrive. The
// late grant must be dropped: no room, no connection and no error text.
TEST(CallJoin, AJoinStoppedDuringItsWaitBuildsNoRoomAndSaysNothing)
{
    struct Row {
        const char* name;
        std::function<void(VideoCallModel&, CancellationSource&)> stop;
    };
    // The first way reaches the join through its token. The second leaves the token alone, so the
    // join has to notice after its wait that the call it was for is over.
    const Row rows[] = {
        {"its task cancelled", [](VideoCallModel&, CancellationSource& task) { task.cancel(); }},
        {"the call hung up", [](VideoCallModel& model, CancellationSource&) { model.session().tearDownCall(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CallPeople c;
        c.place();
        VideoCallModel& a = c.a.model;
        const QUuid id = *a.context().activeCallID();
        // The media client is shared by all tests here, so its list may already hold connections.
        // Only the difference from this count says something about this join.
        const std::size_t connections = InProcessMediaRoomClient::shared().connections().size();
        Completion<> answered;
        const VideoRoomAccess access = accessTo(QStringLiteral("stopped"));
        auto request = [answered, access](CancellationToken) -> QCoro::Task<zelvo::CallVocabulary::RoomGrant> {
            // Copies of the completion share one state, which is how resolving `answered` outside
            // ends this wait. The local copy lives in the coroutine frame and is not const, unlike
            // a capture of a non-mutable lambda.
            Completion<> waiting = answered;
            co_await waiting;
            co_return zelvo::CallVocabulary::RoomGrant{access, QStringLiteral("alice")};
        };
        CancellationSource task;
        // The join is started but not awaited: it runs up to the wait inside `request` and returns
        // here, which leaves room to stop it midway.
        QCoro::Task<void> joining = a.joins().join(id, *a.context().key, true, std::nullopt, request, task.token());
        // The stop has to come before the resolve. The other way round, the join could go on with
        // its grant before anything told it to stop.
        row.stop(a, task);
        // The access is granted even after the stop, so the join resumes with a usable grant and
        // has to refuse it by its own check.
        answered.resolve();
        runTask(std::move(joining));
        EXPECT_FALSE(a.context().room);
        EXPECT_FALSE(a.context().error);
        EXPECT_EQ(InProcessMediaRoomClient::shared().connections().size(), connections) << "nothing connected";
    }
}

// Lets A's poll start the join after B has answered, with one fault armed on the relay or the
// media client. It then checks the exact text and whether the call is kept for another try.
TEST(CallJoin, EachFailureShowsItsTextAndTheCallStaysOnlyWhileItCanBeTriedAgain)
{
    struct Row {
        const char* name;
        std::function<void(CallPeople&)> fault;
        QString error;
        bool callStays;
    };
    // Only the 410 drops the call, since the relay says it is over. A 403 or a silent media server
    // leaves it active. The 403 text is a fixed beginning followed by the description of the very
    // error the relay's status gives.
    const Row rows[] = {
        {"the relay says the call ended", [](CallPeople& c) { c.relay.failNext("POST", "/v1/video", 410); },
         VideoCallModel::callEndedText, false},
        {"the relay refuses the access", [](CallPeople& c) { c.relay.failNext("POST", "/v1/video", 403); },
         VideoCallModel::accessRefusedText +
             zelvo::descriptionOf(std::make_exception_ptr(MessagingError::relayStatus(403))),
         true},
        {"the media server does not answer",
         [](CallPeople&) { InProcessMediaRoomClient::shared().failNextConnections(1); },
         VideoCallModel::mediaConnectionFailedText, true},
        {"the media server under the private network's domain does not answer",
         [](CallPeople& c) {
             c.a.installation.store.setValue(VideoCallModel::privateMediaDomainKey, QStringLiteral("0.0.1"));
             InProcessMediaRoomClient::shared().failNextConnections(1);
         },
         VideoCallModel::privateNetworkSilentText, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CallPeople c;
        c.place();
        c.answerByB();
        // The fault is armed last, after the place and the answer have made their own requests.
        // Armed earlier, one of those could use up the single failure.
        row.fault(c);
        c.a.poll();
        // An empty `joinTask` marks the end of the join. It would also be empty if no join had
        // begun, and the error text expected next rules that out.
        ASSERT_TRUE(processEventsUntil([&] { return !c.a.model.context().joinTask; }));
        EXPECT_EQ(c.a.model.context().error, row.error);
        EXPECT_EQ(c.a.model.context().activeCallID().has_value(), row.callStays);
        // Whatever the failure, nothing half built remains: no room, no consent and no connecting
        // mark, even when the call itself stays.
        EXPECT_FALSE(c.a.model.context().room);
        EXPECT_FALSE(c.a.model.context().consent);
        EXPECT_FALSE(c.a.model.context().connecting);
    }
}

// Checks the choice of text alone, from an address and a domain, without a call or a relay.
TEST(CallJoin, TheMediaFailureTextNamesThePrivateNetworkOnlyForAHostUnderItsDomain)
{
    struct Row {
        QString url;
        QString domain;
        bool privateNetwork;
    };
    const Row rows[] = {
        {QStringLiteral("wss://media.tail0c1.ts.net"), QStringLiteral(".ts.net"), true},
        {QStringLiteral("wss://MEDIA.TAIL0C1.TS.NET:8188"), QStringLiteral(".ts.net"), true},
        {QStringLiteral("wss://media.example.fr"), QStringLiteral(".ts.net"), false},
        {QStringLiteral("wss://media.tail0c1.ts.net"), QString(), false},
        {QStringLiteral("not an address at all ::"), QStringLiteral(".ts.net"), false},
        {QStringLiteral("wss://:8188/.ts.net"), QStringLiteral(".ts.net"), false},
        {QStringLiteral("file:///srv/media.ts.net"), QStringLiteral(".ts.net"), false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(zelvo::CallJoin::mediaFailureText(row.url, row.domain),
                  row.privateNetwork ? VideoCallModel::privateNetworkSilentText
                                     : VideoCallModel::mediaConnectionFailedText)
            << row.url.toStdString();
    }
}

// Reads the connection that `makeRoom` prepares, without connecting it. The stored level decides
// the noise suppression, and the kind of call decides the camera's frame rate, bitrate and layers.
TEST(CallJoin, TheRoomIsBuiltForTheKindOfCallAndTheNoiseReductionStored)
{
    struct Row {
        const char* name;
        std::optional<QString> stored;
        bool group;
        zelvo::MicrophoneNoiseReduction level;
        bool noiseSuppression;
    };
    using Level = zelvo::MicrophoneNoiseReduction;
    // The stored word must match exactly: "HIGH" and "loud" both fall back to normal, as does an
    // empty store. Suppression is on for normal and high, off for low and off, so two levels share
    // each value and `level` is checked as well.
    const Row rows[] = {
        {"a direct call with nothing stored", std::nullopt, false, Level::normal, true},
        {"\"low\"", QStringLiteral("low"), false, Level::low, false},
        {"\"off\" in a group call", QStringLiteral("off"), true, Level::off, false},
        {"\"high\"", QStringLiteral("high"), true, Level::high, true},
        {"\"HIGH\" is no level", QStringLiteral("HIGH"), false, Level::normal, true},
        {"an unknown word", QStringLiteral("loud"), false, Level::normal, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The installation is declared before the model because the model's environment points at
        // its clock and its store. It is therefore destroyed after the model.
        TestInstallation installation(alice().identity, std::nullopt);
        // Written before the model is built, so the level is in place even if the model reads it
        // only once, at its construction.
        if (row.stored) installation.store.setValue(VideoCallModel::noiseReductionKey, *row.stored);
        VideoCallModel model(VideoCallModel::Environment{.clock = &installation.clock,
                                                         .media = &InProcessMediaRoomClient::shared(),
                                                         .settings = &installation.store});
        // Marking the model as in a group call is enough for `makeRoom`. No group exists and the
        // relay is not asked, so a random id will do.
        if (row.group) model.setGroupCall(QUuid::createUuid(), std::nullopt);
        EXPECT_EQ(model.capture().noiseReduction(), row.level);
        const zelvo::MediaRoomClient::Connection room = model.joins().makeRoom(QByteArray(32, '\x07'));
        EXPECT_EQ(room.key, QByteArray(32, '\x07'));
        EXPECT_EQ(room.room.capture.noiseSuppression, row.noiseSuppression);
        // Echo cancellation and gain control stay on and the high-pass filter off at each level,
        // "off" included: the setting governs noise suppression alone.
        EXPECT_TRUE(room.room.capture.echoCancellation);
        EXPECT_TRUE(room.room.capture.gainControl);
        EXPECT_FALSE(room.room.capture.highPassFilter);
        EXPECT_EQ(model.joins().cameraFrameRate(), row.group ? 24 : 30);
        // A group call has a set bitrate and a lower frame rate, plus one small extra layer of 320
        // by 180. A direct call leaves the bitrate unset and sends no extra layer.
        if (row.group) {
            EXPECT_EQ(room.room.cameraBitrate, 1'400'000);
            EXPECT_EQ(room.room.cameraFramesPerSecond, 24);
            const std::vector<zelvo::MediaRoomClient::VideoLayer> layers{
                {.width = 320, .height = 180, .bitrate = 160'000, .framesPerSecond = 15}};
            EXPECT_EQ(room.room.simulcastLayers, layers);
        } else {
            EXPECT_FALSE(room.room.cameraBitrate);
            EXPECT_TRUE(room.room.simulcastLayers.empty());
        }
    }
}

// Joins a room where two others already are, then joins it again. The first join must mark the
// call as expanded and record a start, and the second must not replace that start.
TEST(CallJoin, ARoomJoinedAmongTwoOthersMarksTheCallExpandedAndKeepsARecordedStart)
{
    CallPeople c;
    c.place();
    VideoCallModel& a = c.a.model;
    const QUuid id = *a.context().activeCallID();
    const QString room = QStringLiteral("expanded-%1").arg(id.toString());
    // Two others in the room already, each from a connection of their own.
    std::vector<std::shared_ptr<zelvo::MediaRoom>> others;
    // The others connect straight through the media client, with no model or relay behind them.
    // They must be in the room before the join, which is what makes it a room of three.
    for (const QString& identity : {QStringLiteral("bob"), QStringLiteral("carol")}) {
        auto connection = zelvo::roomConnection(accessTo(room), QByteArray(32, '\x01'), identity, false);
        others.push_back(runTask(InProcessMediaRoomClient::shared().connect(connection, {})));
    }
    runTask(a.joins().join(id, *a.context().key, false, std::nullopt, granting(accessTo(room), QStringLiteral("alice")),
                           {}));
    ASSERT_TRUE(a.context().room);
    EXPECT_TRUE(a.joins().callWasExpanded());
    // Copied before the second join, so the comparison is with the first value and not with
    // whatever the context holds later.
    const auto started = a.context().startedAt;
    ASSERT_TRUE(started);
    others.pop_back();
    runTask(a.joins().join(id, *a.context().key, false, std::nullopt, granting(accessTo(room), QStringLiteral("alice")),
                           {}));
    EXPECT_EQ(a.context().startedAt, started) << "a start recorded before is kept";
    // The media client outlives this test, so the participant still held here leaves the room
    // explicitly.
    for (auto& other : others)
        runTask(other->leave());
}

// Follows B's beats by the "presence" actions that reach the relay, while B's manual clock decides
// when each one is due.
TEST(CallHeartbeats, ADirectCallSaysItIsThereAtOnceThenEveryFiveSecondsUntilItEnds)
{
    CallPeople c;
    c.place();
    c.join();
    const auto presences = [&] { return std::ranges::count(c.actionsOf(bob()), std::string("presence")); };
    ManualClock& clock = c.b.installation.clock;
    // A deadline exactly five seconds ahead means the last beat is over and the next wait is
    // armed. Advancing the clock before that would start the wait from a later time and shift the
    // beats.
    const auto asleep = [&] { return clock.nextDeadline() == clock.now() + 5s; };
    ASSERT_TRUE(processEventsUntil([&] { return presences() == 1 && asleep(); })) << "the first presence goes at once";
    // Four seconds of five must bring no beat, and the one second added below reaches the
    // deadline. Together they pin the interval from both sides.
    clock.advance(4s);
    // The condition cannot become true, so this only lets the pending events run, and its result
    // is ignored on purpose.
    processEventsUntil([] { return false; }, 0ms);
    EXPECT_EQ(presences(), 1);
    clock.advance(1s);
    ASSERT_TRUE(processEventsUntil([&] { return presences() == 2 && asleep(); }));
    c.b.model.session().tearDownCall();
    // Moves the clock to where the third beat would have been due, so a timer left running after
    // the hang-up would show as a third presence.
    clock.advance(5s);
    processEventsUntil([] { return false; }, 0ms);
    EXPECT_EQ(presences(), 2) << "no presence once the call is over";
}

// Runs a group call and gives each beat a chosen status. A success in between has to forget an
// earlier 410.
TEST(CallHeartbeats, AGroupCallEndsOnlyWhenTheRelayTwiceInARowSaysItIsGone)
{
    struct Row {
        const char* name;
        std::vector<int> answers; // the statuses of the beats, 200 for a success
        bool ends;
    };
    // Counting the 410s in a row: 410, 200, 410 goes 1, 0, 1 and the call stays; 410, 410 reaches
    // 2 and ends it; 500, 500, 410 reaches only 1.
    const Row rows[] = {
        {"one 410 then a success", {410, 200, 410}, false},
        {"two 410 in a row", {410, 410}, true},
        {"other failures never end it", {500, 500, 410}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CallPeople c;
        CallPerson& a = c.a;
        const QUuid group = runTask(a.installation.directory->groupCommands().createGroup(
            QUuid::createUuid(), QStringLiteral("La Cordée"), {bob().contact()}));
        std::optional<zelvo::VerifiedGroup> chosen;
        // The call needs the group as Alice's own directory holds it, so it is looked up by the id
        // that its creation returned.
        for (const auto& candidate : a.installation.directory->context().groups()) {
            if (candidate.id() == group) chosen = candidate;
        }
        ASSERT_TRUE(chosen);
        // The last argument is the ring being answered. With none, Alice starts a new call of the
        // group.
        runTask(a.model.groups().startGroupCall(*chosen, GroupClient(a.configuration, a.installation.clock), 0, 0,
                                                alice().identity, false, std::nullopt));
        ASSERT_TRUE(processEventsUntil([&] { return a.model.context().room != nullptr; }))
            << a.model.context().error.value_or(QString()).toStdString();
        // Counts the requests that arrived, whatever was answered, so a beat that failed counts
        // like one that succeeded. The body is searched because the path alone does not tell a
        // beat from other group requests.
        const auto beats = [&] {
            int count = 0;
            for (const auto& request : c.relay.requests()) {
                if (request.path == "/v1/group-thread" && request.body.find("call-heartbeat") != std::string::npos)
                    ++count;
            }
            return count;
        };
        ManualClock& clock = a.installation.clock;
        // The heartbeat waits for its next beat.
        const auto asleep = [&] { return clock.nextDeadline() == clock.now() + 8s; };
        // Unlike the direct call, nothing is sent at once. Waiting here also makes sure the timer
        // is armed before the clock first moves.
        ASSERT_TRUE(processEventsUntil(asleep)) << "the first beat waits eight seconds";
        int sent = 0;
        for (const int status : row.answers) {
            // Armed while the heartbeat sleeps, so the next request on this path is the beat that
            // the clock step below sets off.
            if (status != 200) c.relay.failNext("POST", "/v1/group-thread", status);
            clock.advance(8s);
            ++sent;
            // After a beat the heartbeat either sleeps again or the call is gone. Without the
            // second case the wait would time out after the two 410, since an ended call arms no
            // further beat.
            ASSERT_TRUE(
                processEventsUntil([&] { return beats() == sent && (asleep() || !a.model.context().activeCallID()); }));
        }
        EXPECT_EQ(!a.model.context().activeCallID().has_value(), row.ends);
    }
}

// Bob's call runs on his first device and his second one joins it. Joining beside leaves both in
// the call with the second one muted; taking over moves the call and leaves the first with an
// offer to take it back.
TEST(CallJoin, TheAccountsSecondDeviceJoinsMutedAsAnExtraOrTakesTheCallOverWithCameraAndMicrophone)
{
    for (const bool takingOver : {false, true}) {
        SCOPED_TRACE(takingOver ? "taking over" : "joining beside");
        CallOnBobsTwoDevices c;
        VideoCallModel& here = c.second.model;
        ASSERT_TRUE(here.context().offeredOnOtherDevice) << "the call runs on Bob's first device";
        EXPECT_FALSE(here.context().room);

        runTask(here.joins().joinOnThisDevice(false, takingOver));
        // The room alone is not enough: waiting for `joinTask` to be empty as well means the steps
        // that follow the connection are done before the checks.
        ASSERT_TRUE(processEventsUntil([&] { return here.context().room && !here.context().joinTask; }))
            << here.context().error.value_or(QString()).toStdString();
        EXPECT_FALSE(here.context().error);
        EXPECT_FALSE(here.context().offeredOnOtherDevice);
        const auto actions = c.actionsOf(c.secondDevice);
        // Both ways of joining send the same action to the relay, so it is the state of the two
        // devices that tells them apart.
        EXPECT_NE(std::ranges::find(actions, std::string("join-extra")), actions.end());
        EXPECT_EQ(microphoneHeard(here), takingOver);
        EXPECT_EQ(here.capture().cameraEnabled(), takingOver) << "taking over turns the camera on";
        EXPECT_EQ(here.joins().additionalDevice(), !takingOver);
        // The wish to transfer holds for one connection. It must be cleared once the room is
        // there, or a later join would take the call over again.
        EXPECT_FALSE(here.joins().transferOnConnect());

        // The first device learns of the transfer only by polling. It then gives up its room but
        // not the call, which stays active there and is offered as running elsewhere.
        c.b.poll();
        EXPECT_EQ(c.b.model.context().room != nullptr, !takingOver) << "the first device leaves a call taken over";
        EXPECT_EQ(c.b.model.context().offeredOnOtherDevice, takingOver);
        EXPECT_TRUE(c.b.model.context().activeCallID());
        // The second device now reads the same state from the relay and must recognise itself as
        // the holder, or it would leave the room it has just taken.
        c.second.poll();
        EXPECT_TRUE(here.context().room) << "the device the call is on keeps it";
    }
}

// Counts the activities begun and still held. Two joins must share one, and the hang-up must
// release it.
TEST(CallJoin, ACallKeepsTheMachineAwakeFromItsFirstRoomToItsEnd)
{
    // Stands in for the system's activities: `reasons` records each start and `running` counts the
    // handles still held. It is declared before the model that points to it and so outlives it.
    struct Activities : zelvo::SystemActivity {
        std::vector<QString> reasons;
        int running = 0;
        std::shared_ptr<void> begin(const QString& reason) override
        {
            reasons.push_back(reason);
            ++running;
            // The handle does not own the object. Its deleter only lowers the count, so `running`
            // falls when the last copy of the handle is dropped.
            return std::shared_ptr<void>(this, [](void* self) { --static_cast<Activities*>(self)->running; });
        }
    } activities;
    CallPeople c;
    TestInstallation& installation = c.a.installation;
    // A model of the test's own, because the activity has to be given in its environment. It
    // borrows A's clock and, below, A's directory.
    VideoCallModel a(VideoCallModel::Environment{
        .clock = &installation.clock, .media = &InProcessMediaRoomClient::shared(), .activity = &activities});
    runTask(a.session().startDirectCall(bob().contact(), false, *installation.directory));
    ASSERT_TRUE(a.context().activeCallID());
    const QUuid id = *a.context().activeCallID();
    const VideoRoomAccess access = accessTo(QStringLiteral("awake"));
    // The second join replaces the room of the same call, and a model that began an activity per
    // room would record two reasons.
    for (int join = 0; join < 2; ++join)
        runTask(
            a.joins().join(id, *a.context().key, false, std::nullopt, granting(access, QStringLiteral("alice")), {}));
    EXPECT_EQ(activities.reasons, std::vector<QString>{QStringLiteral("Appel audio ou vidéo ZelvoChat en cours")})
        << "one activity for the call, however many rooms";
    EXPECT_EQ(activities.running, 1);
    // The release is checked while the model still exists, so it comes from the hang-up and not
    // from the model's destruction.
    a.session().tearDownCall();
    EXPECT_EQ(activities.running, 0);
}

// Bob answers, and either the call ends while his accept is on its way or the relay refuses it.
// Neither may start a join, and only the refusal leaves the call ringing with an error.
TEST(CallAnswer, ACallGoneWhileTheRelayAcceptsIsNotJoinedAndAFailedAcceptLeavesItRinging)
{
    struct Row {
        const char* name;
        // What happens while the relay holds Bob's "accept".
        std::function<void(CallPeople&)> meanwhile;
        int acceptStatus; // 200 for the relay's own answer
        bool ringsAfter;
    };
    const Row rows[] = {
        {"hung up meanwhile", [](CallPeople& c) { c.b.model.session().tearDownCall(); }, 200, false},
        {"the accept refused", [](CallPeople&) {}, 500, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CallPeople c;
        c.place();
        // Bob learns of the call by polling, and only a ringing call can be answered.
        c.b.poll();
        ASSERT_EQ(c.b.model.context().activeCallState(), VideoCall::State::ringing);
        // A refusal needs no hold, since the failure itself is the event under test. For the
        // hang-up the relay keeps its answer back until `release()`, which opens the gap in which
        // the call can end.
        if (row.acceptStatus != 200)
            c.relay.failNext("POST", "/v1/video", row.acceptStatus);
        else
            c.relay.holdNext("POST", "/v1/video", TestRelay::HoldPoint::storedUnanswered);
        // Started but not awaited. The mark of work in progress must be up as soon as this
        // returns, before the relay has answered.
        QCoro::Task<void> answering = c.b.model.session().answerCall(false);
        EXPECT_TRUE(c.b.model.context().working);
        if (row.acceptStatus == 200) {
            // Waits until the accept has reached the relay. A hang-up before that would test a
            // call ended before it was accepted.
            ASSERT_TRUE(processEventsUntil([&] { return c.relay.heldRequests() == 1; }));
            row.meanwhile(c);
            c.relay.release();
        }
        runTask(std::move(answering));
        EXPECT_FALSE(c.b.model.context().working);
        EXPECT_FALSE(c.b.model.context().joinTask) << "no join starts";
        EXPECT_FALSE(c.b.model.context().room);
        // A refused accept keeps the call ringing, so Bob can answer again and sees why it failed.
        // After his own hang-up there is neither a call nor a text.
        EXPECT_EQ(c.b.model.context().activeCallState() == VideoCall::State::ringing, row.ringsAfter);
        EXPECT_EQ(c.b.model.context().error.has_value(), row.acceptStatus != 200);
    }
}

// Bob answers a group's ring too late: either no call runs in the group or another one does. Both
// must end quietly, and the second must not put him into the call that replaced his.
TEST(CallAnswer, AGroupRingWhoseCallEndedOrWasReplacedEndsWithoutAWord)
{
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "another call runs in the group" : "no call left in the group");
        CallPeople c;
        const QUuid group = runTask(c.a.installation.directory->groupCommands().createGroup(
            QUuid::createUuid(), QStringLiteral("La Cordée"), {bob().contact()}));
        // Alice and Bob each hold the group in their own directory, so it is looked up per person
        // under the one shared id.
        const auto groupOf = [&](CallPerson& person) {
            std::optional<zelvo::VerifiedGroup> chosen;
            for (const auto& candidate : person.installation.directory->context().groups()) {
                if (candidate.id() == group) chosen = candidate;
            }
            return chosen;
        };
        if (replaced) {
            runTask(c.a.model.groups().startGroupCall(*groupOf(c.a),
                                                      GroupClient(c.a.configuration, c.a.installation.clock), 0, 0,
                                                      alice().identity, false, std::nullopt));
            // Without Alice's call really running, the second case would silently repeat the
            // first.
            ASSERT_TRUE(c.a.model.context().groupCallGroup)
                << c.a.model.context().error.value_or(QString()).toStdString();
        }
        // Alice created the group, so Bob's directory has to fetch it before `groupOf` can find it
        // there.
        runTask(c.b.installation.directory->groupSync().refreshGroups());
        const std::optional<zelvo::VerifiedGroup> bobsGroup = groupOf(c.b);
        ASSERT_TRUE(bobsGroup);
        // The ring Bob answers is of a call that is no longer the group's.
        runTask(c.b.model.groups().startGroupCall(*bobsGroup, GroupClient(c.b.configuration, c.b.installation.clock), 0,
                                                  0, bob().identity, false, QUuid::createUuid()));
        // Nothing may remain of the attempt: no text, no mark of work or of an outgoing call, and
        // no join, whether or not another call runs.
        EXPECT_FALSE(c.b.model.context().error) << c.b.model.context().error.value_or(QString()).toStdString();
        EXPECT_FALSE(c.b.model.context().working);
        EXPECT_FALSE(c.b.model.context().startingOutgoingVideo);
        EXPECT_FALSE(c.b.model.context().groupCallGroup) << "nothing of the group's call is taken";
        EXPECT_FALSE(c.b.model.context().joinTask);
    }
}
