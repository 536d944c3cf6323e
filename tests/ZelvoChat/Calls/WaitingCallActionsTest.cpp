// The user's choice for a second call during a call, between three devices on the loopback relay:
// who may act and when, the hold of the current call (its keep-alive, its end at the relay, its
// return), and answering the waiting call in its place.

#include <gtest/gtest.h>

#include "ZelvoChat/Calls/CallMeeting.h"
#include "ZelvoChat/Calls/HeldCalls.h"
#include "ZelvoChat/Calls/WaitingCalls.h"
#include "ZelvoChat/Events/RelayEvents.h"

using namespace parlume;
using namespace parlume::testing;
using namespace parlume::testing::calls;
using namespace std::chrono_literals;
using zelvo::HeldCalls;
using zelvo::RelayEvents;
using zelvo::VideoCallModel;
using zelvo::WaitingCalls;
using Action = VideoCallModel::WaitingAction;
using Source = VideoCallModel::WaitingCall::Source;

namespace {

// Carol calls Bob, who is in a call with Alice: the waiting call on Bob's side.
VideoCallModel::WaitingCall carolCallsBob(Meeting& m)
{
    // Placing the call only tells the relay. Bob's model learns of it when he polls, so the poll
    // must come second or his card stays empty.
    runTask(m.c.model.session().startDirectCall(bob().contact(), false, m.c.directory()));
    m.b.poll();
    EXPECT_TRUE(m.b.model.context().waitingCall);
    // EXPECT records a missing call but does not stop, and a function that returns a value cannot
    // use ASSERT. The empty call avoids dereferencing an empty optional.
    return m.b.model.context().waitingCall.value_or(VideoCallModel::WaitingCall{});
}

// Reads the revision counter of the calls topic. One reading means little; the tests take two and
// compare them: equal means no signal in between, one higher means exactly one.
int signalsOf(Person& p)
{
    return p.directory().context().relayEvents().revisions({RelayEvents::Topic::calls})[RelayEvents::Topic::calls];
}

// Goes through the whole log and overwrites its result, so the last accept wins, whoever sent it.
// With no accept the optional is empty. An accept without a `previous` field gives a null id
// instead, which is still a value and matches no real call.
std::optional<QUuid> acceptedPrevious(const TestRelay& relay)
{
    std::optional<QUuid> previous;
    for (const auto& request : relay.requests()) {
        if (request.method != "POST" || request.path != "/v1/video") continue;
        // The method and path are checked before this line because the parser throws on a body
        // that is not JSON, an empty one included.
        const auto body = nlohmann::json::parse(request.body);
        if (body.value("action", "") == "accept") previous = QUuid(QString::fromStdString(body.value("previous", "")));
    }
    return previous;
}

} // namespace

// Three offers pass over the same card: a wrong id, an invitation from a guest's host, then
// Carol's direct call. The command counts tell what reached the relay, and the signal counter
// tells whether the model took up the action at all.
TEST(WaitingCallActions, AnActionRunsOnceForTheCallOnOfferAndAlwaysSignalsTheCalls)
{
    Meeting m;
    VideoCallModel& bobs = m.b.model;
    const VideoCallModel::WaitingCall waiting = carolCallsBob(m);

    // Another id than the call on offer: nothing at all, not even the signal.
    VideoCallModel::WaitingCall other = waiting;
    // Only the id differs from the offered call, so the id alone must be enough for the refusal.
    other.id = QUuid::createUuid();
    // Read after the setup, because the poll that brought Carol's call may have raised the counter
    // already.
    int before = signalsOf(m.b);
    runTask(bobs.waitingCalls().performWaitingAction(Action::decline, other, false));
    EXPECT_EQ(signalsOf(m.b), before);
    EXPECT_EQ(m.commands("/v1/video", "decline"), 0);

    // An invitation into another call is neither invited nor merged: the feedback clears and
    // the calls are still signalled.
    VideoCallStatus guest;
    // This status goes straight into the model and the relay knows nothing of it. It takes the
    // card over from Carol's direct call, which the next ASSERT confirms before any action is
    // tried.
    guest.guestRings = std::vector<CallGuestInvitation>{invitationFrom(m.c.device, m.b.device, QUuid::createUuid())};
    bobs.waitingCalls().updateWaitingCall(guest, m.b.directory());
    ASSERT_EQ(bobs.context().waitingCall->source, Source::guest);
    for (const Action action : {Action::invite, Action::merge}) {
        // Read afresh in each round: the invite moves the counter by one, so the merge has to be
        // measured from the new value.
        before = signalsOf(m.b);
        runTask(bobs.waitingCalls().performWaitingAction(action, *bobs.context().waitingCall, false));
        EXPECT_EQ(signalsOf(m.b), before + 1);
        EXPECT_FALSE(bobs.context().waitingCallFeedback);
    }
    EXPECT_EQ(m.commands("/v1/call-guests", "invite"), 0);
    EXPECT_EQ(m.commands("/v1/video", "propose-merge"), 0);

    // Carol's direct call again: invited into the call as a guest.
    m.b.poll();
    // The poll brings back what the relay holds, and there Carol's call still rings. The card
    // returns to it under its old id, which is why the `waiting` taken at the start can be used
    // again.
    ASSERT_EQ(bobs.context().waitingCall->id, waiting.id);
    runTask(bobs.waitingCalls().performWaitingAction(Action::invite, waiting, false));
    EXPECT_EQ(m.commands("/v1/call-guests", "invite"), 1) << "the direct caller was invited once";
    EXPECT_FALSE(bobs.context().waitingCall) << "an invited caller waits no more";
}

// Bob is not the host, so his merge cannot be carried out on his side. It becomes a proposal that
// the relay passes to Alice.
TEST(WaitingCallActions, AMergeAskedOfTheHostIsProposedOnceAndTheCardStays)
{
    Meeting m;
    VideoCallModel& bobs = m.b.model;
    const VideoCallModel::WaitingCall waiting = carolCallsBob(m);
    ASSERT_FALSE(bobs.context().isCallAdministrator(bobs.context().room->localParticipant()))
        << "Alice called: she is the host";

    bool first = false;
    bool failed = false;
    // The first press is kept as a running task rather than run to its end, so that the second one
    // overlaps it. Two presses run one after the other would not test the busy state.
    auto pressing = noting(bobs.waitingCalls().performWaitingAction(Action::merge, waiting, false), first, failed);
    runTask(bobs.waitingCalls().performWaitingAction(Action::merge, waiting, false)); // the second press finds it busy
    // The end of the second press says nothing about the proposal, as that press does no work.
    // Only `first` tells that the proposal is through and the commands can be counted.
    ASSERT_TRUE(processEventsUntil([&] { return first; }));
    EXPECT_EQ(m.commands("/v1/video", "propose-merge"), 1);
    EXPECT_EQ(bobs.context().waitingCallFeedback, WaitingCalls::proposalSentText);
    // After a proposal the call is remembered by its id and the card stays up, since Carol is
    // still ringing and the host has yet to decide.
    EXPECT_TRUE(bobs.context().proposedCalls.contains(waiting.id));
    ASSERT_TRUE(bobs.context().waitingCall);
    // The relay offers it to Alice, the host, and to her only.
    m.a.poll();
    // One proposal carries three ids: the call to bring in, the device that placed it (Carol's)
    // and the device that asked (Bob's). Mixing up the last two would show Alice the wrong caller.
    ASSERT_EQ(m.a.model.context().mergeProposals.size(), 1u);
    EXPECT_EQ(m.a.model.context().mergeProposals[0].waiting, waiting.id);
    EXPECT_EQ(m.a.model.context().mergeProposals[0].caller, m.c.device.id);
    EXPECT_EQ(m.a.model.context().mergeProposals[0].askedBy, m.b.device.id);
    m.b.poll();
    EXPECT_TRUE(bobs.context().mergeProposals.empty());

    // The refused invite still finishes like an action: the proposal text on the card is cleared
    // and the counter goes up by one, though nothing is sent.
    const int before = signalsOf(m.b);
    runTask(bobs.waitingCalls().performWaitingAction(Action::invite, waiting, false));
    EXPECT_EQ(m.commands("/v1/call-guests", "invite"), 0) << "nothing more once proposed";
    EXPECT_FALSE(bobs.context().waitingCallFeedback);
    EXPECT_EQ(signalsOf(m.b), before + 1);
    (void)pressing;
}

TEST(WaitingCallActions, ADeclineThatFailsKeepsTheCallOnOffer)
{
    Meeting m;
    VideoCallModel& bobs = m.b.model;
    const VideoCallModel::WaitingCall waiting = carolCallsBob(m);
    // Carol gave up before Bob's answer reached the relay.
    runTask(m.c.model.session().endCall());
    // The decline must meet a call that is already gone, so the test waits for the relay to drop
    // it. Bob does not poll in between, which leaves the ended call on his card.
    ASSERT_TRUE(processEventsUntil([&] { return !m.relay.calls().directCalls().contains(waiting.id); }));
    runTask(bobs.waitingCalls().performWaitingAction(Action::decline, waiting, false));
    // A failed decline changes nothing but the text. The card stays, the id is not noted as
    // declined, and the busy flag is cleared so that the card can be used again.
    EXPECT_EQ(bobs.context().waitingCallFeedback, QStringLiteral("Cet appel est terminé ou a expiré."));
    EXPECT_TRUE(bobs.context().waitingCall);
    EXPECT_FALSE(bobs.context().declinedInvitations.contains(waiting.id));
    EXPECT_FALSE(bobs.context().handlingWaitingCall);
}

TEST(WaitingCallActions, AWaitingCallTheRelayNoLongerOffersLeavesTheCurrentCallAlone)
{
    Meeting m;
    VideoCallModel& bobs = m.b.model;
    const QUuid first = m.call();
    const VideoCallModel::WaitingCall waiting = carolCallsBob(m);
    // Withdrawn at the relay, still on Bob's card.
    runTask(m.c.client.end(waiting.id));
    // Both answers run against the same withdrawn call. The failed hold leaves the first call
    // active, with its room and with nothing on hold, so the replace starts from the same state.
    for (const Action action : {Action::hold, Action::replace}) {
        runTask(bobs.waitingCalls().performWaitingAction(action, waiting, false));
        EXPECT_EQ(bobs.context().waitingCallFeedback, QStringLiteral("Cet appel est terminé ou a expiré."));
        EXPECT_EQ(bobs.context().activeCallID(), first);
        EXPECT_TRUE(bobs.context().room);
        EXPECT_FALSE(bobs.context().heldCall);
    }
    // The count covers the whole log, and setting up the first call already put one accept there.
    // A second would mean that an answer to Carol's call had been sent.
    EXPECT_EQ(m.commands("/v1/video", "accept"), 1) << "only Bob's first answer to Alice";
}

TEST(WaitingCallActions, TheHeldCallIsKeptAliveEveryFiveSecondsWithTheCameraOffUntilTheRelayEndsIt)
{
    Meeting m;
    VideoCallModel& bobs = m.b.model;
    const QUuid first = m.call();
    const VideoCallModel::WaitingCall waiting = carolCallsBob(m);
    // Counts the presences sent for the first call over the whole log, without looking at who sent
    // them. Presences for Carol's call have another id and are left out, so the count shows the
    // held call only.
    const auto presences = [&] {
        int count = 0;
        for (const auto& request : m.relay.requests()) {
            if (request.method != "POST" || request.path != "/v1/video") continue;
            const auto body = nlohmann::json::parse(request.body);
            if (body.value("action", "") == "presence" &&
                QUuid(QString::fromStdString(body.value("id", ""))) == first) {
                // A body without a `camera` field reads as true and fails here, so the field has
                // to be sent and has to be false.
                EXPECT_FALSE(body.value("camera", true)) << "kept alive with the camera off";
                ++count;
            }
        }
        return count;
    };
    // Both counts are starting points, because the first call has a history before the hold. If 2
    // presences were logged by now, the hold must bring the count to 3 at once and the clock must
    // bring it to 4.
    const int beforeHold = presences();
    const int leaves = m.commands("/v1/video", "end");
    runTask(bobs.waitingCalls().performWaitingAction(Action::hold, waiting, false));
    EXPECT_FALSE(bobs.context().waitingCallFeedback);
    EXPECT_EQ(bobs.context().activeCallID(), waiting.id);
    ASSERT_TRUE(bobs.context().heldCall);
    EXPECT_EQ(bobs.context().heldCall->id, first);
    // For a direct call the two ids are the same. They part for a guest, whose place is known by
    // its invitation.
    EXPECT_EQ(bobs.context().heldCall->notificationID, first);
    EXPECT_EQ(m.commands("/v1/video", "end"), leaves) << "nothing ends the held call";
    // The last accept in the log is Bob's answer to Carol, and it names the call he put on hold.
    EXPECT_EQ(acceptedPrevious(m.relay), first);
    ASSERT_TRUE(processEventsUntil([&] { return presences() >= beforeHold + 1; })) << "the first one at once";
    // Bob's clock has not moved since the hold, so a second keep-alive cannot be due, however long
    // the event loop has run.
    EXPECT_EQ(presences(), beforeHold + 1) << "the next one waits for the clock";
    // The clock moves a second at a time, whenever the loop went to sleep.
    ASSERT_TRUE(processEventsUntil([&] {
        // The clock moves inside the condition, and so again on each check. A single jump of five
        // seconds could come before the keep-alive had begun its wait, and the wait would then
        // still have its full time to run.
        m.b.advance(1s);
        return presences() >= beforeHold + 2;
    }));

    // Alice hangs up: the next keep-alive hears 410 and the held call is over.
    runTask(m.a.model.session().endCall());
    // Bob has no other news of the hang-up here, as he does not poll. His clock must go on moving
    // until the next keep-alive is sent and refused.
    ASSERT_TRUE(processEventsUntil([&] {
        m.b.advance(1s);
        return !bobs.context().heldCall;
    }));
    EXPECT_EQ(bobs.context().waitingCallFeedback, HeldCalls::heldCallOverText);
    EXPECT_EQ(bobs.context().activeCallID(), waiting.id) << "the answered call goes on";
}

TEST(WaitingCallActions, HoldingIsRefusedWhileACallIsHeldAndReplacingKeepsTheHeldOneAsPrevious)
{
    Meeting m;
    VideoCallModel& bobs = m.b.model;
    const QUuid first = m.call();
    const VideoCallModel::WaitingCall carol = carolCallsBob(m);
    runTask(bobs.waitingCalls().performWaitingAction(Action::hold, carol, false));
    // Carol's call must be fully connected before Dave calls. Otherwise a refused hold could come
    // from the unfinished connection and not from the call already held.
    ASSERT_TRUE(processEventsUntil([&] { return bobs.context().room != nullptr && !bobs.context().connecting; }));
    ASSERT_EQ(bobs.context().heldCall->id, first);

    // Dave, a new contact of Bob's, calls too.
    Person d{dave(), {bob().contact()}, m.relay};
    Meeting::newContactCalls(d, m.b);
    ASSERT_TRUE(bobs.context().waitingCall);
    // A copy, because the two actions below both need it while the optional in the context changes
    // under them.
    const VideoCallModel::WaitingCall daves = *bobs.context().waitingCall;

    // Held already: the preparation runs, the hold is refused, the call keeps waiting.
    runTask(bobs.waitingCalls().performWaitingAction(Action::hold, daves, false));
    // The refusal is silent: no text is shown, and only the unchanged active, held and waiting
    // calls give it away.
    EXPECT_FALSE(bobs.context().waitingCallFeedback);
    EXPECT_EQ(bobs.context().activeCallID(), carol.id);
    EXPECT_EQ(bobs.context().heldCall->id, first);
    EXPECT_TRUE(bobs.context().waitingCall);

    // Replacing Carol's call: Alice's stays held, and the relay hears it as the previous call.
    runTask(bobs.waitingCalls().performWaitingAction(Action::replace, daves, false));
    EXPECT_FALSE(bobs.context().waitingCallFeedback);
    // Alice's call is held, Carol's is active and Dave's waits. The replace gives up Carol's and
    // makes Dave's active. The accept still names Alice's call as the previous one, not the call
    // just left.
    EXPECT_EQ(bobs.context().activeCallID(), daves.id);
    EXPECT_EQ(bobs.context().heldCall->id, first);
    EXPECT_EQ(acceptedPrevious(m.relay), first);
}

TEST(WaitingCallActions, AHoldWhoseAnswerFailsBringsTheHeldCallBack)
{
    Meeting m;
    VideoCallModel& bobs = m.b.model;
    const QUuid first = m.call();
    const VideoCallModel::WaitingCall waiting = carolCallsBob(m);
    // The media server does not answer for Carol's room.
    InProcessMediaRoomClient::shared().failNextConnections(1);
    // Only the next connection fails, and Carol's room takes that failure. The connection back to
    // Alice's room comes after it and goes through.
    runTask(bobs.waitingCalls().performWaitingAction(Action::hold, waiting, false));
    EXPECT_EQ(bobs.context().waitingCallFeedback, QStringLiteral("Cet appel est terminé ou a expiré."));
    // Coming back means opening a room again, which can outlast the action itself. The id alone
    // would not prove it, so the test waits for the room as well.
    ASSERT_TRUE(
        processEventsUntil([&] { return bobs.context().activeCallID() == first && bobs.context().room != nullptr; }));
    EXPECT_FALSE(bobs.context().heldCall);
}

TEST(WaitingCallActions, AHeldCallWithAMeetingLinkIsLeftForTheOthersAndItsLinkWithdrawnEvenWhenTheLeaveFails)
{
    Meeting m;
    VideoCallModel& alices = m.a.model;
    // Alice is the one who holds here, since the meeting link is made on her side. Carol therefore
    // calls Alice and not Bob.
    const QUuid first = m.call();
    runTask(alices.guests().createMeetingLink());
    ASSERT_TRUE(alices.context().meetingLinkID);
    runTask(m.c.model.session().startDirectCall(alice().contact(), false, m.c.directory()));
    m.a.poll();
    ASSERT_TRUE(alices.context().waitingCall);
    runTask(alices.waitingCalls().performWaitingAction(Action::hold, *alices.context().waitingCall, false));
    ASSERT_TRUE(alices.context().heldCall);
    // The link id leaves the context together with the call it belongs to, so it cannot be shown
    // or withdrawn as part of Carol's call. At the relay the link stays as it was.
    EXPECT_FALSE(alices.context().meetingLinkID) << "the link is not the answered call's";
    EXPECT_EQ(m.relay.calls().meetingLinks().size(), 1u) << "and still opens the held call";

    // Bob ended the held call meanwhile: leaving it fails, the link goes all the same.
    runTask(m.b.client.end(first));
    // Ending a held call takes two steps when it has a link: leave the call, then withdraw the
    // link. Bob ended the call through his client directly, so Alice's model still believes in it
    // and the first step is refused.
    runTask(alices.context().heldCall->end());
    // Requests are counted as sent, so the leave shows up here although the relay refused it.
    EXPECT_EQ(m.commands("/v1/call-guests", "leave-call"), 1) << "a call with a link is left, not ended";
    EXPECT_EQ(m.commands("/v1/meeting-links", "revoke"), 1);
    EXPECT_TRUE(m.relay.calls().meetingLinks().empty());
}

TEST(WaitingCallActions, AGuestHoldsItsPlaceByItsInvitation)
{
    Meeting m;
    m.carolJoins();
    VideoCallModel& carols = m.c.model;
    // Taken before the hold, while the guest session still belongs to the call in progress.
    const QUuid invitation = carols.context().guestSession->invitation.id;
    const QUuid call = m.call();
    Person d{dave(), {carol().contact()}, m.relay};
    Meeting::newContactCalls(d, m.c);
    ASSERT_TRUE(carols.context().waitingCall);
    // Carol may have sent keeps already as an active guest, so only a rise above this number shows
    // that the held place is kept too.
    const int keeps = m.commands("/v1/call-guests", "keep");
    runTask(carols.waitingCalls().performWaitingAction(Action::hold, *carols.context().waitingCall, false));
    EXPECT_FALSE(carols.context().waitingCallFeedback);
    ASSERT_TRUE(carols.context().heldCall);
    EXPECT_EQ(carols.context().heldCall->id, call);
    // Here the two ids differ: the call is the one that everybody shares, the invitation is
    // Carol's own place in it.
    EXPECT_EQ(carols.context().heldCall->notificationID, invitation);
    ASSERT_TRUE(processEventsUntil([&] { return m.commands("/v1/call-guests", "keep") > keeps; }));
    // The loop reads the whole log, so keeps from before the hold are checked as well. A keep
    // without an id would give a null one and fail.
    for (const auto& request : m.relay.requests()) {
        if (request.method != "POST" || request.path != "/v1/call-guests") continue;
        const auto body = nlohmann::json::parse(request.body);
        if (body.value("action", "") == "keep")
            EXPECT_EQ(QUuid(QString::fromStdString(body.value("id", ""))), invitation);
    }
}

TEST(WaitingCallActions, AGroupRingIsAnsweredOverAHeldCallAndAHeldGroupCallKeepsAndLeavesItsPlaceByItsGroup)
{
    Meeting m;
    VideoCallModel& bobs = m.b.model;
    const QUuid first = m.call();
    // Carol's group with Bob calls while Bob talks with Alice.
    const QUuid group = runTask(m.c.directory().groupCommands().createGroup(
        QUuid::createUuid(), QStringLiteral("La Cordée"), {bob().contact()}));
    // Bob has to fetch the invitation before he can accept it, and he has to be a member before
    // Carol's call can ring for him.
    runTask(m.b.directory().groupSync().refreshGroups());
    runTask(m.b.directory().groupCommands().respondToGroupInvitation(group, true));
    // Returns a copy of the group as that person's own directory knows it. If it is not there, the
    // failure is recorded and an empty group is returned, because a lambda with a result cannot
    // use ASSERT.
    const auto groupOf = [&](Person& p) {
        for (const auto& candidate : p.directory().context().groups()) {
            if (candidate.id() == group) return candidate;
        }
        ADD_FAILURE() << "no group";
        return zelvo::VerifiedGroup{};
    };
    runTask(m.c.model.groups().startGroupCall(groupOf(m.c), GroupClient(m.c.configuration, m.c.installation.clock), 0,
                                              0, carol().identity, false, std::nullopt));
    // The call id is read from an optional just below, and Bob's poll must find a call that is up,
    // so Carol's connection comes first.
    ASSERT_TRUE(
        processEventsUntil([&] { return m.c.model.context().room != nullptr && !m.c.model.context().connecting; }));
    const QUuid groupCall = *m.c.model.context().activeCallID();
    m.b.poll();
    ASSERT_TRUE(bobs.context().waitingCall);
    EXPECT_EQ(bobs.context().waitingCall->source, Source::group);
    EXPECT_EQ(bobs.context().waitingCall->id, groupCall);
    EXPECT_EQ(bobs.context().waitingCall->title, QStringLiteral("La Cordée"));

    runTask(bobs.waitingCalls().performWaitingAction(Action::hold, *bobs.context().waitingCall, false));
    EXPECT_FALSE(bobs.context().waitingCallFeedback);
    ASSERT_TRUE(processEventsUntil([&] { return bobs.context().room != nullptr && !bobs.context().connecting; }));
    EXPECT_EQ(bobs.context().activeCallID(), groupCall);
    // The conversation of the active call is now the group, not a contact, which shows that the
    // answer went the way of a group call.
    EXPECT_EQ(bobs.state().activeCallConversationID, group);
    ASSERT_TRUE(bobs.context().heldCall);
    EXPECT_EQ(bobs.context().heldCall->id, first);

    // Alice hangs up the held call; then she calls Bob again, and this time the group call is held.
    runTask(m.a.model.session().endCall());
    // The first held call must be gone before the next hold, because holding is refused while
    // another call is held.
    ASSERT_TRUE(processEventsUntil([&] {
        m.b.advance(1s);
        return !bobs.context().heldCall;
    }));
    EXPECT_EQ(bobs.context().activeCallID(), groupCall);
    runTask(m.a.model.session().startDirectCall(bob().contact(), false, m.a.directory()));
    m.b.poll();
    ASSERT_TRUE(bobs.context().waitingCall);
    // Marks the place in the log where the second hold begins. Earlier heartbeats belong to the
    // group call while it was active and are not bound by the camera check below.
    const std::size_t sent = m.relay.requests().size();
    runTask(bobs.waitingCalls().performWaitingAction(Action::hold, *bobs.context().waitingCall, false));
    EXPECT_FALSE(bobs.context().waitingCallFeedback);
    ASSERT_TRUE(bobs.context().heldCall);
    EXPECT_EQ(bobs.context().heldCall->id, groupCall);
    EXPECT_EQ(bobs.context().heldCall->notificationID, groupCall);
    EXPECT_EQ(bobs.context().heldCallTitle(), QStringLiteral("La Cordée"));
    // Bob's keep-alives of the group call since the hold, each with the camera off.
    const std::string bobsBearer = "Bearer " + m.b.configuration.token.toStdString();
    const auto beats = [&] {
        int count = 0;
        const auto requests = m.relay.requests();
        for (std::size_t i = sent; i < requests.size(); ++i) {
            // Carol is in the same group call and can send heartbeats to the same path. The bearer
            // token is what tells Bob's from hers.
            if (requests[i].method != "POST" || requests[i].path != "/v1/group-thread" ||
                requests[i].header("Authorization") != bobsBearer)
                continue;
            const auto body = nlohmann::json::parse(requests[i].body);
            if (body.value("action", "") != "call-heartbeat") continue;
            EXPECT_EQ(QUuid(QString::fromStdString(body.value("id", ""))), groupCall);
            EXPECT_FALSE(body.value("camera", true)) << "kept alive with the camera off";
            ++count;
        }
        return count;
    };
    ASSERT_TRUE(processEventsUntil([&] { return beats() >= 1; })) << "kept alive in its group";
    const int leaves = m.commands("/v1/group-thread", "call-leave");
    // The same end() that leaves a call with a link also leaves a group call. It sends call-leave
    // and not call-end, which would close the call for Carol too.
    runTask(bobs.context().heldCall->end());
    EXPECT_EQ(m.commands("/v1/group-thread", "call-leave"), leaves + 1) << "left, the call goes on for Carol";
    EXPECT_EQ(m.commands("/v1/group-thread", "call-end"), 0);
}
