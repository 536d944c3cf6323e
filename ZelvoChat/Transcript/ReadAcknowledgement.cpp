#include "ZelvoChat/Transcript/ReadAcknowledgement.h"

#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ZelvoChat/Build/Logging.h"

#include <algorithm>

namespace zelvo {

std::set<std::int64_t> seenSequences(const SeenInputs& inputs)
{
    std::set<std::int64_t> seen;
    const double height = inputs.viewport.height();
    if (!inputs.enabled || !inputs.focused || height <= 0 || height - inputs.topInset <= 0) return seen;
    const QRectF band(0, inputs.topInset, inputs.viewport.width(), height - inputs.topInset);
    for (const auto& [sequence, frame] : inputs.frames.messages) {
        if (frame.height() <= 0) continue;
        // Vertical overlap only: a row is as wide as the view, and a zero-width frame must not
        // hide a row that is on screen.
        const double top = std::max(frame.top(), band.top());
        const double bottom = std::min(frame.bottom(), band.bottom());
        const double inside = bottom - top;
        if (inside > 0 && inside >= 0.5 * std::min(band.height(), frame.height())) seen.insert(sequence);
    }
    if (const auto& end = inputs.frames.end) {
        if (end->bottom() <= band.bottom() + 1 && end->bottom() > band.top())
            seen.insert(inputs.readAtEnd.begin(), inputs.readAtEnd.end());
    }
    return seen;
}

ReadAcknowledgement::ReadAcknowledgement(parlume::ContinuousClock& clock, Acknowledge acknowledge,
                                         std::function<bool()> stillFocused)
    : clock_(clock), acknowledge_(std::move(acknowledge)), stillFocused_(std::move(stillFocused))
{}

ReadAcknowledgement::~ReadAcknowledgement()
{
    lifetime_.cancel();
}

void ReadAcknowledgement::setSeen(std::set<std::int64_t> seen)
{
    if (seen == seen_) return;
    seen_ = std::move(seen);
    if (running_) running_->cancel();
    running_.emplace(lifetime_.token());
    parlume::detach(acknowledgeSeen(seen_, running_->token()));
}

std::vector<std::int64_t> ReadAcknowledgement::unconfirmed(const std::set<std::int64_t>& seen) const
{
    std::vector<std::int64_t> ids;
    for (std::int64_t sequence : seen)
        if (!confirmed_.contains(sequence) && !refused_.contains(sequence)) ids.push_back(sequence);
    return ids;
}

namespace {

// A refusal that says the batch itself is wrong: sent again, it would be refused the same way. A
// credential or a relay that is busy, throttled or in the middle of a change answers otherwise
// once it is past it.
bool refusedForGood(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const parlume::MessagingError& error) {
        if (!error.is(parlume::MessagingError::Case::relayStatus)) return false;
        const std::int64_t status = error.statusCode();
        return status == 400 || status == 403 || status == 404 || status == 410 || status == 422;
    } catch (...) {
        return false;
    }
}

} // namespace

QCoro::Task<void> ReadAcknowledgement::acknowledgeSeen(std::set<std::int64_t> seen, parlume::CancellationToken token)
{
    if (unconfirmed(seen).empty()) co_return;
    // The object's own lifetime, apart from this run's: a batch the relay took is recorded even
    // when a new seen set cancelled this run while the relay answered.
    const parlume::CancellationToken alive = lifetime_.token();
    // The set must stay the same for the settling time: a new one cancels this wait.
    co_await clock_.sleep(settle, token);
    std::vector<std::int64_t> ids = unconfirmed(seen);
    while (!ids.empty()) {
        token.throwIfCancelled();
        if (!stillFocused_()) co_return;
        const auto cut = ids.begin() + std::ptrdiff_t(std::min(ids.size(), batchLimit));
        std::vector<std::int64_t> batch(ids.begin(), cut);
        std::exception_ptr failure;
        try {
            co_await acknowledge_(batch);
        } catch (const parlume::CancelledError&) {
            throw;
        } catch (...) {
            failure = std::current_exception();
        }
        alive.throwIfCancelled();
        if (!failure) {
            confirmed_.insert(batch.begin(), batch.end());
            ids.erase(ids.begin(), cut);
            continue;
        }
        token.throwIfCancelled();
        if (!refusedForGood(failure)) {
            co_await clock_.sleep(retry, token);
            continue;
        }
        qCWarning(lcConversation) << "The relay refused a read acknowledgement of" << batch.size()
                                  << "messages for good; it is not sent again";
        refused_.insert(batch.begin(), batch.end());
        ids.erase(ids.begin(), cut);
    }
}

} // namespace zelvo
