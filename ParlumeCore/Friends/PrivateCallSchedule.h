#pragma once

// A weekly set of private-call time slots, strictly validated when read, and the test whether a
// moment falls inside one of them.

#include <QDateTime>
#include <QHashFunctions>
#include <QTimeZone>

#include <array>
#include <optional>
#include <set>
#include <vector>

#include "ParlumeCore/Codec/Json.h"

namespace parlume {

struct PrivateCallSchedule {
    // The weekday numbering of the platform calendars: Sunday is 1.
    enum class Day {
        sunday = 1,
        monday = 2,
        tuesday = 3,
        wednesday = 4,
        thursday = 5,
        friday = 6,
        saturday = 7
    };

    // One slot on a set of days. A slot whose start is after its end runs past midnight: it
    // begins on each of its days and ends on the following day.
    struct Slot {
        std::set<Day> days;
        int startMinute = 0; // minute of the day, 0 to 1439
        int endMinute = 0;

        bool operator==(const Slot&) const = default;

        // None unless there is a day, both minutes lie in 0 to 1439 and they differ.
        static std::optional<Slot> make(std::set<Day> days, int startMinute, int endMinute);
    };

    std::vector<Slot> slots;

    bool operator==(const PrivateCallSchedule&) const = default;

    // Whether the moment, read in the calendar of the time zone, lies in one of the slots.
    bool contains(const QDateTime& date, const QTimeZone& calendar) const;
};

inline constexpr std::array<PrivateCallSchedule::Day, 7> allPrivateCallDays{
    PrivateCallSchedule::Day::sunday,    PrivateCallSchedule::Day::monday,   PrivateCallSchedule::Day::tuesday,
    PrivateCallSchedule::Day::wednesday, PrivateCallSchedule::Day::thursday, PrivateCallSchedule::Day::friday,
    PrivateCallSchedule::Day::saturday,
};

constexpr int rawValue(PrivateCallSchedule::Day day)
{
    return static_cast<int>(day);
}
// 1 to 7; any other number is none.
std::optional<PrivateCallSchedule::Day> privateCallDayFromRawValue(int raw);

inline size_t qHash(PrivateCallSchedule::Day day, size_t seed = 0) noexcept
{
    return ::qHash(rawValue(day), seed);
}

// A day outside 1 to 7 makes the enclosing schedule unreadable.
template <>
struct Codec<PrivateCallSchedule::Day> {
    static PrivateCallSchedule::Day decode(const Json& j);
    static Json encode(PrivateCallSchedule::Day day) { return Json(rawValue(day)); }
};

// A slot that breaks the rules of Slot::make fails under the key "startMinute" with
// "Invalid private-call slot"; one bad slot makes the whole schedule unreadable.
void to_json(Json& j, const PrivateCallSchedule::Slot& slot);
void from_json(const Json& j, PrivateCallSchedule::Slot& slot);
void to_json(Json& j, const PrivateCallSchedule& schedule);
void from_json(const Json& j, PrivateCallSchedule& schedule);

} // namespace parlume
