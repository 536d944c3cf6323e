#include "relay/Relay.h"

#include <mutex>

namespace parlume::relay {

struct Relay::Feed::State {
    std::mutex mutex;
    // The latest connection while it is open; an older one was ended when a newer one came.
    std::shared_ptr<ResponseStream> latest;
    std::size_t connections = 0;
    bool closed = false;
};

Relay::Feed::Feed(std::string contentType, int status)
    : state_(std::make_shared<State>()), contentType_(std::move(contentType)), status_(status)
{}

Relay::Feed::~Feed()
{
    close();
}

void Relay::Feed::close()
{
    std::shared_ptr<ResponseStream> latest;
    {
        std::lock_guard lock(state_->mutex);
        state_->closed = true;
        latest = std::move(state_->latest);
    }
    if (latest) latest->drop();
}

Relay::Handler Relay::Feed::handler()
{
    return [state = state_, contentType = contentType_, status = status_](const HttpRequest&, HttpResponse& res) {
        res.status = status;
        const auto stream = res.startStream(contentType);
        std::shared_ptr<ResponseStream> older;
        {
            std::lock_guard lock(state->mutex);
            ++state->connections;
            if (state->closed) {
                stream->drop();
                return;
            }
            older = std::exchange(state->latest, stream);
        }
        // A newer connection took over. Its client may not have let go of the older one yet, so
        // that body ends properly rather than with a bare close (see drop()).
        if (older) older->end();
        // Once the connection closes the feed lets go of it: nothing of it stays.
        stream->onClose([weak = std::weak_ptr<State>(state), raw = stream.get()] {
            const auto s = weak.lock();
            if (!s) return;
            std::lock_guard lock(s->mutex);
            if (s->latest.get() == raw) s->latest.reset();
        });
    };
}

std::size_t Relay::Feed::connections() const
{
    std::lock_guard lock(state_->mutex);
    return state_->connections;
}

void Relay::Feed::send(std::string bytes)
{
    std::lock_guard lock(state_->mutex);
    if (state_->latest) state_->latest->write(std::move(bytes));
}

void Relay::Feed::end()
{
    std::lock_guard lock(state_->mutex);
    if (state_->latest) state_->latest->end();
}

void Relay::Feed::drop()
{
    std::lock_guard lock(state_->mutex);
    if (state_->latest) state_->latest->drop();
}

} // namespace parlume::relay
