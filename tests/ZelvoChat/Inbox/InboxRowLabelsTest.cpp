// The small texts of the sidebar rows and the badge over their avatars: the badge by precedence,
// the date, the unread count and its spoken form, the mute and missed-call notes, and the sentence
// of who is typing.

#include "ZelvoChat/Inbox/InboxRowLabels.h"
#include "ZelvoChat/Inbox/InboxAvatarBadge.h"
#include "ZelvoChat/Inbox/TypingStatusText.h"
#include "ZelvoChat/Profiles/AvailabilityWording.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include "support/QtPrinters.h"

namespace zelvo {
inline void PrintTo(const UpcomingAbsenceBadgeText& badge, std::ostream* out)
{
    *out << '{' << badge.text.toStdString() << " | " << badge.label.toStdString() << " | "
         << badge.tooltip.toStdString() << '}';
}
} // namespace zelvo

using zelvo::InboxAvatarBadge;
using Kind = InboxAvatarBadge::Kind;

namespace {

const QTimeZone utc = QTimeZone::utc();
const QDateTime now(QDate(2026, 3, 5), QTime(10, 30), Qt::UTC);
const std::int64_t second = now.toSecsSinceEpoch();

} // namespace

TEST(InboxAvatarBadgeTest, OneStateByPrecedence)
{
    parlume::DeviceProfile focused;
    focused.focusUntil = second + 60;
    parlume::DeviceProfile cameraAndFocus = focused;
    cameraAndFocus.externalMedia = parlume::ExternalMediaActivity{.camera = true};
    cameraAndFocus.externalCameraUntil = second + 60;
    parlume::DeviceProfile focusEndingNow;
    focusEndingNow.focusUntil = second;
    parlume::DeviceProfile temporary;
    temporary.presence = parlume::ProfilePresence{.temporaryUntil = second + 3600};
    temporary.absentUntil = second + 3600;
    parlume::DeviceProfile backTomorrow;
    backTomorrow.absentUntil = QDateTime(now.date().addDays(1), QTime(14, 0), Qt::UTC).toSecsSinceEpoch();
    backTomorrow.presence = parlume::ProfilePresence{.temporaryUntil = backTomorrow.absentUntil};
    parlume::DeviceProfile onLeave;
    onLeave.absences = std::vector{parlume::ProfilePresence::Absence{second - 60, second + 86400}};
    const parlume::FriendStatus::ActiveCall audio{.peer = QUuid::createUuid(), .camera = false};
    const parlume::FriendStatus::ActiveCall video{.peer = QUuid::createUuid(), .camera = true};

    struct Case {
        const char* name;
        std::optional<parlume::DeviceProfile> profile;
        std::optional<parlume::FriendStatus::ActiveCall> call;
        bool groupCall;
        bool showsTemporary;
        std::optional<bool> ownCamera;
        Kind kind;
        QString text;
    };
    const std::vector<Case> cases{
        {"the person's audio call decides alone", focused, audio, true, false, true, Kind::audioCall,
         "En appel audio sur ZelvoChat"},
        {"a video call", std::nullopt, video, false, false, std::nullopt, Kind::videoCall,
         "En appel vidéo sur ZelvoChat"},
        {"the user's own call, camera off", std::nullopt, std::nullopt, false, false, false, Kind::audioCall,
         "En appel audio sur ZelvoChat"},
        {"a group call over focus", focused, std::nullopt, true, false, std::nullopt, Kind::groupCall,
         "Appel de groupe sur ZelvoChat"},
        {"no profile", std::nullopt, std::nullopt, false, true, std::nullopt, Kind::none, {}},
        {"camera over focus", cameraAndFocus, std::nullopt, false, false, std::nullopt, Kind::externalCamera,
         "Caméra utilisée dans une autre application"},
        {"focus", focused, std::nullopt, false, false, std::nullopt, Kind::focus, "En concentration"},
        {"focus ending this second", focusEndingNow, std::nullopt, false, false, std::nullopt, Kind::none, {}},
        {"temporary, not asked for", temporary, std::nullopt, false, false, std::nullopt, Kind::none, {}},
        {"temporary, asked for", temporary, std::nullopt, false, true, std::nullopt, Kind::temporaryAbsence,
         "Temporairement indisponible · retour aujourd’hui"},
        {"back tomorrow at two", backTomorrow, std::nullopt, false, true, std::nullopt, Kind::temporaryAbsence,
         "Temporairement indisponible · retour demain après-midi"},
        {"on leave: no badge of its own", onLeave, std::nullopt, false, true, std::nullopt, Kind::none, {}},
    };
    for (const Case& c : cases) {
        const InboxAvatarBadge badge =
            InboxAvatarBadge::choose(c.profile, c.call, c.groupCall, c.showsTemporary, c.ownCamera, now, utc);
        EXPECT_EQ(badge.kind, c.kind) << c.name;
        EXPECT_EQ(badge.text, c.text) << c.name;
    }
    EXPECT_EQ((InboxAvatarBadge{Kind::externalCamera, {}}).symbol(), QStringLiteral("video.fill"));
    EXPECT_TRUE((InboxAvatarBadge{Kind::externalTelephone, {}}).external());
    EXPECT_EQ((InboxAvatarBadge{Kind::focus, {}}).tint(), InboxAvatarBadge::Tint::gray);
}

TEST(InboxRowLabelsTest, WhenAnAbsenceEndsAndTheNextOneComes)
{
    const auto at = [](int dayOfMonth, int hour, int month = 3) {
        return QDateTime(QDate(2026, month, dayOfMonth), QTime(hour, 0), Qt::UTC);
    };
    struct ReturnCase {
        QDateTime until;
        QString text;
    };
    for (const ReturnCase& c : {ReturnCase{at(5, 11), "aujourd’hui"}, ReturnCase{at(5, 12), "aujourd’hui après-midi"},
                                ReturnCase{at(6, 9), "demain"}, ReturnCase{at(6, 18), "demain après-midi"},
                                ReturnCase{at(7, 8), "7 mars"}, ReturnCase{at(2, 15, 4), "2 avr. après-midi"}})
        EXPECT_EQ(zelvo::availabilityDayText(c.until, now, utc), c.text) << c.until.toString().toStdString();
    // The day is the calendar's: 23:30 UTC is already tomorrow in Paris.
    EXPECT_EQ(zelvo::availabilityDayText(at(5, 23), now, QTimeZone("Europe/Paris")), QStringLiteral("demain"));

    const auto days = [&](int first, int last) {
        return parlume::ProfilePresence::Absence{at(first, 0).toSecsSinceEpoch(), at(last + 1, 0).toSecsSinceEpoch()};
    };
    const auto withAbsences = [](std::vector<parlume::ProfilePresence::Absence> absences, bool inPresence) {
        parlume::DeviceProfile profile;
        if (inPresence)
            profile.presence = parlume::ProfilePresence{.absences = absences};
        else
            profile.absences = absences;
        return profile;
    };
    using Badge = zelvo::UpcomingAbsenceBadgeText;
    struct BadgeCase {
        const char* name;
        std::optional<parlume::DeviceProfile> profile;
        bool compact;
        std::optional<Badge> badge;
    };
    parlume::DeviceProfile emptyPresenceWins = withAbsences({days(6, 6)}, false);
    emptyPresenceWins.presence = parlume::ProfilePresence{.absences = std::vector<parlume::ProfilePresence::Absence>{}};
    const std::vector<BadgeCase> cases{
        {"no profile", std::nullopt, true, std::nullopt},
        {"one day, from the profile's own list", withAbsences({days(6, 6)}, false), false,
         Badge{"6 mars", "Absent le 6 mars", "Absent le 6 mars"}},
        {"a range", withAbsences({days(9, 13)}, true), false,
         Badge{"9 mars–13 mars", "Absent de 9 mars au 13 mars", "Absent de 9 mars au 13 mars"}},
        {"a range, compact", withAbsences({days(9, 13)}, true), true,
         Badge{"9 mars", "Absent de 9 mars au 13 mars", "Absent de 9 mars au 13 mars"}},
        {"days in a row join", withAbsences({days(9, 9), days(10, 10)}, true), false,
         Badge{"9 mars–10 mars", "Absent de 9 mars au 10 mars", "Absent le 9 mars\nAbsent le 10 mars"}},
        {"more than a week away", withAbsences({days(20, 22)}, true), true, std::nullopt},
        {"an empty presence list speaks for the person", emptyPresenceWins, true, std::nullopt},
    };
    for (const BadgeCase& c : cases)
        EXPECT_EQ(zelvo::upcomingAbsenceBadge(c.profile, c.compact, now, utc), c.badge) << c.name;
}

TEST(InboxRowLabelsTest, DatesCountsAndNotes)
{
    const auto day = [](int month, int dayOfMonth, int year = 2026) {
        return QDateTime(QDate(year, month, dayOfMonth), QTime(8, 15), Qt::UTC).toSecsSinceEpoch();
    };
    struct DateCase {
        std::optional<std::int64_t> sentAt;
        bool compact;
        std::optional<QString> text;
    };
    for (const DateCase& c :
         {DateCase{std::nullopt, true, std::nullopt}, DateCase{day(3, 5), true, "08:15"},
          DateCase{day(3, 5), false, "08:15"}, DateCase{day(3, 4), true, "4 mars"},
          DateCase{day(3, 4), false, "4 mars 2026"}, DateCase{day(12, 31, 2025), true, "31 déc. 2025"}})
        EXPECT_EQ(zelvo::previewDateText(c.sentAt, now, c.compact, utc), c.text) << c.sentAt.value_or(0) << c.compact;

    EXPECT_EQ(zelvo::unreadCountText(3), QStringLiteral("3"));
    const QString grouped = zelvo::unreadCountText(12345);
    EXPECT_EQ(grouped.size(), 6) << grouped.toStdString();
    EXPECT_EQ(QString(grouped).remove(QRegularExpression(QStringLiteral("\\D"))), QStringLiteral("12345"));
    EXPECT_EQ(zelvo::unreadCountLabel(1), QStringLiteral("1 message non lu"));
    EXPECT_EQ(zelvo::unreadCountLabel(12345), QStringLiteral("12345 messages non lus"));
    EXPECT_EQ(zelvo::unreadCountLabel(0), QStringLiteral("0 messages non lus"));

    EXPECT_EQ(zelvo::mutedText(0, utc), QStringLiteral("En sourdine"));
    EXPECT_EQ(zelvo::mutedText(day(3, 6), utc), QStringLiteral("En sourdine jusqu’au 6 mars 2026 08:15"));
    EXPECT_EQ(zelvo::missedCallLabel(day(3, 5), utc), QStringLiteral("Appel manqué · 08:15"));
}

TEST(TypingStatusTextTest, WhoIsTyping)
{
    const QUuid zoe = QUuid::createUuid(), bastien = QUuid::createUuid(), anonymous = QUuid::createUuid(),
                other = QUuid::createUuid(), elodie = QUuid::createUuid();
    const std::map<QUuid, QString> names{{zoe, "Zoé"}, {bastien, "bastien"}, {elodie, "Élodie"}};
    const auto name = [&](const QUuid& id) -> std::optional<QString> {
        const auto found = names.find(id);
        return found == names.end() ? std::nullopt : std::optional(found->second);
    };
    struct Case {
        std::map<QUuid, QString> typers;
        std::optional<QString> text;
    };
    const std::vector<Case> cases{
        {{}, std::nullopt},
        {{{zoe, "écrit…"}}, "Zoé écrit…"},
        {{{zoe, ", la plume à la main…"}}, "Zoé, la plume à la main…"},
        {{{zoe, "écrit…"}, {bastien, "écrit…"}}, "bastien et Zoé écrivent…"},
        {{{zoe, "écrit…"}, {anonymous, "écrit…"}}, "Zoé et 1 autre(s) écrivent…"},
        {{{zoe, "a"}, {bastien, "b"}, {elodie, "c"}, {other, "d"}}, "bastien et 3 autre(s) écrivent…"},
        {{{anonymous, "écrit…"}, {other, "écrit…"}}, "Quelqu’un écrit…"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zelvo::typingStatusText(&c.typers, name), c.text) << c.typers.size();
    EXPECT_EQ(zelvo::typingStatusText(nullptr, name), std::nullopt);
}
