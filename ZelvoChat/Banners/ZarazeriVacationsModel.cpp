/*
 * Builds the sorted list of contacts whose absence is running and keeps it current. Each refresh
 * recomputes the whole list from the directory and the date, and stores it only if it differs.
 * Refreshes come from four directory signals at all times, and from a 30-second coroutine while
 * the model is active. The cancellation source ties that coroutine to the model: it is cancelled
 * on every change of the active state and on destruction.
 */
#include "ZelvoChat/Banners/ZarazeriVacationsModel.h"

#include <algorithm>
#include <chrono>

#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Async/Guarded.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Directory/NameCollation.h"

namespace zelvo {

QString vacationRemainingText(int daysLeft)
{
    if (daysLeft < 1) return {};
    if (daysLeft == 1) return QStringLiteral("pour encore 1 jour");
    return QStringLiteral("pour encore %1 jours").arg(daysLeft);
}

std::vector<VacationRow> vacationRows(const ConversationDirectory& directory, const QDateTime& at,
                                      const QTimeZone& calendar)
{
    std::vector<VacationRow> rows;
    const auto& settings = directory.context().settings();
    if (!settings) return rows;
    const auto& profiles = directory.profiles().contactProfiles();
    for (const auto& contact : settings->contacts) {
        if (directory.context().stoppedStatus(contact.id)) continue;
        const auto profile = profiles.find(contact.id);
        if (profile == profiles.end()) continue;
        const parlume::DeviceProfile& published = profile->second;
        const std::vector<parlume::ProfilePresence::Absence> absences = published.plannedAbsences();
        const std::optional<int> days = parlume::ProfilePresence::remainingAbsenceDays(absences, at, calendar);
        // No value means that no absence is running at this date, so the contact gets no row; 0
        // still gets a row, with an empty remaining text.
        if (!days) continue;
        VacationRow row;
        row.contact = contact.id;
        row.name = directory.presentations()
                       .presentation(contact.id)
                       .customTitle.value_or(directory.names().profileName(contact));
        row.daysLeft = std::max(*days, 0);
        row.remaining = vacationRemainingText(row.daysLeft);
        rows.push_back(std::move(row));
    }
    // The sort sees names alone and returns positions, so this list must keep the same order and
    // length as the rows.
    std::vector<QString> names;
    names.reserve(rows.size());
    for (const VacationRow& row : rows)
        names.push_back(row.name);
    std::vector<VacationRow> sorted;
    sorted.reserve(rows.size());
    // Here the name is an index and hides the date parameter. Each row is moved out, so the order
    // must give every index once: a repeated one would yield an emptied row.
    for (const std::size_t at : NameCollation::order(names))
        sorted.push_back(std::move(rows[at]));
    return sorted;
}

ZarazeriVacationsModel::ZarazeriVacationsModel(ConversationDirectory& directory, parlume::ContinuousClock& clock,
                                               std::function<QDateTime()> currentDate, QTimeZone calendar,
                                               QObject* parent)
    : QObject(parent), directory_(directory), clock_(clock), currentDate_(std::move(currentDate)),
      calendar_(std::move(calendar))
{
    for (const auto signal :
         {&ConversationDirectory::settingsChanged, &ConversationDirectory::contactProfilesChanged,
          &ConversationDirectory::friendStatusChanged, &ConversationDirectory::chatPresentationsChanged})
        connect(&directory_, signal, this, &ZarazeriVacationsModel::refresh);
    // The first list is built here, while the model is still inactive, so that the rows and the
    // shown state are right before any signal arrives.
    refresh();
}

ZarazeriVacationsModel::~ZarazeriVacationsModel()
{
    // The coroutine holds a plain pointer to this model, so it must be told to stop before the
    // members go.
    timeline_.cancel();
}

void ZarazeriVacationsModel::setActive(bool active)
{
    if (active == active_) return;
    active_ = active;
    // Cancelling comes first in both directions, so two timelines never run at once. A cancelled
    // source can't serve again, hence the new one for each activation.
    timeline_.cancel();
    if (active_) {
        timeline_ = parlume::CancellationSource();
        // The first tick is 30 seconds away and the date may have moved while the model was
        // inactive, so the list is brought up to date at once.
        refresh();
        parlume::detach(timeline(this, timeline_.token()));
    }
    Q_EMIT activeChanged();
}

QCoro::Task<void> ZarazeriVacationsModel::timeline(ZarazeriVacationsModel* model, parlume::CancellationToken token)
{
    parlume::ContinuousClock& clock = model->clock_;
    // The token fires before the model goes, so a sleep that ends normally finds it alive.
    for (;;) {
        const bool more = co_await clock.trySleep(std::chrono::seconds(30), token);
        // A cancelled sleep leaves the loop without reading the model, which may be going away.
        if (!more) break;
        model->refresh();
    }
}

void ZarazeriVacationsModel::refresh()
{
    const std::vector<VacationRow> next = vacationRows(directory_, currentDate_(), calendar_);
    QList<VacationRow> rows(next.begin(), next.end());
    // Most ticks change nothing; stopping here spares the view a rebuild. The same signal also
    // announces the shown state, which depends on the rows alone.
    if (rows == rows_) return;
    rows_ = std::move(rows);
    Q_EMIT rowsChanged();
}

} // namespace zelvo

#include "moc_ZarazeriVacationsModel.cpp"
