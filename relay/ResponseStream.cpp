/*
 * Queues body bytes from any thread and hands them to a server that pulls them with `take()` and
 * confirms them with `written()`. `end()` and `drop()` only mark how the body finishes; `take()`
 * delivers that mark once the queue is empty. Callbacks are never run with `mutex_` held.
 */
#include "relay/ResponseStream.h"

#include "relay/AfterUnlock.h"

namespace parlume::relay {

bool ResponseStream::write(std::string bytes)
{
    std::function<void()> wakeUp;
    {
        std::lock_guard lock(mutex_);
        // After `end()` or `drop()` the bytes are discarded, yet the result stays true until the
        // stream closes.
        if (closed_ || ending_ || dropping_) return !closed_;
        if (bytes.empty()) return true;
        queued_ += bytes.size();
        enqueuedTotal_ += bytes.size();
        // Bytes behind others are taken by the writer when it is done with those.
        if (queue_.empty()) wakeUp = wakeUp_;
        queue_.push_back(std::move(bytes));
    }
    if (wakeUp) AfterUnlock::later(std::move(wakeUp));
    return true;
}

void ResponseStream::end()
{
    finish(false);
}

void ResponseStream::drop()
{
    finish(true);
}

void ResponseStream::finish(bool abrupt)
{
    std::function<void()> wakeUp;
    {
        std::lock_guard lock(mutex_);
        // The first way the body is to end is the one it ends by.
        if (closed_ || ending_ || dropping_) return;
        (abrupt ? dropping_ : ending_) = true;
        wakeUp = wakeUp_;
    }
    if (wakeUp) AfterUnlock::later(std::move(wakeUp));
}

bool ResponseStream::flush()
{
    std::unique_lock lock(mutex_);
    // The target is fixed on entry, so bytes queued later do not prolong the wait.
    const std::uint64_t target = enqueuedTotal_;
    progress_.wait(lock, [&] { return closed_ || writtenTotal_ >= target; });
    return writtenTotal_ >= target;
}

bool ResponseStream::isOpen() const
{
    std::lock_guard lock(mutex_);
    return !closed_;
}

void ResponseStream::onClose(std::function<void()> closed)
{
    {
        std::lock_guard lock(mutex_);
        if (!closed_) {
            onClose_ = std::move(closed);
            return;
        }
    }
    // Already closed: the callback runs at once, on the caller's thread.
    closed();
}

std::optional<ResponseStream::Pending> ResponseStream::take()
{
    std::lock_guard lock(mutex_);
    if (closed_) return std::nullopt;
    if (!queue_.empty()) {
        Pending next{std::move(queue_.front())};
        queue_.pop_front();
        next.counted = next.bytes.size();
        next.last = queue_.empty() && (ending_ || dropping_);
        next.abrupt = next.last && dropping_;
        // The space is left out of `counted`: "abc" goes out as 4 bytes but counts 3, keeping
        // `writtenTotal_` in step with `enqueuedTotal_`.
        if (next.abrupt) next.bytes += ' ';
        if (next.last) finished_ = true; // the end goes out once
        return next;
    }
    if (finished_) return std::nullopt;
    // Reached when the finish was asked for after the last queued bytes had been taken.
    if (dropping_ || ending_) {
        finished_ = true;
        return dropping_ ? Pending{" ", 0, true, true} : Pending{{}, 0, true, false};
    }
    return std::nullopt;
}

void ResponseStream::written(std::size_t bytes)
{
    std::lock_guard lock(mutex_);
    // `close()` may have zeroed `queued_` during a write; without the minimum the unsigned count
    // would wrap.
    queued_ -= std::min(queued_, bytes);
    writtenTotal_ += bytes;
    progress_.notify_all();
}

void ResponseStream::setWakeUp(std::function<void()> wakeUp)
{
    std::lock_guard lock(mutex_);
    wakeUp_ = std::move(wakeUp);
}

void ResponseStream::close()
{
    std::function<void()> closed;
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        closed_ = true;
        queue_.clear();
        queued_ = 0;
        wakeUp_ = nullptr;
        // Moved out under the lock and called after it, so the callback may use this stream.
        closed = std::move(onClose_);
        progress_.notify_all();
    }
    if (closed) closed();
}

std::size_t ResponseStream::queuedBytes() const
{
    std::lock_guard lock(mutex_);
    return queued_;
}

} // namespace parlume::relay
