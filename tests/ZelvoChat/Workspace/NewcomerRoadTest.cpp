// The view-models of a newcomer's road over real directories and the test relay: the onboarding's
// registration, the friends sheet's answers and the plain direct pane's sending.

#include "ZelvoChat/DirectScreen/DirectPaneModel.h"
#include "ZelvoChat/Friends/FriendsSheetModel.h"

#include <QSignalSpy>

#include "ParlumeCore/Friends/FriendsClient.h"
#include "ZelvoChat/Conversation/ConversationTranscript.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/DirectoryStart.h"
#include "support/FriendsActions.h"
#include "support/ScopedEnvironment.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <gtest/gtest.h>

using namespace parlume;
using namespace parlume::testing;
using zelvo::ConversationTranscript;
using zelvo::DirectPaneModel;
using zelvo::FriendsSheetModel;

namespace {

class NewcomerRoadTest : public ::testing::Test {
public:
    TestRelay relay;
    const TestDevice a = alice();
    const TestDevice b = bob();

    std::size_t registrations() const { return friendsActions(relay, "register").size(); }

    // The settings of `device` on the test relay, with `contacts`.
    ConversationSettings account(const TestDevice& device, std::vector<ConversationSettings::Contact> contacts = {})
    {
        relay.addDevice(device.configuration(relay.address()));
        auto settings = ConversationSettings::fromConfiguration(device.configuration(relay.address()));
        settings.contacts = std::move(contacts);
        return settings;
    }
};

// ----- Friends sheet ----------------------------------------------------------------------------

TEST_F(NewcomerRoadTest, FriendsSheetAnswersInTextsOfItsOwn)
{
    TestInstallation installed(a.identity, account(a));
    FriendsSheetModel sheet(*installed.directory);

    sheet.setQuery(QStringLiteral("personne"));
    runTask(sheet.searchNow());
    EXPECT_TRUE(sheet.results().isEmpty());
    EXPECT_EQ(sheet.status(), FriendsSheetModel::noResultText);

    // A failed search shows the relay's failure, and the sheet is free again.
    relay.failNext("POST", "/v1/friends", 500);
    runTask(sheet.searchNow());
    EXPECT_FALSE(sheet.error().isEmpty());
    EXPECT_EQ(sheet.status(), QString());
    EXPECT_FALSE(sheet.busy());

    sheet.editAddText(QStringLiteral("https://exemple.fr/pas-une-invitation"));
    runTask(sheet.sendRequestNow());
    EXPECT_EQ(sheet.error(), FriendsSheetModel::invalidEntryText);
    // Indexes out of range do nothing.
    runTask(sheet.requestNow(3));
    runTask(sheet.requests()->answerNow(0, true));
    EXPECT_FALSE(sheet.busy());
    EXPECT_EQ(sheet.requests()->error(), QString());
}

// ----- Direct pane ------------------------------------------------------------------------------

TEST_F(NewcomerRoadTest, DirectPaneSendsTheTrimmedFieldAndGivesAFailedTextBack)
{
    TestInstallation installed(a.identity, account(a, {b.contact()}));
    relay.addDevice(b.configuration(relay.address()));
    DirectPaneModel pane(*installed.directory);

    pane.openPeer(QUuid::createUuid());
    EXPECT_FALSE(pane.isOpen());
    EXPECT_EQ(pane.error(), DirectPaneModel::unavailableText);

    pane.openContact(0);
    ASSERT_TRUE(pane.isOpen());
    EXPECT_EQ(pane.peer(), b.id);
    EXPECT_EQ(pane.error(), QString());

    pane.setDraft(QStringLiteral("   "));
    runTask(pane.sendNow());
    EXPECT_EQ(pane.draft(), QStringLiteral("   "));

    pane.setDraft(QStringLiteral("  <b>Salut</b>  "));
    runTask(pane.sendNow());
    EXPECT_EQ(pane.draft(), QString());
    EXPECT_EQ(pane.error(), QString());
    EXPECT_TRUE(processEventsUntil([&] {
        return pane.messages().contains(DirectPaneModel::ownAuthorText + QStringLiteral(" : <b>Salut</b>"));
    })) << pane.messages().join(QLatin1Char('\n')).toStdString();
    // The view's rows are the conversation's transcript, named by the pane.
    ConversationTranscript* rows = pane.transcript();
    ASSERT_TRUE(rows);
    const QModelIndex last = rows->index(rows->rowCount() - 1);
    EXPECT_EQ(rows->data(last, ConversationTranscript::TextRole), QStringLiteral("<b>Salut</b>"));
    EXPECT_EQ(rows->data(last, ConversationTranscript::AuthorNameRole), DirectPaneModel::ownAuthorText);

    relay.failNext("POST", "/v1/messages", 500, 2);
    pane.setDraft(QStringLiteral("Encore"));
    runTask(pane.sendNow());
    EXPECT_FALSE(pane.error().isEmpty());
    EXPECT_EQ(pane.draft(), QStringLiteral("Encore"));
    EXPECT_FALSE(pane.sending());

    pane.close();
    EXPECT_FALSE(pane.isOpen());
    EXPECT_TRUE(pane.messages().isEmpty());
    EXPECT_FALSE(pane.transcript());
    // The model stays with the directory; its rows no longer ask the pane for names.
    EXPECT_EQ(rows->data(last, ConversationTranscript::AuthorNameRole), QString());
    // The cancelled poll ends on the event loop, before the installation it reads goes.
    drainEvents(20);
}

} // namespace
