#include "ZelvoChat/Inbox/InboxRowLabels.h"

#include <QLocale>

#include "ParlumeCore/Friends/UpcomingAbsence.h"
#include "ZelvoChat/Profiles/AvailabilityWording.h"

namespace zelvo {

namespace {

const QLocale& french()
{
    static const QLocale locale(QLocale::French, QLocale::France);
    return locale;
}

QString dayText(const QDate& day)
{
    return shortDayText(day.startOfDay(QTimeZone::utc()), QTimeZone::utc());
}

} // namespace

std::optional<QString> previewDateText(const std::optional<std::int64_t>& sentAt, const QDateTime& now, bool compact,
                                       const QTimeZone& calendar)
{
    if (!sentAt) return std::nullopt;
    const QDateTime date = QDateTime::fromSecsSinceEpoch(*sentAt, Qt::UTC).toTimeZone(calendar);
    const QDate today = now.toTimeZone(calendar).date();
    if (date.date() == today) return french().toString(date.time(), QStringLiteral("HH:mm"));
    if (compact && date.date().year() == today.year()) return french().toString(date.date(), QStringLiteral("d MMM"));
    return french().toString(date.date(), QStringLiteral("d MMM yyyy"));
}

QString unreadCountText(std::int64_t count)
{
    return french().toString(qlonglong(count));
}

QString unreadCountLabel(std::int64_t count)
{
    if (count == 1) return QStringLiteral("1 message non lu");
    return QString::number(count) + QStringLiteral(" messages non lus");
}

QString mutedText(std::int64_t mutedUntil, const QTimeZone& calendar)
{
    if (mutedUntil == 0) return QStringLiteral("En sourdine");
    const QDateTime end = QDateTime::fromSecsSinceEpoch(mutedUntil, Qt::UTC).toTimeZone(calendar);
    return QStringLiteral("En sourdine jusqu’au ") + french().toString(end, QStringLiteral("d MMM yyyy HH:mm"));
}

QString missedCallLabel(std::int64_t missedAt, const QTimeZone& calendar)
{
    const QDateTime at = QDateTime::fromSecsSinceEpoch(missedAt, Qt::UTC).toTimeZone(calendar);
    return QStringLiteral("Appel manqué · ") + french().toString(at.time(), QStringLiteral("HH:mm"));
}

std::optional<QString> participantOverflowText(std::int64_t activeMembers, bool hasPicture)
{
    if (hasPicture || activeMembers <= 3) return std::nullopt;
    return QStringLiteral("+%1").arg(activeMembers - 3);
}

QString participantOverflowLabel(std::int64_t hidden)
{
    if (hidden == 1) return QStringLiteral("1 autre participant");
    return QString::number(hidden) + QStringLiteral(" autres participants");
}

QString callbackUrgencyText(parlume::CallbackUrgency urgency)
{
    switch (urgency) {
    case parlume::CallbackUrgency::occasion:
        return QStringLiteral("Pas d’urgence");
    case parlume::CallbackUrgency::soon:
        return QStringLiteral("Dès que possible");
    case parlume::CallbackUrgency::urgent:
        return QStringLiteral("Urgent");
    }
    return {};
}

std::optional<UpcomingAbsenceBadgeText> upcomingAbsenceBadge(const std::optional<parlume::DeviceProfile>& profile,
                                                             bool compact, const QDateTime& now,
                                                             const QTimeZone& calendar)
{
    if (!profile) return std::nullopt;
    const std::vector<parlume::ProfilePresence::Absence> absences = profile->plannedAbsences();
    if (absences.empty()) return std::nullopt;
    const auto upcoming = parlume::UpcomingAbsence::upcoming(absences, now, calendar);
    if (!upcoming) return std::nullopt;
    const QDate first = upcoming->start.toTimeZone(calendar).date();
    const QDate last = upcoming->end.toTimeZone(calendar).date();
    UpcomingAbsenceBadgeText badge;
    badge.text = compact || first == last ? dayText(first) : dayText(first) + QStringLiteral("–") + dayText(last);
    badge.label = absenceText(upcoming->start, upcoming->end, calendar);
    badge.tooltip = absenceLines(absences, now, calendar).value_or(badge.label);
    return badge;
}

} // namespace zelvo
