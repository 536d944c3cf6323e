#include "ZelvoChat/Profiles/AvailabilityWording.h"

#include <QStringList>

#include <algorithm>
#include <memory>
#include <mutex>

#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include "ParlumeCore/Friends/UpcomingAbsence.h"

namespace zelvo {

namespace {

using parlume::ProfilePresence;

// The French pattern of the skeleton "dMMM" (day number, abbreviated month), made once; the
// formatter is not safe to share between threads, so each use makes its own from the pattern.
const icu::UnicodeString& dayMonthPattern()
{
    static const icu::UnicodeString pattern = [] {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Locale french("fr_FR");
        std::unique_ptr<icu::DateTimePatternGenerator> generator(
            icu::DateTimePatternGenerator::createInstance(french, status));
        if (U_FAILURE(status) || !generator) return icu::UnicodeString(u"d MMM");
        icu::UnicodeString best = generator->getBestPattern(icu::UnicodeString(u"dMMM"), status);
        if (U_FAILURE(status) || best.isEmpty()) return icu::UnicodeString(u"d MMM");
        return best;
    }();
    return pattern;
}

} // namespace

QString shortDayText(const QDateTime& date, const QTimeZone& calendar)
{
    // The day is taken in the calendar's zone, then written at noon in UTC: the formatter never
    // needs to know the zone, which may be one ICU does not name.
    const QDate day = date.toTimeZone(calendar).date();
    const QDateTime noon(day, QTime(12, 0), QTimeZone::utc());
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(dayMonthPattern(), icu::Locale("fr_FR"), status);
    if (U_FAILURE(status)) return day.toString(QStringLiteral("d/M"));
    format.adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString(u"UTC")));
    icu::UnicodeString text;
    format.format(UDate(noon.toMSecsSinceEpoch()), text);
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

QString availabilityDayText(const QDateTime& date, const QDateTime& now, const QTimeZone& calendar)
{
    const QDateTime local = date.toTimeZone(calendar);
    const QDate day = local.date();
    const QDate today = now.toTimeZone(calendar).date();
    QString text;
    if (day == today)
        text = QStringLiteral("aujourd’hui");
    else if (day == today.addDays(1))
        text = QStringLiteral("demain");
    else
        text = shortDayText(date, calendar);
    if (local.time().hour() >= 12) text += QStringLiteral(" après-midi");
    return text;
}

QString availabilityLabel(ProfilePresence::Status status, const parlume::DeviceProfile& profile, const QDateTime& now,
                          const QTimeZone& calendar)
{
    if (const auto until = profile.unavailableUntil(now))
        return QStringLiteral("De retour ") + availabilityDayText(*until, now, calendar);
    return parlume::title(status);
}

QString absenceText(const QDateTime& first, const QDateTime& last, const QTimeZone& calendar)
{
    if (first.toTimeZone(calendar).date() == last.toTimeZone(calendar).date())
        return QStringLiteral("Absent le ") + shortDayText(first, calendar);
    return QStringLiteral("Absent de ") + shortDayText(first, calendar) + QStringLiteral(" au ") +
           shortDayText(last, calendar);
}

std::optional<QString> upcomingAbsenceText(const std::optional<std::vector<ProfilePresence::Absence>>& absences,
                                           const QDateTime& now, const QTimeZone& calendar)
{
    const auto upcoming =
        parlume::UpcomingAbsence::upcoming(absences.value_or(std::vector<ProfilePresence::Absence>{}), now, calendar);
    if (!upcoming) return std::nullopt;
    return absenceText(upcoming->start, upcoming->end, calendar);
}

std::optional<QString> absenceLines(const std::optional<std::vector<ProfilePresence::Absence>>& absences,
                                    const QDateTime& now, const QTimeZone& calendar)
{
    std::vector<ProfilePresence::Absence> sorted = absences.value_or(std::vector<ProfilePresence::Absence>{});
    sortAbsencesByStart(sorted);
    const std::int64_t moment = parlume::truncatedUnixSeconds(now);
    QStringList lines;
    for (const ProfilePresence::Absence& absence : sorted) {
        if (absence.start >= absence.end || absence.end <= moment) continue;
        const QDateTime start = QDateTime::fromSecsSinceEpoch(absence.start, QTimeZone::utc()).toTimeZone(calendar);
        const QDateTime last = QDateTime::fromSecsSinceEpoch(absence.end - 1, QTimeZone::utc()).toTimeZone(calendar);
        QString line = absenceText(start, last, calendar);
        if (start.date() == last.date() && start.time().hour() >= 12) line += QStringLiteral(" après-midi");
        if (!lines.contains(line)) lines.append(line);
    }
    if (lines.isEmpty()) return std::nullopt;
    return lines.join(QLatin1Char('\n'));
}

void sortAbsencesByStart(std::vector<ProfilePresence::Absence>& absences)
{
    std::stable_sort(
        absences.begin(), absences.end(),
        [](const ProfilePresence::Absence& a, const ProfilePresence::Absence& b) { return a.start < b.start; });
}

} // namespace zelvo
