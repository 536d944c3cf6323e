/*
 * Derives the presence rows of one contact from the stored profile and keeps them current.
 * contactPresenceLines computes the rows from its arguments alone; refresh calls it with the
 * present profile and date and announces a difference. Two things lead to refresh: the directory's
 * signal that profiles changed, and a 30-second loop for changes that come with time alone. The
 * loop is detached and runs until the destructor cancels its token.
 */
#include "ZelvoChat/Profiles/ContactPresenceLine.h"

#include "ParlumeCore/Async/Guarded.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Profiles/AvailabilityWording.h"

namespace zelvo {

using parlume::ProfilePresence;

QList<PresenceLine> contactPresenceLines(const std::optional<parlume::DeviceProfile>& profile,
                                         bool showsUpcomingAbsence, const QDateTime& now, const QTimeZone& calendar)
{
    QList<PresenceLine> lines;
    if (!profile) return lines;
    const std::int64_t t = parlume::truncatedUnixSeconds(now);
    // A missing end reads as 0, long past. Focus is over at the very second it ends.
    const bool focus = t < profile->focusUntil.value_or(0);
    if (focus) lines.append({.text = QStringLiteral("En concentration"), .symbol = QStringLiteral("moon.fill")});
    const ProfilePresence::Status status = profile->presenceStatus(now);
    // During focus the first row stands in for a temporary status, while a vacation or busy status
    // still gets its own row below.
    if (status != ProfilePresence::Status::none && !(status == ProfilePresence::Status::temporary && focus)) {
        PresenceLine line{.text = availabilityLabel(status, *profile, now, calendar)};
        line.tooltip = line.text;
        switch (status) {
        case ProfilePresence::Status::temporary:
            line.symbol = QStringLiteral("clock.fill");
            line.orange = true;
            break;
        case ProfilePresence::Status::vacation:
            line.symbol = QStringLiteral("calendar.circle.fill");
            line.accent = true;
            break;
        case ProfilePresence::Status::busy:
            line.symbol = QStringLiteral("phone.fill");
            line.orange = true;
            break;
        // Ruled out by the test above; listed so that the switch names this status too.
        case ProfilePresence::Status::none:
            break;
        }
        lines.append(std::move(line));
    }
    if (showsUpcomingAbsence) {
        // The list inside `presence` wins whenever it is set, even if empty; the profile's own
        // list serves only when that one is missing.
        const auto absences =
            profile->presence && profile->presence->absences ? profile->presence->absences : profile->absences;
        // The row names the next absence, the tooltip lists those not over yet, falling back to
        // the row's text when there is no line.
        if (const auto text = upcomingAbsenceText(absences, now, calendar))
            lines.append({.text = *text,
                          .symbol = QStringLiteral("calendar"),
                          .tooltip = absenceLines(absences, now, calendar).value_or(*text)});
    }
    return lines;
}

ContactPresenceLine::ContactPresenceLine(ConversationDirectory& directory, QUuid contact,
                                         parlume::ContinuousClock& clock, std::function<QDateTime()> currentDate,
                                         QTimeZone calendar, bool showsMessage, bool showsUpcomingAbsence,
                                         QObject* parent)
    : QObject(parent), directory_(directory), contact_(contact), clock_(clock), currentDate_(std::move(currentDate)),
      calendar_(std::move(calendar)), showsMessage_(showsMessage), showsUpcomingAbsence_(showsUpcomingAbsence)
{
    // Emitted even when the rows stay equal: showsMessage and message read the profile directly,
    // so a new message alone would otherwise go unannounced. When the rows differ too, listeners
    // hear it twice.
    connect(&directory_, &ConversationDirectory::contactProfilesChanged, this, [this] {
        refresh();
        Q_EMIT changed();
    });
    // Fills the rows at once, as the loop sleeps before its first refresh.
    refresh();
    parlume::detach(timeline(this, lifetime_.token()));
}

ContactPresenceLine::~ContactPresenceLine()
{
    // The detached loop holds a bare pointer to the model, and this is what stops it.
    lifetime_.cancel();
}

QCoro::Task<void> ContactPresenceLine::timeline(ContactPresenceLine* model, parlume::CancellationToken token)
{
    parlume::ContinuousClock& clock = model->clock_;
    // The token fires before the model goes, so a sleep that ends normally finds it alive.
    for (;;) {
        const bool more = co_await clock.trySleep(std::chrono::seconds(30), token);
        if (!more) break;
        // Time alone can change a row: after midnight "demain" becomes "aujourd’hui", up to 30
        // seconds late.
        model->refresh();
    }
}

std::optional<parlume::DeviceProfile> ContactPresenceLine::profile() const
{
    const auto& profiles = directory_.profiles().contactProfiles();
    const auto found = profiles.find(contact_);
    // A contact without a profile gives no rows and no message.
    if (found == profiles.end()) return std::nullopt;
    return found->second;
}

void ContactPresenceLine::refresh()
{
    QList<PresenceLine> lines = contactPresenceLines(profile(), showsUpcomingAbsence_, currentDate_(), calendar_);
    // Equal rows end here, so a tick that changes nothing does not disturb the views. The new rows
    // are stored before the signal, so listeners read them.
    if (lines == lines_) return;
    lines_ = std::move(lines);
    Q_EMIT changed();
}

bool ContactPresenceLine::showsMessage() const
{
    // The constructor's flag hides the message whatever the profile holds.
    if (!showsMessage_) return false;
    const auto shown = profile();
    return shown && shown->message && !shown->message->isEmpty();
}

StatusMessage ContactPresenceLine::message() const
{
    // The flag is not consulted here; a caller asks showsMessage first. Missing styles become an
    // empty list.
    const auto shown = profile();
    if (!shown || !shown->message) return {};
    return {*shown->message, shown->messageStyles.value_or(std::vector<parlume::ProfileMessageStyle>{})};
}

} // namespace zelvo

#include "moc_ContactPresenceLine.cpp"
