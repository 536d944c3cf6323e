#include "ParlumeCore/Attachments/AttachmentPrefetcher.h"

#include "ParlumeCore/Codec/Json.h"

namespace parlume {

AttachmentPrefetcher& AttachmentPrefetcher::shared()
{
    static AttachmentPrefetcher prefetcher;
    return prefetcher;
}

AttachmentPrefetcher::~AttachmentPrefetcher()
{
    lifetime_.cancel();
    for (auto& [key, source] : running_)
        source->cancel();
}

void AttachmentPrefetcher::setOwner(const std::optional<RelayConfiguration>& configuration)
{
    std::optional<EncryptedImageCache::Account> owner;
    if (configuration) owner.emplace(*configuration);
    if (owner == owner_) return;
    auto running = std::move(running_);
    running_.clear();
    for (auto& [key, source] : running)
        source->cancel();
    queue_.clear();
    seen_.clear();
    owner_ = std::move(owner);
}

void AttachmentPrefetcher::enqueue(const MessageFile& file, const QUuid& message, const QUuid& chat,
                                   const RelayConfiguration& configuration, Job load)
{
    if (!file.canPrefetch() || !owner_ || *owner_ != EncryptedImageCache::Account(configuration)) return;
    const QString key = uuidText(chat) + QLatin1Char(':') + uuidText(message);
    if (!seen_.insert(key).second) return;
    queue_.push_back({key, std::move(load)});
    startQueued();
}

void AttachmentPrefetcher::startQueued()
{
    while (running_.size() < simultaneousJobs && !queue_.empty()) {
        Queued next = std::move(queue_.front());
        queue_.pop_front();
        auto source = std::make_shared<CancellationSource>();
        running_[next.key] = source;
        run(next.key, std::move(next.load), CancellationToken::combined(source->token(), lifetime_.token()));
    }
}

QCoro::Task<void> AttachmentPrefetcher::run(QString key, Job load, CancellationToken token)
{
    try {
        co_await load(token);
    } catch (...) {
        // A failed or cancelled job ends alone; its key stays seen.
    }
    // Cancelled with its owner's account or with the object itself: nothing of it is touched.
    if (token.isCancelled()) co_return;
    running_.erase(key);
    startQueued();
}

} // namespace parlume
