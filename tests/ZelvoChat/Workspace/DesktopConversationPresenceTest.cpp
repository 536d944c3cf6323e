// The line under the contact's name: which statuses it lists at a given second and in what order,
// what the popover holds, which layout fits, and the join button.

#include <gtest/gtest.h>

#include "ParlumeCore/Async/ContinuousClock.h"
#include "ZelvoChat/DirectScreen/DesktopConversationPresence.h"
#include "support/QtPrinters.h"
#include "support/TaskRunner.h"

using namespace parlume;
using namespace parlume::testing;
using zelvo::DesktopConversationPresence;
using Inputs = DesktopConversationPresence::Inputs;

namespace {

// Both constants are the same instant, 15 January 2027 at 08:00 UTC, so a deadline written second
// + 60 lies one minute after now. Change them together, and the expected absence dates with them.
const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, QTimeZone::utc());
const std::int64_t second = 1'800'000'000;

// Flattens each status to "id=value", so a single list comparison checks which statuses appear,
// their order and their text. The detail is left out and is tested separately.
QStringList ids(const std::vector<zelvo::PresenceStatus>& statuses)
{
    QStringList list;
    for (const auto& status : statuses)
        list.append(status.id + QStringLiteral("=") + status.value);
    return list;
}

} // namespace

TEST(DesktopConversationPresenceTest, StatusesByPriorityAtTheSecond)
{
    const QTimeZone utc = QTimeZone::utc();
    struct Case {
        const char* what;
        Inputs inputs;
        QStringList expected;
    };
    // Edits a default DeviceProfile, so each case names only the fields it depends on. A case that
    // omits it has no profile at all, which differs from a default one.
    const auto profile = [](auto edit) {
        DeviceProfile p;
        edit(p);
        return std::optional<DeviceProfile>(p);
    };
    // A callCamera set to false still yields the call status; only leaving it unset, as in the
    // second case, means no call.
    const Case cases[] = {
        {"a call here with no profile loaded shows only the call",
         {.callCamera = false},
         {QStringLiteral("Appel ZelvoChat=En appel sur ZelvoChat")}},
        {"nothing known, nothing shown", {}, {}},
        {"a telephone call outside while busy shows the outside activity only",
         {.profile = profile([](DeviceProfile& p) { p.phoneBusyUntil = second + 60; })},
         {QStringLiteral("Activité hors ZelvoChat=En appel téléphonique hors ZelvoChat")}},
        {"temporarily unavailable in focus shows focus, not the availability",
         {.profile = profile([](DeviceProfile& p) {
              // Both periods are still running, and focus wins although the absence lasts ten
              // times longer.
              p.absentUntil = second + 600;
              p.focusUntil = second + 60;
          })},
         {QStringLiteral("Concentration=En concentration")}},
        {"focus ending this very second is over: the availability is back",
         {.profile = profile([](DeviceProfile& p) {
              // This unavailability has no end date, so it can only be hidden by a focus still
              // running. An end equal to now already counts as past.
              p.temporaryIndefinite = true;
              p.focusUntil = second;
          })},
         {QStringLiteral("Disponibilité=Temporairement indisponible")}},
        {"CarPlay until this second shows nothing; an empty message adds nothing",
         {.profile = profile([](DeviceProfile& p) {
              p.carPlayUntil = second;
              p.message = QString();
          })},
         {}},
        {"the call, the camera elsewhere, the status message and CarPlay, in that order",
         {.profile = profile([](DeviceProfile& p) {
              // The external activity is set first here, yet the call leads the expected list: the
              // order comes from the statuses' priority. The message keeps its tags as typed.
              p.externalMedia = ExternalMediaActivity{.camera = true};
              p.externalCameraUntil = second + 60;
              p.message = QStringLiteral("<b>au soleil</b>");
              p.carPlayUntil = second + 1;
          }),
          .callCamera = true},
         {QStringLiteral("Appel ZelvoChat=En appel sur ZelvoChat"),
          QStringLiteral("Activité hors ZelvoChat=Caméra utilisée dans une autre application"),
          QStringLiteral("Statut personnalisé=<b>au soleil</b>"), QStringLiteral("CarPlay=Connecté à CarPlay")}},
        {"an absence in three days is announced with its dates",
         {.profile = profile([](DeviceProfile& p) {
              // Three and five days after 15 January give the 18th and the 20th. The explicit UTC
              // zone keeps these dates independent of the machine's.
              p.absences = std::vector<ProfilePresence::Absence>{{second + 3 * 86400, second + 5 * 86400}};
          })},
         {QStringLiteral("Absence prévue=18 janv. – 20 janv.")}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ids(DesktopConversationPresence::statuses(c.inputs, now, utc)), c.expected) << c.what;
}

TEST(DesktopConversationPresenceTest, TheDetailThePopoverAndTheLayouts)
{
    const QTimeZone utc = QTimeZone::utc();
    // A call with participants: its detail names them, and the popover lists the call itself.
    const auto withDetail = DesktopConversationPresence::statuses(
        {.callCamera = true, .participants = QStringLiteral("Carole et David")}, now, utc);
    // Stops the test here on a wrong count, since the next line indexes the first element.
    ASSERT_EQ(withDetail.size(), 1u);
    EXPECT_EQ(withDetail[0].detail, QStringLiteral("En call avec Carole et David"));
    EXPECT_EQ(DesktopConversationPresence::extrasOf(withDetail).size(), 1u);
    // A single status without detail has nothing more to show in the wider layouts.
    const auto plain = DesktopConversationPresence::statuses({.callCamera = false}, now, utc);
    EXPECT_TRUE(DesktopConversationPresence::extrasOf(plain).empty());

    struct Case {
        double available;
        bool joinOffered;
        int layout;
    };
    // Both widths are inclusive minimums: 150 for layout 1, 90 for layout 2. Layout 2 also needs
    // the join offer, so 149 gives 2 with it and 3 without.
    const Case cases[] = {
        {200, true, 1}, {150, true, 1}, {149, true, 2}, {90, true, 2}, {89, true, 3}, {149, false, 3}, {150, false, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DesktopConversationPresence::layoutFitting(c.available, 150, 90, c.joinOffered), c.layout)
            << c.available << (c.joinOffered ? " with join" : " without join");
}

TEST(DesktopConversationPresenceTest, TheJoinButtonAndTheLineFollowingTheClock)
{
    ManualClock clock;
    // The date decides which statuses hold, while the manual clock only drives the refresh; the
    // test has to move both.
    QDateTime date = now;
    DesktopConversationPresence presence(
        clock, [&] { return date; }, QTimeZone::utc());
    int asked = 0;
    // Offered only with a call, its participants and an action.
    presence.setInputs({.callCamera = true, .requestJoin = [&] { ++asked; }});
    EXPECT_FALSE(presence.joinOffered());
    presence.setInputs({.callCamera = true, .participants = QStringLiteral("Carole"), .requestJoin = [&] { ++asked; }});
    EXPECT_TRUE(presence.joinOffered());
    EXPECT_EQ(presence.joinText(), QStringLiteral("Demander à rejoindre"));
    presence.requestJoin();
    EXPECT_EQ(asked, 1);
    // Sent: « Demande envoyée » with a check mark, and no second request.
    presence.setInputs(
        {.callCamera = true, .participants = QStringLiteral("Carole"), .joinRequested = true, .requestJoin = [&] {
             ++asked;
         }});
    // The action is still set, so joinRequested alone keeps the count at 1.
    presence.requestJoin();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(presence.joinText(), QStringLiteral("Demande envoyée"));
    EXPECT_TRUE(presence.joinIcon().toString().endsWith(QStringLiteral("checkmark.svg")));

    // Focus ends without any input changing: the line follows within 30 seconds.
    DeviceProfile focused;
    focused.focusUntil = second + 10;
    // These inputs replace the previous ones entirely, call included; otherwise the line would
    // still show the call once focus ends.
    presence.setInputs({.profile = focused});
    ASSERT_TRUE(presence.shown());
    EXPECT_EQ(presence.first().value, QStringLiteral("En concentration"));
    // Focus is now ten seconds past its end, but the line changes only at the refresh: still shown
    // at 29 seconds, gone at 30.
    date = now.addSecs(20);
    clock.advance(std::chrono::seconds(29));
    // Lets whatever the clock woke run first, so an early refresh would be caught by the next
    // check.
    drainEvents();
    EXPECT_TRUE(presence.shown());
    clock.advance(std::chrono::seconds(1));
    drainEvents();
    EXPECT_FALSE(presence.shown());
}
