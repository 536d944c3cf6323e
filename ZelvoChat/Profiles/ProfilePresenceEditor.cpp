/*
 * Edits a draft of planned absences through a month grid and a list of marked days, then saves it.
 * load must succeed first: it fills draft_ from the refreshed own profile and sets ready_, without
 * which save does nothing. Grid and list are computed from the draft on each call, and the
 * index-based methods rebuild them to turn an index into a day. Edits pass through apply, which
 * sets the error and emits changed. save reads the profile afresh and puts the draft's absences
 * into it.
 */
#include "ZelvoChat/Profiles/ProfilePresenceEditor.h"

#include <algorithm>
#include <array>

#include "ParlumeCore/Async/Guarded.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Directory/RelayErrorMessage.h"
#include "ZelvoChat/Profiles/AvailabilityWording.h"

namespace zelvo {

namespace {

using parlume::AbsencePortion;
using parlume::ProfilePresence;

// This order is the meaning of a portion index: portionTitles, the rows of days() and setPortionAt
// rely on it, so 0 is the morning and 2 the whole day in all three.
constexpr std::array portions{AbsencePortion::morning, AbsencePortion::afternoon, AbsencePortion::allDay};

int indexOf(AbsencePortion portion)
{
    return int(std::ranges::find(portions, portion) - portions.begin());
}

} // namespace

// today() reads environment_, so that member has to be declared, and thus initialised, before
// month_. month_ starts as today's date, not as the first of the month.
ProfilePresenceEditor::ProfilePresenceEditor(ConversationDirectory& directory, Environment environment, QObject* parent)
    : QObject(parent), directory_(directory), environment_(std::move(environment)), month_(today())
{}

ProfilePresenceEditor::~ProfilePresenceEditor()
{
    lifetime_.cancel();
}

QDate ProfilePresenceEditor::today() const
{
    // The date is taken in the calendar's time zone: 23:30 UTC on 4 March is already 5 March in a
    // zone one hour ahead.
    return environment_.currentDate().toTimeZone(environment_.calendar).date();
}

std::vector<ProfilePresence::Absence> ProfilePresenceEditor::absences() const
{
    // A draft without a list reads as an empty one here, while draft_.absences itself keeps the
    // difference.
    return draft_.absences.value_or(std::vector<ProfilePresence::Absence>{});
}

QString ProfilePresenceEditor::monthTitle() const
{
    return dayText(month_, QStringLiteral("MMMMy"));
}

bool ProfilePresenceEditor::canShowPreviousMonth() const
{
    // The grid never goes before the current month.
    const QDate now = today();
    const QDate monthStart(month_.year(), month_.month(), 1);
    return !(monthStart <= now && monthStart.year() == now.year() && monthStart.month() == now.month());
}

QStringList ProfilePresenceEditor::weekdays() const
{
    const QStringList names = veryShortWeekdays();
    QStringList columns;
    // Rotates the seven names so that the week's first day leads: a firstWeekday of 7 takes names
    // 6, 0, 1 and so on up to 5.
    for (int i = 0; i < 7; ++i)
        columns.append(names[(int(environment_.firstWeekday) - 1 + i) % 7]);
    return columns;
}

QList<AbsenceGridCell> ProfilePresenceEditor::cells() const
{
    const parlume::AbsenceMonthShape shape = parlume::absenceMonthShape(month_, environment_.firstWeekday);
    const std::vector<QDate> marked = parlume::absenceDays(absences(), environment_.calendar);
    const QDate now = today();
    // The grid opens with default cells as padding, so day k of the month, counted from 0, sits at
    // index leading + k. With 3 leading cells the 1st is at index 3.
    QList<AbsenceGridCell> cells(shape.leading);
    for (int k = 0; k < shape.dayCount; ++k) {
        AbsenceGridCell cell;
        cell.day = shape.monthStart.addDays(k);
        cell.blank = false;
        cell.number = cell.day.day();
        // Binary search needs the days in ascending order, as absenceDays is relied on to give
        // them.
        cell.selected = std::ranges::binary_search(marked, cell.day);
        // A past day can still be cleared, never marked.
        cell.enabled = cell.selected || cell.day >= now;
        cell.label = dayText(cell.day, QStringLiteral("EEEEdMMMMy"));
        cells.append(cell);
    }
    return cells;
}

QList<AbsenceDayRow> ProfilePresenceEditor::days() const
{
    QList<AbsenceDayRow> rows;
    const auto list = absences();
    for (const QDate& day : parlume::absenceDays(list, environment_.calendar))
        rows.append({dayText(day, QStringLiteral("EEEdMMM")),
                     indexOf(parlume::absencePortionOn(list, day, environment_.calendar)), day});
    return rows;
}

QStringList ProfilePresenceEditor::portionTitles() const
{
    QStringList titles;
    for (const AbsencePortion portion : portions)
        titles.append(parlume::rawValue(portion));
    return titles;
}

QCoro::Task<void> ProfilePresenceEditor::load()
{
    // Token and address are fetched before the wait, so that nothing of this object is needed
    // until the cancellation check after it.
    const parlume::CancellationToken lifetime = lifetime_.token();
    const QString address = directory_.context().settings() ? directory_.context().settings()->address : QString();
    QString failure;
    try {
        co_await directory_.profiles().refreshOwnProfile(lifetime);
    } catch (const parlume::CancelledError&) {
        // Cancellation passes through unchanged; the general handler would word it as a relay
        // error.
        throw;
    } catch (...) {
        failure = relayErrorMessage(std::current_exception(), address);
    }
    lifetime.throwIfCancelled();
    if (!failure.isEmpty()) {
        // ready_ stays as it was, so after a first load that failed, save still refuses to run.
        error_ = failure;
        Q_EMIT changed();
        co_return;
    }
    const auto& profile = directory_.context().ownProfile();
    draft_ = profile && profile->presence ? *profile->presence : ProfilePresence{};
    // The absences the badges and strips show: those of a profile that keeps them beside its
    // presence too, which the first save would otherwise drop.
    if (!draft_.absences && profile && profile->absences) draft_.absences = profile->absences;
    if (draft_.absences) {
        const std::int64_t now = parlume::truncatedUnixSeconds(environment_.currentDate());
        // An absence that ends exactly now is over: at 1000 seconds an end of 1000 goes and an end
        // of 1001 stays, even if it began earlier.
        std::erase_if(*draft_.absences, [now](const ProfilePresence::Absence& absence) { return absence.end <= now; });
    }
    ready_ = true;
    Q_EMIT changed();
}

void ProfilePresenceEditor::apply(const parlume::AbsenceDayEdit& edit)
{
    // An edit without effect leaves an earlier error standing and emits nothing; one with another
    // result replaces the error, with an empty one where it brings none.
    if (edit.result == parlume::AbsenceDayEdit::Result::unchanged) return;
    error_ = edit.error;
    Q_EMIT changed();
}

void ProfilePresenceEditor::toggle(const QDate& day)
{
    const auto marked = parlume::absenceDays(absences(), environment_.calendar);
    if (std::ranges::binary_search(marked, day))
        removeAbsence(day);
    else
        setPortion(AbsencePortion::allDay, day);
}

void ProfilePresenceEditor::setPortion(AbsencePortion portion, const QDate& day)
{
    apply(parlume::setAbsencePortion(draft_.absences, portion, day, environment_.currentDate(), environment_.calendar));
}

void ProfilePresenceEditor::removeAbsence(const QDate& day)
{
    parlume::removeAbsenceOn(draft_.absences, day, environment_.calendar);
    // Removal is always reported as changed with no error, which clears the message of an earlier
    // refused edit.
    apply({parlume::AbsenceDayEdit::Result::changed, {}});
}

void ProfilePresenceEditor::toggleCell(int index)
{
    if (!gridEnabled()) return;
    // The index refers to the grid as it is now, so it is checked against fresh cells. Padding and
    // past days that aren't marked are ignored.
    const QList<AbsenceGridCell> grid = cells();
    if (index < 0 || index >= grid.size() || grid[index].blank || !grid[index].enabled) return;
    toggle(grid[index].day);
}

void ProfilePresenceEditor::moveMonth(int months)
{
    if (!gridEnabled() || (months < 0 && !canShowPreviousMonth())) return;
    // Counting from the first normalises month_, which may still hold today's date: from 31
    // January, one month on gives 1 February.
    const QDate moved = QDate(month_.year(), month_.month(), 1).addMonths(months);
    if (!moved.isValid()) return;
    month_ = moved;
    Q_EMIT changed();
}

void ProfilePresenceEditor::setPortionAt(int row, int portion)
{
    const QList<AbsenceDayRow> rows = days();
    // Both indexes come from the view and may be out of date, as the rows shift when a day is
    // removed; a pair out of range is ignored.
    if (row < 0 || row >= rows.size() || portion < 0 || portion >= int(portions.size())) return;
    setPortion(portions[size_t(portion)], rows[row].day);
}

void ProfilePresenceEditor::removeAt(int row)
{
    const QList<AbsenceDayRow> rows = days();
    if (row >= 0 && row < rows.size()) removeAbsence(rows[row].day);
}

QCoro::Task<void> ProfilePresenceEditor::save()
{
    // Refuses a second save while one runs, and a save before load has filled the draft, which
    // would send a record without the stored absences.
    if (saving_ || !ready_) co_return;
    const parlume::CancellationToken lifetime = lifetime_.token();
    saving_ = true;
    Q_EMIT changed();
    draft_.message.reset();
    draft_.preserveMessage = true;
    const QString address = directory_.context().settings() ? directory_.context().settings()->address : QString();
    QString failure;
    try {
        // Only the absences are this sheet's: the rest is what the relay holds now, as another
        // device may have changed the status since the sheet opened.
        co_await directory_.profiles().refreshOwnProfile(lifetime);
        // Read after the refresh, so the record starts from what was just fetched and not from the
        // draft, whose other fields date from load.
        const auto& profile = directory_.context().ownProfile();
        ProfilePresence record = profile && profile->presence ? *profile->presence : ProfilePresence{};
        record.absences = draft_.absences;
        record.message.reset();
        record.preserveMessage = true;
        co_await guarded(lifetime, directory_.profiles().savePresence(std::move(record)));
    } catch (const parlume::CancelledError&) {
        // A cancelled save leaves here, before the member writes below.
        throw;
    } catch (...) {
        failure = relayErrorMessage(std::current_exception(), address);
    }
    saving_ = false;
    error_ = failure;
    Q_EMIT changed();
    // A failure keeps the draft and shows its message; finished is emitted after success alone,
    // once saving_ is lowered and changed has gone out.
    if (failure.isEmpty()) Q_EMIT finished();
}

} // namespace zelvo

#include "moc_ProfilePresenceEditor.cpp"
