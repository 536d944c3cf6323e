#pragma once

// The next planned absence of a person in whole days, for the absence badge and calendar.

#include <QDateTime>
#include <QTimeZone>

#include <optional>
#include <vector>

#include "ParlumeCore/Friends/DeviceProfile.h"

namespace parlume {

struct UpcomingAbsence {
    // The start of the first day of absence and the start of the last one, in the calendar used:
    // the absence covers the days from start to end inclusive.
    QDateTime start;
    QDateTime end;

    bool operator==(const UpcomingAbsence&) const = default;

    // The next period of absence that starts within a week of today (or has already started):
    // absences on consecutive days join into one period, a whole free day ends it. None when
    // nothing is planned that soon.
    static std::optional<UpcomingAbsence> upcoming(const std::vector<ProfilePresence::Absence>& absences,
                                                   const QDateTime& now, const QTimeZone& calendar);
};

} // namespace parlume
