/*
 * Converts between absences, stored as start and end in Unix seconds, and the calendar days and
 * half days shown to a user in a given time zone. An entry includes its start and excludes its
 * end, and nearly every function relies on that when it compares against the start, noon and next
 * start of a day. Editing a day first cuts it out of the existing entries, then inserts the new
 * period and sorts by start. The calendar functions work from the current time: they mark the
 * halves still to show and tell when that result becomes outdated.
 */
#include "ParlumeCore/Friends/AbsenceDays.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace parlume {

namespace {

using Absence = ProfilePresence::Absence;

// The limits of one local day in Unix seconds; next is the first second that no longer belongs to
// it.
struct DayBounds {
    std::int64_t start = 0;
    std::int64_t noon = 0;
    std::int64_t next = 0;
};

// Gives nothing when a limit cannot be found or the day would have no length, so callers can rely
// on start being before next. The limits come from the time zone, not from adding 86400 seconds,
// because a day on which the clocks change may last 23 or 25 hours.
std::optional<DayBounds> boundsOf(const QDate& day, const QTimeZone& calendar)
{
    if (!day.isValid()) return std::nullopt;
    const QDateTime start = day.startOfDay(calendar);
    const auto noon = noonOf(day, calendar);
    const auto next = nextDayStart(day, calendar);
    if (!start.isValid() || !noon || !next || !(*next > start)) return std::nullopt;
    return DayBounds{truncatedUnixSeconds(start), truncatedUnixSeconds(*noon), truncatedUnixSeconds(*next)};
}

QDate dayContaining(std::int64_t seconds, const QTimeZone& calendar)
{
    return dateFromUnixSeconds(seconds).toTimeZone(calendar).date();
}

} // namespace

QString rawValue(AbsencePortion portion)
{
    switch (portion) {
    case AbsencePortion::morning:
        return QStringLiteral("Matin");
    case AbsencePortion::afternoon:
        return QStringLiteral("Après-midi");
    case AbsencePortion::allDay:
        // allDay leaves the switch and takes the text below, which any value outside the
        // enumeration also gets.
        break;
    }
    return QStringLiteral("Toute la journée");
}

// Compares with the output of rawValue, so the two directions cannot drift apart. The match is
// exact, including case and accents.
std::optional<AbsencePortion> absencePortionFromRaw(const QString& raw)
{
    for (const AbsencePortion portion : {AbsencePortion::morning, AbsencePortion::afternoon, AbsencePortion::allDay})
        if (rawValue(portion) == raw) return portion;
    return std::nullopt;
}

std::optional<QDateTime> noonOf(const QDate& day, const QTimeZone& calendar)
{
    if (!day.isValid()) return std::nullopt;
    // Where the clocks skip 12:00, the first minute that exists after it.
    for (int minutes = 12 * 60; minutes < 24 * 60; ++minutes) {
        const QDateTime candidate(day, QTime(minutes / 60, minutes % 60), calendar);
        if (!candidate.isValid()) continue;
        // Qt may move a time that falls in a clock gap, so the candidate counts only if it is
        // still on this day and not before 12:00. On an ordinary day the first candidate, 12:00,
        // is returned.
        const QDateTime local = candidate.toTimeZone(calendar);
        if (local.date() == day && local.time() >= QTime(12, 0)) return local;
    }
    return std::nullopt;
}

std::optional<QDateTime> nextDayStart(const QDate& day, const QTimeZone& calendar)
{
    const QDate next = day.addDays(1);
    if (!next.isValid()) return std::nullopt;
    // startOfDay also copes with zones where the clocks skip midnight.
    const QDateTime start = next.startOfDay(calendar);
    if (!start.isValid()) return std::nullopt;
    return start;
}

bool absenceCoversDay(const Absence& absence, const QDate& day, const QTimeZone& calendar)
{
    const auto bounds = boundsOf(day, calendar);
    if (!bounds) return false;
    // An entry that is empty still belongs to the day it starts on, so that it can be taken out.
    if (!(absence.start < absence.end)) return absence.start >= bounds->start && absence.start < bounds->next;
    // Both comparisons are strict: an entry ending exactly at midnight does not cover the day that
    // begins there.
    return absence.start < bounds->next && absence.end > bounds->start;
}

std::vector<QDate> absenceDays(const std::vector<Absence>& absences, const QTimeZone& calendar)
{
    std::vector<QDate> days;
    for (const Absence& absence : absences) {
        QDate day = dayContaining(absence.start, calendar);
        // The end is excluded, so the last day is the one holding the second before it. An entry
        // from Monday 00:00 to Wednesday 00:00 gives Monday and Tuesday. An empty entry gives its
        // start day.
        const QDate last = absence.start < absence.end ? dayContaining(absence.end - 1, calendar) : day;
        if (!day.isValid() || !last.isValid()) continue;
        for (; day <= last; day = day.addDays(1))
            days.push_back(day);
    }
    // Entries may share a day; unique only drops neighbours, so the sort must come first.
    std::sort(days.begin(), days.end());
    days.erase(std::unique(days.begin(), days.end()), days.end());
    return days;
}

// Answers allDay also when the day has no limits, no entry covers it, or more than one does.
AbsencePortion absencePortionOn(const std::vector<Absence>& absences, const QDate& day, const QTimeZone& calendar)
{
    const auto bounds = boundsOf(day, calendar);
    if (!bounds) return AbsencePortion::allDay;
    const Absence* only = nullptr;
    for (const Absence& absence : absences) {
        if (!absenceCoversDay(absence, day, calendar)) continue;
        if (only) return AbsencePortion::allDay;
        only = &absence;
    }
    if (!only) return AbsencePortion::allDay;
    // Cutting the entry to the day lets a longer one be read day by day. From Monday 14:00 to
    // Wednesday 12:00, Monday is afternoon, Tuesday is allDay and Wednesday, cut to start at
    // 00:00, is morning.
    const std::int64_t start = std::max(only->start, bounds->start);
    const std::int64_t end = std::min(only->end, bounds->next);
    if (dateFromUnixSeconds(start).toTimeZone(calendar).time().hour() > 11) return AbsencePortion::afternoon;
    if (end < bounds->next) return AbsencePortion::morning;
    return AbsencePortion::allDay;
}

// An unset list stays unset. Otherwise the result is sorted by start, and an empty entry on the
// day disappears.
void removeAbsenceOn(std::optional<std::vector<Absence>>& absences, const QDate& day, const QTimeZone& calendar)
{
    if (!absences) return;
    const auto bounds = boundsOf(day, calendar);
    if (!bounds) return;
    std::vector<Absence> kept;
    for (const Absence& absence : *absences) {
        if (!absenceCoversDay(absence, day, calendar)) {
            kept.push_back(absence);
            continue;
        }
        // The other days of a longer entry stay planned.
        if (absence.start < bounds->start) kept.push_back({absence.start, bounds->start});
        if (absence.end > bounds->next) kept.push_back({bounds->next, absence.end});
    }
    std::stable_sort(kept.begin(), kept.end(), [](const Absence& a, const Absence& b) { return a.start < b.start; });
    *absences = std::move(kept);
}

AbsenceDayEdit setAbsencePortion(std::optional<std::vector<Absence>>& absences, AbsencePortion portion,
                                 const QDate& day, const QDateTime& now, const QTimeZone& calendar)
{
    const auto bounds = boundsOf(day, calendar);
    if (!bounds) return {};
    Absence entry{bounds->start, bounds->next};
    if (portion == AbsencePortion::morning) entry.end = bounds->noon;
    if (portion == AbsencePortion::afternoon) entry.start = bounds->noon;
    // A period ending exactly now is refused: at 12:00 today's morning is over, while allDay can
    // still be set because it ends at the next midnight.
    if (!(entry.end > truncatedUnixSeconds(now)))
        return {AbsenceDayEdit::Result::refused, QStringLiteral("Cette période est déjà terminée.")};

    // The edit is made on a copy, so a refusal leaves the caller's list as it was. An unset list
    // counts as empty and becomes set only on success.
    std::optional<std::vector<Absence>> others = absences.value_or(std::vector<Absence>{});
    removeAbsenceOn(others, day, calendar);
    // Counted after the removal, since that may drop an entry or split one in two. Stopping at the
    // maximum leaves room for the entry added next.
    if (others->size() >= maximumAbsenceEntries)
        return {AbsenceDayEdit::Result::refused, QStringLiteral("60 jours d’absence maximum.")};
    others->push_back(entry);
    std::stable_sort(others->begin(), others->end(),
                     [](const Absence& a, const Absence& b) { return a.start < b.start; });
    absences = std::move(others);
    return {AbsenceDayEdit::Result::changed, {}};
}

AbsenceMonthShape absenceMonthShape(const QDate& month, Qt::DayOfWeek firstWeekday)
{
    if (!month.isValid()) return {};
    const QDate monthStart(month.year(), month.month(), 1);
    // Adding 7 keeps the remainder from being negative. A month starting on Wednesday (3) has 2
    // leading cells when weeks start on Monday (1), and (3 - 7 + 7) % 7 = 3 when they start on
    // Sunday (7).
    return {monthStart, (monthStart.dayOfWeek() - int(firstWeekday) + 7) % 7, month.daysInMonth()};
}

std::vector<AbsenceCalendarDay> absenceCalendarDays(const std::vector<Absence>& absences, const QDateTime& now,
                                                    const QTimeZone& calendar)
{
    const QDate today = now.toTimeZone(calendar).date();
    if (!today.isValid()) return {};
    const std::int64_t nowSeconds = truncatedUnixSeconds(now);
    const std::int64_t todayStart = truncatedUnixSeconds(today.startOfDay(calendar));
    // Holds morning and afternoon marks per day. The map merges entries that touch the same day
    // and keeps the days in date order.
    std::map<QDate, std::pair<bool, bool>> marks;
    for (const Absence& absence : absences) {
        if (!(absence.start < absence.end) || !(absence.end > nowSeconds)) continue;
        // Past days are cut off, but not the past hours of today: an entry running since yesterday
        // still marks this morning at 15:00.
        const std::int64_t from = std::max(absence.start, todayStart);
        for (QDate day = dayContaining(from, calendar); day.isValid();) {
            const auto bounds = boundsOf(day, calendar);
            if (!bounds || !(bounds->start < absence.end)) break;
            auto& [morning, afternoon] = marks[day];
            // Each half is an overlap test. From Monday 14:00 to Tuesday 12:00, Monday gets only
            // its afternoon and Tuesday only its morning, as the end equals noon.
            morning = morning || (from < bounds->noon && absence.end > bounds->start);
            afternoon = afternoon || (from < bounds->next && absence.end > bounds->noon);
            day = day.addDays(1);
        }
    }
    std::vector<AbsenceCalendarDay> days;
    for (const auto& [day, halves] : marks)
        if (halves.first || halves.second) days.push_back({day, halves.first, halves.second});
    return days;
}

// Returns the earlier of the next local midnight and the first end still ahead. At 10:00, an
// absence ending at 12:00 gives 12:00; one ending tomorrow gives midnight.
std::optional<std::int64_t> absenceCalendarChangesAt(const std::vector<Absence>& absences, const QDateTime& now,
                                                     const QTimeZone& calendar)
{
    // The days depend on the clock only through today's date and which absences are over.
    const auto today = boundsOf(now.toTimeZone(calendar).date(), calendar);
    if (!today) return std::nullopt;
    const std::int64_t nowSeconds = truncatedUnixSeconds(now);
    std::int64_t changes = today->next;
    for (const Absence& absence : absences)
        if (absence.start < absence.end && absence.end > nowSeconds) changes = std::min(changes, absence.end);
    return changes;
}

int absenceCalendarPageTarget(int current, double width, int direction, int count)
{
    if (count <= 0) return 0;
    // Moves by one less than the number of whole 64-unit columns, so one column stays in view: a
    // width of 320 gives 5 - 1 = 4. Narrow widths move by 1, and the clamp keeps the index between
    // 0 and count - 1.
    int step = int(std::floor(width / 64)) - 1;
    if (step < 2) step = 1;
    return std::clamp(current + step * direction, 0, count - 1);
}

} // namespace parlume
