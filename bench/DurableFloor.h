#pragma once

#include "relay/HttpServer.h"
namespace parlume::testing {
using namespace parlume::relay;
}

#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace parlume::bench {

// The durable floor of a relay's posts: the relay's HTTP server appending each post's body to a
// file and syncing it before answering `status`, with one sync for every post that came while the
// last one ran (the relay's own group commit), and nothing else.
struct DurableFloor {
    DurableFloor(const std::string& path, int status)
        : status(status), file(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600)),
          server(
              {},
              [](const testing::HttpRequest&) {
                  return testing::HttpServer::Admission{std::nullopt, 1 << 20};
              },
              [this](std::shared_ptr<testing::HttpRequest> request,
                     std::shared_ptr<testing::HttpServer::Responder> responder) {
                  std::lock_guard lock(mutex);
                  waiting.emplace_back(std::move(request), std::move(responder));
                  more.notify_one();
              })
    {
        writer = std::thread([this] { write(); });
    }
    ~DurableFloor()
    {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        more.notify_one();
        writer.join();
        ::close(file);
    }

    void write()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            more.wait(lock, [&] { return stopping || !waiting.empty(); });
            if (waiting.empty()) return;
            auto batch = std::exchange(waiting, {});
            lock.unlock();
            std::string bytes;
            for (const auto& [request, responder] : batch)
                bytes += request->body;
            const bool kept =
                ::write(file, bytes.data(), bytes.size()) == ssize_t(bytes.size()) && ::fdatasync(file) == 0;
            for (const auto& [request, responder] : batch) {
                testing::HttpResponse response;
                response.status = kept ? status : 503;
                response.set_content("{}", "application/json");
                responder->send(std::move(response));
            }
            lock.lock();
        }
    }

    int status;
    int file;
    std::mutex mutex;
    std::condition_variable more;
    std::deque<std::pair<std::shared_ptr<testing::HttpRequest>, std::shared_ptr<testing::HttpServer::Responder>>>
        waiting;
    bool stopping = false;
    std::thread writer;
    testing::HttpServer server; // last: it stops first
};

} // namespace parlume::bench
