// The call model's guests between three devices on the loopback relay, each on its own manual
// clock: the second call that waits, the roster and who may be excluded, a guest's heartbeats,
// the answers to join requests and merge proposals, and meeting links.

#include <gtest/gtest.h>

#include "ParlumeCore/Calls/VideoCallError.h"
#include "ZelvoChat/Calls/CallGuestsViewModel.h"
#include "ZelvoChat/Calls/CallParticipants.h"
#include "ZelvoChat/Calls/VideoCallModel.h"
#include "ZelvoChat/Calls/VideoCallViewModel.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Events/RelayEvents.h"
#include "relay/CallGuestRoutes.h"
#include "relay/DirectRoutes.h"
#include "relay/MeetingLinkRoutes.h"
#include "relay/VideoRoutes.h"
#include "support/InProcessMediaRoomClient.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "ZelvoChat/Calls/CallMeeting.h"
#include "support/DirectoryStart.h"
#include "support/RecordingCallSounds.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <nlohmann/json.hpp>

using namespace parlume;
using namespace parlume::testing;
using namespace std::chrono_literals;
using zelvo::RelayEvents;
using zelvo::VideoCallModel;
using Source = VideoCallModel::WaitingCall::Source;

using namespace parlume::testing::calls;

// Both halves hand-build status answers and feed them to updateWaitingCall, so no relay answer
// decides the outcome. The table varies one reason for refusal at a time. The second half reuses
// the same model, so each answer is judged against the waiting call the one before it left, and
// the order of the calls matters.
TEST(VideoCallModelGuests, PicksOneWaitingCallAndKeepsTheOneOnOffer)
{
    Meeting m;
    VideoCallModel& bob = m.b.model;
    const QUuid other = QUuid::createUuid();
    // The default id is evaluated on each call, so two rings built here are two different calls
    // unless an id is passed. The camera flag stays optional so that a case can leave it out
    // altogether, which differs from sending false.
    const auto incoming = [&](const TestDevice& caller, std::optional<bool> camera, QUuid id = QUuid::createUuid()) {
        VideoCall call;
        call.id = id;
        call.caller = caller.id;
        call.callee = m.b.device.id;
        call.camera = camera;
        return call;
    };
    // Both invitations go from Carol to Bob and differ in the call they lead to. The call of
    // intoHeld is later used as the held call's id, so Bob already has it; the call of intoOther
    // is one he has no part in.
    const CallGuestInvitation intoOther = invitationFrom(m.c.device, m.b.device, other);
    const CallGuestInvitation intoHeld = invitationFrom(m.c.device, m.b.device, QUuid::createUuid());
    const TestDevice stranger = dave();
    struct Case {
        const char* name;
        VideoCallStatus status;
        bool blockCarol = false;
        std::optional<Source> expected;
    };
    VideoCallStatus current;
    // This ring carries the id of the call the meeting already runs. Offering it as a second call
    // would set Bob's call against itself, so the match on the id alone must rule it out.
    current.incoming = incoming(m.a.device, true, m.call());
    VideoCallStatus fromStranger;
    fromStranger.incoming = incoming(stranger, true);
    VideoCallStatus fromCarol;
    fromCarol.incoming = incoming(m.c.device, std::nullopt);
    VideoCallStatus unacceptedGroup;
    unacceptedGroup.groupRings = std::vector<GroupRing>{{std::nullopt, QUuid::createUuid(), QUuid::createUuid(), true}};
    VideoCallStatus heldInvitation;
    heldInvitation.guestRings = std::vector<CallGuestInvitation>{intoHeld};
    const std::vector<Case> cases = {
        {"the current call", current, false, std::nullopt},
        {"a stranger", fromStranger, false, std::nullopt},
        {"a blocked caller", fromCarol, true, std::nullopt},
        {"a group not accepted", unacceptedGroup, false, std::nullopt},
        {"an invitation into the held call", heldInvitation, false, std::nullopt},
        {"a contact, without camera flag", fromCarol, false, Source::direct},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The device is shared by the cases, so the empty friend status lifts the block an earlier
        // case put on Carol. Without it the last case, which is the same ring from Carol as the
        // blocked one, would find her still blocked and offer nothing.
        m.b.directory().context().setFriendStatus(FriendStatus{});
        if (c.blockCarol) m.b.block(m.c.device.id);
        // The held call is set again for each case, under the call id that intoHeld leads to. Its
        // three callbacks are left empty because nothing here maintains, ends or resumes it; only
        // its identity counts.
        bob.setHeldCall(VideoCallModel::HeldCall{intoHeld.call, intoHeld.call, QStringLiteral("Tenu"), {}, {}, {}});
        bob.waitingCalls().updateWaitingCall(c.status, m.b.directory());
        // A fatal check, because the expectations below dereference the optional. Cases that
        // expect no waiting call stop at the next line.
        ASSERT_EQ(bob.context().waitingCall.has_value(), c.expected.has_value());
        if (!c.expected) continue;
        EXPECT_EQ(bob.context().waitingCall->source, *c.expected);
        EXPECT_EQ(bob.context().waitingCall->title, QStringLiteral("Carol"));
        // The ring carried no camera flag at all, and a missing flag must read as a call without
        // camera rather than as an unknown.
        EXPECT_FALSE(bob.context().waitingCall->camera);
    }

    // A guest invitation on offer keeps its place when a direct call shows up before it.
    m.b.directory().context().setFriendStatus(FriendStatus{});
    // The last case left Carol's direct call on offer. This answer no longer lists that call, so
    // the offer moves on to the guest invitation, which becomes the one to be kept by the next
    // step.
    VideoCallStatus guest;
    guest.guestRings = std::vector<CallGuestInvitation>{intoOther};
    guest.joinRequests = std::vector<CallJoinRequest>{{QUuid::createUuid(), m.c.device.id, 0}};
    bob.waitingCalls().updateWaitingCall(guest, m.b.directory());
    ASSERT_TRUE(bob.context().waitingCall);
    EXPECT_EQ(bob.context().waitingCall->id, intoOther.id) << "keyed by the invitation, not its call";
    EXPECT_EQ(bob.context().joinRequests.size(), 1u);
    VideoCallStatus both = guest;
    // The answer now holds a direct call from a contact who is not blocked, which was enough for
    // an offer in the table above, beside the invitation already shown. Choosing afresh could swap
    // the call under the user's finger, so the one on offer must stay as long as the relay still
    // lists it.
    both.incoming = incoming(m.c.device, false);
    // Reset makes the field absent, not an empty list. The model must treat absence as no
    // requests, or the one taken in above would stay on screen.
    both.joinRequests.reset();
    bob.waitingCalls().updateWaitingCall(both, m.b.directory());
    EXPECT_EQ(bob.context().waitingCall->source, Source::guest);
    EXPECT_TRUE(bob.context().joinRequests.empty()) << "an answer without requests empties them";
    bob.waitingCalls().updateWaitingCall(VideoCallStatus{}, m.b.directory());
    EXPECT_FALSE(bob.context().waitingCall);
}

// Rosters are applied by hand, each one a guest list, the member accounts and an optional
// permission to exclude. Order is kept by first appearance: first and second, then an answer
// listing second, carol, first still gives first, second, carol. A roster with Carol alone drops
// the two others, so the list is merged for order but not for membership.
TEST(VideoCallModelGuests, TakesInTheRosterInTheOrderGuestsCameAndDecidesWhoMayBeExcluded)
{
    Meeting m;
    VideoCallModel& alice = m.a.model;
    const QUuid call = m.call();
    // A guest has an id of its own beside its account id. The names checked below are looked up by
    // an identity made from the call and the guest's id, while the account is what links the guest
    // to a contact.
    const auto guest = [](QUuid account, bool joined) {
        return CallGuest{QUuid::createUuid(), QUuid(), account, joined};
    };
    const CallGuest first = guest(QUuid::createUuid(), false);
    const CallGuest second = guest(QUuid::createUuid(), true);
    const CallGuest carol = guest(m.c.device.id, true);
    // The lambda reads the model afresh each time it is called, so the same helper serves after
    // each roster.
    const auto ids = [&] {
        std::vector<QUuid> out;
        for (const CallGuest& g : alice.guests().orderedGuests())
            out.push_back(g.id);
        return out;
    };
    const QUuid device = m.a.device.id;
    alice.guests().applyGuestRoster({{first, second}, {m.a.device.id, m.b.device.id}, true}, call, device,
                                    m.a.directory());
    EXPECT_EQ(ids(), (std::vector<QUuid>{first.id, second.id}));
    alice.guests().applyGuestRoster({{second, carol, first}, {}, true}, call, device, m.a.directory());
    EXPECT_EQ(ids(), (std::vector<QUuid>{first.id, second.id, carol.id}));
    const auto& names = alice.context().screenOwnerNames;
    EXPECT_FALSE(names.contains(zelvo::mediaParticipantIdentity(call, first.id))) << "not joined";
    // The second guest's account is random and matches no contact, so the generic name stands in;
    // Carol's account is a contact and gives her own name. The lookup with at throws on a missing
    // key, so an absent entry fails the test instead of adding an empty one.
    EXPECT_EQ(names.at(zelvo::mediaParticipantIdentity(call, second.id)), VideoCallModel::temporaryGuestName);
    EXPECT_EQ(names.at(zelvo::mediaParticipantIdentity(call, carol.id)), QStringLiteral("Carol"));
    alice.guests().applyGuestRoster({{carol}, {m.a.device.id, m.b.device.id}, true}, call, device, m.a.directory());
    EXPECT_EQ(ids(), (std::vector<QUuid>{carol.id}));
    EXPECT_TRUE(alice.guests().invitableGuestContacts().empty()) << "Bob is a member, Carol a guest";

    // The participant is built by hand with the identity Bob's account has in this call and no
    // metadata. The model therefore has to recognise him from the identity alone.
    const zelvo::MediaParticipant bobInRoom{zelvo::mediaParticipantIdentity(call, m.b.device.id), std::nullopt};
    const zelvo::MediaParticipant administrator = alice.context().room->localParticipant();
    struct Case {
        const char* name;
        // Three states matter here: the roster allows, refuses or says nothing. Silence must count
        // as a refusal, since the permission belongs to the relay and cannot be assumed.
        std::optional<bool> rosterAllows;
        zelvo::MediaParticipant participant;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"a member, when the roster allows", true, bobInRoom, true},
        {"the administrator", true, administrator, false},
        {"without an account key", true, zelvo::MediaParticipant{}, false},
        {"roster silent", std::nullopt, bobInRoom, false},
        {"roster refuses", false, bobInRoom, false},
    };
    for (const Case& c : cases) {
        // The roster is applied again before each question because canExclude answers from the
        // last one taken in. The member list is empty here, so what changes from case to case is
        // the permission and the participant asked about.
        alice.guests().applyGuestRoster({{carol}, {}, c.rosterAllows}, call, device, m.a.directory());
        EXPECT_EQ(alice.guests().canExclude(c.participant), c.expected) << c.name;
    }
    // Only the administrator excludes.
    m.b.model.guests().applyGuestRoster({{carol}, {}, true}, call, m.b.device.id, m.b.directory());
    EXPECT_FALSE(m.b.model.guests().canExclude(administrator));
    EXPECT_FALSE(m.b.model.guests().canExclude(bobInRoom));
}

// The manual clock makes the rhythm exact: guestStep is called after each advance, and the count
// of keep commands shows whether that step sent one. The counts are running totals, not the number
// sent by each step.
TEST(VideoCallModelGuests, AGuestKeepsItsPlaceEveryFiveSecondsOnTheContinuousClock)
{
    Meeting m;
    m.carolJoins();
    VideoCallModel& carol = m.c.model;
    const auto keeps = [&] { return m.commands("/v1/call-guests", "keep"); };
    // Joining has already set the time of the last check, so the first interval runs from the
    // join. Without that start the step at 4.9 s could send a heartbeat at once.
    ASSERT_TRUE(carol.context().lastGuestCheck);
    struct Step {
        ManualClock::Duration after;
        bool fails;
        int expected;
    };
    // 4.9 s is too early; 5.0 s is due; a failed attempt counts as one.
    const std::vector<Step> steps = {
        {4900ms, false, 0}, {100ms, false, 1}, {5s, true, 2}, {4900ms, false, 2}, {100ms, false, 3}};
    for (const Step& step : steps) {
        m.c.advance(step.after);
        // The failure is queued just before the step that is due, so the heartbeat is the request
        // that meets it. Queued before a step that sends nothing, it would wait and spoil a later
        // one.
        if (step.fails) m.relay.failNext("POST", "/v1/call-guests", 500);
        m.c.guestStep();
        EXPECT_EQ(keeps(), step.expected);
    }
    EXPECT_TRUE(carol.context().room) << "a failed heartbeat alone ends nothing";
}

// A 410 tells the guest that the call is gone, unlike the 500 of a failing heartbeat, which ends
// nothing. With media running a single 410 only starts the wait, and a second one 5 s later ends
// the call. A guest who is merely rung has nothing to lose and stops at the first.
TEST(VideoCallModelGuests, TheRelaySayingTheCallIsGoneEndsAGuestPlaceAtOnceOnlyWithoutMedia)
{
    struct Case {
        const char* name;
        bool joined;
        // What the guest step asks of the relay: the heartbeat in the room, the invitations before.
        const char* method;
    };
    const Case cases[] = {
        {"in the media room: twice 5 s apart", true, "POST"},
        {"offered, no media room: at once", false, "GET"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Meeting m;
        VideoCallModel& guest = m.c.model;
        if (test.joined) {
            m.carolJoins();
        } else {
            // Without a join Carol gets as far as a ring: Alice invites, then the guest step is
            // given the invitations Carol's own poll brought. The session exists at this stage,
            // but there is no media room.
            runTask(m.a.model.guests().inviteGuest(carol().contact()));
            m.c.guestStep(m.c.poll(true));
        }
        ASSERT_TRUE(guest.context().guestSession);
        m.relay.failNext(test.method, "/v1/call-guests", 410);
        // Five seconds make the heartbeat due in the joined case. With a shorter advance no
        // request would be sent, and the queued 410 would meet nothing.
        m.c.advance(5s);
        m.c.guestStep();
        // Both facts depend on the media: in the room the call stays and the time of the first
        // missing answer is kept; before the room the call is gone and there is no wait to
        // remember.
        EXPECT_EQ(guest.context().activeCallID().has_value(), test.joined);
        EXPECT_EQ(guest.context().relayMissingSince.has_value(), test.joined);
        if (!test.joined) {
            EXPECT_FALSE(guest.sounds().ringing());
            continue;
        }
        // The failure queued earlier was used up by the first step, so a second one is needed. It
        // arrives exactly 5 s after the first, which is the length of the wait.
        m.relay.failNext(test.method, "/v1/call-guests", 410);
        m.c.advance(5s);
        m.c.guestStep();
        EXPECT_FALSE(guest.context().activeCallID());
        EXPECT_FALSE(guest.context().guestSession);
    }
}

// One guest session is followed through its endings: the ring is withdrawn by the host, then Carol
// joins and hangs up herself. The wording, the contact and the destination of a screenshot are
// checked while it rings, because they go with the session.
TEST(VideoCallModelGuests, AnOfferedInvitationTheRelayNoLongerListsEndsTheRing)
{
    Meeting m;
    zelvo::VideoCallViewModel carols(m.c.model);
    runTask(m.a.model.guests().inviteGuest(carol().contact()));
    m.c.guestStep(m.c.poll(true));
    ASSERT_TRUE(m.c.model.context().guestSession);
    EXPECT_TRUE(m.c.model.sounds().ringing());
    EXPECT_EQ(carols.statusText(), QStringLiteral("Appel entrant · intervenant temporaire"));
    EXPECT_EQ(carols.endButtonTitle(), QStringLiteral("Refuser"));
    EXPECT_EQ(m.c.model.context().contactName, QStringLiteral("Alice"));
    // The active call is the real call's id, although the guest entered by an invitation with an
    // id of its own. Only the relay-facing id is the invitation's.
    EXPECT_EQ(m.c.model.context().activeCallID(), m.call());
    // A screenshot taken as a guest goes into the conversation with the one who invited.
    ASSERT_TRUE(m.c.model.context().captureDestination);
    zelvo::DraftAttachment shot;
    shot.kind = MessageFile::Kind::image;
    shot.name = QStringLiteral("capture.png");
    shot.data = QByteArray(64, 'c');
    runTask(m.c.model.context().captureDestination(shot));
    EXPECT_EQ(m.relay.seeding().storedMessages(carol().id, alice().id).size(), 1u);
    // Withdrawn by Alice: the next list no longer holds it (an empty list included).
    runTask(m.a.model.guests().removeGuest(m.a.model.guests().orderedGuests().at(0).id));
    m.c.guestStep(std::vector<CallGuestInvitation>{});
    EXPECT_FALSE(m.c.model.context().guestSession);
    EXPECT_FALSE(m.c.model.sounds().ringing());

    // A guest cannot invite; nothing is sent.
    m.carolJoins();
    // The count is taken before the attempt, as Alice's earlier invitations are in it. Comparing
    // it afterwards proves that the refusal was decided on the device, before a request.
    const int invites = m.commands("/v1/call-guests", "invite");
    EXPECT_THROW(runTask(m.c.model.guests().inviteGuest(bob().contact())), VideoCallError);
    EXPECT_EQ(m.commands("/v1/call-guests", "invite"), invites);

    // Hanging up leaves the place on the relay, and the invitation is never offered again.
    const QUuid invitation = m.c.model.context().guestSession->invitation.id;
    runTask(m.c.model.session().endCall());
    EXPECT_FALSE(m.c.model.context().activeCallID());
    EXPECT_TRUE(m.c.model.context().declinedInvitations.contains(invitation));
    // The leave reaches the relay after endCall has returned, so the test lets events run until
    // the relay lists no guest. Checking at once could still find Carol there.
    ASSERT_TRUE(processEventsUntil([&] { return m.relay.calls().guests().empty(); }));
}

// Here the withdrawal comes in through the ring's own long poll. Carol's device runs no guest step
// and no status poll after the first ones, so nothing else could stop the ring.
TEST(VideoCallModelGuests, AnOfferedInvitationIsWatchedAndStopsRingingOnceWithdrawn)
{
    Meeting m;
    runTask(m.a.model.guests().inviteGuest(carol().contact()));
    m.c.guestStep(m.c.poll(true));
    ASSERT_TRUE(m.c.model.sounds().ringing());
    EXPECT_EQ(m.c.model.context().relayCallID(), m.c.model.context().guestSession->invitation.id)
        << "known by its invitation";
    // The test keeps its own share of the watch. The model may drop its pointer when the ring
    // ends, and the task could then no longer be asked whether it finished.
    const std::shared_ptr<zelvo::CallTask> watch = m.c.model.context().incomingWatch;
    ASSERT_TRUE(watch);
    // Letting some events run gives a long poll that returns too early the chance to finish.
    // Without this the next check would pass merely because nothing had run yet.
    drainEvents(20);
    EXPECT_FALSE(watch->finished()) << "the ring's long poll goes on while it rings";
    // Withdrawn by Alice: the long poll hears it, with no list of invitations read meanwhile.
    runTask(m.a.model.guests().removeGuest(m.a.model.guests().orderedGuests().at(0).id));
    ASSERT_TRUE(processEventsUntil([&] { return !m.c.model.sounds().ringing(); }));
    EXPECT_FALSE(m.c.model.context().guestSession);
    EXPECT_TRUE(watch->finished());
}

// The leave is made to fail, and the device must behave as if it had succeeded. The cut is local
// and comes first; what the relay then thinks of the guest does not bring the call back, raise an
// error or hold up the next call.
TEST(VideoCallModelGuests, AGuestsEndCutsTheCallAtOnceAndANoticeTheRelayMissedChangesNothing)
{
    Meeting m;
    m.carolJoins();
    const QUuid invitation = m.c.model.context().guestSession->invitation.id;
    // Four failures are queued instead of one, so that a leave sent again a few times is refused
    // as well and the relay really does keep the guest.
    m.relay.failNext("POST", "/v1/call-guests", 503, 4);
    runTask(m.c.model.session().endCall());
    EXPECT_FALSE(m.c.model.context().activeCallID()) << "cut on this device";
    EXPECT_FALSE(m.c.model.context().guestSession);
    EXPECT_FALSE(m.c.model.context().room);
    // The relay still lists Carol, so a later answer could name the same invitation. Remembering
    // it as declined is what keeps it from ringing again.
    EXPECT_TRUE(m.c.model.context().declinedInvitations.contains(invitation)) << "never offered again";
    EXPECT_FALSE(m.relay.calls().guests().empty()) << "the relay never heard of it";
    EXPECT_FALSE(m.c.model.context().error) << "a guest's leave that fails is not the user's to mend";
    EXPECT_FALSE(m.c.model.context().ending) << "only a direct call's end waits for the relay";
    EXPECT_TRUE(m.a.model.context().activeCallID()) << "the call goes on for the others";
}

// Requests and proposals go through the same checks and each handled answer raises one signal on
// the calls topic, whether it was granted or refused. The steps build on one another: the request
// refused while Carol is blocked is the one granted at the end.
TEST(VideoCallModelGuests, AnswersJoinRequestsAndMergeProposalsOnceEachWithOneSignal)
{
    Meeting m;
    VideoCallModel& alice = m.a.model;
    RelayEvents& events = m.a.directory().context().relayEvents();
    // The revision only means something as a difference, so each step reads it before acting and
    // expects it to be one higher afterwards.
    const auto signals = [&] { return events.revisions({RelayEvents::Topic::calls})[RelayEvents::Topic::calls]; };
    runTask(m.c.guests.requestJoin(m.a.device.id));
    m.a.poll();
    ASSERT_EQ(alice.context().joinRequests.size(), 1u);
    // A copy, since granting the request empties the list it comes from and the same request is
    // passed several times.
    const CallJoinRequest request = alice.context().joinRequests[0];

    // A blocked requester is not let in, though still in the contacts.
    m.a.block(m.c.device.id);
    auto before = signals();
    runTask(alice.waitingCalls().answerJoinRequest(request, true));
    EXPECT_EQ(alice.context().waitingCallFeedback, VideoCallModel::notAContactText);
    // A refusal leaves the request in the list, which is what lets it be granted further down once
    // Carol is no longer blocked.
    EXPECT_EQ(alice.context().joinRequests.size(), 1u);
    EXPECT_EQ(signals(), before + 1);
    EXPECT_EQ(m.commands("/v1/call-guests", "invite"), 0);

    // A merge proposal from a blocked caller is refused the same way: the key is never sealed.
    const CallMergeProposal proposal{QUuid::createUuid(), m.c.device.id, m.b.device.id};
    before = signals();
    runTask(alice.waitingCalls().answerMergeProposal(proposal, true));
    EXPECT_EQ(alice.context().waitingCallFeedback, VideoCallModel::notAContactText);
    EXPECT_EQ(signals(), before + 1);
    EXPECT_EQ(m.commands("/v1/call-guests", "invite"), 0);
    // Not the administrator: Bob's answer does nothing at all.
    const auto bobSignals = m.b.directory().context().relayEvents().revisions({RelayEvents::Topic::calls});
    // Bob is a member but not the administrator, and his answer differs from Alice's refusal: it
    // gives no feedback and raises no signal.
    runTask(m.b.model.waitingCalls().answerMergeProposal(proposal, true));
    EXPECT_FALSE(m.b.model.context().waitingCallFeedback);
    EXPECT_EQ(m.b.directory().context().relayEvents().revisions({RelayEvents::Topic::calls}), bobSignals);

    // Unblocked, a double tap sends one invitation.
    m.a.directory().context().setFriendStatus(FriendStatus{});
    before = signals();
    bool first = false;
    bool failed = false;
    // The first answer is started but not awaited, so it is still waiting for the relay when the
    // second is given. The second must find it under way and return without sending. Awaiting the
    // first here would test two answers in a row instead of a double tap.
    auto answering = noting(alice.waitingCalls().answerJoinRequest(request, true), first, failed);
    runTask(alice.waitingCalls().answerJoinRequest(request, true));
    ASSERT_TRUE(processEventsUntil([&] { return first; }));
    EXPECT_EQ(m.commands("/v1/call-guests", "invite"), 1);
    EXPECT_FALSE(alice.context().waitingCallFeedback);
    EXPECT_TRUE(alice.context().joinRequests.empty());
    EXPECT_EQ(signals(), before + 1) << "one signal for the one answer that ran";
    EXPECT_EQ(alice.guests().orderedGuests().size(), 1u);
    (void)answering;
}

// The relay's list of links is compared with the id the model keeps, so a link left open behind
// the model's back shows up. The last part replaces the relay's route, which stays replaced for
// the rest of the test and therefore has to come last.
TEST(VideoCallModelGuests, MeetingLinksAreMadeOneAtATimeAndNeverLeftOpen)
{
    Meeting m;
    VideoCallModel& alice = m.a.model;
    runTask(alice.guests().createMeetingLink());
    ASSERT_TRUE(alice.context().meetingLink);
    // A copy of the list, so the old link's id can still be compared once the relay has dropped
    // it.
    const auto firstLinks = m.relay.calls().meetingLinks();
    ASSERT_EQ(firstLinks.size(), 1u);
    EXPECT_EQ(firstLinks[0].id, alice.context().meetingLinkID);

    // A new link replaces the old one, which no longer opens.
    runTask(alice.guests().createMeetingLink());
    // Publishing the new link does not wait for the old one's withdrawal. For a moment the relay
    // may hold both, hence the wait for the count to return to 1.
    ASSERT_TRUE(processEventsUntil([&] { return m.relay.calls().meetingLinks().size() == 1; }));
    EXPECT_NE(m.relay.calls().meetingLinks()[0].id, firstLinks[0].id);
    EXPECT_EQ(m.relay.calls().meetingLinks()[0].id, alice.context().meetingLinkID);

    // Two taps make one creation.
    const int creations = m.commands("/v1/meeting-links", "create");
    bool done = false;
    bool failed = false;
    // Started without being awaited, so the second tap falls while the relay is still making the
    // first link. The creation count may then rise by one, not two.
    auto creating = noting(alice.guests().createMeetingLink(), done, failed);
    runTask(alice.guests().createMeetingLink());
    ASSERT_TRUE(processEventsUntil([&] { return done; }));
    EXPECT_FALSE(failed);
    EXPECT_EQ(m.commands("/v1/meeting-links", "create"), creations + 1);
    ASSERT_TRUE(processEventsUntil([&] { return m.relay.calls().meetingLinks().size() == 1; }));
    (void)creating;

    runTask(alice.guests().revokeMeetingLink());
    EXPECT_FALSE(alice.context().meetingLink);
    EXPECT_TRUE(m.relay.calls().meetingLinks().empty());
    const int revokes = m.commands("/v1/meeting-links", "revoke");
    runTask(alice.guests().revokeMeetingLink());
    EXPECT_EQ(m.commands("/v1/meeting-links", "revoke"), revokes) << "nothing to withdraw, nothing sent";

    // Hanging up while the relay makes the link: it is withdrawn, nothing is published, and the
    // creation does not fail though the withdrawal does. (The relay's answers are scripted from
    // here: its own route would refuse a link for a call that ended first.)
    m.relay.on("POST", "/v1/meeting-links", [](const HttpRequest& request, HttpResponse& response) {
        // The route serves both commands, so the script tells them apart by the action in the
        // body: a creation succeeds with 200, a withdrawal fails with 500. That pairing gives a
        // link that exists and cannot be taken back.
        const bool revoking = nlohmann::json::parse(request.body).value("action", "") == "revoke";
        response.status = revoking ? 500 : 200;
        response.set_content("{}", "application/json");
    });
    bool finished = false;
    failed = false;
    const int revokesBefore = m.commands("/v1/meeting-links", "revoke");
    // The creation is in flight when the call ends on the next line. Its answer then arrives for a
    // call that is over, so the link must be withdrawn instead of shown.
    auto late = noting(alice.guests().createMeetingLink(), finished, failed);
    runTask(alice.session().endCall());
    ASSERT_TRUE(processEventsUntil([&] { return finished; }));
    EXPECT_FALSE(failed);
    EXPECT_FALSE(alice.context().meetingLink);
    // The withdrawal is sent even though it fails, and it is sent once: the total is exactly one
    // above the count taken before.
    ASSERT_TRUE(processEventsUntil([&] { return m.commands("/v1/meeting-links", "revoke") == revokesBefore + 1; }));
    (void)late;
}

// The availability comes from the friends answer: a contact listed in a call counts as video or
// audio by its camera flag, and one not listed has none. Only contacts who can still be invited
// are asked about, which is why the roster is read first.
TEST(VideoCallModelGuests, TellsTheAvailabilityOfTheContactsStillToInvite)
{
    Meeting m;
    VideoCallModel& alice = m.a.model;
    m.a.guestStep(); // the roster of Alice's call: Carol may be invited
    ASSERT_EQ(alice.guests().invitableGuestContacts().size(), 1u);
    const auto at = QDateTime::currentDateTimeUtc();
    using Availability = VideoCallModel::GuestAvailability;
    struct Case {
        const char* name;
        std::optional<bool> callCamera; // Carol in a call, with or without the camera
        bool refreshFails;
        // A failed refresh yields an empty map, not an entry with no availability, so the caller
        // can tell an unknown state from a contact who is free.
        std::map<QUuid, Availability> expected;
    };
    const QUuid carol = m.c.device.id;
    const std::vector<Case> cases = {
        {"no profile, no call", std::nullopt, false, {{carol, Availability::none}}},
        {"in a call with camera", true, false, {{carol, Availability::video}}},
        {"in a call without camera", false, false, {{carol, Availability::audio}}},
        {"the refresh fails", true, true, {}},
    };
    for (const Case& c : cases) {
        if (c.refreshFails) m.relay.failNext("GET", "/v1/friends", 500);
        if (c.callCamera) {
            // The relay's true answer knows of no call for Carol, so the list of calls is written
            // into the next answer. The change serves one answer and is queued again for each
            // case.
            m.relay.tamperNextAnswer("/v1/friends", [&](nlohmann::json& status) {
                status["calls"] =
                    nlohmann::json::array({{{"peer", uuidText(carol).toStdString()}, {"camera", *c.callCamera}}});
            });
        }
        EXPECT_EQ(runTask(alice.guests().refreshGuestCandidates(at)), c.expected) << c.name;
    }

    // The participants panel shows it under the contact once opened.
    zelvo::VideoCallViewModel shell(alice, nullptr, nullptr, {}, &m.a.installation.clock);
    zelvo::CallGuestsViewModel& panel = *shell.guestsPanel();
    // Queued before the panel opens, because opening it is what asks for the friends answer that
    // fills the row.
    m.relay.tamperNextAnswer("/v1/friends", [&](nlohmann::json& status) {
        status["calls"] = nlohmann::json::array({{{"peer", uuidText(carol).toStdString()}, {"camera", true}}});
    });
    panel.show();
    ASSERT_TRUE(processEventsUntil([&] {
        const auto& rows = panel.friends()->rows();
        return rows.size() == 1 && rows[0].detail == QStringLiteral("Déjà en appel vidéo");
    }));
}

// Bob is in a call with Alice when Carol rings. Both actions end with Carol's call current, and
// differ in what becomes of the first: holding keeps it on the relay and in the model, replacing
// ends it.
TEST(VideoCallModelGuests, AWaitingCallIsTakenAfterHoldingOrLeavingTheCurrentOne)
{
    for (const auto action : {VideoCallModel::WaitingAction::hold, VideoCallModel::WaitingAction::replace}) {
        const bool holding = action == VideoCallModel::WaitingAction::hold;
        SCOPED_TRACE(holding ? "hold" : "replace");
        Meeting m;
        VideoCallModel& bobs = m.b.model;
        const QUuid first = m.call();
        runTask(m.c.model.session().startDirectCall(bob().contact(), false, m.c.directory()));
        m.b.poll();
        ASSERT_TRUE(bobs.context().waitingCall);
        // The id is kept because the offer is used up by the action, and the call that becomes
        // current is compared with it.
        const QUuid second = bobs.context().waitingCall->id;
        runTask(bobs.waitingCalls().performWaitingAction(action, *bobs.context().waitingCall, false));
        EXPECT_FALSE(bobs.context().waitingCallFeedback);
        EXPECT_FALSE(bobs.context().handlingWaitingCall);
        EXPECT_EQ(bobs.context().activeCallID(), second);
        ASSERT_TRUE(processEventsUntil([&] { return bobs.context().room != nullptr && !bobs.context().connecting; }));
        EXPECT_EQ(bobs.context().heldCall.has_value(), holding);
        if (!holding) {
            // The call left is ended on the relay behind the action, which does not wait for it.
            EXPECT_TRUE(processEventsUntil([&] { return !m.relay.calls().directCalls().contains(first); }));
            continue;
        }
        EXPECT_TRUE(m.relay.calls().directCalls().contains(first)) << "a held call stays on the relay";
        EXPECT_EQ(bobs.context().heldCallTitle(), QStringLiteral("Alice"));

        // Carol hangs up: once confirmed, Bob is back in the held call's room.
        runTask(m.c.model.session().endCall());
        ASSERT_TRUE(processEventsUntil([&] { return !m.relay.calls().directCalls().contains(second); }));
        m.b.poll();
        // A call the relay no longer names ends at the first answer when no media are left, and 5
        // s after that answer when some are. Two polls 5 s apart cover both, so the test does not
        // depend on when Carol's leaving reaches Bob's room.
        m.b.advance(5s);
        m.b.poll();
        ASSERT_TRUE(processEventsUntil(
            [&] { return bobs.context().activeCallID() == first && bobs.context().room != nullptr; }));
        EXPECT_FALSE(bobs.context().heldCall);
    }
}

// The hold and the return are the same in both runs; only the relay address changes before the
// current call is torn down. Waking a held call must look at the settings again, since the call
// exists only on the relay where it was held.
TEST(VideoCallModelGuests, AHeldCallComesBackWithItsMicrophoneOffAndNotAtAllAfterARelayChange)
{
    for (const bool relayChanged : {false, true}) {
        SCOPED_TRACE(relayChanged ? "signed into another relay" : "the same relay");
        Meeting m;
        VideoCallModel& bobs = m.b.model;
        const QUuid first = m.call();
        // The microphone is switched off before the call is held. A resumed call that joined with
        // default settings would open it again without the user having asked.
        runTask(bobs.capture().setCapture(zelvo::MediaTrackPublication::Kind::audio, false));
        ASSERT_FALSE(bobs.capture().microphoneEnabled());
        runTask(m.c.model.session().startDirectCall(bob().contact(), false, m.c.directory()));
        m.b.poll();
        ASSERT_TRUE(bobs.context().waitingCall);
        const QUuid second = bobs.context().waitingCall->id;
        runTask(bobs.waitingCalls().performWaitingAction(VideoCallModel::WaitingAction::hold,
                                                         *bobs.context().waitingCall, false));
        ASSERT_TRUE(processEventsUntil(
            [&] { return bobs.context().activeCallID() == second && bobs.context().room != nullptr; }));
        if (relayChanged) {
            // The settings are copied, changed and set back as a whole. This happens while the
            // call is on hold, so the address it was held under and the current one differ when it
            // is woken.
            ConversationSettings settings = *m.b.directory().context().settings();
            settings.address = QStringLiteral("https://relais.example.fr");
            m.b.directory().context().setSettings(settings);
        }
        bobs.session().tearDownCall();
        // Both conditions are needed: the held call can be gone from the model while its
        // resumption is still running, and the result is settled only when the waking flag has
        // dropped too.
        ASSERT_TRUE(processEventsUntil([&] { return !bobs.context().heldCall && !bobs.context().wakingHeldCall; }));
        if (relayChanged) {
            EXPECT_FALSE(bobs.context().activeCallID()) << "the held call is not brought back on another relay";
            EXPECT_EQ(bobs.context().waitingCallFeedback, VideoCallModel::resumeFailedText);
            continue;
        }
        ASSERT_TRUE(processEventsUntil(
            [&] { return bobs.context().activeCallID() == first && bobs.context().room != nullptr; }));
        // The room can exist before the join is finished. The microphone is settled within the
        // join, so reading it earlier could catch a state that is about to change.
        ASSERT_TRUE(processEventsUntil([&] { return !bobs.context().joinTask; }));
        EXPECT_FALSE(bobs.capture().microphoneEnabled()) << "the microphone stays as it was held";
        EXPECT_TRUE(bobs.joins().muteOnJoin());
    }
}
