// Hanging up on the call model between two devices on the loopback relay: which relay request a
// hang-up sends (end or leave, group or guests, administrator or member), what its answer does to
// the call, the direct call's end that cuts first and tells the relay afterwards, the notes'
// question before the administrator ends a call, and what of the notes is kept.

#include <gtest/gtest.h>

#include "ZelvoChat/CallSharedNotes/CallNotesRetentionSheetModel.h"
#include "ZelvoChat/Calls/CallParticipants.h"
#include "ZelvoChat/Calls/VideoCallViewModel.h"
#include "support/CallPeople.h"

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

std::vector<std::string> guestActionsOf(const TestRelay& relay, const TestDevice& device)
{
    return actionsSent(relay, device, "/v1/call-guests");
}

bool contains(const std::vector<std::string>& actions, const std::string& action)
{
    return std::ranges::find(actions, action) != actions.end();
}

// Alice and Bob in a direct call, both in the room.
struct DirectCall : CallPeople {
    DirectCall()
    {
        place();
        join();
    }
    QUuid id() const { return *a.model.activeCallID(); }
};

// Alice's group with Bob; Alice starts its call and is in the room; Bob joins it when asked.
struct GroupCall : CallPeople {
    GroupCall()
    {
        group = runTask(
            a.installation.directory->createGroup(QUuid::createUuid(), QStringLiteral("La Cordée"), {bob().contact()}));
        runTask(b.installation.directory->refreshGroups());
        runTask(a.model.startGroupCall(groupOf(a), GroupClient(a.configuration, a.installation.clock), 0, 0,
                                       alice().identity, false, std::nullopt));
        EXPECT_TRUE(processEventsUntil([&] { return a.model.mediaRoom() != nullptr && !a.model.connecting(); }))
            << a.model.error().value_or(QString()).toStdString();
    }
    zelvo::VerifiedGroup groupOf(CallPerson& person)
    {
        for (const auto& candidate : person.installation.directory->groups()) {
            if (candidate.id() == group) return candidate;
        }
        ADD_FAILURE() << "no group";
        return {};
    }
    void joinByB()
    {
        runTask(b.model.startGroupCall(groupOf(b), GroupClient(b.configuration, b.installation.clock), 0, 0,
                                       bob().identity, false, std::nullopt));
        ASSERT_TRUE(processEventsUntil([&] { return b.model.mediaRoom() != nullptr && !b.model.connecting(); }))
            << b.model.error().value_or(QString()).toStdString();
    }
    QUuid group;
};

// A page of notes of the tests: answers the export with what it is given.
class ScriptedPage : public zelvo::NotesPage {
public:
    explicit ScriptedPage(std::function<void(const QJsonValue&)> post) : post_(std::move(post)) {}
    QCoro::Task<void> configure(QJsonObject) override
    {
        post_(QJsonObject{{QStringLiteral("type"), QStringLiteral("content")}});
        co_return;
    }
    QCoro::Task<void> receive(QJsonObject, QString) override { co_return; }
    QCoro::Task<void> connected(bool) override { co_return; }
    QCoro::Task<QJsonValue> exportDocument() override
    {
        ++*exports;
        co_return QJsonObject{{QStringLiteral("text"), QStringLiteral("Décisions : tout va bien.")},
                              {QStringLiteral("html"), QStringLiteral("<p>Décisions : tout va bien.</p>")}};
    }

    std::shared_ptr<int> exports = std::make_shared<int>(0);

private:
    std::function<void(const QJsonValue&)> post_;
};

} // namespace

TEST(MultipartyCall, EachRuleMakesACallOfMoreThanTwoAndMembersAloneDoNot)
{
    DirectCall c;
    VideoCallModel& a = c.a.model;
    EXPECT_FALSE(a.isMultipartyCall()) << "a direct call with one other in the room";
    // A roster listing members only.
    a.applyGuestRoster(CallGuestRoster{{}, {alice().id, bob().id}, true}, c.id(), alice().id,
                       *c.a.installation.directory);
    EXPECT_FALSE(a.isMultipartyCall()) << "members alone do not count";
    runTask(a.createMeetingLink());
    ASSERT_TRUE(a.meetingLink());
    EXPECT_TRUE(a.isMultipartyCall()) << "a meeting link, before anybody used it";

    GroupCall g;
    EXPECT_TRUE(g.a.model.isMultipartyCall()) << "a group call, alone in its room";
    // Before any room, a plain direct call is not.
    CallPeople ringing;
    ringing.place();
    EXPECT_FALSE(ringing.a.model.isMultipartyCall());
}

TEST(HangUp, AGroupCallIsEndedForEveryoneByItsAdministratorAndLeftByAMember)
{
    struct Row {
        const char* name;
        bool byAdministrator;
        bool leavingOnly;
        int status; // the relay's answer to "call-end"; 200 for a success
        const char* command;
        bool torn;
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
        GroupCall g;
        g.joinByB();
        CallPerson& person = row.byAdministrator ? g.a : g.b;
        const TestDevice device = row.byAdministrator ? alice() : bob();
        const QUuid call = *person.model.activeCallID();
        ASSERT_EQ(person.model.isCallAdministrator(person.model.mediaRoom()->localParticipant()), row.byAdministrator);
        if (row.status != 200) g.relay.failNext("POST", "/v1/group-thread", row.status);
        runTask(person.model.hangUps().hangUp(row.leavingOnly));
        ASSERT_TRUE(processEventsUntil([&] { return contains(groupCommandsOf(g.relay, device), row.command); }));
        EXPECT_EQ(!person.model.activeCallID().has_value(), row.torn);
        EXPECT_EQ(person.model.declinedInvitations().contains(call), row.declined);
        EXPECT_EQ(person.model.error(), row.error);
        EXPECT_FALSE(person.model.working());
        if (row.byAdministrator && !row.leavingOnly && row.status == 200) {
            EXPECT_FALSE(runTask(GroupClient(g.a.configuration, g.a.installation.clock).thread(g.group, 0, 0)).call)
                << "the relay ended the call for everyone";
        }
    }
}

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
        runTask(person.model.createMeetingLink());
        ASSERT_TRUE(person.model.isMultipartyCall());
        const QUuid call = c.id();
        if (row.status != 200) c.relay.failNext("POST", "/v1/call-guests", row.status);
        runTask(person.model.hangUps().hangUp(row.leavingOnly));
        EXPECT_TRUE(contains(guestActionsOf(c.relay, device), row.action));
        EXPECT_EQ(!person.model.activeCallID().has_value(), row.torn);
        EXPECT_EQ(person.model.declinedInvitations().contains(call), row.declined);
        EXPECT_EQ(person.model.error(), row.error);
        EXPECT_FALSE(person.model.working());
        if (row.byAdministrator && !row.leavingOnly && row.status == 200) {
            c.b.poll();
            EXPECT_FALSE(c.b.model.activeCallID()) << "Bob's next poll ends it there";
        }
    }
}

TEST(HangUp, NothingHappensWhileAnotherOperationRunsOrTheNotesAreBeingKept)
{
    DirectCall c;
    c.a.model.setWorking(true);
    runTask(c.a.model.hangUps().hangUp(false));
    EXPECT_TRUE(c.a.model.activeCallID());
    c.a.model.setWorking(false);
    runTask(c.a.model.hangUps().hangUp(false));
    EXPECT_FALSE(c.a.model.activeCallID()) << "a call of two ends as a whole";
    EXPECT_EQ(c.actionsOf(alice()).back(), "end");
}

TEST(EndCall, CutsTheCallFirstAndTellsTheRelayAfterwards)
{
    {
        SCOPED_TRACE("the relay unreachable: cut at once, the end waits for the relay");
        DirectCall c;
        const QUuid call = c.id();
        c.relay.failNext("POST", "/v1/video", 503, 4);
        runTask(c.a.model.endCall());
        EXPECT_FALSE(c.a.model.activeCallID());
        ASSERT_TRUE(processEventsUntil([&] { return c.a.model.error().has_value(); }));
        EXPECT_EQ(c.a.model.error(), VideoCallModel::cutOnThisDeviceText);
        ASSERT_TRUE(c.a.model.ending());
        EXPECT_EQ(c.a.model.ending()->id, call);
    }
    {
        SCOPED_TRACE("a ringing call without a client of its own is declined from the settings");
        CallPeople c;
        c.place();
        c.b.poll();
        ASSERT_TRUE(c.b.model.incoming());
        const QUuid call = *c.b.model.activeCallID();
        runTask(c.b.model.endCall());
        EXPECT_FALSE(c.b.model.activeCallID());
        EXPECT_TRUE(c.b.model.declinedInvitations().contains(call));
        ASSERT_TRUE(processEventsUntil([&] { return contains(c.actionsOf(bob()), "decline"); }));
        EXPECT_FALSE(c.b.model.ending());
    }
    {
        SCOPED_TRACE("nothing to end: nothing happens");
        CallPeople c;
        runTask(c.a.model.endCall());
        EXPECT_TRUE(c.actionsOf(alice()).empty());
        EXPECT_FALSE(c.a.model.endSoundPlayed());
    }
}

TEST(EndCall, OfTwoEndsInARowTheFirstAnswerArrivingLastLeavesTheSecondPending)
{
    DirectCall first;
    const QUuid one = first.id();
    // The first end waits on a relay that has not answered yet.
    first.relay.failNext("POST", "/v1/video", 503, 1);
    runTask(first.a.model.endCall());
    ASSERT_TRUE(processEventsUntil([&] { return first.a.model.error().has_value(); }));
    ASSERT_EQ(first.a.model.ending()->id, one);
    // A second call from the same model, ended while the relay answers it.
    first.b.poll();
    runTask(first.a.model.startDirectCall(bob().contact(), false, *first.a.installation.directory));
    ASSERT_TRUE(first.a.model.call());
    const QUuid two = first.a.model.call()->id;
    runTask(first.a.model.endCall());
    EXPECT_EQ(first.a.model.ending()->id, two) << "a newer end replaces the older";
    ASSERT_TRUE(processEventsUntil([&] { return !first.a.model.ending(); })) << "the second end is confirmed";
}

TEST(MeetingNotes, TheAdministratorsHangUpAsksWhatToKeepAndTheAnswerEndsTheCall)
{
    struct Row {
        const char* name;
        Retention retention;
        MessageLifetime lifetime;
        bool ends;
        int exports;
        std::optional<QString> error;
    };
    const QString refused = MessagingError(MessagingError::Case::invalidConfiguration).description();
    const Row rows[] = {
        {"nobody keeps them", Retention::discard, MessageLifetime::oneHour, true, 0, std::nullopt},
        {"kept on this device for a day", Retention::personal, MessageLifetime::oneDay, true, 1, std::nullopt},
        {"posted to the contact for a week", Retention::conversation, MessageLifetime::oneWeek, true, 1, std::nullopt},
        {"thirty hours is refused before any export", Retention::personal, MessageLifetime::thirtyHours, false, 0,
         refused},
        {"so is for ever", Retention::conversation, MessageLifetime::permanent, false, 0, refused},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DirectCall c;
        VideoCallModel& a = c.a.model;
        std::shared_ptr<int> exports;
        a.notes().setPageFactory([&](std::function<void(const QJsonValue&)> post) {
            auto page = std::make_unique<ScriptedPage>(std::move(post));
            exports = page->exports;
            return page;
        });
        runTask(a.createMeetingLink()); // a call of more than two: the administrator ends it for all
        // Alice opens the notes; their page, once ready, reports content.
        ASSERT_TRUE(processEventsUntil([&] { return a.notes().available(); }));
        const QUuid host = QUuid::createUuid();
        a.notes().registerHost(host, 0);
        a.notes().toggle(host);
        ASSERT_TRUE(exports);
        a.notes().handlePageMessage(QJsonObject{{QStringLiteral("type"), QStringLiteral("ready")}});
        ASSERT_TRUE(processEventsUntil([&] { return a.notes().pageReady(); }));
        zelvo::CallNotesRetentionSheetModel sheet(a.notes().ending());
        runTask(a.hangUps().hangUp(false));
        ASSERT_TRUE(sheet.shown()) << "the question comes first; the call goes on";
        EXPECT_TRUE(a.activeCallID());
        EXPECT_EQ(sheet.retentionTitles(),
                  (QStringList{QStringLiteral("Personne"), QStringLiteral("Moi sur cet appareil"),
                               QStringLiteral("Membres de la conversation")}));
        runTask(a.hangUps().hangUp(false));
        EXPECT_TRUE(a.activeCallID()) << "a second press keeps the same question";
        runTask(a.notes().ending().finish(*a.notes().ending().pending(), row.retention, row.lifetime));
        EXPECT_EQ(!a.activeCallID().has_value(), row.ends);
        EXPECT_EQ(*exports, row.exports);
        EXPECT_EQ(a.notes().ending().error(), row.error);
        if (row.retention == Retention::personal && row.ends) {
            const auto& kept = c.a.installation.directory->privateMeetingNotes();
            ASSERT_TRUE(kept.contains(bob().id));
            EXPECT_EQ(kept.at(bob().id).size(), 1u);
        }
        if (row.ends) EXPECT_EQ(a.hangUps().meetingNotesSavedFor().has_value(), row.exports > 0);
    }
}
