/*
 * Tests whether a moment falls inside a weekly set of time slots, and converts that set to and
 * from JSON. Reading a schedule descends through its slots to their days, and each slot is rebuilt
 * through Slot::make, so decoded slots keep its rules.
 */
#include "ParlumeCore/Friends/PrivateCallSchedule.h"

namespace parlume {

namespace {

constexpr int minutesPerDay = 1440;

bool isMinuteOfDay(int minute)
{
    return minute >= 0 && minute < minutesPerDay;
}

PrivateCallSchedule::Day dayBefore(PrivateCallSchedule::Day day)
{
    const int raw = rawValue(day);
    // Sunday (1) wraps round to Saturday (7).
    return static_cast<PrivateCallSchedule::Day>(raw == 1 ? 7 : raw - 1);
}

} // namespace

std::optional<PrivateCallSchedule::Day> privateCallDayFromRawValue(int raw)
{
    if (raw < 1 || raw > 7) return std::nullopt;
    return static_cast<PrivateCallSchedule::Day>(raw);
}

PrivateCallSchedule::Day Codec<PrivateCallSchedule::Day>::decode(const Json& j)
{
    if (const auto day = privateCallDayFromRawValue(Codec<int>::decode(j))) return *day;
    throw DecodingError::invalid("expected a weekday from 1 (Sunday) to 7 (Saturday)");
}

std::optional<PrivateCallSchedule::Slot> PrivateCallSchedule::Slot::make(std::set<Day> days, int startMinute,
                                                                         int endMinute)
{
    // Equal minutes are refused because contains would never match such a slot: neither of its
    // branches takes it.
    if (days.empty() || !isMinuteOfDay(startMinute) || !isMinuteOfDay(endMinute) || startMinute == endMinute)
        return std::nullopt;
    return Slot{std::move(days), startMinute, endMinute};
}

bool PrivateCallSchedule::contains(const QDateTime& date, const QTimeZone& calendar) const
{
    // Weekday and minute both depend on the zone, so convert before reading either.
    const QDateTime local = date.toTimeZone(calendar);
    if (!local.isValid()) return false;
    // Qt numbers Monday 1 to Sunday 7.
    const int isoWeekday = local.date().dayOfWeek();
    if (isoWeekday < 1 || isoWeekday > 7) return false;
    // Sunday gives 7 % 7 + 1 = 1, Monday 1 % 7 + 1 = 2.
    const Day today = static_cast<Day>(isoWeekday % 7 + 1);
    const Day yesterday = dayBefore(today);
    const int minute = local.time().hour() * 60 + local.time().minute();

    for (const auto& slot : slots) {
        if (slot.startMinute < slot.endMinute) {
            // The end is exclusive: 540 to 1020 covers 09:00:00 to 16:59:59.
            if (slot.days.contains(today) && slot.startMinute <= minute && minute < slot.endMinute) return true;
        } else if (slot.startMinute > slot.endMinute) {
            if (slot.days.contains(today) && minute >= slot.startMinute) return true;
            // The part after midnight belongs to the day the slot began. For Friday 1320 to 360,
            // Saturday 02:00 is minute 120 and matches through yesterday; Friday 02:00 does not,
            // unless Thursday is also listed.
            if (slot.days.contains(yesterday) && minute < slot.endMinute) return true;
        }
    }
    return false;
}

void to_json(Json& j, const PrivateCallSchedule::Slot& slot)
{
    // The set yields its days in ascending order, whatever order they were read in.
    put(j, "days", std::vector<PrivateCallSchedule::Day>(slot.days.begin(), slot.days.end()));
    put(j, "startMinute", slot.startMinute);
    put(j, "endMinute", slot.endMinute);
}

void from_json(const Json& j, PrivateCallSchedule::Slot& slot)
{
    const auto days = required<std::vector<PrivateCallSchedule::Day>>(j, "days");
    const int start = required<int>(j, "startMinute");
    const int end = required<int>(j, "endMinute");
    // Repeated days in the input merge here without an error.
    auto made =
        PrivateCallSchedule::Slot::make(std::set<PrivateCallSchedule::Day>(days.begin(), days.end()), start, end);
    if (!made) throw DecodingError(DecodingError::Kind::invalidValue, "startMinute", "Invalid private-call slot");
    slot = std::move(*made);
}

void to_json(Json& j, const PrivateCallSchedule& schedule)
{
    put(j, "slots", schedule.slots);
}

void from_json(const Json& j, PrivateCallSchedule& schedule)
{
    schedule.slots = required<std::vector<PrivateCallSchedule::Slot>>(j, "slots");
}

} // namespace parlume
