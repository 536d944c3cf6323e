#include "relay/LoopbackRelay.h"

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace parlume::testing {

struct LoopbackRelay::Feed::State {
    struct Connection {
        std::deque<std::string> chunks;
        bool ending = false;
        bool dropping = false;
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::shared_ptr<Connection>> connections;
    bool closed = false;
};

LoopbackRelay::Feed::Feed(std::string contentType, int status)
    : state_(std::make_shared<State>()), contentType_(std::move(contentType)), status_(status)
{}

LoopbackRelay::Feed::~Feed()
{
    close();
}

void LoopbackRelay::Feed::close()
{
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
    state_->changed.notify_all();
}

LoopbackRelay::Handler LoopbackRelay::Feed::handler()
{
    return [state = state_, contentType = contentType_, status = status_](const httplib::Request&,
                                                                          httplib::Response& res) {
        auto connection = std::make_shared<State::Connection>();
        {
            std::lock_guard lock(state->mutex);
            state->connections.push_back(connection);
            state->changed.notify_all();
        }
        res.status = status;
        res.set_chunked_content_provider(contentType, [state, connection](size_t, httplib::DataSink& sink) {
            std::unique_lock lock(state->mutex);
            // Short waits: the relay's worker must notice a stopping server between them.
            state->changed.wait_for(lock, std::chrono::milliseconds(20), [&] {
                return state->closed || !connection->chunks.empty() || connection->ending || connection->dropping ||
                       state->connections.back() != connection;
            });
            if (state->closed) return false;
            if (!connection->chunks.empty()) {
                std::string chunk = std::move(connection->chunks.front());
                connection->chunks.pop_front();
                lock.unlock();
                return chunk.empty() || sink.write(chunk.data(), chunk.size());
            }
            if (connection->dropping) {
                // Only once what was sent before is out, and with one last space, which completes
                // no line and spoils none: Qt's HTTP layer may take a bare close that finds it idle
                // for the end of the body and send the request again on its own.
                lock.unlock();
                sink.write(" ", 1);
                return false;
            }
            if (connection->ending) {
                lock.unlock();
                sink.done();
                return true;
            }
            if (state->connections.back() != connection) {
                // A newer connection took over. Its client may not have let go of this one yet, so
                // the body ends properly rather than with a bare close (see drop()).
                lock.unlock();
                sink.done();
            }
            return true;
        });
    };
}

std::size_t LoopbackRelay::Feed::connections() const
{
    std::lock_guard lock(state_->mutex);
    return state_->connections.size();
}

void LoopbackRelay::Feed::send(std::string bytes)
{
    std::lock_guard lock(state_->mutex);
    if (state_->connections.empty()) return;
    state_->connections.back()->chunks.push_back(std::move(bytes));
    state_->changed.notify_all();
}

void LoopbackRelay::Feed::end()
{
    std::lock_guard lock(state_->mutex);
    if (state_->connections.empty()) return;
    state_->connections.back()->ending = true;
    state_->changed.notify_all();
}

void LoopbackRelay::Feed::drop()
{
    std::lock_guard lock(state_->mutex);
    if (state_->connections.empty()) return;
    state_->connections.back()->dropping = true;
    state_->changed.notify_all();
}

} // namespace parlume::testing
