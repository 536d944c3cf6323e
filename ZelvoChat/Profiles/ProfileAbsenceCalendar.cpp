#include "ZelvoChat/Profiles/ProfileAbsenceCalendar.h"

#include "ParlumeCore/Async/Guarded.h"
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
        if (!day.hasAfternoon) shown.half = QStringLiteral("Matin");
        if (!day.hasMorning) shown.half = QStringLiteral("Après-midi");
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
    if (contact_)
        connect(&directory_, &ConversationDirectory::contactProfilesChanged, this, &ProfileAbsenceCalendar::refresh);
    else
        connect(&directory_, &ConversationDirectory::ownProfileChanged, this, &ProfileAbsenceCalendar::refresh);
    refresh();
}

ProfileAbsenceCalendar::~ProfileAbsenceCalendar()
{
    lifetime_.cancel();
}

std::vector<parlume::ProfilePresence::Absence> ProfileAbsenceCalendar::absences() const
{
    if (!contact_) {
        const auto& own = directory_.ownProfile();
        return own ? own->plannedAbsences() : std::vector<parlume::ProfilePresence::Absence>{};
    }
    const auto& profiles = directory_.contactProfiles();
    const auto found = profiles.find(*contact_);
    return found == profiles.end() ? std::vector<parlume::ProfilePresence::Absence>{} : found->second.plannedAbsences();
}

QCoro::Task<void> ProfileAbsenceCalendar::timeline(ProfileAbsenceCalendar* model, parlume::CancellationToken token)
{
    parlume::ContinuousClock& clock = *model->environment_.clock;
    // The token fires before the model goes, or when its profile has no absence left to follow.
    for (;;) {
        const bool more = co_await clock.trySleep(std::chrono::seconds(60), token);
        if (!more) break;
        model->refresh();
    }
}

void ProfileAbsenceCalendar::refresh()
{
    const std::vector<parlume::ProfilePresence::Absence> list = absences();
    // Only a profile with absences follows the clock.
    const bool follows = !list.empty() && environment_.clock;
    if (follows != ticking_) {
        ticking_ = follows;
        tick_.cancel();
        if (follows) {
            tick_ = parlume::CancellationSource(lifetime_.token());
            parlume::detach(timeline(this, tick_.token()));
        }
    }
    QList<AbsenceStripDay> days = absenceStripDays(list, environment_.currentDate(), environment_.calendar);
    if (days == days_) return;
    days_ = std::move(days);
    Q_EMIT changed();
}

} // namespace zelvo

#include "moc_ProfileAbsenceCalendar.cpp"
