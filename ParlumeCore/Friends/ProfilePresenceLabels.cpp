/*
 * Turns a status and planned absences into French display text. Instants are converted to the
 * caller's calendar before formatting, so one instant can show as different days in two zones. The
 * upcoming label shows one merged period from UpcomingAbsence, while the summary walks the raw
 * absences itself and does not merge neighbours.
 */
#include "ParlumeCore/Friends/DeviceProfile.h"

#include <QLocale>
#include <QStringList>

#include "ParlumeCore/Friends/UpcomingAbsence.h"

namespace parlume {

namespace {

const QLocale& french()
{
    // Fixed, so month names stay French whatever the system locale is.
    static const QLocale locale(QLocale::French, QLocale::France);
    return locale;
}

// "3 mars", or "3 – 7 mars" style ranges written with both ends; one date for a single day.
QString dateRange(const QDateTime& start, const QDateTime& end, const QTimeZone& calendar)
{
    // Both ends are inclusive here: a caller holding an exclusive end must step back into the last
    // day first.
    const QDate first = start.toTimeZone(calendar).date();
    const QDate last = end.toTimeZone(calendar).date();
    const QString format = QStringLiteral("d MMM");
    if (first == last) return french().toString(first, format);
    return french().toString(first, format) + QStringLiteral(" – ") + french().toString(last, format);
}

} // namespace

QString ProfilePresence::label(Status status, const DeviceProfile& profile, const QDateTime& at,
                               const QTimeZone& calendar)
{
    // A known return time wins over the status, whose title is only the fallback.
    if (const auto until = profile.unavailableUntil(at))
        return QStringLiteral("De retour ") +
               french().toString(until->toTimeZone(calendar), QStringLiteral("d MMM HH:mm"));
    return title(status);
}

std::optional<QString> ProfilePresence::upcomingAbsenceLabel(const std::vector<Absence>& absences, const QDateTime& at,
                                                             const QTimeZone& calendar)
{
    const auto upcoming = UpcomingAbsence::upcoming(absences, at, calendar);
    if (!upcoming) return std::nullopt;
    return dateRange(upcoming->start, upcoming->end, calendar);
}

std::optional<QString> ProfilePresence::absenceSummary(const std::vector<Absence>& absences, const QDateTime& at,
                                                       const QTimeZone& calendar)
{
    const std::int64_t now = truncatedUnixSeconds(at);
    QStringList lines;
    for (const Absence& absence : absences) {
        // The end is exclusive, so an absence ending exactly now is over; empty and reversed ones
        // are skipped too.
        if (absence.start >= absence.end || absence.end <= now) continue;
        const QDateTime start = QDateTime::fromSecsSinceEpoch(absence.start, QTimeZone::utc()).toTimeZone(calendar);
        // One second back: an end at 4 March 00:00 becomes 3 March 23:59:59 and does not show the
        // 4th.
        const QDateTime last = QDateTime::fromSecsSinceEpoch(absence.end - 1, QTimeZone::utc()).toTimeZone(calendar);
        QString line = dateRange(start, last, calendar);
        if (start.date() == last.date() && start.time().hour() >= 12) line += QStringLiteral(" après-midi");
        // Two absences within one morning both read "3 mars"; the line appears once, at its first
        // place in the input order.
        if (!lines.contains(line)) lines.append(line);
    }
    if (lines.isEmpty()) return std::nullopt;
    return lines.join(QLatin1Char('\n'));
}

} // namespace parlume
