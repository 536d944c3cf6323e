/*
 * Loads the scheduled sends, keeps them as list rows and decides whether the clock button shows.
 * Changes of client, revision or sheet all go through restart, which cancels the running refresh
 * coroutine and detaches a new one. Loaded lists and finished cancellations both pass through
 * setEntries, which updates the rows and the button and restarts the ticker. The coroutines are
 * detached and use the model's members after each wait, so cancellation tokens are what keep an
 * outdated run from writing to it.
 */
#include "ZelvoChat/Composer/ScheduledSendsModel.h"

#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Async/LocalZone.h"

#include <QLocale>

#include <algorithm>

namespace zelvo {

// The clock is held by reference and must outlive the model.
ScheduledSendsModel::ScheduledSendsModel(parlume::ContinuousClock& clock, std::function<QDateTime()> currentDate,
                                         QObject* parent)
    : KeyedRowsModel(parent), clock_(clock), currentDate_(std::move(currentDate))
{}

ScheduledSendsModel::~ScheduledSendsModel()
{
    lifetime_.cancel();
    if (refresh_) refresh_->cancel();
    if (ticking_) ticking_->cancel();
}

void ScheduledSendsModel::setClient(std::optional<parlume::ScheduledMessageClient> client)
{
    if (client_ == client) return;
    client_ = std::move(client);
    restart();
}

void ScheduledSendsModel::setRevision(std::int64_t revision)
{
    // Any difference reloads, not just a higher number.
    if (revision_ == revision) return;
    revision_ = revision;
    restart();
}

void ScheduledSendsModel::openSheet()
{
    if (sheetShown_) return;
    sheetShown_ = true;
    Q_EMIT sheetShownChanged();
    restart();
}

void ScheduledSendsModel::closeSheet()
{
    if (!sheetShown_) return;
    sheetShown_ = false;
    Q_EMIT sheetShownChanged();
    // Closing also restarts: the repeating load is cancelled and a single last one runs in its
    // place.
    restart();
}

void ScheduledSendsModel::restart()
{
    // The old run is cancelled before the new one starts, so at most one refresh is left
    // uncancelled.
    if (refresh_) refresh_->cancel();
    refresh_.reset();
    if (!client_) {
        setLoading(false);
        // An empty list also stops the ticker and hides the button.
        setEntries({});
        return;
    }
    refresh_ = std::make_unique<parlume::CancellationSource>();
    // The combined token fires on a restart as well as on destruction. The client is passed by
    // value, so a later setClient does not change it under a running load.
    parlume::detach(refresh(*client_, parlume::CancellationToken::combined(lifetime_.token(), refresh_->token())));
}

QCoro::Task<void> ScheduledSendsModel::refresh(parlume::ScheduledMessageClient client, parlume::CancellationToken token)
{
    // Only the first load of a run shows the spinner, and only in the open sheet.
    setLoading(sheetShown_);
    setError({});
    for (;;) {
        try {
            auto entries = co_await client.list(token);
            // A list that arrives after a restart belongs to an outdated run and must not replace
            // the newer one's rows.
            token.throwIfCancelled();
            setEntries(std::move(entries));
            setError({});
        } catch (const parlume::CancelledError&) {
            // Leaves without touching a member: a newer run may own the loading and error state by
            // now, or the model may be going away.
            co_return;
        } catch (const std::exception&) {
            // A cancelled request can also end in an ordinary error, which must not show up over
            // the newer run.
            if (token.isCancelled()) co_return;
            // The rows already loaded stay, and an open sheet tries again after the interval.
            setError(loadFailedText);
        }
        setLoading(false);
        // With the sheet closed, one load is enough, whether it succeeded or failed.
        if (!sheetShown_) co_return;
        // Counted from the end of a load, so a slow one never overlaps the next.
        const bool waited = co_await clock_.trySleep(reloadInterval, token);
        if (!waited) co_return;
    }
}

void ScheduledSendsModel::cancel(const QUuid& id)
{
    // A second request during a cancellation is dropped, not queued.
    if (!client_ || cancelling_) return;
    cancelling_ = id;
    Q_EMIT cancellingChanged();
    setError({});
    parlume::detach(runCancel(*client_, id));
}

QCoro::Task<void> ScheduledSendsModel::runCancel(parlume::ScheduledMessageClient client, QUuid id)
{
    // Not tied to the sheet: a cancellation started there finishes after it closed.
    try {
        co_await client.cancel(id, lifetime_.token());
        // Copied after the wait, so a reload that finished meanwhile is kept and only this id is
        // taken out.
        std::vector<parlume::ScheduledMessage> left = entries_;
        std::erase_if(left, [&](const parlume::ScheduledMessage& entry) { return entry.id == id; });
        setEntries(std::move(left));
        if (onCancelled_) onCancelled_(id);
    } catch (const parlume::CancelledError&) {
        // Only the destructor cancels lifetime_, so the members, cancelling_ included, are left
        // alone.
        co_return;
    } catch (const std::exception&) {
        setError(cancelFailedText);
    }
    // Reached after success and failure alike; without it, cancel would ignore every later
    // request.
    cancelling_.reset();
    Q_EMIT cancellingChanged();
}

void ScheduledSendsModel::setEntries(std::vector<parlume::ScheduledMessage> entries)
{
    // The relay's list may name an id twice; the rows are keyed by id, so the first one stands.
    std::vector<parlume::ScheduledMessage> unique;
    for (auto& entry : entries) {
        if (std::none_of(unique.begin(), unique.end(), [&](const auto& kept) { return kept.id == entry.id; }))
            unique.push_back(std::move(entry));
    }
    // An unchanged list sends no signal and leaves the running ticker in place.
    if (unique == entries_) return;
    applyByKey(
        entries_, std::move(unique), [](const parlume::ScheduledMessage& entry) { return entry.id; },
        [](const auto& a, const auto& b) { return a == b; });
    Q_EMIT entriesChanged();
    // Done at once, because the ticker waits a full interval before its first check.
    updateButton();
    // The previous ticker ends before another starts, and an empty list has none.
    if (ticking_) ticking_->cancel();
    ticking_.reset();
    if (!entries_.empty()) {
        ticking_ = std::make_unique<parlume::CancellationSource>();
        parlume::detach(tick(parlume::CancellationToken::combined(lifetime_.token(), ticking_->token())));
    }
}

// The button can change with time alone, with no new list: a send due at 14:05:00 loses it at the
// first tick from then on, up to 15 seconds later.
QCoro::Task<void> ScheduledSendsModel::tick(parlume::CancellationToken token)
{
    for (;;) {
        const bool waited = co_await clock_.trySleep(buttonTick, token);
        if (!waited) co_return;
        updateButton();
    }
}

void ScheduledSendsModel::updateButton()
{
    // A send whose time has passed is on its way, or gone: only a failed one or one still ahead
    // keeps the button.
    const qint64 now = currentDate_().toSecsSinceEpoch();
    // The comparison is strict, in whole seconds: with now at 1000, a pending send at 1001 counts
    // and one at 1000 does not, while a failed one counts at any time.
    const bool shows = std::any_of(entries_.begin(), entries_.end(), [&](const parlume::ScheduledMessage& entry) {
        return entry.state == parlume::ScheduledMessage::State::failed || entry.sendAt > now;
    });
    if (shows == showsButton_) return;
    showsButton_ = shows;
    Q_EMIT showsButtonChanged();
}

void ScheduledSendsModel::setLoading(bool loading)
{
    if (loading_ == loading) return;
    loading_ = loading;
    Q_EMIT loadingChanged();
    // showsEmptyText depends on the loading state too but is notified by entriesChanged, so both
    // signals are needed.
    Q_EMIT entriesChanged();
}

void ScheduledSendsModel::setError(QString error)
{
    if (error_ == error) return;
    error_ = std::move(error);
    Q_EMIT errorChanged();
    // Same reason as in setLoading: an error hides the empty text.
    Q_EMIT entriesChanged();
}

int ScheduledSendsModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat, so a valid parent, being a row, has no children.
    return parent.isValid() ? 0 : int(entries_.size());
}

QVariant ScheduledSendsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(entries_.size())) return {};
    const parlume::ScheduledMessage& entry = entries_[std::size_t(index.row())];
    const bool failed = entry.state == parlume::ScheduledMessage::State::failed;
    switch (role) {
    case IdRole:
        return entry.id;
    case WhenRole:
        return sendTimeText(entry);
    case FailedRole:
        return failed;
    case ActionRole:
        return failed ? removeText : cancelText;
    default:
        return {};
    }
}

QHash<int, QByteArray> ScheduledSendsModel::roleNames() const
{
    return {{IdRole, "sendId"}, {WhenRole, "when"}, {FailedRole, "failed"}, {ActionRole, "action"}};
}

QString ScheduledSendsModel::sendTimeText(const parlume::ScheduledMessage& message)
{
    return QLocale(QLocale::French, QLocale::France)
        .toString(parlume::inLocalZone(message.sendDate()), QStringLiteral("d MMM yyyy, HH:mm"));
}

} // namespace zelvo

#include "moc_ScheduledSendsModel.cpp"
