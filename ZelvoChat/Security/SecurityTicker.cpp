/*
 * Emits a shared tick every period and refreshes the published versions with it. Callers share a
 * ticker through of(), which holds it weakly, so it lasts as long as some caller keeps the
 * pointer.
 */
#include "ZelvoChat/Security/SecurityTicker.h"

#include "ParlumeCore/Async/Guarded.h"
#include "ZelvoChat/Security/ConversationReleaseVersions.h"

#include <map>

namespace zelvo {

std::shared_ptr<SecurityTicker> SecurityTicker::of(parlume::ContinuousClock& clock)
{
    // Keyed by the clock and its lifetime: a clock made where a gone one was gets a ticker of its own.
    struct Entry {
        std::weak_ptr<const void> clock;
        std::weak_ptr<SecurityTicker> ticker;
    };
    static std::map<parlume::ContinuousClock*, Entry> tickers;
    Entry& entry = tickers[&clock];
    std::shared_ptr<SecurityTicker> ticker = entry.ticker.lock();
    // Both must live: a ticker whose clock has gone has no loop worth joining, even if someone
    // still holds it.
    if (ticker && !entry.clock.expired()) return ticker;
    ticker = std::make_shared<SecurityTicker>(clock);
    entry = {clock.lifetime(), ticker};
    return ticker;
}

SecurityTicker::SecurityTicker(parlume::ContinuousClock& clock) : clock_(clock)
{
    // The first refresh happens at once; the first tick comes a full period later.
    ConversationReleaseVersions::shared().refresh();
    parlume::detach(run());
}

SecurityTicker::~SecurityTicker()
{
    // Ends the sleep run() waits in, so that the coroutine returns without touching a member.
    lifetime_.cancel();
}

QCoro::Task<void> SecurityTicker::run()
{
    const parlume::CancellationToken alive = lifetime_.token();
    const std::weak_ptr<const void> clockAlive = clock_.lifetime();
    for (;;) {
        // clock_ is a plain reference, so its lifetime is checked before each use.
        if (clockAlive.expired()) co_return;
        const bool slept = co_await clock_.trySleep(period, alive);
        if (!slept) co_return;
        ConversationReleaseVersions::shared().refresh();
        Q_EMIT tick();
    }
}

} // namespace zelvo
