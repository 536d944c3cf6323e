#include "ParlumeCore/Async/Cancellation.h"

#include <vector>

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
    std::vector<std::function<void()>> toRun;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->cancelled.exchange(true, std::memory_order_acq_rel)) return;
        for (auto& [id, cb] : state_->callbacks)
            toRun.push_back(std::move(cb));
        state_->callbacks.clear();
    }
    // Outside the lock: a callback may register or drop other callbacks of the same token.
    for (auto& cb : toRun)
        cb();
}

} // namespace parlume
