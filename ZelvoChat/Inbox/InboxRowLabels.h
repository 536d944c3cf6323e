#pragma once

// The short texts of a conversation row: its date, its unread count and what a screen reader says
// of it, the mute and missed-call notes and the chip of a group's hidden members. Pure functions of
// their inputs, the date and the calendar they are given.

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <cstdint>
#include <optional>

#include "ParlumeCore/Calls/CallbackRequest.h"
#include "ParlumeCore/Friends/DeviceProfile.h"

namespace zelvo {

// The time of a message of today ("10:05"), else its day and month ("3 mars"), with the year
// unless `compact` holds and it falls in the current year. None without a date.
std::optional<QString> previewDateText(const std::optional<std::int64_t>& sentAt, const QDateTime& now, bool compact,
                                       const QTimeZone& calendar);

// The count with the digits grouped as French groups them ("12 345"), never capped.
QString unreadCountText(std::int64_t count);
// "1 message non lu", else the plain digits and " messages non lus".
QString unreadCountLabel(std::int64_t count);

// "En sourdine" for a mute without end (0), else "En sourdine jusqu’au " and its date and time.
QString mutedText(std::int64_t mutedUntil, const QTimeZone& calendar);

// "Appel manqué · " and the time of the call.
QString missedCallLabel(std::int64_t missedAt, const QTimeZone& calendar);

// The chip of a group's members beyond the three its stacked avatar shows: "+2"; none for three
// members or fewer, or a group with its own picture.
std::optional<QString> participantOverflowText(std::int64_t activeMembers, bool hasPicture);
// "1 autre participant", else the number and " autres participants".
QString participantOverflowLabel(std::int64_t hidden);

// "Pas d’urgence", "Dès que possible" or "Urgent".
QString callbackUrgencyText(parlume::CallbackUrgency urgency);

// The capsule of a person's next absence, within a week: its first day (compact, or a single day)
// or its range ("3 mars–7 mars"), what a screen reader says of it and its tooltip (every absence
// still to come, one a line). None without an absence that soon.
struct UpcomingAbsenceBadgeText {
    QString text;
    QString label;
    QString tooltip;

    bool operator==(const UpcomingAbsenceBadgeText&) const = default;
};
std::optional<UpcomingAbsenceBadgeText> upcomingAbsenceBadge(const std::optional<parlume::DeviceProfile>& profile,
                                                             bool compact, const QDateTime& now,
                                                             const QTimeZone& calendar);

} // namespace zelvo
