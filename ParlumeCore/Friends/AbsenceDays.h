#pragma once

// The day rules of planned absences: how the days and half days a person marks become absence
// entries, how a day's entries read back as a morning, an afternoon or the whole day, the cells of
// a month grid, and the days a strip of upcoming absences lists. Every day is one of `calendar`'s
// time zone: a day runs from its first instant to the next day's, so a day of a clock change
// lasts 23 or 25 hours, and noon is the first existing time from 12:00 on. Pure functions.

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <cstdint>
#include <optional>
#include <vector>

#include "ParlumeCore/Friends/DeviceProfile.h"

namespace parlume {

// The part of a day an entry covers.
enum class AbsencePortion {
    morning,
    afternoon,
    allDay
};

// "Matin", "Après-midi", "Toute la journée", and back; none for any other text.
QString rawValue(AbsencePortion portion);
std::optional<AbsencePortion> absencePortionFromRaw(const QString& raw);

// The most days one may mark.
inline constexpr std::size_t maximumAbsenceEntries = 60;

// What a change of a day's entries did: changed the list, refused with a French reason, or did
// nothing because the calendar could not place the day.
struct AbsenceDayEdit {
    enum class Result {
        changed,
        refused,
        unchanged
    };
    Result result = Result::unchanged;
    QString error;
};

// Noon of `day` and the start of the next day; none when the calendar cannot place them.
std::optional<QDateTime> noonOf(const QDate& day, const QTimeZone& calendar);
std::optional<QDateTime> nextDayStart(const QDate& day, const QTimeZone& calendar);

// Whether the entry covers part of `day`.
bool absenceCoversDay(const ProfilePresence::Absence& absence, const QDate& day, const QTimeZone& calendar);

// Every day some entry covers, once each, ascending: a range of several days from another device
// lists each of its days.
std::vector<QDate> absenceDays(const std::vector<ProfilePresence::Absence>& absences, const QTimeZone& calendar);

// How `day` reads: a single entry there, cut to the day, is an afternoon when it starts after
// 11:59, a morning when it ends within the day, else the whole day; none or several read as the
// whole day.
AbsencePortion absencePortionOn(const std::vector<ProfilePresence::Absence>& absences, const QDate& day,
                                const QTimeZone& calendar);

// Takes `day` out of every entry: an entry on that day alone goes, one that runs over other days
// keeps its parts before and after. An absent list stays absent.
void removeAbsenceOn(std::optional<std::vector<ProfilePresence::Absence>>& absences, const QDate& day,
                     const QTimeZone& calendar);

// Replaces what covers `day` with one entry of `portion`, the list kept by start. Refused with
// « Cette période est déjà terminée. » when the entry would be over by `now`, and with
// « 60 jours d’absence maximum. » when the other days already hold the most entries.
AbsenceDayEdit setAbsencePortion(std::optional<std::vector<ProfilePresence::Absence>>& absences, AbsencePortion portion,
                                 const QDate& day, const QDateTime& now, const QTimeZone& calendar);

// The month grid's shape: the blank cells before day 1 for a week starting on `firstWeekday`,
// and the days of the month of `month`.
struct AbsenceMonthShape {
    QDate monthStart;
    int leading = 0;
    int dayCount = 0;

    bool operator==(const AbsenceMonthShape&) const = default;
};
AbsenceMonthShape absenceMonthShape(const QDate& month, Qt::DayOfWeek firstWeekday);

// A day of the read-only strip: which halves some absence touches (at least one).
struct AbsenceCalendarDay {
    QDate day;
    bool hasMorning = false;
    bool hasAfternoon = false;

    bool operator==(const AbsenceCalendarDay&) const = default;
};

// The days from today on that absences not over by `now` touch, ascending; an entry whose start
// is not before its end marks nothing.
std::vector<AbsenceCalendarDay> absenceCalendarDays(const std::vector<ProfilePresence::Absence>& absences,
                                                    const QDateTime& now, const QTimeZone& calendar);

// The first moment after `now` at which absenceCalendarDays() of the same absences can answer
// otherwise: the next day's start, or an absence's end if one comes first. Until then a strip
// need not work its days out again. None when the day cannot be placed in the calendar.
std::optional<std::int64_t> absenceCalendarChangesAt(const std::vector<ProfilePresence::Absence>& absences,
                                                     const QDateTime& now, const QTimeZone& calendar);

// The index a page of the strip moves to from `current`, for a viewport `width` wide, in
// `direction` (-1 or +1), within `count` days.
int absenceCalendarPageTarget(int current, double width, int direction, int count);

} // namespace parlume
