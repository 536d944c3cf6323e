// The planned-absence sheet over a real directory and the test relay: what it loads (past
// absences dropped, none read as none), what « Enregistrer » sends (only the absences are its
// own: a status set meanwhile elsewhere stays), an emptied list, a failed save sent again, the
// grid's cells and month buttons, and the list of marked days with their portions.

#include "ZelvoChat/Profiles/ProfilePresenceEditor.h"

#include <QSignalSpy>

#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/DirectoryStart.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <gtest/gtest.h>

using namespace parlume;
using namespace parlume::testing;
using zelvo::ProfilePresenceEditor;
using Absence = ProfilePresence::Absence;

namespace {

const QTimeZone paris("Europe/Paris");

struct PresenceEditorTest : ::testing::Test {
    TestRelay relay;
    const TestDevice a = alice();
    std::unique_ptr<TestInstallation> device;
    // Monday 2 March 2026, 09:00 in Paris.
    QDateTime now = QDateTime(QDate(2026, 3, 2), QTime(9, 0), paris);
    std::unique_ptr<ProfilePresenceEditor> editor;

    void SetUp() override
    {
        relay.setNow(now.toSecsSinceEpoch());
        relay.addDevice(a.configuration(relay.address()));
        device = std::make_unique<TestInstallation>(
            a.identity, ConversationSettings::fromConfiguration(a.configuration(relay.address())));
        runTask(device->directory->enrollment().enroll(QStringLiteral("alice")));
    }
    ProfilePresenceEditor& open()
    {
        editor = std::make_unique<ProfilePresenceEditor>(
            *device->directory, ProfilePresenceEditor::Environment{.currentDate = [this] { return now; },
                                                                   .calendar = paris,
                                                                   .firstWeekday = Qt::Monday});
        runTask(editor->load());
        return *editor;
    }
    std::int64_t dayStart(int offset) const
    {
        return truncatedUnixSeconds(now.date().addDays(offset).startOfDay(paris));
    }
    // The bodies of the availability the relay took.
    std::vector<nlohmann::json> saved() const
    {
        std::vector<nlohmann::json> out;
        for (const auto& request : relay.requests())
            if (request.method == "PATCH" && request.path == "/v1/profile")
                out.push_back(nlohmann::json::parse(request.body, nullptr, false));
        return out;
    }
    std::optional<ProfilePresence> relayPresence()
    {
        runTask(device->directory->profiles().refreshOwnProfile());
        const auto& profile = device->directory->context().ownProfile();
        return profile ? profile->presence : std::nullopt;
    }
};

TEST_F(PresenceEditorTest, AnEmptyPresenceSavesOnlyTheKeptMessageAndTheMarkedDays)
{
    ProfilePresenceEditor& sheet = open();
    ASSERT_TRUE(sheet.ready()) << sheet.error().toStdString();
    QSignalSpy finished(&sheet, &ProfilePresenceEditor::finished);
    runTask(sheet.save());
    ASSERT_EQ(saved().size(), 1u);
    EXPECT_EQ(saved().back(), (nlohmann::json{{"preserveMessage", true}})) << "no list without a marked day";
    EXPECT_EQ(finished.size(), 1);

    ProfilePresenceEditor& again = open();
    again.toggle(now.date().addDays(3));
    runTask(again.save());
    EXPECT_EQ(saved().back(), (nlohmann::json{{"preserveMessage", true},
                                              {"absences", {{{"start", dayStart(3)}, {"end", dayStart(4)}}}}}));
}

TEST_F(PresenceEditorTest, PastAbsencesGoAndARunningOneStays)
{
    const Absence past{dayStart(-3), dayStart(-2)};
    const Absence running{dayStart(-1), dayStart(1)};
    const Absence later{dayStart(5), dayStart(6)};
    runTask(device->directory->profiles().savePresence(ProfilePresence{.absences = std::vector{past, running, later}}));
    ProfilePresenceEditor& sheet = open();
    EXPECT_EQ(sheet.draft().absences, (std::vector{running, later}));
    // The running entry covers yesterday and today; both are listed.
    ASSERT_EQ(sheet.days().size(), 3);
    EXPECT_EQ(sheet.days()[1].label, QStringLiteral("lun. 2 mars"));
    EXPECT_EQ(sheet.portionTitles(), (QStringList{"Matin", "Après-midi", "Toute la journée"}));

    // Removing every day sends an empty list, not none.
    while (!sheet.days().isEmpty())
        sheet.removeAt(0);
    runTask(sheet.save());
    EXPECT_EQ(saved().back().at("absences"), nlohmann::json::array());
}

TEST_F(PresenceEditorTest, TheSaveKeepsAStatusSetMeanwhileOnAnotherDevice)
{
    ProfilePresenceEditor& sheet = open();
    // Another device of the account goes « Temporairement indisponible » while the sheet is open.
    runTask(device->directory->profiles().savePresence(ProfilePresence{.temporaryIndefinite = true}));
    sheet.toggle(now.date().addDays(1));
    runTask(sheet.save());
    const auto presence = relayPresence();
    ASSERT_TRUE(presence);
    EXPECT_EQ(presence->temporaryIndefinite, true);
    EXPECT_EQ(presence->absences, (std::vector{Absence{dayStart(1), dayStart(2)}}));
}

TEST_F(PresenceEditorTest, AFailedSaveKeepsTheDraftAndTheNextPressSendsIt)
{
    ProfilePresenceEditor& sheet = open();
    sheet.toggle(now.date().addDays(2));
    QSignalSpy finished(&sheet, &ProfilePresenceEditor::finished);
    relay.failNext("PATCH", "/v1/profile", 500);
    runTask(sheet.save());
    EXPECT_EQ(sheet.error(), QStringLiteral("Le serveur a répondu avec une erreur (500)."));
    EXPECT_FALSE(sheet.saving());
    EXPECT_EQ(finished.size(), 0);
    runTask(sheet.save());
    ASSERT_EQ(saved().size(), 2u);
    EXPECT_EQ(saved()[0], saved()[1]);
    EXPECT_EQ(finished.size(), 1);
    EXPECT_EQ(sheet.error(), QString());
}

TEST_F(PresenceEditorTest, AFailedLoadLeavesTheSheetReadOnly)
{
    relay.failNext("GET", "/v1/profile", 500);
    ProfilePresenceEditor& sheet = open();
    EXPECT_FALSE(sheet.ready());
    EXPECT_FALSE(sheet.gridEnabled());
    EXPECT_FALSE(sheet.error().isEmpty());
    runTask(sheet.save());
    EXPECT_TRUE(saved().empty());
}

TEST_F(PresenceEditorTest, TheGridItsMonthsAndItsCells)
{
    ProfilePresenceEditor& sheet = open();
    EXPECT_EQ(sheet.monthTitle(), QStringLiteral("mars 2026"));
    EXPECT_EQ(sheet.weekdays(), (QStringList{"L", "M", "M", "J", "V", "S", "D"}));
    EXPECT_FALSE(sheet.canShowPreviousMonth());
    // 1 March 2026 is a Sunday: six blank cells, then the 31 days.
    QList<zelvo::AbsenceGridCell> cells = sheet.cells();
    ASSERT_EQ(cells.size(), 6 + 31);
    EXPECT_TRUE(cells[5].blank);
    EXPECT_EQ(cells[6].number, 1);
    EXPECT_FALSE(cells[6].enabled) << "a past day cannot be marked";
    EXPECT_TRUE(cells[7].enabled) << "today can";
    EXPECT_EQ(cells[7].label, QStringLiteral("lundi 2 mars 2026"));

    sheet.toggleCell(8);
    EXPECT_TRUE(sheet.cells()[8].selected);
    ASSERT_EQ(sheet.days().size(), 1);
    sheet.setPortionAt(0, 0);
    EXPECT_EQ(sheet.days()[0].portion, 0);
    EXPECT_EQ(sheet.draft().absences->front().end - sheet.draft().absences->front().start, 12 * 3600);

    // The morning of today after noon is refused; the grid says why until the next change.
    now = now.addSecs(5 * 3600);
    sheet.toggleCell(7);
    sheet.setPortionAt(0, 0);
    EXPECT_EQ(sheet.error(), QStringLiteral("Cette période est déjà terminée."));
    sheet.setPortionAt(0, 1);
    EXPECT_EQ(sheet.error(), QString());

    sheet.moveMonth(1);
    EXPECT_EQ(sheet.monthTitle(), QStringLiteral("avril 2026"));
    EXPECT_TRUE(sheet.canShowPreviousMonth());
    sheet.moveMonth(-1);
    EXPECT_FALSE(sheet.canShowPreviousMonth());
    sheet.moveMonth(-1);
    EXPECT_EQ(sheet.monthTitle(), QStringLiteral("mars 2026")) << "never before this month";
}

} // namespace
