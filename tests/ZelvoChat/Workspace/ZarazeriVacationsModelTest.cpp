// The banner of the contacts on leave over a real directory: who is listed, under which name, in
// which order and with how many days; and the 30-second timeline on the injected clock that takes
// a leave off the banner once it has ended, only while the banner is on screen.

#include "ZelvoChat/Banners/ZarazeriVacationsModel.h"

#include <QSignalSpy>

#include "ConversationListFixture.h"
#include "support/QtPrinters.h"

using namespace parlume;
using namespace parlume::testing;
using zelvo::ZarazeriVacationsModel;

namespace {

class ZarazeriVacationsModelTest : public ConversationListFixture {
protected:
    const TestDevice erin = odile();
    const TestDevice fanny = capucine();

    void SetUp() override
    {
        auto settings = ConversationSettings::fromConfiguration(owner.configuration(QStringLiteral("https://r.fr")));
        settings.contacts = {bob().contact(), carol().contact(), dave().contact(), erin.contact(), fanny.contact()};
        startDirectory(settings);
    }

    // A leave from yesterday until midnight (UTC) `days` days after the test's date.
    std::vector<ProfilePresence::Absence> leaveEnding(int days) const
    {
        const QDateTime midnight(date.date().addDays(days), QTime(0, 0), Qt::UTC);
        return {ProfilePresence::Absence::fromDates(date.addDays(-1), midnight)};
    }

    QStringList lines(const ZarazeriVacationsModel& model) const
    {
        QStringList lines;
        for (const auto& row : model.rows())
            lines.append(row.remaining.isEmpty() ? row.name : row.name + QStringLiteral(" · ") + row.remaining);
        return lines;
    }
};

} // namespace

TEST(VacationRemainingTextTest, DaysLeft)
{
    const std::vector<std::pair<int, QString>> cases{
        {-1, {}}, {0, {}}, {1, "pour encore 1 jour"}, {2, "pour encore 2 jours"}, {14, "pour encore 14 jours"}};
    for (const auto& [days, text] : cases)
        EXPECT_EQ(zelvo::vacationRemainingText(days), text) << days;
}

TEST_F(ZarazeriVacationsModelTest, WhoIsListedUnderWhichNameAndForHowLong)
{
    // Bob's leave ends tonight; Carol's tomorrow, told in her presence (the profile's own list is
    // older); Dave's in five days, under the conversation's own title; Erin is on leave but the
    // relationship stopped; Fanny's profile never came.
    DeviceProfile bobs;
    bobs.absences = leaveEnding(1);
    DeviceProfile carols;
    carols.absences = std::vector<ProfilePresence::Absence>{};
    carols.presence = ProfilePresence{.absences = leaveEnding(2)};
    DeviceProfile daves;
    daves.absences = leaveEnding(6);
    directory->profiles().setContactProfile(bob().id, bobs);
    directory->profiles().setContactProfile(carol().id, carols);
    directory->profiles().setContactProfile(dave().id, daves);
    directory->profiles().setContactProfile(erin.id, daves);
    directory->presentations().updatePresentation(
        dave().id, [](zelvo::ChatPresentation& p) { p.customTitle = QStringLiteral("Aaron"); });
    FriendStatus status;
    status.pseudo = QStringLiteral("alice");
    status.stopped = {{erin.id, true}};
    directory->context().setFriendStatus(status);

    ZarazeriVacationsModel model(
        *directory, clock, [this] { return date; }, QTimeZone::utc());
    EXPECT_EQ(lines(model), (QStringList{"Aaron · pour encore 5 jours", "Bob", "Carol · pour encore 1 jour"}));
    EXPECT_TRUE(model.shown());

    // A profile that comes back from leave leaves the banner at once.
    QSignalSpy changes(&model, &ZarazeriVacationsModel::rowsChanged);
    directory->profiles().setContactProfile(dave().id, DeviceProfile{});
    EXPECT_EQ(lines(model), (QStringList{"Bob", "Carol · pour encore 1 jour"}));
    EXPECT_EQ(changes.count(), 1);
}

TEST_F(ZarazeriVacationsModelTest, TheTimelineTakesAnEndedLeaveOffWhileTheBannerIsShown)
{
    DeviceProfile bobs;
    bobs.absences = leaveEnding(1);
    directory->profiles().setContactProfile(bob().id, bobs);
    {
        ZarazeriVacationsModel model(
            *directory, clock, [this] { return date; }, QTimeZone::utc());
        EXPECT_EQ(lines(model), QStringList{"Bob"});

        // Off screen, nothing runs: midnight passes unseen.
        date = QDateTime(date.date().addDays(1), QTime(0, 0, 10), Qt::UTC);
        clock.advance(std::chrono::seconds(60));
        EXPECT_EQ(lines(model), QStringList{"Bob"});
        EXPECT_EQ(clock.pendingSleepers(), 0u);

        // Shown, the banner reads the date at once and then every 30 seconds.
        date = date.addSecs(-20);
        model.setActive(true);
        EXPECT_EQ(lines(model), QStringList{"Bob"});
        clock.advance(std::chrono::seconds(29));
        date = date.addSecs(29);
        drainEvents();
        EXPECT_EQ(lines(model), QStringList{"Bob"});
        clock.advance(std::chrono::seconds(1));
        drainEvents();
        EXPECT_TRUE(lines(model).isEmpty());
        EXPECT_FALSE(model.shown());
        EXPECT_EQ(clock.pendingSleepers(), 1u);

        model.setActive(false);
        drainEvents();
        EXPECT_EQ(clock.pendingSleepers(), 0u);
        model.setActive(true);
    }
    // The model's end stops its timeline.
    drainEvents();
    EXPECT_EQ(clock.pendingSleepers(), 0u);
}
