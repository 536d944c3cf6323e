#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

#include "ParlumeCore/Errors/TransportError.h"

namespace parlume {

// Thrown when a task ends because its cancellation token fired: by a cancelled sleep, a network
// reply aborted by the token, or a task that checks its token. It is a transport error of the
// cancelled kind, so code that sorts transport failures sees a cancelled reply the same way
// whether the token or the network layer ended it.
class CancelledError : public TransportError {
public:
    CancelledError() : TransportError(Kind::cancelled, QStringLiteral("cancelled")) {}
};

namespace detail {
struct CancellationState {
    ~CancellationState();
    std::atomic<bool> cancelled{false};
    std::mutex mutex;
    std::uint64_t nextId = 0;
    std::map<std::uint64_t, std::function<void()>> callbacks;
    // The callbacks this state keeps registered on the tokens it follows (a combined token); they
    // go with the last copy of the token.
    std::vector<std::pair<std::weak_ptr<CancellationState>, std::uint64_t>> followed;
};
} // namespace detail

// A cancellation token handed to a task. A default token is never cancelled. Tokens are cheap to
// copy and may be checked from any thread; callbacks run on the thread that cancels, which for
// tokens of coroutines on the event loop must be that loop's thread (the callbacks complete
// awaitables that are not thread-safe).
class CancellationToken {
public:
    CancellationToken() = default;

    bool isCancelled() const noexcept { return state_ && state_->cancelled.load(std::memory_order_acquire); }
    void throwIfCancelled() const
    {
        if (isCancelled()) throw CancelledError();
    }
    bool canBeCancelled() const noexcept { return state_ != nullptr; }

    // Keeps a cancellation callback registered for as long as it lives.
    class Registration {
    public:
        Registration() = default;
        Registration(Registration&& other) noexcept;
        Registration& operator=(Registration&& other) noexcept;
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;
        ~Registration() { reset(); }
        void reset();

    private:
        friend class CancellationToken;
        Registration(std::weak_ptr<detail::CancellationState> s, std::uint64_t id) : state_(std::move(s)), id_(id) {}
        std::weak_ptr<detail::CancellationState> state_;
        std::uint64_t id_ = 0;
    };

    // Runs `callback` once when the token is cancelled; at once when it already is.
    [[nodiscard]] Registration onCancel(std::function<void()> callback) const;

    // A token cancelled as soon as either of the two is: an owner's lifetime and the run it was
    // asked for. It needs no source kept alive; when one of the two can never be cancelled it is
    // simply the other.
    static CancellationToken combined(const CancellationToken& first, const CancellationToken& second);

private:
    friend class CancellationSource;
    explicit CancellationToken(std::shared_ptr<detail::CancellationState> s) : state_(std::move(s)) {}
    std::shared_ptr<detail::CancellationState> state_;
};

// The owner side of a token. A source made from a parent token is cancelled with its parent.
class CancellationSource {
public:
    CancellationSource();
    explicit CancellationSource(const CancellationToken& parent);
    CancellationSource(CancellationSource&&) noexcept = default;
    CancellationSource& operator=(CancellationSource&&) noexcept = default;
    CancellationSource(const CancellationSource&) = delete;
    CancellationSource& operator=(const CancellationSource&) = delete;

    CancellationToken token() const { return CancellationToken(state_); }
    bool isCancelled() const noexcept { return state_->cancelled.load(std::memory_order_acquire); }
    void cancel();

private:
    std::shared_ptr<detail::CancellationState> state_;
    CancellationToken::Registration parentLink_;
};

} // namespace parlume
