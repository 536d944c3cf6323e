// Who comes and goes in a call's media room, with the sounds of it; and the room lost under the
// call: the server putting this device out ends the call; any other loss rebuilds the connection
// with the access that connected it, after pauses on the manual clock, until it succeeds, the
// relay says the call is over, or the recovery gives up and the window offers to join again.
// Alice's access is scripted attempt by attempt; Bob sits in the same in-process room, so that
// the call has someone to hear.

#include <gtest/gtest.h>

#include <deque>

#include "ZelvoChat/Calls/CallJoin.h"
#include "ZelvoChat/Calls/CallParticipants.h"
#include "ZelvoChat/Calls/CallRecovery.h"
#include "ZelvoChat/Calls/VideoCallViewModel.h"
#include "ZelvoChat/Events/RelayEvents.h"
#include "ZelvoChat/Platform/SystemActivity.h"
#include "support/CallPeople.h"

#include "ParlumeCore/Calls/VideoCallError.h"
#include "ParlumeCore/Errors/MessagingError.h"

using namespace parlume;
using namespace parlume::testing;
using namespace std::chrono_literals;
using zelvo::CallRecovery;
using zelvo::MediaRoomEnd;
using zelvo::MediaTrackPublication;
using zelvo::VideoCallModel;

namespace {

struct Activities : zelvo::SystemActivity {
    int running = 0;
    std::shared_ptr<void> begin(const QString&) override
    {
        ++running;
        return std::shared_ptr<void>(this, [](void* self) { --static_cast<Activities*>(self)->running; });
    }
};

// What one request for the room access meets.
enum class Answer {
    granted,
    unreachable, // the relay cannot be reached
    ended,       // the relay says the call has ended
    refused,     // the relay refuses this device (403)
};

// Alice in a call she placed, joined to a room of her own name with a scripted access, and Bob's
// device in that room.
struct RecoveringCall {
    Activities activities;
    RecordingCallSounds sounds;
    CallPeople people;
    ManualClock& clock = people.a.installation.clock;
    VideoCallModel a{VideoCallModel::Environment{.clock = &clock,
                                                 .media = &InProcessMediaRoomClient::shared(),
                                                 .sounds = &sounds,
                                                 .camera = &people.a.ownCamera,
                                                 .settings = &people.a.installation.store,
                                                 .activity = &activities}};
    const QString roomName = QUuid::createUuid().toString(QUuid::WithoutBraces);
    std::shared_ptr<zelvo::MediaRoom> bob;
    // The answers of the next access requests; granted once they run out.
    std::deque<Answer> answers;
    // When each request for the access came, on Alice's clock.
    std::vector<ManualClock::Instant> asked;
    QUuid id;

    // `accepted`: Bob's device answered on the relay (else the call still rings there).
    explicit RecoveringCall(bool accepted = false)
    {
        runTask(
            a.session().startDirectCall(parlume::testing::bob().contact(), false, *people.a.installation.directory));
        id = a.context().activeCallID().value();
        if (accepted) runTask(people.b.client.accept(id));
        bob = runTask(InProcessMediaRoomClient::shared().connect(connection(QStringLiteral("bob")), {}));
        runTask(a.joins().join(id, *a.context().key, false, true,
                               [this](CancellationToken token) { return access(std::move(token)); }, {}));
        asked.clear();
        EXPECT_TRUE(a.context().room);
        EXPECT_TRUE(processEventsUntil([&] { return heard(); }));
    }
    ~RecoveringCall() { InProcessMediaRoomClient::shared().failNextConnections(0); }

    zelvo::MediaRoomClient::Connection connection(const QString& identity) const
    {
        zelvo::MediaRoomClient::Connection connection;
        connection.url = QStringLiteral("ws://127.0.0.1:9");
        connection.token = roomName + QStringLiteral(":device:member");
        connection.identity = identity;
        return connection;
    }
    QCoro::Task<zelvo::CallVocabulary::RoomGrant> access(CancellationToken)
    {
        asked.push_back(clock.now());
        const Answer answer = answers.empty() ? Answer::granted : answers.front();
        if (!answers.empty()) answers.pop_front();
        switch (answer) {
        case Answer::granted:
            break;
        case Answer::unreachable:
            throw MessagingError::relayStatus(503);
        case Answer::ended:
            throw VideoCallError(VideoCallError::Case::ended);
        case Answer::refused:
            throw MessagingError::relayStatus(403);
        }
        VideoRoomAccess granted;
        granted.url = QStringLiteral("ws://127.0.0.1:9");
        granted.token = roomName + QStringLiteral(":device:member");
        co_return zelvo::CallVocabulary::RoomGrant{granted, QStringLiteral("alice")};
    }
    // Bob's room has Alice in it, her microphone published and on.
    bool heard() const
    {
        for (const zelvo::MediaParticipant& participant : bob->remoteParticipants()) {
            if (participant.identity != u"alice") continue;
            for (const MediaTrackPublication& publication : participant.publications)
                if (publication.kind == MediaTrackPublication::Kind::audio && !publication.muted) return true;
        }
        return false;
    }
    // The relay's answers to Alice's questions whether Bob is still active.
    std::size_t peerQuestions() const
    {
        std::size_t count = 0;
        for (const TestRelay::RecordedRequest& request : people.relay.requests()) {
            if (request.method == "GET" && request.path == "/v1/video" &&
                std::ranges::any_of(request.query, [](const auto& item) { return item.first == "peerActivity"; }))
                ++count;
        }
        return count;
    }
    // Moves Alice's clock on a little at a time until `condition` holds.
    bool stepUntil(const std::function<bool()>& condition)
    {
        return processEventsUntil(
            [&] {
                clock.advance(100ms);
                return condition();
            },
            30s);
    }
    void lose(MediaRoomEnd why)
    {
        const std::shared_ptr<zelvo::MediaRoom> room = a.context().room;
        ASSERT_TRUE(room);
        Q_EMIT room->lost(why);
    }
    // Waits for request `count` of the access, which comes exactly `pause` after the one before:
    // not a moment earlier, and at once when the pause is over.
    void expectAttemptAfter(std::size_t count, ManualClock::Duration pause)
    {
        if (pause > 0ms) {
            ASSERT_EQ(asked.size(), count - 1);
            clock.advance(pause - 1ms);
            drainEvents(10);
            ASSERT_EQ(asked.size(), count - 1) << "attempt " << count << " came before its pause was over";
            clock.advance(1ms);
        }
        ASSERT_TRUE(processEventsUntil([&] { return asked.size() == count; })) << "attempt " << count;
        if (count > 1) EXPECT_EQ(asked[count - 1] - asked[count - 2], pause) << "attempt " << count;
    }
};

} // namespace

TEST(CallRecovery, TheServerPuttingThisDeviceOutEndsTheCallAndAnyOtherLossRebuildsTheRoom)
{
    const struct {
        MediaRoomEnd why;
        bool ends;
    } rows[] = {
        {MediaRoomEnd::other, false},
        {MediaRoomEnd::serverShutdown, false},
        {MediaRoomEnd::duplicateIdentity, true},
        {MediaRoomEnd::participantRemoved, true},
        {MediaRoomEnd::roomDeleted, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(zelvo::describe(row.why));
        RecoveringCall c;
        zelvo::RelayEvents& events = c.people.a.installation.directory->context().relayEvents();
        const auto callsAsked = events.revisions({zelvo::RelayEvents::Topic::calls});
        const std::shared_ptr<zelvo::MediaRoom> first = c.a.context().room;
        c.lose(row.why);
        if (row.ends) {
            ASSERT_TRUE(processEventsUntil([&] { return !c.a.context().activeCallID(); }));
            EXPECT_FALSE(c.a.context().room);
            EXPECT_FALSE(c.a.context().recovering);
            EXPECT_EQ(c.sounds.count("ended"), 1);
            EXPECT_NE(events.revisions({zelvo::RelayEvents::Topic::calls}), callsAsked)
                << "the relay is asked at once whether the call goes on";
            EXPECT_TRUE(processEventsUntil([&] { return c.bob->remoteParticipants().empty(); }));
            drainEvents(10);
            EXPECT_TRUE(c.asked.empty()) << "nothing tries to join again";
            continue;
        }
        ASSERT_TRUE(processEventsUntil([&] { return c.a.context().room && c.a.context().room != first; }));
        EXPECT_TRUE(processEventsUntil([&] { return !c.a.context().recovering; }));
        EXPECT_EQ(c.asked.size(), 1u) << "the first attempt starts at once";
        EXPECT_EQ(c.a.context().activeCallID(), c.id);
        EXPECT_TRUE(processEventsUntil([&] { return c.heard(); })) << "Bob hears Alice again";
        EXPECT_EQ(c.sounds.count("connectionLost"), 1);
        EXPECT_EQ(c.sounds.count("connectionRestored"), 1);
        EXPECT_FALSE(c.a.context().microphoneInterrupted);
        EXPECT_FALSE(c.a.context().error);
        EXPECT_EQ(c.sounds.count("ended"), 0);
        EXPECT_EQ(c.activities.running, 1) << "the call still keeps the machine awake";
        EXPECT_EQ(c.sounds.count("joined"), 0) << "Bob, there already, does not arrive again";

        // The lost room's late word about itself changes nothing.
        Q_EMIT first->lost(MediaRoomEnd::roomDeleted);
        drainEvents(10);
        EXPECT_TRUE(c.a.context().activeCallID());
        EXPECT_TRUE(c.a.context().room && c.a.context().room != first);
    }
}

TEST(CallRecovery, AttemptsFollowTheirPausesAndAfterTheSeventhTheCallStaysToBeJoinedAgainFromTheWindow)
{
    RecoveringCall c;
    zelvo::VideoCallViewModel window(c.a);
    c.answers.assign(7, Answer::unreachable);
    c.lose(MediaRoomEnd::other);
    ASSERT_TRUE(processEventsUntil([&] { return c.a.context().recovering; }));
    EXPECT_EQ(window.statusText(), QStringLiteral("Reconnexion à l’appel…"));
    EXPECT_FALSE(window.showsAnswerButtons()) << "nothing to press while the call reconnects";
    EXPECT_TRUE(c.a.context().microphoneInterrupted);
    const ManualClock::Duration pauses[] = {0s, 1s, 2s, 4s, 6s, 8s, 8s};
    for (std::size_t attempt = 1; attempt <= 7; ++attempt)
        ASSERT_NO_FATAL_FAILURE(c.expectAttemptAfter(attempt, pauses[attempt - 1]));

    ASSERT_TRUE(processEventsUntil([&] { return !c.a.context().recovering; }));
    EXPECT_EQ(c.a.context().error, CallRecovery::gaveUpText);
    EXPECT_EQ(c.a.context().activeCallID(), c.id) << "the call is not ended";
    EXPECT_FALSE(c.a.context().room);
    EXPECT_EQ(c.activities.running, 0) << "the machine may sleep again";
    c.clock.advance(60s);
    drainEvents(10);
    EXPECT_EQ(c.asked.size(), 7u);

    // The window offers to join again, and joining again brings Alice back to Bob.
    EXPECT_TRUE(window.showsAnswerButtons());
    EXPECT_TRUE(window.showsError());
    EXPECT_EQ(window.errorText(), CallRecovery::gaveUpText);
    EXPECT_EQ(window.firstAnswerTitle(), QStringLiteral("Rejoindre sans caméra"));
    EXPECT_EQ(window.secondAnswerTitle(), QStringLiteral("Rejoindre avec caméra"));
}

TEST(CallRecovery, NoAttemptStartsOnceTheDeadlineHasPassed)
{
    RecoveringCall c;
    c.answers.assign(7, Answer::unreachable);
    c.lose(MediaRoomEnd::other);
    const ManualClock::Duration pauses[] = {0s, 1s, 2s, 4s, 6s};
    for (std::size_t attempt = 1; attempt <= 5; ++attempt)
        ASSERT_NO_FATAL_FAILURE(c.expectAttemptAfter(attempt, pauses[attempt - 1]));
    // The machine slept through the sixth pause: 58 s since the loss when the sixth attempt runs.
    c.clock.advance(45s);
    ASSERT_TRUE(processEventsUntil([&] { return c.asked.size() == 6; }));
    ASSERT_TRUE(processEventsUntil([&] { return !c.a.context().recovering; }));
    EXPECT_EQ(c.a.context().error, CallRecovery::gaveUpText);
    c.clock.advance(60s);
    drainEvents(10);
    EXPECT_EQ(c.asked.size(), 6u);
}

TEST(CallRecovery, TheRelaysWordEndsTheRecovery)
{
    struct Row {
        const char* name;
        std::deque<Answer> answers;
        std::vector<ManualClock::Duration> pauses; // of the attempts made
        bool callGoesOn;
    };
    const Row rows[] = {
        // A refusal ends the call at once.
        {"403", {Answer::refused}, {0s}, false},
        // "Ended" only once it holds for 5 s: at the fourth attempt, 7 s after the first.
        {"ended", std::deque<Answer>(7, Answer::ended), {0s, 1s, 2s, 4s}, false},
        // A call said ended twice, then granted: it was a moment's doubt.
        {"ended then granted", {Answer::ended, Answer::ended}, {0s, 1s, 2s}, true},
        {"a room that does not answer", {}, {0s, 1s}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RecoveringCall c;
        c.answers = row.answers;
        if (std::string_view(row.name) == "a room that does not answer")
            InProcessMediaRoomClient::shared().failNextConnections(1);
        c.lose(MediaRoomEnd::other);
        for (std::size_t attempt = 1; attempt <= row.pauses.size(); ++attempt)
            ASSERT_NO_FATAL_FAILURE(c.expectAttemptAfter(attempt, row.pauses[attempt - 1]));
        ASSERT_TRUE(processEventsUntil([&] { return !c.a.context().recovering; }));
        EXPECT_FALSE(c.a.context().error) << "no give-up text";
        if (row.callGoesOn) {
            EXPECT_TRUE(processEventsUntil([&] { return c.heard(); }));
            EXPECT_FALSE(c.a.context().relayMissingSince);
            EXPECT_EQ(c.sounds.count("ended"), 0);
        } else {
            EXPECT_FALSE(c.a.context().activeCallID());
            // Ended while its room was being rebuilt, the call still sounds its end.
            EXPECT_TRUE(processEventsUntil([&] { return c.sounds.count("ended") == 1; }));
        }
        c.clock.advance(60s);
        drainEvents(10);
        EXPECT_EQ(c.asked.size(), row.pauses.size());
    }
}

TEST(CallRecovery, HangingUpDuringARecoveryStopsItWithoutAWord)
{
    RecoveringCall c;
    c.answers.assign(7, Answer::unreachable);
    c.lose(MediaRoomEnd::other);
    ASSERT_NO_FATAL_FAILURE(c.expectAttemptAfter(1, 0s));
    runTask(c.a.session().endCall());
    EXPECT_FALSE(c.a.context().activeCallID());
    EXPECT_FALSE(c.a.context().recovering);
    c.clock.advance(60s);
    drainEvents(10);
    EXPECT_EQ(c.asked.size(), 1u);
    EXPECT_FALSE(c.a.context().error);
}

TEST(CallRecovery, ACallThatGaveUpIsJoinedAgainFromTheWindowWhateverItsKind)
{
    // A direct call between two devices on the relay: Alice's room is lost and cannot be joined
    // again for a while; the window's « Rejoindre » brings her back to Bob.
    CallPeople c;
    zelvo::VideoCallViewModel alices(c.a.model);
    c.place();
    c.join();
    InProcessMediaRoomClient& rooms = InProcessMediaRoomClient::shared();
    const std::size_t before = rooms.connections().size();
    rooms.failNextConnections(7);
    Q_EMIT c.a.model.context().room->lost(MediaRoomEnd::other);
    const ManualClock::Duration pauses[] = {0s, 1s, 2s, 4s, 6s, 8s, 8s};
    for (std::size_t attempt = 1; attempt <= 7; ++attempt) {
        if (pauses[attempt - 1] > 0s) c.a.advance(pauses[attempt - 1]);
        ASSERT_TRUE(processEventsUntil([&] { return rooms.connections().size() == before + attempt; }))
            << "attempt " << attempt;
    }
    ASSERT_TRUE(processEventsUntil([&] { return !c.a.model.context().recovering; }));
    rooms.failNextConnections(0);
    EXPECT_EQ(alices.errorText(), CallRecovery::gaveUpText);
    ASSERT_TRUE(alices.showsAnswerButtons());
    EXPECT_EQ(alices.firstAnswerTitle(), QStringLiteral("Rejoindre sans caméra"));
    alices.answer(false);
    ASSERT_TRUE(processEventsUntil([&] { return c.a.model.context().room && !c.a.model.context().connecting; }));
    EXPECT_FALSE(alices.showsError());
    const QString aliceInCall = zelvo::mediaParticipantIdentity(c.a.model.context().call->id, alice().id);
    EXPECT_TRUE(processEventsUntil([&] {
        const auto others = c.b.model.context().room->remoteParticipants();
        return others.size() == 1 && others.front().identity == aliceInCall;
    })) << "Bob has Alice with him again, once";
}

TEST(CallRoomEvents, ArrivalsSoundAndDepartersSoundWhileSomeoneOfAnotherAccountStays)
{
    RecoveringCall c;
    EXPECT_EQ(c.sounds.count("joined"), 0) << "Bob was there before Alice";
    const auto join = [&](const QString& identity) {
        return runTask(InProcessMediaRoomClient::shared().connect(c.connection(identity), {}));
    };
    std::shared_ptr<zelvo::MediaRoom> carol = join(QStringLiteral("carol"));
    ASSERT_TRUE(processEventsUntil([&] { return c.sounds.count("joined") == 1; }));

    runTask(carol->leave());
    ASSERT_TRUE(processEventsUntil([&] { return c.sounds.count("left") == 1; })) << "Bob stays: Carol left";
    carol = join(QStringLiteral("carol"));
    ASSERT_TRUE(processEventsUntil([&] { return c.sounds.count("joined") == 2; }));

    runTask(carol->leave());
    ASSERT_TRUE(processEventsUntil([&] { return c.sounds.count("left") == 2; }));
    runTask(c.bob->leave());
    ASSERT_TRUE(processEventsUntil([&] { return c.a.context().room->remoteParticipants().empty(); }));
    drainEvents(10);
    EXPECT_EQ(c.sounds.count("left"), 2) << "the last of the others going is no departure to hear";
}

TEST(CallRoomEvents, AnyonesSharedScreenStartsAndStopsWithASoundAndNothingElseMakesOne)
{
    RecoveringCall c;
    const auto heard = [&](const char* sound, int times) {
        return processEventsUntil([&] { return c.sounds.count(sound) == times; });
    };
    ASSERT_TRUE(InProcessMediaRoomClient::shareScreen(*c.bob, true));
    ASSERT_TRUE(heard("sharing", 1)) << "Bob's share";
    ASSERT_TRUE(InProcessMediaRoomClient::shareScreen(*c.a.context().room, true));
    ASSERT_TRUE(heard("sharing", 2)) << "Alice's own, beside his";
    ASSERT_TRUE(InProcessMediaRoomClient::shareScreen(*c.bob, false));
    ASSERT_TRUE(heard("stoppedSharing", 1));
    c.bob->setCameraMuted(true);
    ASSERT_TRUE(InProcessMediaRoomClient::shareScreen(*c.a.context().room, false));
    ASSERT_TRUE(heard("stoppedSharing", 2));
    drainEvents(10);
    EXPECT_EQ(c.sounds.count("sharing"), 2) << "a camera makes no share sound";

    // Nor what changes while the room finds its server again.
    ASSERT_TRUE(InProcessMediaRoomClient::setReconnecting(*c.a.context().room, true));
    ASSERT_TRUE(InProcessMediaRoomClient::shareScreen(*c.bob, true));
    ASSERT_TRUE(processEventsUntil([&] { return c.a.context().room->screenShares().size() == 1; }));
    InProcessMediaRoomClient::shareScreen(*c.bob, false);
    drainEvents(10);
    InProcessMediaRoomClient::setReconnecting(*c.a.context().room, false);
    EXPECT_EQ(c.sounds.count("sharing"), 2);
    EXPECT_EQ(c.sounds.count("stoppedSharing"), 2);

    // A room that is no longer the call's is not heard.
    const std::shared_ptr<zelvo::MediaRoom> old = c.a.context().room;
    c.lose(MediaRoomEnd::other);
    ASSERT_TRUE(
        c.stepUntil([&] { return c.a.context().room && c.a.context().room != old && !c.a.context().recovering; }));
    InProcessMediaRoomClient::shareScreen(*old, true);
    drainEvents(10);
    EXPECT_EQ(c.sounds.count("sharing"), 2);
}

TEST(CallRoomEvents, ARoomReconnectingByItselfInterruptsAnOpenMicrophoneUntilItIsBack)
{
    const struct {
        const char* name;
        bool microphone;
        QStringList sounds;
    } rows[] = {
        {"the microphone on: lost, then restored", true, {"connectionLost", "connectionRestored"}},
        {"the microphone off: nothing to hear", false, {}},
    };
    const QStringList interruptions = {"connectionLost", "connectionRestored"};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RecoveringCall c(true);
        runTask(c.a.capture().setCapture(MediaTrackPublication::Kind::audio, row.microphone));
        const std::shared_ptr<zelvo::MediaRoom> room = c.a.context().room;
        Q_EMIT room->reconnectStarted();
        EXPECT_EQ(c.a.context().microphoneInterrupted, row.microphone);
        EXPECT_EQ(c.a.context().room, room) << "the room stays the call's while it reconnects";
        EXPECT_FALSE(c.a.context().recovering);
        Q_EMIT room->reconnectCompleted();
        EXPECT_FALSE(c.a.context().microphoneInterrupted);
        QStringList heard = c.sounds.started();
        heard.removeIf([&](const QString& sound) { return !interruptions.contains(sound); });
        EXPECT_EQ(heard, row.sounds);
    }
    // A late word of a room that is no longer the call's changes nothing.
    RecoveringCall c(true);
    const std::shared_ptr<zelvo::MediaRoom> old = c.a.context().room;
    c.lose(MediaRoomEnd::other);
    ASSERT_TRUE(
        c.stepUntil([&] { return c.a.context().room && c.a.context().room != old && !c.a.context().recovering; }));
    Q_EMIT old->reconnectStarted();
    EXPECT_FALSE(c.a.context().microphoneInterrupted);
}

// Bob's room goes while Alice's is reconnecting: the watch of a call left alone waits for the
// room to be back, then looks.
TEST(CallSoloWatch, NoOneIsAskedAboutWhileTheRoomReconnects)
{
    RecoveringCall c(true);
    c.people.relay.advanceNow(20); // Bob would read as gone on the relay
    const std::shared_ptr<zelvo::MediaRoom> room = c.a.context().room;
    runTask(c.bob->leave());
    ASSERT_TRUE(processEventsUntil([&] { return room->remoteParticipants().empty(); }));
    Q_EMIT room->reconnectStarted();
    c.clock.advance(30s);
    drainEvents(10);
    EXPECT_EQ(c.peerQuestions(), 0u) << "the watch stopped with the link";
    Q_EMIT room->reconnectCompleted();
    ASSERT_TRUE(c.stepUntil([&] { return !c.a.context().activeCallID(); }))
        << "once back, the watch ends the call left alone";
}

TEST(CallSoloWatch, ACallLeftAloneEndsAfterTwoEmptyReportsOfTheRelayAndOnlyThen)
{
    struct Row {
        const char* name;
        bool accepted;
        // What happens on the relay once Bob has left the room.
        std::function<void(RecoveringCall&)> meanwhile;
        bool ends;
    };
    const Row rows[] = {
        {"Bob's heartbeats stopped", true, [](RecoveringCall& c) { c.people.relay.advanceNow(20); }, true},
        {"Bob ended the call: two 410s", true, [](RecoveringCall& c) { runTask(c.people.b.client.end(c.id)); }, true},
        {"Bob still beats", true, [](RecoveringCall&) {}, false},
        {"the relay cannot tell: the call still rings there", false, [](RecoveringCall&) {}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RecoveringCall c(row.accepted);
        runTask(c.bob->leave());
        ASSERT_TRUE(processEventsUntil([&] { return c.a.context().room->remoteParticipants().empty(); }));
        row.meanwhile(c);
        if (row.ends) {
            ASSERT_TRUE(c.stepUntil([&] { return !c.a.context().activeCallID(); }));
            EXPECT_EQ(c.peerQuestions(), 2u) << "two reports, the second 2 s after the first";
            continue;
        }
        // Asked at least twice (the relay cannot tell: once, then the watch stops) and still on.
        ASSERT_TRUE(c.stepUntil([&] { return c.peerQuestions() >= (row.accepted ? 2u : 1u); }));
        c.clock.advance(30s);
        drainEvents(10);
        EXPECT_EQ(c.a.context().activeCallID(), c.id);
        if (!row.accepted) EXPECT_EQ(c.peerQuestions(), 1u) << "no watch after the relay could not tell";
    }
}

TEST(CallSoloWatch, APeerBackWithinEightSecondsIsNeverAskedAbout)
{
    RecoveringCall c(true);
    c.people.relay.advanceNow(20); // Bob would read as gone on the relay
    runTask(c.bob->leave());
    ASSERT_TRUE(processEventsUntil([&] { return c.a.context().room->remoteParticipants().empty(); }));
    c.clock.advance(7s);
    drainEvents(5);
    c.bob = runTask(InProcessMediaRoomClient::shared().connect(c.connection(QStringLiteral("bob")), {}));
    ASSERT_TRUE(processEventsUntil([&] { return !c.a.context().room->remoteParticipants().empty(); }));
    c.clock.advance(30s);
    drainEvents(10);
    EXPECT_EQ(c.peerQuestions(), 0u);
    EXPECT_EQ(c.a.context().activeCallID(), c.id);
}
