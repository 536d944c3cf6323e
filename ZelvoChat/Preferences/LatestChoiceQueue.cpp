#include "ZelvoChat/Preferences/LatestChoiceQueue.h"

#include "ParlumeCore/Async/Guarded.h"

namespace zelvo {

LatestChoiceQueue::LatestChoiceQueue(Apply apply) : apply_(std::move(apply)) {}

LatestChoiceQueue::~LatestChoiceQueue()
{
    lifetime_.cancel();
}

void LatestChoiceQueue::request()
{
    if (running_) {
        again_ = true;
        return;
    }
    running_ = true;
    parlume::detach(drain());
}

QCoro::Task<void> LatestChoiceQueue::drain()
{
    const parlume::CancellationToken lifetime = lifetime_.token();
    do {
        again_ = false;
        try {
            auto applying = apply_();
            co_await parlume::guarded(lifetime, std::move(applying));
        } catch (const parlume::CancelledError&) {
            // Gone with its owner: nothing of it may be touched any more.
            if (lifetime.isCancelled()) throw;
        } catch (...) {
            // The application reports its own failures where the user sees them.
        }
    } while (again_);
    running_ = false;
}

} // namespace zelvo
