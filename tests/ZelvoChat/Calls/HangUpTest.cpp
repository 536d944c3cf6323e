// Hanging up on the call model between two devices on the loopback relay: which relay request a
// hang-up sends (end or leave, group or guests, administrator or member), what its answer does to
// the call, the direct call's end that cuts first and tells the relay afterwards, the notes'
// question before the administrator ends a call, and what of the notes is kept.

#include <gtest/gtest.h>

#include "ZelvoChat/CallSharedNotes/CallNotesRetentionSheetModel.h"
#include "ZelvoChat/Calls/CallParticipants.h"
#include "ZelvoChat/Calls/VideoCallViewModel.h"
#include "ZelvoChat/Security/ConversationIdentityReview.h"
#include "support/CallPeople.h"

#include "ParlumeCore/Async/Completion.h"
#include "ParlumeCore/Errors/MessagingError.h"

using namespace parlume;
using namespace parlume::testing;
using namespace std::chrono_literals;
using zelvo::CallNotesEnd;
using zelvo::VideoCallModel;

namespace {

using Retention = CallNotesEnd::Retention;

// The group commands `device` sent, in order ("call-end", "call-leave", ...).
std::vector<std::string> groupCommandsOf(const TestRelay& relay, const TestDevice& device)
{
    return actionsSent(relay, device, "/v1/group-thread");
}

// The action names on this route read the other way round from the group's: "end-call" and
// "leave-call" here, "call-end" and "call-leave" there. A test must pair the right helper with the
// right spelling, or its check for a request that must not be sent passes for nothing.
std::vector<std::string> guestActionsOf(const TestRelay& relay, const TestDevice& device)
{
    return actionsSent(relay, device, "/v1/call-guests");
}

// Compares whole names: "end" is not found in a list holding just "end-call" or "call-end". The
// checks below rely on this to tell the end of a direct call from the end through the guests
// route.
bool contains(const std::vector<std::string>& actions, const std::string& action)
{
    return std::ranges::find(actions, action) != actions.end();
}

// Alice and Bob in a direct call, both in the room.
struct DirectCall : CallPeople {
    // The call has to be placed before it can be joined. Tests that need a call still ringing take
    // CallPeople and run place() alone.
    DirectCall()
    {
        place();
        join();
    }
    // Reads Alice's model at the moment of the call, so it may be used only while her call is
    // active: after a teardown the optional is empty and must not be dereferenced. Tests therefore
    // copy the id before they hang up.
    QUuid id() const { return *a.model.context().activeCallID(); }
};

// Alice's group with Bob; Alice starts its call and is in the room; Bob joins it when asked.
// `accountKnown`: a poll of Alice's call watch came first, as in the workspace, and told her model
// the account's directory, where the notes find their group.
struct GroupCallOfTwo : CallPeople {
    // Creates the group on Alice's device, lets Bob's directory learn of it, then starts the call
    // and waits for Alice's room. Bob stays out until joinByB(), so a test can also look at a
    // group call with one person in it.
    explicit GroupCallOfTwo(bool accountKnown = false)
    {
        group = runTask(a.installation.directory->groupCommands().createGroup(
            QUuid::createUuid(), QStringLiteral("La Cordée"), {bob().contact()}));
        // Bob's directory lists the group only after this refresh; joinByB() looks the group up
        // there through groupOf(), which records a failure when it finds none.
        runTask(b.installation.directory->groupSync().refreshGroups());
        if (accountKnown) a.poll();
        runTask(a.model.groups().startGroupCall(groupOf(a), GroupClient(a.configuration, a.installation.clock), 0, 0,
                                                alice().identity, false, std::nullopt));
        // The start's task may end before the room is connected, so both conditions are awaited: a
        // room exists and connecting is over. This is an EXPECT because googletest's fatal
        // assertions cannot be used in a constructor; after a failure the test body still runs,
        // with the model's error in the output.
        EXPECT_TRUE(processEventsUntil([&] {
            return a.model.context().room != nullptr && !a.model.context().connecting;
        })) << a.model.context().error.value_or(QString()).toStdString();
    }
    // Looks the group up in that person's own directory, since each device holds its own verified
    // copy. The copy is returned by value. ADD_FAILURE stands in for a fatal assertion, which a
    // function with a result cannot use, so an absent group yields an empty one and a recorded
    // failure.
    zelvo::VerifiedGroup groupOf(CallPerson& person)
    {
        for (const auto& candidate : person.installation.directory->context().groups()) {
            if (candidate.id() == group) return candidate;
        }
        ADD_FAILURE() << "no group";
        return {};
    }
    // Uses the same entry point as Alice's start. As the group already has a running call,
    // startGroupCall takes Bob into it instead of opening a second one. Call it once Alice is in
    // her room, which the constructor waits for.
    void joinByB()
    {
        runTask(b.model.groups().startGroupCall(groupOf(b), GroupClient(b.configuration, b.installation.clock), 0, 0,
                                                bob().identity, false, std::nullopt));
        ASSERT_TRUE(processEventsUntil([&] {
            return b.model.context().room != nullptr && !b.model.context().connecting;
        })) << b.model.context().error.value_or(QString()).toStdString();
    }
    QUuid group;
};

// A page of notes of the tests: answers the export with what it is given.
class ScriptedPage : public zelvo::NotesPage {
public:
    explicit ScriptedPage(std::function<void(const QJsonValue&)> post) : post_(std::move(post)) {}
    // Posts a content message as soon as it is configured, which stands for a page in which
    // something has been written. No test has to type into an editor to get notes that can be
    // kept.
    QCoro::Task<void> configure(QJsonObject) override
    {
        post_(QJsonObject{{QStringLiteral("type"), QStringLiteral("content")}});
        co_return;
    }
    QCoro::Task<void> receive(QJsonObject, QString) override { co_return; }
    // Once ready, the model tells the page whether the room is connected.
    QCoro::Task<void> connected(bool) override
    {
        *told = true;
        co_return;
    }
    QCoro::Task<QJsonValue> exportDocument() override
    {
        // Counted before the gate, not after it: a count of 1 tells a test that an export has
        // begun even while it is held. The tests with a gate wait for exactly this before they
        // press hang-up or change the call.
        ++*exports;
        if (gate) {
            // The completion is copied into the coroutine's frame before the wait, and nothing
            // after the wait reads a member. The suspended export therefore does not depend on the
            // page's `gate` field while it waits.
            const parlume::Completion<> opened = *gate;
            co_await opened;
        }
        co_return QJsonObject{{QStringLiteral("text"), QStringLiteral("Décisions : tout va bien.")},
                              {QStringLiteral("html"), QStringLiteral("<p>Décisions : tout va bien.</p>")}};
    }

    // The counter and the flag are shared pointers because the page is handed to the model as a
    // unique_ptr. The test copies them out in the page factory and can then read them without
    // holding a pointer to the page itself.
    std::shared_ptr<int> exports = std::make_shared<int>(0);
    std::shared_ptr<bool> told = std::make_shared<bool>(false);
    // When given, the export waits until it is resolved.
    std::shared_ptr<parlume::Completion<>> gate;

private:
    std::function<void(const QJsonValue&)> post_;
};

// Edits the `index`-th thread page (an answer listing "members") the relay sends next, from now on.
void editThreadPage(TestRelay& relay, int index, std::function<void(nlohmann::json&)> edit)
{
    // One counter for all the edits registered below, so that `index` counts thread pages and not
    // registrations. With index 1, the first page finds 0 and passes unchanged, the second finds 1
    // and is edited, and the third finds 2 and passes. It is shared because the lambdas run after
    // this function has returned.
    auto seen = std::make_shared<int>(0);
    // Each registration covers one answer on the route, and answers to commands use them up as
    // well as thread pages. Twelve leave room for those in between; an answer after the twelfth is
    // not looked at, so a test with many more requests before its page needs a higher number.
    for (int i = 0; i < 12; ++i) {
        relay.tamperNextAnswer("/v1/group-thread", [seen, index, edit](nlohmann::json& answer) {
            // Answers without a member list leave the counter alone, so commands sent between two
            // reads do not shift which page is edited.
            if (!answer.is_object() || !answer.contains("members")) return;
            if ((*seen)++ == index) edit(answer);
        });
    }
}

} // namespace

// The same direct call is taken through its states in one order: two people in the room, a roster
// of members, then a meeting link. The link comes last because it makes the call count as one of
// more than two from then on, which would hide what the roster alone does.
TEST(MultipartyCall, EachRuleMakesACallOfMoreThanTwoAndMembersAloneDoNot)
{
    DirectCall c;
    VideoCallModel& a = c.a.model;
    EXPECT_FALSE(a.context().isMultipartyCall()) << "a direct call with one other in the room";
    zelvo::VideoCallViewModel alices(a);
    EXPECT_FALSE(alices.showsHangupMenu()) << "a call of two has one way out";
    EXPECT_EQ(alices.hangupHelp(), QStringLiteral("Quitter l’appel"));
    // A roster listing members only.
    a.guests().applyGuestRoster(CallGuestRoster{{}, {alice().id, bob().id}, true}, c.id(), alice().id,
                                *c.a.installation.directory);
    EXPECT_FALSE(a.context().isMultipartyCall()) << "members alone do not count";
    runTask(a.guests().createMeetingLink());
    ASSERT_TRUE(a.context().meetingLink);
    EXPECT_TRUE(a.context().isMultipartyCall()) << "a meeting link, before anybody used it";
    EXPECT_TRUE(alices.showsHangupMenu());
    EXPECT_TRUE(alices.offersEndForEveryone()) << "the caller administers the call";
    EXPECT_EQ(alices.hangupHelp(), QStringLiteral("Terminer l’appel pour tous · Clic droit pour quitter seulement"));

    GroupCallOfTwo g;
    EXPECT_TRUE(g.a.model.context().isMultipartyCall()) << "a group call, alone in its room";
    g.joinByB();
    zelvo::VideoCallViewModel bobs(g.b.model);
    EXPECT_TRUE(bobs.showsHangupMenu()) << "a member may leave only";
    EXPECT_FALSE(bobs.offersEndForEveryone()) << "but not end it for everyone";
    EXPECT_EQ(bobs.hangupHelp(), QStringLiteral("Quitter l’appel"));
    // Before any room, a plain direct call is not.
    CallPeople ringing;
    // Placed but not joined, so there is no room whose participants could be counted; the answer
    // must be false here and not fail for want of a room.
    ringing.place();
    EXPECT_FALSE(ringing.a.model.context().isMultipartyCall());
}

// The administrator's plain hang-up ends the call for everyone, while `leavingOnly` turns it into
// a leave; a member's hang-up is a leave even without that flag. An answer of 410 counts as done,
// since the call is gone, and tears it down. A 500 leaves the call running and shows an error, so
// that the user can try again.
TEST(HangUp, AGroupCallIsEndedForEveryoneByItsAdministratorAndLeftByAMember)
{
    struct Row {
        const char* name;
        bool byAdministrator;
        bool leavingOnly;
        int status; // the relay's answer to "call-end"; 200 for a success
        const char* command;
        bool torn;
        // Whether the call's id ends up among the declined invitations. In a group this happens
        // for the end that the relay accepted: not for a leave, after which the call goes on and
        // may be joined again, nor for a 410 or a failed end.
        bool declined;
        std::optional<QString> error;
    };
    const Row rows[] = {
        {"administrator ends it", true, false, 200, "call-end", true, true, std::nullopt},
        {"administrator leaves only", true, true, 200, "call-leave", true, false, std::nullopt},
        {"the call was gone already", true, false, 410, "call-end", true, false, std::nullopt},
        {"the end fails", true, false, 500, "call-end", false, false, VideoCallModel::endFailedText},
        {"member leaves", false, false, 200, "call-leave", true, false, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        GroupCallOfTwo g;
        g.joinByB();
        // Person and device have to be chosen by the same test: the person's model hangs up, while
        // the device selects whose requests are read from the relay's record. A mismatch would
        // look for Alice's command among Bob's.
        CallPerson& person = row.byAdministrator ? g.a : g.b;
        const TestDevice device = row.byAdministrator ? alice() : bob();
        // Copied before the hang-up, because a teardown empties the active call id and the
        // declined list is checked against it afterwards.
        const QUuid call = *person.model.context().activeCallID();
        ASSERT_EQ(person.model.context().isCallAdministrator(person.model.context().room->localParticipant()),
                  row.byAdministrator);
        // The failure is queued only now. The call's start and Bob's join go through the same
        // route, so a failure queued earlier would be used up by them and the hang-up would
        // succeed.
        if (row.status != 200) g.relay.failNext("POST", "/v1/group-thread", row.status);
        runTask(person.model.hangUps().hangUp(row.leavingOnly));
        ASSERT_TRUE(processEventsUntil([&] { return contains(groupCommandsOf(g.relay, device), row.command); }));
        EXPECT_EQ(!person.model.context().activeCallID().has_value(), row.torn);
        EXPECT_EQ(person.model.context().declinedInvitations.contains(call), row.declined);
        EXPECT_EQ(person.model.context().error, row.error);
        EXPECT_FALSE(person.model.context().working);
        // The relay is asked through a separate client, because Alice's model says nothing about
        // it: its active call is empty after a mere leave too.
        if (row.byAdministrator && !row.leavingOnly && row.status == 200) {
            EXPECT_FALSE(runTask(GroupClient(g.a.configuration, g.a.installation.clock).thread(g.group, 0, 0)).call)
                << "the relay ended the call for everyone";
        }
    }
}

// With a meeting link a direct call follows the group's pattern on another route, with two
// differences the rows hold. The administrator's accepted leave also marks the call as declined,
// and a failed leave has its own text, distinct from that of a failed end. The member's rows send
// "leave-call" with either value of `leavingOnly`.
TEST(HangUp, ADirectCallWithAMeetingLinkIsEndedOrLeftThroughTheGuestsRoute)
{
    struct Row {
        const char* name;
        bool byAdministrator;
        bool leavingOnly;
        int status;
        const char* action;
        bool torn;
        bool declined;
        std::optional<QString> error;
    };
    const Row rows[] = {
        {"administrator ends it", true, false, 200, "end-call", true, true, std::nullopt},
        {"administrator leaves only", true, true, 200, "leave-call", true, true, std::nullopt},
        {"administrator, the call was gone", true, false, 410, "end-call", true, false, std::nullopt},
        {"administrator, the end fails", true, false, 500, "end-call", false, false, VideoCallModel::endFailedText},
        {"member leaves", false, false, 200, "leave-call", true, false, std::nullopt},
        {"member, the call was gone", false, true, 410, "leave-call", true, false, std::nullopt},
        {"member, the leave fails", false, false, 500, "leave-call", false, false, VideoCallModel::leaveFailedText},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DirectCall c;
        CallPerson& person = row.byAdministrator ? c.a : c.b;
        const TestDevice device = row.byAdministrator ? alice() : bob();
        // The link is made on the model of the person who will hang up, since it is that model's
        // own view that decides the route. Without a link known there, the hang-up would be that
        // of a call of two, which the assertion below rules out.
        runTask(person.model.guests().createMeetingLink());
        ASSERT_TRUE(person.model.context().isMultipartyCall());
        const QUuid call = c.id();
        if (row.status != 200) c.relay.failNext("POST", "/v1/call-guests", row.status);
        runTask(person.model.hangUps().hangUp(row.leavingOnly));
        EXPECT_TRUE(contains(guestActionsOf(c.relay, device), row.action));
        EXPECT_EQ(!person.model.context().activeCallID().has_value(), row.torn);
        EXPECT_EQ(person.model.context().declinedInvitations.contains(call), row.declined);
        EXPECT_EQ(person.model.context().error, row.error);
        EXPECT_FALSE(person.model.context().working);
        if (row.byAdministrator && !row.leavingOnly && row.status == 200) {
            c.b.poll();
            EXPECT_FALSE(c.b.model.context().activeCallID()) << "Bob's next poll ends it there";
        }
    }
}

// A hang-up waits for the relay, and the model may hold another call by the time the answer comes.
// The hang-up must therefore remember the id it was sent for: its answer may mark that id as
// declined but must neither tear down, decline nor report an error on the call that is active now.
TEST(HangUp, AnAnswerThatComesAfterTheCallChangedLeavesTheNewCallAlone)
{
    struct Row {
        const char* name;
        bool byAdministrator;
        const char* action;
        bool declined;
    };
    const Row rows[] = {
        {"the administrator's end: the old call is still declined", true, "end-call", true},
        {"a member's leave", false, "leave-call", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DirectCall c;
        CallPerson& person = row.byAdministrator ? c.a : c.b;
        CallPerson& other = row.byAdministrator ? c.b : c.a;
        const TestDevice device = row.byAdministrator ? alice() : bob();
        runTask(person.model.guests().createMeetingLink());
        ASSERT_TRUE(person.model.context().isMultipartyCall());
        const QUuid first = c.id();
        // The relay takes the request in but keeps its answer back until release(). This opens the
        // gap between the request and its answer in which the call is changed below.
        c.relay.holdNext("POST", "/v1/call-guests", TestRelay::HoldPoint::storedUnanswered);
        // Not passed to runTask here, which would wait for an answer that is being held. The task
        // object is kept and run to its end after the release.
        QCoro::Task<void> hangingUp = person.model.hangUps().hangUp(false);
        ASSERT_TRUE(processEventsUntil([&] { return c.relay.heldRequests() == 1; }));
        ASSERT_TRUE(person.model.context().working) << "the hang-up's own request is held";
        EXPECT_EQ(person.model.context().activeCallID(), first) << "torn down only once the relay answered";
        // Meanwhile the call is torn down here and the model takes up another, as the code of
        // waiting calls does while the user is busy (no poll applies while the hang-up runs).
        person.model.session().tearDownCall();
        const QUuid second = QUuid::createUuid();
        person.model.setGroupCall(second, other.device.id);
        ASSERT_EQ(person.model.context().activeCallID(), second);
        c.relay.release();
        runTask(std::move(hangingUp));
        EXPECT_TRUE(contains(guestActionsOf(c.relay, device), row.action));
        EXPECT_EQ(person.model.context().activeCallID(), second) << "the new call is not torn down";
        // For the administrator the declined id comes from the late answer, not from the teardown
        // above: the member's row runs the same teardown and its id is not declined.
        EXPECT_EQ(person.model.context().declinedInvitations.contains(first), row.declined);
        EXPECT_FALSE(person.model.context().declinedInvitations.contains(second));
        EXPECT_FALSE(person.model.context().error);
        EXPECT_FALSE(person.model.context().working);
    }
}

TEST(HangUp, NothingHappensWhileAnotherOperationRunsOrTheNotesAreBeingKept)
{
    DirectCall c;
    // The working flag alone must stop the hang-up. The identical request a few lines further down
    // goes through once the flag is cleared, which shows that nothing else about the call was
    // holding it back.
    c.a.model.setWorking(true);
    runTask(c.a.model.hangUps().hangUp(false));
    EXPECT_TRUE(c.a.model.context().activeCallID());
    c.a.model.setWorking(false);
    runTask(c.a.model.hangUps().hangUp(false));
    EXPECT_FALSE(c.a.model.context().activeCallID()) << "a call of two ends as a whole";
    EXPECT_TRUE(processEventsUntil([&] { return contains(c.actionsOf(alice()), "end"); })) << "told afterwards";
}

// endCall() empties the model first and speaks to the relay afterwards; an end the relay has not
// taken stays in `ending` with the id of its call. The blocks show what follows from this: late
// answers must be matched by id, a ringing call is declined instead of ended, and a call running
// on the account's other device is not touched.
TEST(EndCall, CutsTheCallFirstAndTellsTheRelayAfterwards)
{
    {
        SCOPED_TRACE("the relay unreachable: cut at once, the end waits for the relay");
        DirectCall c;
        const QUuid call = c.id();
        // Heartbeats go through this route too and may use up some of the refusals, so there are
        // four and not just one. Some are then left for the end itself.
        c.relay.failNext("POST", "/v1/video", 503, 4);
        runTask(c.a.model.session().endCall());
        EXPECT_FALSE(c.a.model.context().activeCallID());
        ASSERT_TRUE(processEventsUntil([&] { return c.a.model.context().error.has_value(); }));
        EXPECT_EQ(c.a.model.context().error, VideoCallModel::cutOnThisDeviceText);
        ASSERT_TRUE(c.a.model.context().ending);
        EXPECT_EQ(c.a.model.context().ending->id, call);
    }
    {
        SCOPED_TRACE("two ends in a row, the first answer last: the pending end stays the second call's");
        DirectCall c;
        const QUuid first = c.id();
        // Alice's first heartbeat is in before her end is held in its place.
        ASSERT_TRUE(processEventsUntil([&] { return contains(c.actionsOf(alice()), "presence"); }));
        c.relay.holdNext("POST", "/v1/video", TestRelay::HoldPoint::storedUnanswered);
        // Started but not awaited, as its answer is held. The call is nevertheless gone from the
        // model right after, which is the point of cutting first.
        QCoro::Task<void> firstEnd = c.a.model.session().endCall();
        ASSERT_TRUE(processEventsUntil([&] { return c.relay.heldRequests() == 1; }));
        EXPECT_FALSE(c.a.model.context().activeCallID()) << "cut before the relay answers";
        // No call starts here while an end is owed; Bob's call comes in and Alice answers it.
        c.b.model.session().tearDownCall();
        runTask(c.b.model.session().startDirectCall(alice().contact(), false, *c.b.installation.directory));
        c.a.poll();
        ASSERT_TRUE(c.a.model.context().incoming);
        runTask(c.a.model.session().answerCall(false));
        // The second call has to be connected before it is ended. Otherwise the block would end a
        // call still being set up and not a running one like the first.
        ASSERT_TRUE(
            processEventsUntil([&] { return c.a.model.context().room != nullptr && !c.a.model.context().connecting; }));
        const QUuid second = *c.a.model.context().activeCallID();
        ASSERT_NE(second, first);
        // The relay out of reach for the second end, and for the watch's resends of it.
        c.relay.failNext("POST", "/v1/video", 503, 50);
        runTask(c.a.model.session().endCall());
        ASSERT_TRUE(
            processEventsUntil([&] { return c.a.model.context().error == VideoCallModel::cutOnThisDeviceText; }));
        ASSERT_TRUE(c.a.model.context().ending);
        EXPECT_EQ(c.a.model.context().ending->id, second);
        // The first end's answer leaves the relay, then a poll's whole round trip comes after it.
        // (The relay records a request as its answer leaves; the refused ones it never records.)
        const auto ends = [&] { return std::ranges::count(c.actionsOf(alice()), "end"); };
        // The baseline is taken while the first answer is still held. One more "end" after the
        // release can then be put down to that answer, whatever number the record held before.
        const auto endsBefore = ends();
        c.relay.release();
        runTask(std::move(firstEnd));
        ASSERT_TRUE(processEventsUntil([&] { return ends() == endsBefore + 1; }));
        c.a.poll();
        // An answer may clear the pending end only if that end is for the same call. If it cleared
        // whatever is pending, the relay would never hear of the second call's end, though this
        // device has already cut it.
        ASSERT_TRUE(c.a.model.context().ending) << "the first call's late answer leaves the second's end pending";
        EXPECT_EQ(c.a.model.context().ending->id, second);
    }
    {
        SCOPED_TRACE("a ringing call is declined at once");
        CallPeople c;
        c.place();
        c.b.poll();
        ASSERT_TRUE(c.b.model.context().incoming);
        // A ringing call is already the active call of the model, though no room exists yet, so
        // its id can be read here and endCall() has something to act on.
        const QUuid call = *c.b.model.context().activeCallID();
        runTask(c.b.model.session().endCall());
        EXPECT_FALSE(c.b.model.context().activeCallID());
        EXPECT_TRUE(c.b.model.context().declinedInvitations.contains(call));
        ASSERT_TRUE(processEventsUntil([&] { return contains(c.actionsOf(bob()), "decline"); }));
        // Once the relay has taken the decline nothing is owed to it, so no end is left pending
        // that would be sent again.
        EXPECT_FALSE(c.b.model.context().ending);
    }
    {
        SCOPED_TRACE("a call on the account's other device, given up here: the relay is not told");
        CallOnBobsTwoDevices c;
        VideoCallModel& here = c.second.model;
        ASSERT_TRUE(here.context().offeredOnOtherDevice);
        const QUuid call = *here.context().activeCallID();
        runTask(here.session().endCall());
        EXPECT_FALSE(here.context().activeCallID());
        EXPECT_TRUE(here.context().declinedInvitations.contains(call));
        // The check that follows is for something that must not be sent, and there is no event to
        // wait for. Running the event loop for a while gives a wrongly sent request the chance to
        // show up; without it the check could pass simply by coming too early.
        drainEvents(20);
        const auto sent = c.actionsOf(c.secondDevice);
        EXPECT_FALSE(contains(sent, "end") || contains(sent, "decline")) << "the call goes on on the first device";
        c.b.poll();
        EXPECT_TRUE(c.b.model.context().room);
    }
    {
        SCOPED_TRACE("a call placed here that still rings there is ended, not declined");
        CallPeople c;
        c.place();
        const QUuid call = *c.a.model.context().activeCallID();
        runTask(c.a.model.session().endCall());
        EXPECT_FALSE(c.a.model.context().activeCallID());
        ASSERT_TRUE(processEventsUntil([&] { return contains(c.actionsOf(alice()), "end"); }));
        EXPECT_FALSE(contains(c.actionsOf(alice()), "decline"));
        // The caller's own end does not put the id among the declined invitations; that list is
        // for calls turned down, as in the block of the ringing call.
        EXPECT_FALSE(c.a.model.context().declinedInvitations.contains(call));
        c.b.poll();
        EXPECT_FALSE(c.b.model.context().activeCallID()) << "Bob's ring ends";
    }
    {
        SCOPED_TRACE("nothing to end: nothing happens");
        CallPeople c;
        runTask(c.a.model.session().endCall());
        EXPECT_TRUE(c.actionsOf(alice()).empty());
        EXPECT_FALSE(c.a.model.context().endSoundPlayed);
    }
}

// Hanging up with notes open runs in two parts: hangUp() puts the question and returns with the
// call still on, then finish() checks the lifetime, exports, keeps the notes and ends the call.
// Each row stops or disturbs this at another point, and the number of exports shows how far it
// got.
TEST(MeetingNotes, TheAdministratorsHangUpAsksWhatToKeepAndTheAnswerEndsTheCall)
{
    struct Row {
        const char* name;
        Retention retention;
        MessageLifetime lifetime;
        // Whether the model holds no call at the end. It is false in the row where the call
        // changes because the new call is then the active one, not because the old one survived.
        bool ends;
        // Exports over the whole row. It is 0 for a refused lifetime, which is checked before the
        // page is asked, and 1 where the first end fails, although finish() runs twice there:
        // notes already kept are not exported again.
        int exports;
        std::optional<QString> error;
        // The relay refuses the first end: the user hangs up again and keeps the notes again.
        bool firstEndFails = false;
        // Both ways of hanging up are pressed while the notes are being kept.
        bool hangUpWhileKeeping = false;
        // The call ends and another one rings while the notes are being exported.
        bool callChangesWhileExporting = false;
    };
    const QString refused = MessagingError(MessagingError::Case::invalidConfiguration).description();
    const Row rows[] = {
        {"nobody keeps them", Retention::discard, MessageLifetime::oneHour, true, 0, std::nullopt},
        {"kept on this device for a day", Retention::personal, MessageLifetime::oneDay, true, 1, std::nullopt},
        {"posted to the contact for a week", Retention::conversation, MessageLifetime::oneWeek, true, 1, std::nullopt},
        {"thirty hours is refused before any export", Retention::personal, MessageLifetime::thirtyHours, false, 0,
         refused},
        {"so is for ever", Retention::conversation, MessageLifetime::permanent, false, 0, refused},
        {"kept once though the first end failed", Retention::personal, MessageLifetime::oneHour, true, 1, std::nullopt,
         true},
        {"hanging up while the notes are kept does nothing", Retention::personal, MessageLifetime::oneWeek, true, 1,
         std::nullopt, false, true},
        {"the call changed during the export: nothing is posted", Retention::conversation, MessageLifetime::oneDay,
         false, 1, refused, false, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DirectCall c;
        VideoCallModel& a = c.a.model;
        std::shared_ptr<int> exports;
        std::shared_ptr<bool> ready;
        // Only the two rows that act in the middle of the export get a gate. In the others it is
        // null, and the page answers without waiting.
        const auto gate = row.hangUpWhileKeeping || row.callChangesWhileExporting
                              ? std::make_shared<parlume::Completion<>>()
                              : nullptr;
        a.notes().setPageFactory([&](std::function<void(const QJsonValue&)> post) {
            auto page = std::make_unique<ScriptedPage>(std::move(post));
            page->gate = gate;
            exports = page->exports;
            ready = page->told;
            return page;
        });
        runTask(a.guests().createMeetingLink()); // a call of more than two: the administrator ends it for all
        // Alice opens the notes; their page, once ready, reports content.
        ASSERT_TRUE(processEventsUntil([&] { return a.notes().available(); }));
        const QUuid host = QUuid::createUuid();
        // The host is registered before the toggle, which names it. The page factory has to have
        // run by the time toggle() returns, as the assertion on `exports` shows.
        a.notes().registerHost(host, 0);
        a.notes().toggle(host);
        ASSERT_TRUE(exports);
        // ScriptedPage never says by itself that it is ready, so the test speaks for it. The model
        // then tells the page about the room, which sets the flag awaited next; only after that is
        // the hang-up pressed.
        a.notes().handlePageMessage(QJsonObject{{QStringLiteral("type"), QStringLiteral("ready")}});
        ASSERT_TRUE(processEventsUntil([&] { return *ready; }));
        zelvo::CallNotesRetentionSheetModel sheet(a.notes().ending());
        runTask(a.hangUps().hangUp(false));
        ASSERT_TRUE(sheet.shown()) << "the question comes first; the call goes on";
        EXPECT_TRUE(a.context().activeCallID());
        EXPECT_EQ(sheet.retentionTitles(),
                  (QStringList{QStringLiteral("Personne"), QStringLiteral("Moi sur cet appareil"),
                               QStringLiteral("Membres de la conversation")}));
        runTask(a.hangUps().hangUp(false));
        EXPECT_TRUE(a.context().activeCallID()) << "a second press keeps the same question";
        if (row.firstEndFails) {
            c.relay.failNext("POST", "/v1/call-guests", 500);
            // finish() takes the pending question itself, so an answer belongs to the question it
            // was given for. The end fails with 500 after the notes were kept: the question is
            // closed, the call stays, and hanging up again must open a new question before the
            // second finish() below.
            runTask(a.notes().ending().finish(*a.notes().ending().pending(), row.retention, row.lifetime));
            ASSERT_TRUE(a.context().activeCallID()) << "the call stays when its end fails";
            EXPECT_EQ(a.context().error, VideoCallModel::endFailedText);
            runTask(a.hangUps().hangUp(false));
            ASSERT_TRUE(sheet.shown()) << "hanging up again asks again";
        }
        // Left unfinished on purpose: the two rows with a gate act while it is suspended in the
        // export. For the other rows it is simply run to its end further down.
        QCoro::Task<void> finishing =
            a.notes().ending().finish(*a.notes().ending().pending(), row.retention, row.lifetime);
        if (row.hangUpWhileKeeping) {
            ASSERT_TRUE(processEventsUntil([&] { return *exports == 1; }));
            ASSERT_TRUE(a.notes().ending().keeping());
            runTask(a.hangUps().hangUp(false));
            runTask(a.hangUps().hangUp(true));
            EXPECT_TRUE(a.context().activeCallID()) << "the call waits for the notes";
            // Neither press may reach the relay, whether it asks for an end or for a leave. Either
            // request would take Alice out of the call before its notes are kept.
            EXPECT_FALSE(contains(guestActionsOf(c.relay, alice()), "end-call")) << "nothing was sent";
            EXPECT_FALSE(contains(guestActionsOf(c.relay, alice()), "leave-call"));
            gate->resolve();
        }
        const auto notesPosted = [&] {
            return std::ranges::count_if(c.relay.requests(), [](const TestRelay::RecordedRequest& request) {
                return request.method == "POST" && request.path == "/v1/messages";
            });
        };
        // Taken before the gate opens in the row where the call changes, so the comparison
        // afterwards covers whatever the resumed export might post.
        const auto postedBefore = notesPosted();
        std::optional<QUuid> newCall;
        if (row.callChangesWhileExporting) {
            // Bob hangs up, Alice's next poll ends the call there, and Bob calls again.
            ASSERT_TRUE(processEventsUntil([&] { return *exports == 1; }));
            runTask(c.b.model.session().endCall());
            // Two things have to arrive separately: the relay's record of Bob's end, and his
            // departure from the room as Alice sees it. Her poll comes after both, so it finds the
            // call over on either side.
            ASSERT_TRUE(processEventsUntil(
                [&] { return contains(c.actionsOf(bob()), "end") && a.context().room->remoteParticipants().empty(); }));
            c.a.poll();
            ASSERT_FALSE(a.context().activeCallID());
            c.b.model.session().tearDownCall();
            runTask(c.b.model.session().startDirectCall(alice().contact(), false, *c.b.installation.directory));
            c.a.poll();
            ASSERT_TRUE(a.context().incoming);
            newCall = a.context().activeCallID();
            gate->resolve();
        }
        runTask(std::move(finishing));
        if (newCall) {
            EXPECT_EQ(a.context().activeCallID(), newCall) << "the new call goes on";
            // The notes were written in a call that is over. Posting them after the wait, when
            // another call is active, could attach them to the wrong one, so finish() has to
            // compare the call again after the export and give up with an error.
            EXPECT_EQ(notesPosted(), postedBefore);
            EXPECT_FALSE(a.hangUps().meetingNotesSavedFor());
        }
        EXPECT_EQ(!a.context().activeCallID().has_value(), row.ends);
        EXPECT_EQ(*exports, row.exports);
        EXPECT_EQ(a.notes().ending().error(), row.error);
        // Private notes are filed in Alice's directory under the contact's id. Exactly one entry
        // also proves the row with the failed first end: keeping the notes a second time does not
        // store them twice.
        if (row.retention == Retention::personal && row.ends) {
            const auto& kept = c.a.installation.directory->meetingNotes().privateMeetingNotes();
            ASSERT_TRUE(kept.contains(bob().id));
            EXPECT_EQ(kept.at(bob().id).size(), 1u);
        }
        // Set when notes were kept or posted, and empty when nobody keeps them. Rows in which the
        // call does not end are left out.
        if (row.ends) EXPECT_EQ(a.hangUps().meetingNotesSavedFor().has_value(), row.exports > 0);
    }
}

TEST(MeetingNotes, LeavingACallOfTwoEndsItForBothSoTheNotesAskFirst)
{
    // Leaving a call that goes on for others needs no question: the others keep the notes.
    struct Row {
        const char* name;
        bool meetingLink;
        bool leavingOnly;
        bool asks;
    };
    const Row rows[] = {
        {"a call of two, left", false, true, true},
        {"a call of two, ended", false, false, true},
        {"a call with a meeting link, left while it goes on", true, true, false},
        {"a call with a meeting link, ended for everyone", true, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DirectCall c;
        VideoCallModel& a = c.a.model;
        std::shared_ptr<bool> ready;
        a.notes().setPageFactory([&](std::function<void(const QJsonValue&)> post) {
            auto page = std::make_unique<ScriptedPage>(std::move(post));
            ready = page->told;
            return page;
        });
        if (row.meetingLink) runTask(a.guests().createMeetingLink());
        ASSERT_TRUE(processEventsUntil([&] { return a.notes().available(); }));
        const QUuid host = QUuid::createUuid();
        a.notes().registerHost(host, 0);
        a.notes().toggle(host);
        a.notes().handlePageMessage(QJsonObject{{QStringLiteral("type"), QStringLiteral("ready")}});
        ASSERT_TRUE(processEventsUntil([&] { return ready && *ready; }));
        runTask(a.hangUps().hangUp(row.leavingOnly));
        // Both checks use the same value because the two outcomes exclude each other: either the
        // question is open and the call still runs, or nothing was asked and the call is already
        // torn down.
        EXPECT_EQ(a.notes().ending().pending().has_value(), row.asks);
        EXPECT_EQ(a.context().activeCallID().has_value(), row.asks) << "asked, the call waits for the answer";
    }
}

// The notes go to the ids that are both on the relay's list and in the verified group. An id the
// group does not hold is dropped and the post still goes out, unlike the start of a call, which
// such an id refuses. A compromised key of a real member stops the whole post.
TEST(MeetingNotes, AGroupsNotesGoToItsVerifiedMembersAloneAndNotPastAKeyMarkedCompromised)
{
    struct Row {
        const char* name;
        bool strangerListed;
        bool bobsKeyCompromised;
        bool posted;
    };
    const Row rows[] = {
        {"the members the relay lists", false, false, true},
        {"an id the group does not hold is left out", true, false, true},
        {"a key marked compromised refuses the post", false, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        GroupCallOfTwo g(true);
        g.joinByB();
        // The sender is made before Bob's key is marked. The refusal in the last row therefore
        // comes from a check made when the notes are posted, not when the sender was created.
        const zelvo::CallHangUp::NotesSender post = g.a.model.hangUps().makeMeetingNotesSender();
        ASSERT_TRUE(post) << "the group's call may take its notes";
        if (row.bobsKeyCompromised) {
            const auto member = g.groupOf(g.a).details.group.member(bob().id);
            ASSERT_TRUE(member);
            // Recorded in Alice's store, next to the key her group holds for Bob. The judgement is
            // local to her device; the relay and Bob's device know nothing of it.
            zelvo::ConversationIdentityReview::record({.id = bob().id, .name = QString(), .key = member->key},
                                                      alice().identity.publicKeyText(), true, g.a.installation.store);
        }
        // Counts the thread's messages as Bob's client reads them from the relay, so a post counts
        // only once it has really arrived there.
        const auto postsOf = [&] {
            return runTask(GroupClient(g.b.configuration, g.b.installation.clock).thread(g.group, 0, 0))
                .messages.size();
        };
        // Read before the edit is registered. This count is itself a thread page and would
        // otherwise take the edit meant for the sender.
        const std::size_t before = postsOf();
        // The next list of members the relay sends: the sender's own.
        if (row.strangerListed) {
            editThreadPage(g.relay, 0, [](nlohmann::json& answer) {
                answer["members"].push_back(QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString());
            });
        }
        std::optional<MessagingError> failure;
        try {
            runTask(post(QByteArray("<p>Compte rendu</p>"), MessageLifetime::oneDay));
        } catch (const MessagingError& error) {
            failure = error;
        }
        EXPECT_EQ(postsOf(), before + (row.posted ? 1 : 0));
        EXPECT_EQ(failure.has_value(), !row.posted);
        if (failure) EXPECT_TRUE(failure->is(MessagingError::Case::conversationIdentityRejected));
    }
}

// A start reads the thread page, checks its members against the group, and sends "call-start". On
// a 409 it reads the page again and decides: join a call that has appeared, try again if the
// member list differs, or report busy devices if nothing changed.
TEST(GroupCallStart, StartsForTheVerifiedMembersTheRelayListsOrJoinsTheCallThatWon)
{
    const QString rejected = VideoCallModel::identityRejectedText;
    // Builds an edit that replaces the member list with the given ids in the given order. The ids
    // are captured by value because the edit runs later, when the relay answers. Pages without
    // members are left as they are.
    const auto membersOf = [](std::vector<QUuid> ids) {
        return [ids](nlohmann::json& answer) {
            if (!answer.contains("members")) return;
            answer["members"] = nlohmann::json::array();
            for (const QUuid& id : ids)
                answer["members"].push_back(id.toString(QUuid::WithoutBraces).toStdString());
        };
    };
    struct Row {
        const char* name;
        // The thread page Alice reads that is edited, and how.
        int page;
        std::function<void(nlohmann::json&)> edit;
        int conflicts; // call-starts answered 409
        bool bobStartsFirst;
        bool bobsKeyCompromised;
        // The "call-start" commands Alice sent, refused ones included: one conflict followed by a
        // successful second try gives 2, and a page rejected before any command gives 0.
        int starts;
        bool enters;
        bool ringsBack;
        std::optional<QString> error;
    };
    const QUuid stranger = QUuid::createUuid();
    // In the row of changed members the second page holds the same two ids with Bob first. One 409
    // then leads to 2 starts, while the row with the same list stops after 1: the order counts as
    // a difference. In the last row no failure is queued: Alice's first page hides Bob's call, she
    // sends a start, the relay refuses it, and the next page shows the call she joins.
    const Row rows[] = {
        {"two members: a call starts", 0, nullptr, 0, false, false, 1, true, true, std::nullopt},
        {"this device alone", 0, membersOf({alice().id}), 0, false, false, 0, false, false,
         VideoCallModel::twoMembersText},
        {"an id outside the group", 0, membersOf({alice().id, bob().id, stranger}), 0, false, false, 0, false, false,
         rejected},
        {"a key compromised", 0, nullptr, 0, false, true, 0, false, false, rejected},
        {"409 with the same list", 0, nullptr, 1, false, false, 1, false, false, VideoCallModel::busyDevicesText},
        {"409 as the members changed", 1, membersOf({bob().id, alice().id}), 1, false, false, 2, true, true,
         std::nullopt},
        {"409 as another's call appeared", 0, [](nlohmann::json& answer) { answer.erase("call"); }, 0, true, false, 1,
         true, false, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CallPeople c;
        const QUuid group = runTask(c.a.installation.directory->groupCommands().createGroup(
            QUuid::createUuid(), QStringLiteral("La Cordée"), {bob().contact()}));
        runTask(c.b.installation.directory->groupSync().refreshGroups());
        const auto groupOf = [&](CallPerson& person) {
            for (const auto& candidate : person.installation.directory->context().groups()) {
                if (candidate.id() == group) return candidate;
            }
            return zelvo::VerifiedGroup{};
        };
        const zelvo::VerifiedGroup alices = groupOf(c.a);
        if (row.bobStartsFirst) {
            runTask(c.b.model.groups().startGroupCall(groupOf(c.b),
                                                      GroupClient(c.b.configuration, c.b.installation.clock), 0, 0,
                                                      bob().identity, false, std::nullopt));
            ASSERT_TRUE(
                processEventsUntil([&] { return c.b.model.context().room && !c.b.model.context().connecting; }));
        }
        if (row.bobsKeyCompromised) {
            const auto member = alices.details.group.member(bob().id);
            ASSERT_TRUE(member);
            zelvo::ConversationIdentityReview::record({.id = bob().id, .name = QString(), .key = member->key},
                                                      alice().identity.publicKeyText(), true, c.a.installation.store);
        }
        // Registered after Bob's start and right before Alice's, so page 0 is the first one read
        // for her start. Registered earlier, the reads of the preparation would shift the index.
        if (row.edit) editThreadPage(c.relay, row.page, row.edit);
        if (row.conflicts) c.relay.failNext("POST", "/v1/group-thread", 409, row.conflicts);
        // Only the difference is compared, so commands sent during the preparation do not count.
        const auto startsBefore = std::ranges::count(groupCommandsOf(c.relay, alice()), "call-start");
        runTask(c.a.model.groups().startGroupCall(alices, GroupClient(c.a.configuration, c.a.installation.clock), 0, 0,
                                                  alice().identity, false, std::nullopt));
        EXPECT_EQ(std::ranges::count(groupCommandsOf(c.relay, alice()), "call-start") - startsBefore, row.starts);
        EXPECT_EQ(c.a.model.context().activeCallID().has_value(), row.enters);
        EXPECT_EQ(c.a.model.context().error, row.error);
        EXPECT_FALSE(c.a.model.context().working);
        EXPECT_FALSE(c.a.model.context().startingOutgoingVideo);
        // A failed start has no room, no names and no capture target, so the checks further down
        // do not apply to it. What matters is that the key is gone along with the call id.
        if (!row.enters) {
            EXPECT_FALSE(c.a.model.context().key) << "a failed start leaves no call state";
            continue;
        }
        EXPECT_EQ(c.a.model.sounds().ringingBack(), row.ringsBack) << "the ringback plays for a call started here only";
        EXPECT_TRUE(c.a.model.context().captureDestination) << "captures go into the group";
        EXPECT_EQ(c.a.model.context().contactName, QStringLiteral("La Cordée"));
        EXPECT_EQ(c.a.model.context().nativeMemberIDs.size(), alices.details.group.members.size());
        EXPECT_EQ(c.a.model.context().screenOwnerNames.size(), alices.details.group.members.size());
        if (row.bobStartsFirst) EXPECT_EQ(c.a.model.context().activeCallID(), c.b.model.context().activeCallID());
    }
}

// The start date that is shown comes from the thread page when Alice joins Bob's call. A value of
// 0 is treated as no date, and the moment of joining is used; taken literally, it would make the
// call appear to have run since 1970.
TEST(GroupCallStart, ARunningCallIsJoinedWithTheRelaysStartAndAStartOfZeroIsNone)
{
    for (const bool zero : {false, true}) {
        SCOPED_TRACE(zero ? "the relay says 0: the join's date" : "the relay's date");
        CallPeople c;
        runTask(c.a.installation.directory->groupCommands().createGroup(
            QUuid::createUuid(), QStringLiteral("La Cordée"), {bob().contact()}));
        runTask(c.b.installation.directory->groupSync().refreshGroups());
        runTask(c.b.model.groups().startGroupCall(c.b.installation.directory->context().groups().front(),
                                                  GroupClient(c.b.configuration, c.b.installation.clock), 0, 0,
                                                  bob().identity, false, std::nullopt));
        ASSERT_TRUE(
            processEventsUntil([&] { return c.b.model.context().room != nullptr && !c.b.model.context().connecting; }));
        if (zero) {
            // The thread page Alice reads names Bob's call with a start of 0.
            c.relay.tamperNextAnswer("/v1/group-thread", [](nlohmann::json& answer) {
                if (answer.is_object() && answer.contains("call") && answer["call"].is_object())
                    answer["call"]["startedAt"] = 0;
            });
        }
        // One second of tolerance, because a date kept in whole seconds can lie before the moment
        // it was taken. If the join happens at 10:00:00.900 and is kept as 10:00:00, it still
        // passes against 09:59:59.900.
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        runTask(c.a.model.groups().startGroupCall(c.a.installation.directory->context().groups().front(),
                                                  GroupClient(c.a.configuration, c.a.installation.clock), 0, 0,
                                                  alice().identity, false, std::nullopt));
        ASSERT_EQ(c.a.model.context().activeCallID(), c.b.model.context().activeCallID()) << "Alice joins Bob's call";
        ASSERT_TRUE(
            processEventsUntil([&] { return c.a.model.context().room != nullptr && !c.a.model.context().connecting; }));
        ASSERT_TRUE(c.a.model.context().startedAt);
        if (zero)
            EXPECT_GE(*c.a.model.context().startedAt, before) << "not the first of January 1970";
        else
            EXPECT_EQ(c.a.model.context().startedAt->toSecsSinceEpoch(), c.relay.now());
    }
}

TEST(GroupCallStart, AnAnsweredRingThatIsNoLongerTheGroupsCallEndsSilently)
{
    CallPeople c;
    const QUuid group = runTask(c.a.installation.directory->groupCommands().createGroup(
        QUuid::createUuid(), QStringLiteral("La Cordée"), {bob().contact()}));
    const zelvo::VerifiedGroup chosen = c.a.installation.directory->context().groups().front();
    ASSERT_EQ(chosen.id(), group);
    // The last argument names the call whose ring was answered; the random id matches none, as the
    // group has no call. Where that argument is empty, the same situation starts a new call. An
    // answered ring must not do so: it would ring everyone for a call the user only wanted to
    // join.
    runTask(c.a.model.groups().startGroupCall(chosen, GroupClient(c.a.configuration, c.a.installation.clock), 0, 0,
                                              alice().identity, true, QUuid::createUuid()));
    EXPECT_FALSE(c.a.model.context().activeCallID());
    EXPECT_FALSE(c.a.model.context().error);
    EXPECT_FALSE(c.a.model.context().working);
    EXPECT_FALSE(c.a.model.context().startingOutgoingVideo);
    EXPECT_TRUE(std::ranges::count(groupCommandsOf(c.relay, alice()), "call-start") == 0);
}

// The watch is a long poll that belongs to one ringing call. It clears the ring when the relay
// reports a change, unless the working flag is set; then it finishes without touching the call, so
// that it does not tear down a call whose answer is still being processed.
TEST(IncomingWatch, ARingAnsweredOnAnotherDeviceOrEndedByTheCallerStopsHereUnlessThisDeviceIsBusyWithIt)
{
    enum class Elsewhere {
        answered,
        ended
    };
    struct Row {
        const char* name;
        Elsewhere what;
        // An answer is being processed here when the relay reports it.
        bool working;
        bool stopsRinging;
    };
    const Row rows[] = {
        {"answered on another device of the account", Elsewhere::answered, false, true},
        {"ended by the caller", Elsewhere::ended, false, true},
        {"ended while this device processes an answer: left to the coordinator", Elsewhere::ended, true, false},
        {"answered elsewhere while this device processes an answer", Elsewhere::answered, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CallPeople c;
        c.place();
        c.b.poll();
        ASSERT_TRUE(c.b.model.sounds().ringing());
        const QUuid call = *c.b.model.context().activeCallID();
        ASSERT_TRUE(c.b.model.context().incomingWatch);
        // A copy of the shared pointer, because the context may let go of its own when the call is
        // torn down, and finished() is asked after that.
        const std::shared_ptr<zelvo::CallTask> watch = c.b.model.context().incomingWatch;
        // Set before the relay learns of the change. Set afterwards, the watch could already have
        // stopped the ring.
        if (row.working) c.b.model.setWorking(true);
        switch (row.what) {
        case Elsewhere::answered:
            // Accepted through Bob's client and not through his model, so the model has no part in
            // the answer and sees it as one given on another device.
            runTask(c.b.client.accept(call, std::nullopt));
            break;
        case Elsewhere::ended:
            runTask(c.a.client.end(call));
            break;
        }
        // The watch's long poll hears it: no status poll of the coordinator is needed.
        ASSERT_TRUE(processEventsUntil([&] { return watch->finished(); }));
        // Call and ringtone have to go together: a call removed with the sound still playing, or
        // the reverse, fails one of the two checks.
        EXPECT_EQ(!c.b.model.context().activeCallID().has_value(), row.stopsRinging);
        EXPECT_EQ(!c.b.model.sounds().ringing(), row.stopsRinging);
        if (row.working) {
            c.b.model.setWorking(false);
            EXPECT_TRUE(c.b.model.context().activeCallID()) << "the call waits for the coordinator's next round";
        }
    }
}

// The counterpart of the rows above: here too the relay reports the ring as answered, but this
// device gave the answer. The watch must not take that for an answer given elsewhere and drop the
// call.
TEST(IncomingWatch, ACallThisDeviceAnsweredIsJoinedWhenTheRelayReportsItAnswered)
{
    CallPeople c;
    c.place();
    c.b.poll();
    // Taken before the answer, since the context's own pointer may change once the call is no
    // longer ringing.
    const std::shared_ptr<zelvo::CallTask> watch = c.b.model.context().incomingWatch;
    ASSERT_TRUE(watch);
    runTask(c.b.model.session().answerCall(false));
    ASSERT_TRUE(processEventsUntil([&] { return watch->finished(); }));
    // No poll runs after the answer, so the way into the room must not depend on one. The watch
    // having finished is not enough either: the room has to exist and be connected.
    ASSERT_TRUE(processEventsUntil([&] {
        return c.b.model.context().room != nullptr && !c.b.model.context().connecting;
    })) << c.b.model.context().error.value_or(QString()).toStdString();
    EXPECT_FALSE(c.b.model.context().error);
}
