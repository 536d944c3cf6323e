/*
 * Keeps sealed transcripts by message id and opens them again on request. Requests run as
 * operations on one serial executor, so each sees entries_ and account_ as the one before left
 * them. A single timer waits for the earliest expiry; when it fires, the expired entries are
 * removed and the next wait is set.
 */
#include "ZelvoChat/Voice/VoiceTranscriptCache.h"

#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Errors/VoiceTranscriptionError.h"

namespace zelvo {

using parlume::VoiceTranscript;

VoiceTranscriptCache::VoiceTranscriptCache(Environment environment) : environment_(std::move(environment))
{
    if (!environment_.clock) environment_.clock = &parlume::ContinuousClock::system();
    if (!environment_.currentDate) environment_.currentDate = [] { return QDateTime::currentDateTimeUtc(); };
}

VoiceTranscriptCache::~VoiceTranscriptCache()
{
    lifetime_.cancel();
    if (expiry_) expiry_->cancel();
}

VoiceTranscriptCache& VoiceTranscriptCache::shared()
{
    static VoiceTranscriptCache cache;
    return cache;
}

// Strict, so an entry is already expired at its exact instant and the timer that wakes then can
// remove it.
bool VoiceTranscriptCache::live(const std::optional<QDateTime>& expiresAt) const
{
    return !expiresAt || *expiresAt > environment_.currentDate();
}

// Setting the same account again keeps the entries. As switches and stores share one queue, a
// transcript begun for the old account and stored after the switch fails the account test in store
// and is dropped.
QCoro::Task<void> VoiceTranscriptCache::setAccount(Account account)
{
    // Named, never temporaries of the awaiting expression: the operations hold values with
    // destructors.
    auto operation = [this, account = std::move(account)]() -> QCoro::Task<void> {
        if (account == account_) co_return;
        account_ = account;
        entries_.clear();
        if (expiry_) std::exchange(expiry_, nullptr)->cancel();
        co_return;
    };
    QCoro::Task<void> running = executor_.run(std::move(operation));
    co_await std::move(running);
}

std::optional<VoiceTranscript> VoiceTranscriptCache::lookUp(const QUuid& id, const parlume::MessageFile& key,
                                                            const std::optional<QDateTime>& expiresAt)
{
    const auto found = entries_.find(id);
    if (found == entries_.end()) return std::nullopt;
    // A different expiry removes the entry, even a corrected one: an entry kept until 12:00 and
    // asked for without an expiry is erased.
    const bool matches = found->expires == expiresAt;
    if (!matches || !live(expiresAt)) {
        entries_.erase(found);
        return std::nullopt;
    }
    try {
        return VoiceTranscript::opened(found->sealed, id, key);
    } catch (...) {
        // Another file, or damaged bytes: not for this caller; the entry stays.
        return std::nullopt;
    }
}

QCoro::Task<std::optional<VoiceTranscript>> VoiceTranscriptCache::transcript(QUuid id, parlume::MessageFile key,
                                                                             std::optional<QDateTime> expiresAt)
{
    auto operation = [this, id, key, expiresAt]() -> QCoro::Task<std::optional<VoiceTranscript>> {
        co_return lookUp(id, key, expiresAt);
    };
    QCoro::Task<std::optional<VoiceTranscript>> running = executor_.run(std::move(operation));
    std::optional<VoiceTranscript> found = co_await std::move(running);
    co_return found;
}

QCoro::Task<void> VoiceTranscriptCache::store(VoiceTranscript transcript, QUuid id, parlume::MessageFile key,
                                              std::optional<QDateTime> expiresAt, Account account)
{
    auto operation = [this, transcript = std::move(transcript), id, key, expiresAt,
                      account = std::move(account)]() -> QCoro::Task<void> {
        if (account != account_) co_return;
        if (!live(expiresAt)) co_return;
        if (const auto found = entries_.find(id); found != entries_.end() && found->corrected) co_return;
        // With 100 entries of which 3 are corrected, 97 go and the new one becomes the fourth.
        if (entries_.size() >= bound) {
            for (auto it = entries_.begin(); it != entries_.end();)
                it = it->corrected ? std::next(it) : entries_.erase(it);
        }
        QByteArray sealed = transcript.sealed(id, key);
        entries_.insert(id, Entry{std::move(sealed), expiresAt, false});
        scheduleExpiry();
        co_return;
    };
    QCoro::Task<void> running = executor_.run(std::move(operation));
    co_await std::move(running);
}

// Sets no timer: correct has just found an entry with this same expiry, so the wait set when that
// one was stored still covers it.
void VoiceTranscriptCache::storeCorrection(QByteArray sealed, const QUuid& id, std::optional<QDateTime> expiresAt)
{
    entries_.insert(id, Entry{std::move(sealed), std::move(expiresAt), true});
}

QCoro::Task<VoiceTranscript> VoiceTranscriptCache::correct(QString text, QUuid id, parlume::MessageFile key,
                                                           std::optional<QDateTime> expiresAt)
{
    auto operation = [this, text = std::move(text), id, key, expiresAt]() -> QCoro::Task<VoiceTranscript> {
        // Looking up and replacing within one operation lets no store or account switch come
        // between them. If the sealing throws, the cached entry stays as it was.
        const std::optional<VoiceTranscript> cached = lookUp(id, key, expiresAt);
        if (!cached) throw parlume::VoiceTranscriptionError(parlume::VoiceTranscriptionError::Case::expired);
        VoiceTranscript replaced = cached->replacingText(text.trimmed());
        storeCorrection(replaced.sealed(id, key), id, expiresAt);
        co_return replaced;
    };
    QCoro::Task<VoiceTranscript> running = executor_.run(std::move(operation));
    VoiceTranscript corrected = co_await std::move(running);
    co_return corrected;
}

// Replaces the current wait by one for the earliest expiry. With entries that expire at 12:05, at
// 12:02 and never, it waits until 12:02, and the run after that wait sets the one for 12:05.
// Without an expiring entry there is no timer.
void VoiceTranscriptCache::scheduleExpiry()
{
    if (expiry_) std::exchange(expiry_, nullptr)->cancel();
    std::optional<QDateTime> earliest;
    for (const Entry& entry : std::as_const(entries_))
        if (entry.expires && (!earliest || *entry.expires < *earliest)) earliest = entry.expires;
    if (!earliest) return;
    expiry_ = std::make_unique<parlume::CancellationSource>(lifetime_.token());
    parlume::detach(
        expire(parlume::ContinuousClock::durationUntil(environment_.currentDate(), *earliest), expiry_->token()));
}

QCoro::Task<void> VoiceTranscriptCache::expire(parlume::ContinuousClock::Duration wait,
                                               parlume::CancellationToken token)
{
    const bool came = co_await environment_.clock->trySleep(wait, token);
    if (!came || token.isCancelled()) co_return;
    auto operation = [this, token]() -> QCoro::Task<void> {
        // Tested again because a store or an account switch queued ahead of this operation may
        // have replaced or dropped the timer since it woke.
        if (token.isCancelled()) co_return;
        for (auto it = entries_.begin(); it != entries_.end();)
            it = live(it->expires) ? std::next(it) : entries_.erase(it);
        // Cancels the source behind this operation's own token, which is harmless as the token is
        // not read again. An entry still live because the wait ended early simply gets another
        // wait.
        scheduleExpiry();
        co_return;
    };
    QCoro::Task<void> running = executor_.run(std::move(operation));
    co_await std::move(running);
}

} // namespace zelvo
