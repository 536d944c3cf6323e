// A contact's presence lines at a moment: focus ten seconds ahead (gone at the first tick after
// it ends, the temporary status back), focus and busy together, leave, nothing, the next absence
// from the profile's own list, and the message.

#include "ZelvoChat/Profiles/ContactPresenceLine.h"

#include <gtest/gtest.h>

using parlume::DeviceProfile;
using parlume::ProfilePresence;
using zelvo::contactPresenceLines;

namespace {

const QTimeZone paris("Europe/Paris");

QStringList texts(const QList<zelvo::PresenceLine>& lines)
{
    QStringList out;
    for (const auto& line : lines)
        out.append(line.text);
    return out;
}

TEST(ContactPresenceLineTest, LinesAtAMoment)
{
    const QDateTime now(QDate(2026, 3, 3), QTime(10, 0), paris);
    const std::int64_t t = now.toSecsSinceEpoch();
    const DeviceProfile focusedAndAway{.temporaryIndefinite = true, .focusUntil = t + 10};
    EXPECT_EQ(texts(contactPresenceLines(focusedAndAway, false, now, paris)), QStringList{"En concentration"});
    // The first tick after the focus ends brings the temporary status back.
    EXPECT_EQ(texts(contactPresenceLines(focusedAndAway, false, now.addSecs(30), paris)),
              QStringList{"Temporairement indisponible"});

    const DeviceProfile focusedAndBusy{.focusUntil = t + 600, .phoneBusyUntil = t + 60};
    const auto busy = contactPresenceLines(focusedAndBusy, false, now, paris);
    EXPECT_EQ(texts(busy), (QStringList{"En concentration", "Occupé"}));
    EXPECT_EQ(busy[1].symbol, QStringLiteral("phone.fill"));
    EXPECT_TRUE(busy[1].orange);

    const DeviceProfile onLeave{.focusUntil = t + 600,
                                .absences = std::vector{ProfilePresence::Absence{t - 60, t + 86400}}};
    const auto leave = contactPresenceLines(onLeave, false, now, paris);
    ASSERT_EQ(leave.size(), 2);
    EXPECT_EQ(leave[1].text, QStringLiteral("De retour demain")) << leave[1].text.toStdString();
    EXPECT_EQ(leave[1].symbol, QStringLiteral("calendar.circle.fill"));
    EXPECT_TRUE(leave[1].accent);

    EXPECT_TRUE(contactPresenceLines(std::nullopt, true, now, paris).isEmpty());
    EXPECT_TRUE(contactPresenceLines(DeviceProfile{.focusUntil = t - 5}, true, now, paris).isEmpty());

    // A presence without a list of its own: the profile's absences.
    const DeviceProfile planned{.presence = ProfilePresence{},
                                .absences = std::vector{ProfilePresence::Absence{t + 2 * 86400, t + 3 * 86400}}};
    const auto upcoming = contactPresenceLines(planned, true, now, paris);
    ASSERT_EQ(upcoming.size(), 1);
    EXPECT_TRUE(upcoming[0].text.startsWith(QStringLiteral("Absent "))) << upcoming[0].text.toStdString();
    EXPECT_EQ(upcoming[0].symbol, QStringLiteral("calendar"));
    EXPECT_TRUE(contactPresenceLines(planned, false, now, paris).isEmpty());
}

} // namespace
