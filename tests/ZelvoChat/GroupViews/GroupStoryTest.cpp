/*
 * Runs several simulated installations in one process against one test relay and follows a group
 * through the models behind the panels. The fixture builds a directory for each of four devices; a
 * test drives Alice's models and then looks through another device's directory, refreshed from the
 * relay, to see that a change really arrived. Methods ending in Now return a task that runTask
 * runs to its end, while work a panel starts by itself is awaited by processing events. The first
 * test is one long sequence in which the later steps depend on the earlier ones; the second puts a
 * gate before the relay to cut, hold and refuse requests.
 */
#include <gtest/gtest.h>

// The life of one group through the panels' models, over the test relay: Alice creates it with Bob
// and Carol, names it for herself, gives it a picture that Bob sees, lets Dave in for a day with
// the history, takes Carol out, hands the administration to Bob, sets a lifetime that Bob reads,
// and leaves.

#include "ZelvoChat/ChatPresentation/ConversationRenameModel.h"
#include "ZelvoChat/Events/RelayEvents.h"
#include "ZelvoChat/GroupViews/GroupAddParticipant.h"
#include "ZelvoChat/GroupViews/GroupLifetimeChoice.h"
#include "ZelvoChat/GroupViews/GroupParticipants.h"
#include "ZelvoChat/GroupViews/GroupSettingsPanelModel.h"
#include "ZelvoChat/GroupViews/NewChatModel.h"

#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Groups/GroupClient.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/DirectoryStart.h"
#include "support/QtPrinters.h"
#include "support/RelayGate.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <QImageWriter>
#include <QTemporaryDir>

using namespace parlume;
using namespace parlume::testing;
using zelvo::GroupManagementModel;
using zelvo::GroupMemberRow;
using zelvo::GroupSettingsPanelModel;
using zelvo::NewChatModel;
using zelvo::RelayEvents;
using zelvo::VerifiedGroup;

namespace {

class GroupStoryTest : public ::testing::Test {
public:
    // Declared before the installations: members are destroyed in reverse order, so the relay
    // outlives the directories that talk to it.
    TestRelay relay;
    const TestDevice a = alice(), b = bob(), c = carol(), d = dave();
    // Keyed by device id. A device must have gone through installAll before directory() is asked
    // for it, as at() throws on an absent key.
    std::map<QUuid, std::unique_ptr<TestInstallation>> installations;
    // Shared by the panels that settingsOf makes, so a test compares it with a count taken just
    // before the step it checks.
    int closedPanels = 0;

    // Everyone knows everyone: each device's account lists the others as friends.
    void installAll(const QString& address)
    {
        // The address is the one the installations connect to, which may be a gate's. Registration
        // and accept() use the relay's own address, so they do not pass through the gate.
        const std::vector<TestDevice> everyone{a, b, c, d};
        for (const auto& device : everyone)
            relay.addDevice(device.configuration(relay.address()));
        // A second loop, so that the relay already knows the four devices when the first
        // installation is built.
        for (const auto& device : everyone) {
            std::vector<ConversationSettings::Contact> contacts;
            for (const auto& other : everyone) {
                // A device is left out of its own contacts, which leaves three friends in each
                // account.
                if (other.id != device.id) contacts.push_back(other.contact());
            }
            installations[device.id] =
                std::make_unique<TestInstallation>(device.identity, accountOf(device, address, contacts));
        }
    }
    zelvo::ConversationDirectory& directory(const TestDevice& device)
    {
        return *installations.at(device.id)->directory;
    }

    std::optional<VerifiedGroup> groupSeenBy(const TestDevice& device, const QUuid& id)
    {
        // Without this refresh the directory would answer from what it last read, and a change
        // made by another device could be missed. The result is a copy made at that moment: later
        // changes need another call.
        runTask(directory(device).groupSync().refreshGroups());
        for (const auto& group : directory(device).context().groups()) {
            if (group.id() == id) return group;
        }
        return std::nullopt;
    }
    void accept(const TestDevice& device, const QUuid& group)
    {
        // The answer goes through a separate client, not the device's directory, hence the refresh
        // that follows. The temporary client lives until the end of the full expression, so it is
        // still there while runTask runs.
        runTask(GroupClient(device.configuration(relay.address())).respondToInvitation(group, true));
        runTask(directory(device).groupSync().refreshGroups());
    }
    std::unique_ptr<GroupSettingsPanelModel> settingsOf(const TestDevice& device, const QUuid& group)
    {
        // Building the panel is enough to start reading the lifetime; the tests then wait on
        // lifetimeRead. The callback captures the fixture, so a panel must not outlive it.
        return std::make_unique<GroupSettingsPanelModel>(
            directory(device), group, GroupManagementModel::Host{.closePanel = [this] { ++closedPanels; }});
    }
    static bool lifetimeRead(const GroupSettingsPanelModel& panel)
    {
        // The reading ends in a value or in an alert. Waiting for the value alone would turn a
        // failed reading into a timeout, so callers check afterwards which of the two they got.
        return panel.lifetime().has_value() || panel.showsAlert();
    }
};

// Unpacks the rows in list order, so front() and back() in the tests are the first and last
// members shown.
std::vector<GroupMemberRow> rowsOf(const zelvo::KeyedListModel& list)
{
    std::vector<GroupMemberRow> rows;
    for (const auto& entry : list.entries())
        rows.push_back(entry.row.value<GroupMemberRow>());
    return rows;
}

TEST_F(GroupStoryTest, AGroupFromCreationToLeaving)
{
    // A fixed clock makes the end of Dave's stay an exact number further on.
    const std::int64_t relayNow = 1'900'000'000;
    relay.setNow(relayNow);
    installAll(relay.address());

    // ----- Alice creates the group with Bob and Carol.
    std::vector<QUuid> opened;
    // The callback writes into opened by reference, so opened is declared first and outlives the
    // model.
    NewChatModel newChat(directory(a), {.onCreate = [&](QUuid id) { opened.push_back(id); }, .closePanel = [] {}});
    newChat.setContactSearch(QStringLiteral("bo"));
    // Of Bob, Carol and Dave, only Bob matches "bo".
    ASSERT_EQ(newChat.contacts()->count(), 1);
    newChat.toggle(uuidText(b.id));
    newChat.setContactSearch(QStringLiteral("CAR"));
    // Bob stays chosen although the new search no longer matches him: the group counts three
    // members below.
    newChat.toggle(uuidText(c.id));
    newChat.setTitle(QStringLiteral("Les Cousins"));
    runTask(newChat.createNow());
    ASSERT_EQ(opened.size(), 1u);
    const QUuid group = opened.front();
    accept(b, group);
    accept(c, group);

    auto alices = settingsOf(a, group);
    // A reference into the panel that alices owns, valid because alices is kept to the end of the
    // test.
    GroupManagementModel& panel = *alices->management();
    ASSERT_TRUE(processEventsUntil([&] { return lifetimeRead(*alices); }));
    EXPECT_FALSE(alices->showsAlert());
    EXPECT_EQ(alices->lifetime(), MessageLifetime::permanent);
    EXPECT_EQ(panel.memberCountText(), QStringLiteral("3 membres"));
    EXPECT_EQ(rowsOf(*panel.participants()->rows()).front().roleText, QStringLiteral("Admin"));

    // ----- Her own name for it.
    panel.setRenaming(true);
    // The sheet exists only while renaming is on, so its pointer is checked before use and is null
    // again once the name is saved.
    ASSERT_TRUE(panel.renameSheet());
    EXPECT_EQ(panel.renameSheet()->defaultTitle(), QStringLiteral("Les Cousins"));
    panel.renameSheet()->setTitle(QStringLiteral("La famille"));
    runTask(panel.renameSheet()->submitNow());
    EXPECT_EQ(panel.name(), QStringLiteral("La famille"));
    // Saved, the sheet closes.
    EXPECT_FALSE(panel.renaming());
    EXPECT_FALSE(panel.renameSheet());

    // ----- A picture, which Bob's avatar of the group shows.
    QTemporaryDir folder;
    QImage picture(600, 400, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    const QString path = folder.filePath(QStringLiteral("photo.png"));
    ASSERT_TRUE(QImageWriter(path).write(picture));
    runTask(panel.chooseImageNow(path));
    EXPECT_EQ(panel.error(), QString());
    EXPECT_TRUE(panel.offersImageRemoval());
    // Read through Bob's directory, so the picture has gone up to the relay and come back to
    // another device.
    const auto bobsView = groupSeenBy(b, group);
    ASSERT_TRUE(bobsView && bobsView->details.avatar);
    const auto bobsAvatar = zelvo::GroupAvatarLayout::arrange(
        bobsView->details.group.title, bobsView->details.avatar,
        zelvo::GroupAvatarLayout::people(*bobsView, b.id, directory(b)), {.size = 36});
    EXPECT_EQ(bobsAvatar.form, zelvo::GroupAvatarPicture::Form::image);
    EXPECT_TRUE(bobsAvatar.pieces.front().picture.hasImage);
    // A file that is no picture sends nothing and says why.
    const QString text = folder.filePath(QStringLiteral("notes.jpg"));
    QFile notes(text);
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("pas une image");
    // Closing writes the buffered bytes out before the panel reads the file. The name ends in .jpg
    // but the content is text, so the refusal cannot rest on the extension.
    notes.close();
    // Counted after the real picture was sent; an equal count afterwards shows that the bad file
    // was refused without a request.
    const auto icons = relay.hits("POST", "/v1/group-details");
    runTask(panel.chooseImageNow(text));
    EXPECT_EQ(panel.error(), MessagingError(MessagingError::Case::invalidFile).description());
    EXPECT_EQ(relay.hits("POST", "/v1/group-details"), icons);

    // ----- Dave for one day, with the history.
    panel.adding()->open();
    panel.adding()->pick(uuidText(d.id));
    EXPECT_EQ(panel.adding()->title(), QStringLiteral("Ajouter Dave au groupe"));
    panel.adding()->setTemporary(true);
    panel.adding()->setShareHistory(true);
    runTask(panel.adding()->addNow());
    EXPECT_EQ(panel.error(), QString());
    EXPECT_FALSE(panel.adding()->showing());
    const auto withDave = groupSeenBy(a, group);
    ASSERT_TRUE(withDave);
    // Stops the test here if Dave is missing, before at() would throw. The expected end is
    // 1,900,000,000 + 86,400 = 1,900,086,400 seconds.
    ASSERT_TRUE(withDave->details.temporaryMembers.contains(d.id));
    // One day from the relay's clock.
    EXPECT_EQ(withDave->details.temporaryMembers.at(d.id).toSecsSinceEpoch(), relayNow + 86400);
    EXPECT_TRUE(rowsOf(*panel.participants()->rows()).back().roleText.startsWith(QStringLiteral("Jusqu’au ")));

    // ----- Carol out: her directory loses the group.
    panel.participants()->askRemoval(uuidText(c.id));
    // Removal takes two steps: askRemoval only names the person on the button, and
    // confirmRemovalNow carries it out.
    EXPECT_EQ(panel.participants()->removalButtonText(), QStringLiteral("Retirer Carol"));
    runTask(panel.participants()->confirmRemovalNow());
    EXPECT_EQ(panel.error(), QString());
    EXPECT_FALSE(panel.participants()->showsRemoval());
    EXPECT_FALSE(groupSeenBy(c, group).has_value());
    // Three members, plus Dave, less Carol: three again.
    EXPECT_EQ(panel.memberCountText(), QStringLiteral("3 membres"));

    // ----- Bob administrator.
    panel.participants()->proposeAdmin(uuidText(b.id));
    runTask(panel.participants()->confirmTransferNow());
    EXPECT_EQ(panel.error(), QString());
    EXPECT_FALSE(panel.isAdministrator());
    EXPECT_EQ(groupSeenBy(b, group)->details.admin, b.id);
    // With the administration gone to Bob, Alice's list no longer offers to remove Dave, whose row
    // is last.
    EXPECT_FALSE(rowsOf(*panel.participants()->rows()).back().offersRemoval);

    // ----- One hour, which Bob's panel reads; the topic "groups" signalled once.
    RelayEvents& events = directory(a).context().relayEvents();
    const auto before = events.revisions({RelayEvents::Topic::groups}).at(RelayEvents::Topic::groups);
    // Alice is no longer administrator here, and the change still goes through: setting the
    // lifetime is not reserved to that role.
    runTask(alices->changeNow(MessageLifetime::oneHour));
    EXPECT_EQ(alices->lifetime(), MessageLifetime::oneHour);
    EXPECT_EQ(panel.duration()->text(), QStringLiteral("1 heure"));
    EXPECT_EQ(events.revisions({RelayEvents::Topic::groups}).at(RelayEvents::Topic::groups), before + 1);
    // Bob's panel is built after the change, so it has to read the value from the relay rather
    // than follow Alice's model.
    auto bobs = settingsOf(b, group);
    ASSERT_TRUE(processEventsUntil([&] { return lifetimeRead(*bobs); }));
    EXPECT_EQ(bobs->lifetime(), MessageLifetime::oneHour);
    EXPECT_TRUE(bobs->management()->duration()->canChange());

    // ----- Alice leaves: the group goes from her list and her panel closes by itself.
    const int closedBefore = closedPanels;
    // Opens the confirmation; the group is left only by confirmLeaveNow, which also puts leaving()
    // back to false.
    panel.setLeaving(true);
    runTask(panel.confirmLeaveNow());
    EXPECT_EQ(panel.error(), QString());
    EXPECT_FALSE(panel.leaving());
    EXPECT_FALSE(panel.hasGroup());
    EXPECT_EQ(closedPanels, closedBefore + 1);
    EXPECT_FALSE(groupSeenBy(a, group).has_value());
    const auto left = groupSeenBy(b, group);
    ASSERT_TRUE(left);
    // Bob and Dave remain: Carol was removed and Alice has left.
    EXPECT_EQ(left->details.active.size(), 2u);
}

TEST_F(GroupStoryTest, TheLifetimeStaysUnknownUntilItIsRead)
{
    // Only the installations go through the gate. Holds, failures and hit counts are still set and
    // read on the relay behind it.
    RelayGate gate(QUrl(relay.address()).port());
    installAll(gate.address());
    std::vector<QUuid> opened;
    NewChatModel newChat(directory(a), {.onCreate = [&](QUuid id) { opened.push_back(id); }, .closePanel = [] {}});
    newChat.toggle(uuidText(b.id));
    runTask(newChat.createNow());
    ASSERT_EQ(opened.size(), 1u);
    const QUuid group = opened.front();

    // The relay unreachable: the alert says so, the lifetime shows unknown and takes no change.
    gate.shut();
    // Built after the gate is shut, so its very first reading fails and there is no earlier value
    // to show.
    auto unreachable = settingsOf(a, group);
    ASSERT_TRUE(processEventsUntil([&] { return lifetimeRead(*unreachable); }));
    EXPECT_TRUE(unreachable->showsAlert());
    EXPECT_FALSE(unreachable->alertText().isEmpty());
    EXPECT_EQ(unreachable->management()->duration()->text(), QStringLiteral("—"));
    EXPECT_FALSE(unreachable->management()->duration()->canChange());
    // The lifetime is still unknown at this point. The task is run to its end before the alert is
    // dismissed, so nothing it does can bring the alert back afterwards.
    runTask(unreachable->changeNow(MessageLifetime::oneMinute));
    unreachable->dismissAlert();
    EXPECT_FALSE(unreachable->showsAlert());
    // The rest of the test needs the relay again, so a gate that fails to reopen stops it here.
    ASSERT_TRUE(gate.open());

    // Closed while the lifetime is being read: no alert, nothing left running.
    relay.holdNext("GET", "/v1/group-thread", TestRelay::HoldPoint::storedUnanswered);
    auto closing = settingsOf(a, group);
    // Waits until the request has reached the relay; closing earlier could destroy the panel
    // before the reading was under way.
    ASSERT_TRUE(processEventsUntil([&] { return relay.heldRequests() == 1; }));
    closing.reset();
    // The answer leaves only once the panel is gone, and draining the events gives it the chance
    // to arrive with no panel left to receive it.
    relay.release();
    drainEvents();

    // Two quick choices: only the first is sent.
    auto quick = settingsOf(a, group);
    ASSERT_TRUE(processEventsUntil([&] { return lifetimeRead(*quick); }));
    ASSERT_TRUE(quick->management()->duration()->canChange());
    const auto sent = relay.hits("POST", "/v1/group-thread");
    // Looked up in the picker's options, since choose() takes a position in that list and not a
    // lifetime.
    const int oneWeek = static_cast<int>(messageLifetimePickerOptions().indexOf(MessageLifetime::oneWeek));
    quick->management()->duration()->choose(oneWeek);
    // choose() returns while its request is still running, and canChange() is false in the
    // meantime. That is what makes the second choice, made before events are processed, go unsent.
    EXPECT_FALSE(quick->management()->duration()->canChange());
    quick->management()->duration()->choose(0);
    ASSERT_TRUE(processEventsUntil([&] { return quick->management()->duration()->canChange(); }));
    EXPECT_EQ(relay.hits("POST", "/v1/group-thread"), sent + 1);
    EXPECT_EQ(quick->lifetime(), MessageLifetime::oneWeek);

    // A refused change keeps the lifetime shown and can be tried again.
    relay.failNext("POST", "/v1/group-thread", 500);
    // The refusal applies to the next matching request only. One week, set just above, must
    // remain, and not the refused minute.
    runTask(quick->changeNow(MessageLifetime::oneMinute));
    EXPECT_TRUE(quick->showsAlert());
    EXPECT_EQ(quick->lifetime(), MessageLifetime::oneWeek);
    EXPECT_TRUE(quick->management()->duration()->canChange());
}

} // namespace
