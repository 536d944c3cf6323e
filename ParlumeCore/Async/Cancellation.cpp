#include "ParlumeCore/Async/Cancellation.h"

namespace parlume {

namespace detail {
CancellationState::~CancellationState()
{
    for (const auto& [weak, id] : followed) {
        if (auto s = weak.lock()) {
            std::lock_guard lock(s->mutex);
            s->callbacks.erase(id);
        }
    }
}

namespace {
void cancelState(const std::shared_ptr<CancellationState>& state);
}
} // namespace detail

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

CancellationToken CancellationToken::combined(const CancellationToken& first, const CancellationToken& second)
{
    if (!first.canBeCancelled() || first.state_ == second.state_) return second;
    if (!second.canBeCancelled()) return first;
    auto state = std::make_shared<detail::CancellationState>();
    std::weak_ptr<detail::CancellationState> weak = state;
    for (const CancellationToken* parent : {&first, &second}) {
        // The registration is kept by hand, by id, in the new state: a Registration object would
        // need an owner that outlives the token, which a combined token does not have.
        auto link = parent->onCancel([weak] {
            if (auto s = weak.lock()) detail::cancelState(s);
        });
        if (link.state_.expired()) continue; // ran at once: the parent was cancelled already
        state->followed.emplace_back(std::move(link.state_), link.id_);
        link.state_.reset();
    }
    return CancellationToken(std::move(state));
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
    detail::cancelState(state_);
}

namespace detail {
namespace {
void cancelState(const std::shared_ptr<CancellationState>& state_)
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

} // namespace
} // namespace detail

} // namespace parlume
