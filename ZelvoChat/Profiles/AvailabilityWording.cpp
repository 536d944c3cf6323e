/*
 * Turns moments, statuses and absences into French text, with Qt moving each instant into the
 * calendar's zone and ICU writing the day. Texts about absences go through absenceText and the
 * return label through availabilityDayText; both reach shortDayText, which settles the calendar
 * day before dayText formats it, so dayText itself knows no zone. What is kept between calls is
 * the pattern map, shared by the threads under a mutex, and each thread's own formatters and
 * finished texts.
 */
#include "ZelvoChat/Profiles/AvailabilityWording.h"

#include <QStringList>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

#include <unicode/calendar.h>
#include <unicode/dtfmtsym.h>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include "ParlumeCore/Friends/UpcomingAbsence.h"

namespace zelvo {

namespace {

using parlume::ProfilePresence;

// The French pattern of a skeleton, made once each; the formatter is not safe to share between
// threads, so each use makes its own from the pattern.
icu::UnicodeString patternOf(const QString& skeleton)
{
    static std::mutex guard;
    static std::map<QString, icu::UnicodeString> patterns;
    // Held while the generator works too, so two threads asking for the same new skeleton build
    // its pattern once. The result leaves as a copy, made before the lock is released.
    const std::lock_guard lock(guard);
    if (const auto found = patterns.find(skeleton); found != patterns.end()) return found->second;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(icu::Locale("fr_FR"), status));
    icu::UnicodeString best;
    if (U_SUCCESS(status) && generator)
        best = generator->getBestPattern(
            icu::UnicodeString(reinterpret_cast<const char16_t*>(skeleton.utf16()), int32_t(skeleton.size())), status);
    // The fallback is stored like a real pattern: a skeleton that failed once gives "d MMM" until
    // the process ends.
    if (U_FAILURE(status) || best.isEmpty()) best = icu::UnicodeString(u"d MMM");
    patterns.emplace(skeleton, best);
    return best;
}

QString qString(const icu::UnicodeString& text)
{
    // The length is passed because ICU's buffer need not end with a zero.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

} // namespace

QString dayText(const QDate& day, const QString& skeleton)
{
    // A formatter is costly to make and not safe to share between threads: each thread keeps
    // its own per skeleton. Written at noon in UTC, the formatter never needs to know the zone,
    // which may be one ICU does not name.
    thread_local std::map<QString, std::unique_ptr<icu::SimpleDateFormat>> formats;
    // The strips write the same few days again at every tick.
    thread_local std::map<std::pair<qint64, QString>, QString> written;
    const std::pair<qint64, QString> key{day.toJulianDay(), skeleton};
    if (const auto known = written.find(key); known != written.end()) return known->second;
    // Emptied as a whole rather than entry by entry; a thread therefore holds at most 4097 texts.
    if (written.size() > 4096) written.clear();
    auto found = formats.find(skeleton);
    if (found == formats.end()) {
        UErrorCode status = U_ZERO_ERROR;
        auto format = std::make_unique<icu::SimpleDateFormat>(patternOf(skeleton), icu::Locale("fr_FR"), status);
        // Digits only, such as "3/3/2025". Neither this text nor the formatter is kept, so the
        // next call tries again.
        if (U_FAILURE(status)) return day.toString(QStringLiteral("d/M/yyyy"));
        // The formatter takes ownership of the zone. Left on the default zone it could write the
        // wrong day: 13 hours ahead of UTC, noon on 3 March is already 01:00 on 4 March.
        format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString(u"UTC")));
        found = formats.emplace(skeleton, std::move(format)).first;
    }
    const QDateTime noon(day, QTime(12, 0), QTimeZone::utc());
    icu::UnicodeString text;
    found->second->format(UDate(noon.toMSecsSinceEpoch()), text);
    return written.emplace(key, qString(text)).first->second;
}

QString shortDayText(const QDateTime& date, const QTimeZone& calendar)
{
    // The zone decides the day: 23:30 UTC on 3 March is "4 mars" one hour further east.
    return dayText(date.toTimeZone(calendar).date(), QStringLiteral("dMMM"));
}

QStringList veryShortWeekdays()
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::DateFormatSymbols symbols(icu::Locale("fr_FR"), status);
    int32_t count = 0;
    // The array belongs to `symbols`, so each name is copied into the list before the function
    // returns. Its count includes the unused index 0.
    const icu::UnicodeString* names =
        symbols.getWeekdays(count, icu::DateFormatSymbols::STANDALONE, icu::DateFormatSymbols::NARROW);
    QStringList days;
    // ICU counts from Sunday at index 1; the list goes from Monday, as Qt's days of the week do.
    for (int32_t index = 2; U_SUCCESS(status) && names && index < count && days.size() < 7; ++index)
        days.append(qString(names[index]));
    if (U_SUCCESS(status) && names && count > 1) days.append(qString(names[1]));
    // A partial list is replaced whole, so callers get seven names whatever ICU returned.
    if (days.size() != 7) days = {"L", "M", "M", "J", "V", "S", "D"};
    return days;
}

Qt::DayOfWeek firstWeekday()
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(icu::Locale("fr_FR"), status));
    if (U_FAILURE(status) || !calendar) return Qt::Monday;
    // Monday is 2 for ICU and becomes 1; Sunday is 1 and, having no day before it, becomes 7.
    const int first = int(calendar->getFirstDayOfWeek(status));
    // ICU: Sunday 1 … Saturday 7; Qt: Monday 1 … Sunday 7.
    return U_FAILURE(status) ? Qt::Monday : Qt::DayOfWeek(first == 1 ? 7 : first - 1);
}

QString availabilityDayText(const QDateTime& date, const QDateTime& now, const QTimeZone& calendar)
{
    const QDateTime local = date.toTimeZone(calendar);
    const QDate day = local.date();
    // Both days are read in the same zone, and calendar days are compared rather than hours: at
    // 23:00, a return at 01:00 is already "demain".
    const QDate today = now.toTimeZone(calendar).date();
    QString text;
    if (day == today)
        text = QStringLiteral("aujourd’hui");
    else if (day == today.addDays(1))
        text = QStringLiteral("demain");
    else
        text = shortDayText(date, calendar);
    // Noon itself counts: 11:59 tomorrow gives "demain", 12:00 gives "demain après-midi".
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
    // Days are compared, not instants. `last` is named as a day of absence, so an exclusive end
    // has to be moved back before the call, as absenceLines does.
    if (first.toTimeZone(calendar).date() == last.toTimeZone(calendar).date())
        return QStringLiteral("Absent le ") + shortDayText(first, calendar);
    return QStringLiteral("Absent de ") + shortDayText(first, calendar) + QStringLiteral(" au ") +
           shortDayText(last, calendar);
}

std::optional<QString> upcomingAbsenceText(const std::optional<std::vector<ProfilePresence::Absence>>& absences,
                                           const QDateTime& now, const QTimeZone& calendar)
{
    // A missing list counts as an empty one.
    const auto upcoming =
        parlume::UpcomingAbsence::upcoming(absences.value_or(std::vector<ProfilePresence::Absence>{}), now, calendar);
    if (!upcoming) return std::nullopt;
    return absenceText(upcoming->start, upcoming->end, calendar);
}

std::optional<QString> absenceLines(const std::optional<std::vector<ProfilePresence::Absence>>& absences,
                                    const QDateTime& now, const QTimeZone& calendar)
{
    // Sorted in a copy, leaving the caller's list in its order.
    std::vector<ProfilePresence::Absence> sorted = absences.value_or(std::vector<ProfilePresence::Absence>{});
    sortAbsencesByStart(sorted);
    const std::int64_t moment = parlume::truncatedUnixSeconds(now);
    QStringList lines;
    for (const ProfilePresence::Absence& absence : sorted) {
        // Skips empty or reversed periods and those already over. The end is exclusive, so an
        // absence ending at this very second is left out, while one under way stays.
        if (absence.start >= absence.end || absence.end <= moment) continue;
        const QDateTime start = QDateTime::fromSecsSinceEpoch(absence.start, QTimeZone::utc()).toTimeZone(calendar);
        // One second back gives the last moment still absent: from 3 March 00:00 to 5 March 00:00
        // the last day is 4 March, and the line reads "Absent de 3 mars au 4 mars". Without it, 5
        // March would be named.
        const QDateTime last = QDateTime::fromSecsSinceEpoch(absence.end - 1, QTimeZone::utc()).toTimeZone(calendar);
        QString line = absenceText(start, last, calendar);
        // Added only here, since absenceText gives days without hours. An absence over several
        // days gets no such mark, even when it starts after noon.
        if (start.date() == last.date() && start.time().hour() >= 12) line += QStringLiteral(" après-midi");
        // Two absences on one morning read the same, and the first keeps its place. A morning and
        // an afternoon of one day differ and both stay.
        if (!lines.contains(line)) lines.append(line);
    }
    if (lines.isEmpty()) return std::nullopt;
    return lines.join(QLatin1Char('\n'));
}

void sortAbsencesByStart(std::vector<ProfilePresence::Absence>& absences)
{
    // Only the start is compared, never the end, so absences that start together appear in
    // absenceLines in the order they were given.
    std::stable_sort(
        absences.begin(), absences.end(),
        [](const ProfilePresence::Absence& a, const ProfilePresence::Absence& b) { return a.start < b.start; });
}

} // namespace zelvo
