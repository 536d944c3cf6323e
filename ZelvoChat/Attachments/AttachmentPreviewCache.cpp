/*
 * Stores decoded previews in a map with a running byte total, and keeps one pending sleep aimed at
 * the earliest discard time. A store evicts entries until the new one fits, then arms the sleep
 * again; when the sleep ends, a pass drops what has lapsed and arms the next. Reads check the
 * discard time themselves, so they do not depend on that pass having run. Code that adds or erases
 * an entry must adjust cost_ too, because the limit is checked against it.
 */
#include "ZelvoChat/Attachments/AttachmentPreviewCache.h"

#include "ParlumeCore/Async/Guarded.h"

#include <algorithm>
#include <vector>

namespace zelvo {

AttachmentPreviewCache::AttachmentPreviewCache() = default;

AttachmentPreviewCache::AttachmentPreviewCache(Environment environment) : environment_(std::move(environment)) {}

AttachmentPreviewCache::~AttachmentPreviewCache()
{
    // The waiting discard pass holds a bare pointer to this cache. Its source is built on this
    // one's token, and a sleep that is cut short returns without touching the cache.
    lifetime_.cancel();
}

AttachmentPreviewCache& AttachmentPreviewCache::shared()
{
    static AttachmentPreviewCache cache;
    return cache;
}

void AttachmentPreviewCache::setEnvironment(Environment environment)
{
    reset();
    environment_ = std::move(environment);
}

parlume::ContinuousClock& AttachmentPreviewCache::clock() const
{
    return environment_.clock ? *environment_.clock : parlume::ContinuousClock::system();
}

QDateTime AttachmentPreviewCache::currentDate() const
{
    return environment_.currentDate ? environment_.currentDate() : QDateTime::currentDateTimeUtc();
}

std::int64_t AttachmentPreviewCache::costOf(const QImage& image)
{
    return std::int64_t(image.bytesPerLine()) * std::int64_t(image.height());
}

void AttachmentPreviewCache::reset()
{
    session_ = QUuid::createUuid();
    if (expiryTask_) expiryTask_->cancel();
    expiryTask_.reset();
    entries_.clear();
    cost_ = 0;
}

// The pending discard pass stays as it is: if it was aimed at this entry, it wakes, drops whatever
// has lapsed and aims at the next one.
void AttachmentPreviewCache::removeEntry(const QUuid& id)
{
    const auto entry = entries_.find(id);
    if (entry == entries_.end()) return;
    cost_ -= entry->second.cost;
    entries_.erase(entry);
}

std::optional<QImage> AttachmentPreviewCache::image(const QUuid& id, const parlume::MessageFile& file,
                                                    const std::optional<QDateTime>& expiresAt)
{
    const auto entry = entries_.find(id);
    if (entry == entries_.end()) return std::nullopt;
    const Instant now = clock().now();
    Entry& found = entry->second;
    if (found.file != file || found.messageExpiry != expiresAt || found.discardAt <= now) {
        removeEntry(id);
        return std::nullopt;
    }
    // A read only moves the entry back in the eviction order. discardAt stays, so a preview stored
    // at second 0 and read at second 290 still goes at 300.
    found.lastAccess = now;
    found.access = ++accesses_;
    return found.image;
}

void AttachmentPreviewCache::insert(QImage image, const QUuid& id, const parlume::MessageFile& file,
                                    const std::optional<QDateTime>& expiresAt, const QUuid& session)
{
    const Instant now = clock().now();
    // The nearer bound wins: a message expiring in 120 seconds gives 120, one expiring in an hour
    // gives 300.
    Instant discardAt = now + lifetime;
    if (expiresAt)
        discardAt = std::min(discardAt, now + parlume::ContinuousClock::durationUntil(currentDate(), *expiresAt));
    const std::int64_t cost = costOf(image);
    // Refusals come before anything is removed, so a refused store leaves even an older entry
    // under the same id in place.
    if (session != session_ || cost > limit || discardAt <= now) return;
    removeEntry(id);

    // Oldest access first; the walk stops at the first live entry beside which the new one fits.
    std::vector<std::map<QUuid, Entry>::iterator> byAccess;
    byAccess.reserve(entries_.size());
    for (auto entry = entries_.begin(); entry != entries_.end(); ++entry)
        byAccess.push_back(entry);
    std::stable_sort(byAccess.begin(), byAccess.end(), [](const auto& a, const auto& b) {
        return std::pair(a->second.lastAccess, a->second.access) < std::pair(b->second.lastAccess, b->second.access);
    });
    for (const auto& entry : byAccess) {
        // With 40 MiB held and 10 to store, dropping a 4 MiB entry leaves 36 + 10 = 46, under the
        // 48 limit, and the walk stops at the next live entry. A lapsed entry at the front goes
        // even when there is room; one behind that stop waits for the discard pass.
        if (cost_ + cost <= limit && entry->second.discardAt > now) break;
        cost_ -= entry->second.cost;
        entries_.erase(entry);
    }

    entries_[id] = Entry{file, std::move(image), expiresAt, discardAt, cost, now, ++accesses_};
    cost_ += cost;
    scheduleExpiry();
}

void AttachmentPreviewCache::applyMessageChange(const QUuid& id, bool removed,
                                                const std::optional<QDateTime>& expiresAt)
{
    const auto entry = entries_.find(id);
    if (entry == entries_.end()) return;
    if (removed || entry->second.messageExpiry != expiresAt) removeEntry(id);
}

void AttachmentPreviewCache::scheduleExpiry()
{
    if (expiryTask_) expiryTask_->cancel();
    expiryTask_.reset();
    if (entries_.empty()) return;
    const auto earliest = std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
        return a.second.discardAt < b.second.discardAt;
    });
    expiryTask_ = std::make_unique<parlume::CancellationSource>(lifetime_.token());
    const Instant due = earliest->second.discardAt;
    // The coroutine gets what it needs as parameters, which live in its frame. Captures would
    // belong to the lambda, a temporary that is gone once this statement ends.
    parlume::detach(
        [](AttachmentPreviewCache* cache, Instant due, parlume::CancellationToken token) -> QCoro::Task<void> {
            const bool reached = co_await cache->clock().trySleepUntil(due, token);
            if (!reached) co_return;
            cache->discardExpired();
        }(this, due, expiryTask_->token()));
}

void AttachmentPreviewCache::discardExpired()
{
    const Instant now = clock().now();
    for (auto entry = entries_.begin(); entry != entries_.end();) {
        if (entry->second.discardAt <= now) {
            cost_ -= entry->second.cost;
            entry = entries_.erase(entry);
        } else {
            ++entry;
        }
    }
    // Aims at the next discard time; with no entries left, this only clears the task.
    scheduleExpiry();
}

} // namespace zelvo
