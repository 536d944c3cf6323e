/*
 * Turns a profile's planned absences into the day entries of a strip and keeps them current. A
 * profile signal leads to refresh, which always recomputes, while the minute tick recomputes once
 * the stored limit has passed. Both end in update, which starts or drops the tick, hands the list
 * to AbsenceStripContent and emits changed when the resulting days differ.
 */
#include "ZelvoChat/Profiles/ProfileAbsenceCalendar.h"

#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Profiles/AvailabilityWording.h"

namespace zelvo {

QList<AbsenceStripDay> absenceStripDays(const std::vector<parlume::ProfilePresence::Absence>& absences,
                                        const QDateTime& now, const QTimeZone& calendar)
{
    const std::vector<parlume::AbsenceCalendarDay> days = parlume::absenceCalendarDays(absences, now, calendar);
    QList<AbsenceStripDay> strip;
    const bool single = days.size() == 1;
    for (std::size_t i = 0; i < days.size(); ++i) {
        const parlume::AbsenceCalendarDay& day = days[i];
        AbsenceStripDay shown;
        shown.weekday = dayText(day.day, QStringLiteral("EEE"));
        shown.number = QString::number(day.day.day());
        shown.month = dayText(day.day, single ? QStringLiteral("MMMM") : QStringLiteral("MMM"));
        // A day with both halves leaves the field empty, which the label below words as a whole
        // day.
        if (!day.hasAfternoon) shown.half = QStringLiteral("Matin");
        if (!day.hasMorning) shown.half = QStringLiteral("Après-midi");
        // The year is compared too, so March 2026 followed by March 2027 still gets a separator.
        // The first entry has none, as nothing comes before it.
        if (i > 0 && (days[i - 1].day.month() != day.day.month() || days[i - 1].day.year() != day.day.year()))
            shown.separator = dayText(day.day, QStringLiteral("MMMy"));
        shown.label = dayText(day.day, QStringLiteral("EEEEdMMMMy")) + QStringLiteral(", ") +
                      (shown.half.isEmpty() ? QStringLiteral("Journée entière") : shown.half);
        strip.append(shown);
    }
    return strip;
}

ProfileAbsenceCalendar::ProfileAbsenceCalendar(ConversationDirectory& directory, std::optional<QUuid> contact,
                                               Environment environment, QObject* parent)
    : QObject(parent), directory_(directory), contact_(contact), environment_(std::move(environment))
{
    // One signal is connected, chosen by whose profile is read in absences(). The refresh that
    // follows calls environment_.currentDate, so that function must be set before construction.
    if (contact_)
        connect(&directory_, &ConversationDirectory::contactProfilesChanged, this, &ProfileAbsenceCalendar::refresh);
    else
        connect(&directory_, &ConversationDirectory::ownProfileChanged, this, &ProfileAbsenceCalendar::refresh);
    refresh();
}

ProfileAbsenceCalendar::~ProfileAbsenceCalendar() = default;

bool AbsenceStripContent::update(const std::vector<parlume::ProfilePresence::Absence>& absences, const QDateTime& now,
                                 const QTimeZone& calendar)
{
    // The limit is renewed even when the days come out equal; otherwise due() would stay true and
    // each later tick would repeat the work.
    validUntil_ = parlume::absenceCalendarChangesAt(absences, now, calendar);
    QList<AbsenceStripDay> days = absenceStripDays(absences, now, calendar);
    if (days == days_) return false;
    days_ = std::move(days);
    return true;
}

// A missing profile and a profile without absences both give an empty list, which update takes as
// the sign to stop following the tick.
std::vector<parlume::ProfilePresence::Absence> ProfileAbsenceCalendar::absences() const
{
    if (!contact_) {
        const auto& own = directory_.context().ownProfile();
        return own ? own->plannedAbsences() : std::vector<parlume::ProfilePresence::Absence>{};
    }
    const auto& profiles = directory_.profiles().contactProfiles();
    const auto found = profiles.find(*contact_);
    return found == profiles.end() ? std::vector<parlume::ProfilePresence::Absence>{} : found->second.plannedAbsences();
}

void ProfileAbsenceCalendar::refresh()
{
    update(absences());
}

void ProfileAbsenceCalendar::tick()
{
    if (content_.due(environment_.currentDate())) update(absences());
}

void ProfileAbsenceCalendar::update(const std::vector<parlume::ProfilePresence::Absence>& list)
{
    // Only a profile with absences follows the tick.
    const bool follows = !list.empty() && environment_.clock;
    // An existing follower is kept, so repeated refreshes don't subscribe again. Without a clock
    // the strip still changes with the profile, but not with time.
    if (follows && !tick_)
        tick_ = AbsenceMinuteTick::follow(*environment_.clock, this, [this] { tick(); });
    else if (!follows)
        tick_ = {};
    if (content_.update(list, environment_.currentDate(), environment_.calendar)) Q_EMIT changed();
}

} // namespace zelvo

#include "moc_ProfileAbsenceCalendar.cpp"
