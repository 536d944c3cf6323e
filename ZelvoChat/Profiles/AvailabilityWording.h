#pragma once

// A person's availability in French words, the same wherever it shows (the presence line, the
// inbox rows, the own card): the status's label or the day the person is back, the next planned
// absence and every absence not over yet. Days are those of `calendar`'s time zone; a date is its
// day number and abbreviated month ("3 mars"), as the French locale writes them. Pure functions.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <optional>
#include <vector>

#include "ParlumeCore/Friends/DeviceProfile.h"

namespace zelvo {

// The day written in French by the fields of an ICU skeleton ("EEEdMMM": « lun. 3 mars »).
QString dayText(const QDate& day, const QString& skeleton);
// The very short standalone weekday names, Monday first (« L », « M », …), and the first day of
// the French week.
QStringList veryShortWeekdays();
Qt::DayOfWeek firstWeekday();
// "3 mars": the day number and the abbreviated month of the date's day in `calendar`.
QString shortDayText(const QDateTime& date, const QTimeZone& calendar);
// "aujourd’hui", "demain" or the short day, followed by " après-midi" from noon on.
QString availabilityDayText(const QDateTime& date, const QDateTime& now, const QTimeZone& calendar);
// "De retour " and the day when the profile says when the person is back (whatever the status),
// else the status's own label ("Aucun statut", "Temporairement indisponible", "En congé", "Occupé").
QString availabilityLabel(parlume::ProfilePresence::Status status, const parlume::DeviceProfile& profile,
                          const QDateTime& now, const QTimeZone& calendar);
// "Absent le 3 mars" for one day, else "Absent de 3 mars au 7 mars".
QString absenceText(const QDateTime& first, const QDateTime& last, const QTimeZone& calendar);
// The next absence to announce (within a week, consecutive days joined); none without one.
std::optional<QString>
upcomingAbsenceText(const std::optional<std::vector<parlume::ProfilePresence::Absence>>& absences, const QDateTime& now,
                    const QTimeZone& calendar);
// One line per absence not over yet, by start; an afternoon of a single day says so; repeated
// lines once. None without a line.
std::optional<QString> absenceLines(const std::optional<std::vector<parlume::ProfilePresence::Absence>>& absences,
                                    const QDateTime& now, const QTimeZone& calendar);
// By start, equal starts keeping their order.
void sortAbsencesByStart(std::vector<parlume::ProfilePresence::Absence>& absences);

} // namespace zelvo
