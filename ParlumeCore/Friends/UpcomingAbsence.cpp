/*
 * Finds the next stretch of absent days. Absences become pairs of calendar days, are sorted by
 * first day, and are merged from the earliest on until a free day appears. Working in days rather
 * than seconds is what lets an evening and the next morning join.
 */
#include "ParlumeCore/Friends/UpcomingAbsence.h"

#include <algorithm>

namespace parlume {

namespace {

// Days of the calendar, read in its time zone.
QDate dayOf(std::int64_t unixSeconds, const QTimeZone& calendar)
{
    return dateFromUnixSeconds(unixSeconds).toTimeZone(calendar).date();
}

struct DayPair {
    QDate first;
    QDate last;
};

} // namespace

std::optional<UpcomingAbsence> UpcomingAbsence::upcoming(const std::vector<ProfilePresence::Absence>& absences,
                                                         const QDateTime& now, const QTimeZone& calendar)
{
    const std::int64_t nowSeconds = truncatedUnixSeconds(now);
    const QDate today = now.toTimeZone(calendar).date();
    if (!today.isValid()) return std::nullopt;
    // Bounds the first day only, inclusively: with today 3 March, a period starting on the 10th
    // counts, one starting on the 11th does not. Its end may lie beyond.
    const QDate limit = today.addDays(7);
    if (!limit.isValid()) return std::nullopt;

    std::vector<DayPair> pairs;
    for (const auto& absence : absences) {
        if (!(nowSeconds < absence.end) || !(absence.start < absence.end)) continue;
        // The last day is the one the absence still touches: an end at midnight belongs to the day before.
        DayPair pair{dayOf(absence.start, calendar), dayOf(absence.end - 1, calendar)};
        if (!pair.first.isValid() || !pair.last.isValid() || pair.last < today) continue;
        pairs.push_back(pair);
    }
    // The merge below relies on this order: it can stop at the first gap because no later pair
    // starts earlier.
    std::stable_sort(pairs.begin(), pairs.end(), [](const DayPair& a, const DayPair& b) { return a.first < b.first; });
    if (pairs.empty() || pairs.front().first > limit) return std::nullopt;

    DayPair period = pairs.front();
    for (std::size_t i = 1; i < pairs.size(); ++i) {
        const QDate dayAfter = period.last.addDays(1);
        if (!dayAfter.isValid() || pairs[i].first > dayAfter) break;
        // A pair may lie inside the period: after 3–9 March, 4–5 March must not shorten it.
        period.last = std::max(period.last, pairs[i].last);
    }
    return UpcomingAbsence{period.first.startOfDay(calendar), period.last.startOfDay(calendar)};
}

} // namespace parlume
