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

// The callbacks of a combined token are numbered from here, which tells it from a source's token.
constexpr std::uint64_t combinedIds = std::uint64_t(1) << 63;

// Makes `follower` (a state being made, not shared yet) cancelled with `parent`. A combined parent
// is passed through to the tokens it follows: a combined token may go as soon as it was handed on
// (`CancellationSource(CancellationToken::combined(a, b))`), and its registrations with it.
void follow(const std::shared_ptr<CancellationState>& follower, const std::shared_ptr<CancellationState>& parent)
{
    std::vector<std::shared_ptr<CancellationState>> followedByParent;
    bool cancelled = false;
    {
        std::lock_guard lock(parent->mutex);
        cancelled = parent->cancelled.load(std::memory_order_acquire);
        if (!cancelled && parent->nextId >= combinedIds) {
            for (const auto& [weak, id] : parent->followed)
                if (auto state = weak.lock()) followedByParent.push_back(std::move(state));
        } else if (!cancelled) {
            const auto id = parent->nextId++;
            parent->callbacks.emplace(id, [weak = std::weak_ptr<CancellationState>(follower)] {
                if (auto state = weak.lock()) cancelState(state);
            });
            follower->followed.emplace_back(parent, id);
        }
    }
    if (cancelled) {
        cancelState(follower);
        return;
    }
    for (const auto& state : followedByParent)
        follow(follower, state);
}
} // namespace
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
    state->nextId = detail::combinedIds;
    // Its registrations are kept in the new state, by id: they go with the last copy of the token.
    detail::follow(state, first.state_);
    detail::follow(state, second.state_);
    return CancellationToken(std::move(state));
}

CancellationSource::CancellationSource() : state_(std::make_shared<detail::CancellationState>()) {}

CancellationSource::CancellationSource(const CancellationToken& parent) : CancellationSource()
{
    if (parent.state_) detail::follow(state_, parent.state_);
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
