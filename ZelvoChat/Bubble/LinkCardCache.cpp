#include "ZelvoChat/Bubble/LinkCardCache.h"

#include <utility>

namespace zelvo {

LinkCardCache& LinkCardCache::shared()
{
    static LinkCardCache cache(
        [](QUrl url, parlume::CancellationToken token) { return fetchLinkCard(std::move(url), {}, std::move(token)); },
        {});
    return cache;
}

LinkCardCache::LinkCardCache(Fetch fetch, Environment environment)
    : fetch_(std::move(fetch)), environment_(std::move(environment))
{}

LinkCardCache::~LinkCardCache()
{
    lifetime_.cancel();
    // Taken out first: a fetch that ends as it is cancelled takes itself out of pending_.
    for (auto& [url, request] : std::exchange(pending_, {}))
        request.task.cancel();
}

QDateTime LinkCardCache::now() const
{
    return environment_.currentDate ? environment_.currentDate() : QDateTime::currentDateTimeUtc();
}

parlume::ContinuousClock& LinkCardCache::clock() const
{
    return environment_.clock ? *environment_.clock : parlume::ContinuousClock::system();
}

QCoro::Task<std::optional<LinkCardData>> LinkCardCache::data(QUrl url, std::optional<QDateTime> expiresAt,
                                                             parlume::CancellationToken token)
{
    if (token.isCancelled()) co_return std::nullopt;
    if (const auto found = entries_.find(url); found != entries_.end() && found->second.expires > now())
        co_return found->second.data;
    auto pending = pending_.find(url);
    // A fetch its last card gave up is stopping: a card that comes now starts a new one.
    if (pending != pending_.end() && pending->second.task.isCancelled()) {
        pending_.erase(pending);
        pending = pending_.end();
    }
    if (pending == pending_.end()) {
        // A fetch no card waits for any more stops; the fetch never throws, it gives nothing.
        auto task = parlume::SharedTask<std::optional<LinkCardData>>::start(
            [fetch = fetch_, url](parlume::CancellationToken cancelled) { return fetch(url, cancelled); },
            parlume::SharedTask<std::optional<LinkCardData>>::Abandon::whenAbandoned);
        pending = pending_.emplace(url, Request{QUuid::createUuid(), task}).first;
    }
    const Request joined = pending->second;
    std::optional<std::optional<LinkCardData>> value;
    try {
        std::optional<LinkCardData> result = co_await joined.task.join(token);
        value.emplace(std::move(result));
    } catch (...) {
        // A card whose page cannot be fetched or read is not shown: the link stays a plain link,
        // and the next card for it fetches anew.
    }
    if (!value || token.isCancelled()) {
        // The last card that gave up takes the abandoned fetch out; a later card starts anew.
        const auto current = pending_.find(url);
        if (current != pending_.end() && current->second.id == joined.id && current->second.task.waiting() == 0 &&
            !current->second.task.isDone())
            pending_.erase(current);
        co_return std::nullopt;
    }
    const auto current = pending_.find(url);
    if (current == pending_.end() || current->second.id != joined.id) co_return *value;
    pending_.erase(current);
    store(url, *value, expiresAt);
    co_return *value;
}

void LinkCardCache::store(const QUrl& url, std::optional<LinkCardData> data, std::optional<QDateTime> expiresAt)
{
    const QDateTime current = now();
    QDateTime expires = current.addSecs(data ? cardLifetime.count() : failureLifetime.count());
    if (expiresAt && *expiresAt < expires) expires = *expiresAt;
    if (expires <= current) return;
    if (entries_.size() >= mostEntries) {
        for (auto& [key, timer] : expiry_)
            timer->cancel();
        expiry_.clear();
        entries_.clear();
    }
    entries_[url] = Entry{std::move(data), expires};
    if (const auto previous = expiry_.find(url); previous != expiry_.end()) previous->second->cancel();
    auto timer = std::make_unique<parlume::CancellationSource>(lifetime_.token());
    expire(url, expires, timer->token());
    expiry_[url] = std::move(timer);
}

QCoro::Task<void> LinkCardCache::expire(QUrl url, QDateTime at, parlume::CancellationToken token)
{
    const parlume::ContinuousClock::Duration wait = parlume::ContinuousClock::durationUntil(now(), at);
    const bool due = co_await clock().trySleep(wait, token);
    if (!due) co_return;
    entries_.erase(url);
    expiry_.erase(url);
}

} // namespace zelvo
