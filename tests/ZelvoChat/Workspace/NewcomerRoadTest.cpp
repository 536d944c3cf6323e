// The view-models of a newcomer's road over real directories and the test relay: the onboarding's
// registration, the friends sheet's answers and the plain direct pane's sending.

#include "ZelvoChat/DirectScreen/DirectPaneModel.h"
#include "ZelvoChat/Friends/FriendsSheetModel.h"
#include "ZelvoChat/Setup/OnboardingModel.h"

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
using zelvo::OnboardingModel;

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

// ----- Onboarding -------------------------------------------------------------------------------

TEST(OnboardingRelayTest, TheEnvironmentNamesTheOfferedRelay)
{
    ScopedEnvironment environment("ZELVOCHAT_RELAY");
    struct Row {
        std::optional<QByteArray> value;
        QString offered;
    };
    const std::vector<Row> table{
        {std::nullopt, QStringLiteral("http://127.0.0.1:8765")},
        {QByteArray("   "), QStringLiteral("http://127.0.0.1:8765")},
        {QByteArray(" http://relais.example:9000 "), QStringLiteral("http://relais.example:9000")},
    };
    for (const Row& row : table) {
        environment.set(row.value);
        EXPECT_EQ(OnboardingModel::relayFromEnvironment(), row.offered);
    }
}

TEST_F(NewcomerRoadTest, OnboardingRegistersTheTrimmedPseudonymOnTheFieldsRelay)
{
    TestInstallation fresh(a.identity, std::nullopt);
    OnboardingModel model(*fresh.directory, QStringLiteral("http://127.0.0.1:1"));
    EXPECT_TRUE(model.needsOnboarding());
    EXPECT_TRUE(model.choosesRelay());
    EXPECT_EQ(model.relay(), QStringLiteral("http://127.0.0.1:1"));
    QSignalSpy enrolled(&model, &OnboardingModel::enrolled);
    model.setPseudo(QStringLiteral("  alice_b "));
    model.setRelay(QStringLiteral("  ") + relay.address() + QStringLiteral(" "));
    EXPECT_TRUE(model.canEnroll());
    runTask(model.enrollNow());
    EXPECT_EQ(model.error(), QString());
    EXPECT_FALSE(model.enrolling());
    EXPECT_EQ(enrolled.count(), 1);
    ASSERT_TRUE(fresh->settings());
    EXPECT_EQ(fresh->settings()->address, relay.address());
    EXPECT_EQ(fresh->ownPseudo(), QStringLiteral("alice_b"));
    EXPECT_FALSE(model.needsOnboarding());
}

TEST_F(NewcomerRoadTest, OnboardingRefusalsShowTheirTextAndLeaveTheDeviceWithoutAccount)
{
    struct Row {
        const char* name;
        QString pseudo;
        QString relay;  // "-": the test relay
        int status = 0; // the relay's refusal, 0: none
        QString error;  // empty: any text
        std::size_t registrations = 0;
    };
    const std::vector<Row> table{
        {"empty pseudonym", QString(), QStringLiteral("-"), 0, OnboardingModel::missingPseudoText, 0},
        {"blank pseudonym", QStringLiteral("   "), QStringLiteral("-"), 0, OnboardingModel::missingPseudoText, 0},
        {"blank relay", QStringLiteral("alice_b"), QStringLiteral("  "), 0, OnboardingModel::missingRelayText, 0},
        {"pseudonym taken", QStringLiteral("alice_b"), QStringLiteral("-"), 409, {}, 1},
        {"relay unreachable", QStringLiteral("alice_b"), QStringLiteral("http://127.0.0.1:1"), 0, {}, 0},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        relay.clearRecords();
        TestInstallation fresh(a.identity, std::nullopt);
        OnboardingModel model(*fresh.directory, row.relay == QLatin1String("-") ? relay.address() : row.relay);
        model.setPseudo(row.pseudo);
        if (row.status) relay.failNext("POST", "/v1/friends", row.status);
        runTask(model.enrollNow());
        if (row.error.isEmpty())
            EXPECT_FALSE(model.error().isEmpty());
        else
            EXPECT_EQ(model.error(), row.error);
        EXPECT_FALSE(model.enrolling());
        EXPECT_FALSE(fresh->settings());
        EXPECT_TRUE(model.needsOnboarding());
        EXPECT_EQ(registrations(), row.registrations);
    }
}

TEST_F(NewcomerRoadTest, AnAccountKeepsItsRelayWhateverTheFieldSays)
{
    TestInstallation installed(a.identity, account(a));
    OnboardingModel model(*installed.directory, QStringLiteral("http://127.0.0.1:1"));
    EXPECT_FALSE(model.choosesRelay());
    model.setPseudo(QStringLiteral("alice_b"));
    runTask(model.enrollNow());
    EXPECT_EQ(model.error(), QString());
    EXPECT_EQ(installed->settings()->address, relay.address());
    EXPECT_EQ(registrations(), 1u);
}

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
