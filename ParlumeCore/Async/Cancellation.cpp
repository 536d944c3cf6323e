#include "ParlumeCore/Async/Cancellation.h"

namespace parlume {

CancellationToken::Registration::Registration(Registration&& other) noexcept
    : state_(std::move(other.state_)), id_(other.id_)
{
    other.state_.reset();
}

CancellationToken::Registration& CancellationToken::Registration::operator=(Registration&& other) noexcept
{
    if (this != &other) {
        reset();
        state_ = std::move(other.state_);
        id_ = other.id_;
        other.state_.reset();
    }
    return *this;
}

void CancellationToken::Registration::reset()
{
    if (auto s = state_.lock()) {
        std::lock_guard lock(s->mutex);
        s->callbacks.erase(id_);
    }
    state_.reset();
}

CancellationToken::Registration CancellationToken::onCancel(std::function<void()> callback) const
{
    if (!state_) return {};
    {
        std::unique_lock lock(state_->mutex);
        if (!state_->cancelled.load(std::memory_order_acquire)) {
            const auto id = state_->nextId++;
            state_->callbacks.emplace(id, std::move(callback));
            return Registration(state_, id);
        }
    }
    callback();
    return {};
}

CancellationSource::CancellationSource() : state_(std::make_shared<detail::CancellationState>()) {}

CancellationSource::CancellationSource(const CancellationToken& parent) : CancellationSource()
{
    std::weak_ptr<detail::CancellationState> weak = state_;
    parentLink_ = parent.onCancel([weak] {
        if (auto s = weak.lock()) {
            CancellationSource relay;
            relay.state_ = s;
            relay.cancel();
        }
    });
}

void CancellationSource::cancel()
{
    {
        std::lock_guard lock(state_->mutex);
        if (state_->cancelled.exchange(true, std::memory_order_acq_rel)) return;
    }
    // One callback at a time, in the order they were registered, each taken out under the lock and
    // run outside it: a callback may drop later callbacks of the same token, which then never run
    // (a new one runs at once, the token being cancelled already).
    for (;;) {
        std::function<void()> callback;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->callbacks.empty()) return;
            auto first = state_->callbacks.begin();
            callback = std::move(first->second);
            state_->callbacks.erase(first);
        }
        callback();
    }
}

} // namespace parlume
