/*
 * Turns the peer's profile and call state into a list of statuses ordered by priority, and keeps
 * it right as time passes. setInputs() recomputes the list and starts a 30-second loop; the loop
 * calls refresh(), which signals only if the list differs. The header's first status, the popover,
 * the car mark and the join button are all read from the stored list and inputs. Both ways of
 * updating close the popover once no status is left. A cancellation source per loop and one for
 * the object's lifetime stop the loop.
 */
#include "ZelvoChat/DirectScreen/DesktopConversationPresence.h"

#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Async/Guarded.h"
#include "ZelvoChat/Build/SymbolIcon.h"
#include "ZelvoChat/Profiles/AvailabilityWording.h"

#include <algorithm>

namespace zelvo {

using namespace std::chrono_literals;
using parlume::DeviceProfile;
using parlume::ExternalCallKind;
using parlume::ProfilePresence;
using Tint = PresenceStatus::Tint;

namespace {

// The line follows the clock on its own: focus, absences and outside calls end without any input
// changing.
constexpr auto timelineStep = 30s;

// The status of a connected car system, which the header marks beside the title as well.
const QString carPlayID = QStringLiteral("CarPlay");

QCoro::Task<void> tick(parlume::ContinuousClock& clock, parlume::CancellationToken token, std::function<void()> step);

} // namespace

QUrl PresenceStatus::icon() const
{
    return symbolIcon(symbol);
}

std::vector<PresenceStatus> DesktopConversationPresence::statuses(const Inputs& inputs, const QDateTime& now,
                                                                  const QTimeZone& calendar)
{
    std::vector<PresenceStatus> list;
    // Tests that the optional is present, not its value: a call without camera holds `false` and
    // still gives this status.
    if (inputs.callCamera) {
        PresenceStatus call{.id = QStringLiteral("Appel ZelvoChat"),
                            .value = QStringLiteral("En appel sur ZelvoChat"),
                            .tint = Tint::accent};
        // The detail also changes the popover: extrasOf() then keeps this first status in the
        // list, so the names can be read there.
        if (inputs.participants) call.detail = QStringLiteral("En call avec ") + *inputs.participants;
        list.push_back(std::move(call));
    }
    // Everything below needs the profile, so until it is loaded the list holds the call status at
    // most.
    if (!inputs.profile) return list;
    const DeviceProfile& profile = *inputs.profile;
    const std::int64_t second = parlume::truncatedUnixSeconds(now);

    const std::optional<ExternalCallKind> external = profile.externalCallKind(now);
    if (external) {
        PresenceStatus outside{.id = QStringLiteral("Activité hors ZelvoChat"), .tint = Tint::orange};
        switch (*external) {
        case ExternalCallKind::telephone:
            outside.value = QStringLiteral("En appel téléphonique hors ZelvoChat");
            outside.symbol = QStringLiteral("phone");
            break;
        case ExternalCallKind::camera:
            outside.value = QStringLiteral("Caméra utilisée dans une autre application");
            outside.symbol = QStringLiteral("video.fill");
            break;
        case ExternalCallKind::microphone:
            outside.value = QStringLiteral("Micro utilisé dans une autre application");
            outside.symbol = QStringLiteral("mic.fill");
            break;
        }
        list.push_back(std::move(outside));
    }

    // The end is exclusive: with focusUntil at 1000, focus holds at second 999 and is over at
    // 1000. A missing end reads as 0, hence no focus.
    const bool focus = profile.focusUntil.value_or(0) > second;
    const ProfilePresence::Status presence = profile.presenceStatus(now);
    // Decides whether availability adds anything to the other rows. For example, `busy` with an
    // outside camera gives both rows, but `busy` with an outside telephone call gives only the
    // outside one.
    const bool showsPresence = [&] {
        switch (presence) {
        case ProfilePresence::Status::none:
            return false;
        case ProfilePresence::Status::temporary:
            // Focus says more than a plain unavailability.
            return !focus;
        case ProfilePresence::Status::busy:
            // A telephone call outside already says it.
            return external != ExternalCallKind::telephone;
        case ProfilePresence::Status::vacation:
            return true;
        }
        // Reached only for a value outside the enumerators; such a status is not shown.
        return false;
    }();
    if (showsPresence) {
        PresenceStatus availability{.id = QStringLiteral("Disponibilité"),
                                    .value = availabilityLabel(presence, profile, now, calendar),
                                    .tint =
                                        presence == ProfilePresence::Status::vacation ? Tint::accent : Tint::orange};
        if (presence == ProfilePresence::Status::temporary) availability.symbol = QStringLiteral("clock.fill");
        if (presence == ProfilePresence::Status::busy) availability.symbol = QStringLiteral("phone.fill");
        list.push_back(std::move(availability));
    }

    if (focus) list.push_back({.id = QStringLiteral("Concentration"), .value = QStringLiteral("En concentration")});

    const std::vector<ProfilePresence::Absence> absences = profile.plannedAbsences();
    // The row appears only when there is a label for an upcoming absence; the hover text may still
    // be empty.
    if (const auto upcoming = ProfilePresence::upcomingAbsenceLabel(absences, now, calendar)) {
        list.push_back({.id = QStringLiteral("Absence prévue"),
                        .value = *upcoming,
                        .symbol = QStringLiteral("calendar"),
                        .hover = absenceLines(absences, now, calendar).value_or(QString())});
    }

    if (profile.message && !profile.message->isEmpty())
        list.push_back({.id = QStringLiteral("Statut personnalisé"), .value = *profile.message});

    // Published by the peer's own device where it has a car connection; this system has none.
    if (profile.carPlayUntil.value_or(0) > second) {
        // carPlayStatus() finds the row by this id, so the mark beside the title and the row come
        // and go together.
        list.push_back({.id = carPlayID,
                        .value = QStringLiteral("Connecté à CarPlay"),
                        .symbol = QStringLiteral("car.fill"),
                        .tint = Tint::accent});
    }
    return list;
}

// A lone status without detail gives an empty list, and the first status then opens no popover.
// [focus, message] gives [message]; [call with detail, focus] gives both. The empty check must
// come first, since front() and begin() + 1 need an element.
std::vector<PresenceStatus> DesktopConversationPresence::extrasOf(const std::vector<PresenceStatus>& statuses)
{
    if (statuses.empty()) return {};
    if (!statuses.front().detail.isEmpty()) return statuses;
    return {statuses.begin() + 1, statuses.end()};
}

// Tries the widest layout first, and an exact fit counts. With 300 available, 340 full and 280 for
// the icon, the result is 2 if joining is offered, else 3.
int DesktopConversationPresence::layoutFitting(double available, double full, double iconOnly, bool joinOffered)
{
    if (full <= available) return 1;
    if (joinOffered && iconOnly <= available) return 2;
    return 3;
}

DesktopConversationPresence::DesktopConversationPresence(parlume::ContinuousClock& clock,
                                                         std::function<QDateTime()> date, QTimeZone calendar,
                                                         QObject* parent)
    : QObject(parent), clock_(clock), date_(std::move(date)), calendar_(std::move(calendar))
{
    if (!date_) date_ = [] { return QDateTime::currentDateTimeUtc(); };
}

DesktopConversationPresence::~DesktopConversationPresence()
{
    // Cancelling ends the loop's sleep without a step, so refresh() is not called on a destroyed
    // object.
    lifetime_.cancel();
    if (timeline_) timeline_->cancel();
}

void DesktopConversationPresence::setInputs(Inputs inputs)
{
    // Functions cannot be compared, so only whether a join callback exists counts.
    const bool same = inputs.profile == inputs_.profile && inputs.callCamera == inputs_.callCamera &&
                      inputs.participants == inputs_.participants && inputs.joinRequested == inputs_.joinRequested &&
                      bool(inputs.requestJoin) == bool(inputs_.requestJoin);
    // Stored even when nothing else differs, so that a join request goes through the newest
    // callback.
    inputs_ = std::move(inputs);
    // The first call has no timeline yet and goes on even with default inputs; otherwise the loop
    // would not start. Later equal inputs leave the running 30 seconds undisturbed.
    if (same && timeline_) return;
    statuses_ = statuses(inputs_, date_(), calendar_);
    if (statuses_.empty()) setShowingDetails(false);
    // Emitted even if the list came out equal, because the join button's state depends on inputs
    // that are not part of the list.
    Q_EMIT changed();
    // Every change of inputs starts the timeline afresh, so the line is right for 30 s from now.
    restartTimeline();
}

// Only the date has moved since the last computation, so comparing the lists is enough: the join
// state cannot have changed here.
void DesktopConversationPresence::refresh()
{
    auto now = statuses(inputs_, date_(), calendar_);
    if (now == statuses_) return;
    statuses_ = std::move(now);
    if (statuses_.empty()) setShowingDetails(false);
    Q_EMIT changed();
}

void DesktopConversationPresence::restartTimeline()
{
    // The old loop must be cancelled before its source is replaced, or two loops would run side by
    // side. The new source gives the next loop a token that is not already cancelled.
    if (timeline_) timeline_->cancel();
    timeline_.emplace();
    parlume::detach(tick(clock_, parlume::CancellationToken::combined(lifetime_.token(), timeline_->token()),
                         [this] { refresh(); }));
}

// The pointer leads into statuses_ and is valid only until the list is next replaced; use it at
// once and don't keep it.
const PresenceStatus* DesktopConversationPresence::carPlayStatus() const
{
    const auto found = std::ranges::find(statuses_, carPlayID, &PresenceStatus::id);
    return found == statuses_.end() ? nullptr : &*found;
}

QList<PresenceStatus> DesktopConversationPresence::extras() const
{
    const auto list = extrasOf(statuses_);
    return QList<PresenceStatus>(list.begin(), list.end());
}

bool DesktopConversationPresence::joinOffered() const
{
    // As in statuses(), callCamera counts by presence, so a call without camera can be joined too.
    return inputs_.callCamera && inputs_.participants && inputs_.requestJoin;
}

QUrl DesktopConversationPresence::joinIcon() const
{
    return symbolIcon(inputs_.joinRequested ? QStringLiteral("checkmark") : QStringLiteral("person.badge.plus"));
}

void DesktopConversationPresence::setShowingDetails(bool showing)
{
    // Signals real changes only, so repeated closing from setInputs() and refresh() stays silent.
    if (showing == showingDetails_) return;
    showingDetails_ = showing;
    Q_EMIT showingDetailsChanged();
}

void DesktopConversationPresence::requestJoin()
{
    // joinRequested is not set here: it arrives with a later setInputs(), which also switches the
    // button's text and icon.
    if (!joinOffered() || inputs_.joinRequested) return;
    inputs_.requestJoin();
}

namespace {

// Sleeps before its first step because setInputs() has just computed the list. The token and the
// step are taken by value and live in the coroutine; the clock is a reference and must outlive the
// loop.
QCoro::Task<void> tick(parlume::ContinuousClock& clock, parlume::CancellationToken token, std::function<void()> step)
{
    for (;;) {
        const bool due = co_await clock.trySleep(timelineStep, token);
        // A sleep that did not run its full time means cancellation; returning before step()
        // matters because the step uses the presence object.
        if (!due) co_return;
        step();
    }
}

} // namespace

} // namespace zelvo

#include "moc_DesktopConversationPresence.cpp"
