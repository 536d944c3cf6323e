#pragma once

// The one store of link card data for every card of every conversation: a link shown in several
// bubbles, or again after scrolling, is fetched once. Cards asking for the same URL at the same
// time share one fetch; a result is kept 5 minutes (a failure 30 seconds), never past the expiry
// of the message that showed it; a fetch no card waits for any more is stopped. At most 64 results
// are kept: the table is emptied when a 65th comes. In memory only, on the event-loop thread.

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Async/SharedTask.h"
#include "ZelvoChat/Bubble/LinkCardFetch.h"

#include <QCoroTask>
#include <QDateTime>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace zelvo {

class LinkCardCache {
public:
    using Fetch = std::function<QCoro::Task<std::optional<LinkCardData>>(QUrl, parlume::CancellationToken)>;
    struct Environment {
        parlume::ContinuousClock* clock = nullptr;
        std::function<QDateTime()> currentDate;
    };

    static constexpr std::chrono::seconds cardLifetime{300};
    static constexpr std::chrono::seconds failureLifetime{30};
    static constexpr std::size_t mostEntries = 64;

    // The application's cache, fetching from the web with the public rules.
    static LinkCardCache& shared();

    explicit LinkCardCache(Fetch fetch, Environment environment);
    ~LinkCardCache();
    LinkCardCache(const LinkCardCache&) = delete;
    LinkCardCache& operator=(const LinkCardCache&) = delete;

    // The card data of `url` for a message expiring at `expiresAt` (none: it does not expire);
    // none for a link without a card, or at once when `token` has fired. Never throws.
    QCoro::Task<std::optional<LinkCardData>> data(QUrl url, std::optional<QDateTime> expiresAt,
                                                  parlume::CancellationToken token = {});

    // Where the fetches go from now on (the test program's loopback pages).
    void setFetch(Fetch fetch) { fetch_ = std::move(fetch); }

    std::size_t entryCount() const { return entries_.size(); }
    std::size_t timerCount() const { return expiry_.size(); }
    bool isFetching(const QUrl& url) const { return pending_.contains(url); }

private:
    struct Entry {
        std::optional<LinkCardData> data;
        QDateTime expires;
    };
    struct Request {
        QUuid id;
        parlume::SharedTask<std::optional<LinkCardData>> task;
    };

    QDateTime now() const;
    parlume::ContinuousClock& clock() const;
    void store(const QUrl& url, std::optional<LinkCardData> data, std::optional<QDateTime> expiresAt);
    QCoro::Task<void> expire(QUrl url, QDateTime at, parlume::CancellationToken token);

    Fetch fetch_;
    Environment environment_;
    std::map<QUrl, Entry> entries_;
    std::map<QUrl, Request> pending_;
    std::map<QUrl, std::unique_ptr<parlume::CancellationSource>> expiry_;
    parlume::CancellationSource lifetime_;
};

} // namespace zelvo
