#pragma once

// One plain TCP connection to a relay, for what the application's own HTTP client never does: a
// request sent in pieces, a body never sent, an answer never read, a stream read as raw bytes.
// Blocking, with a time limit on every read; for the relay's process tests and benchmarks.

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parlume::testing {

class HttpProbe {
public:
    struct Answer {
        int status = 0;
        std::map<std::string, std::string> headers; // names in lower case
        std::string body;
    };

    // Connects to 127.0.0.1:port; throws std::runtime_error when it cannot.
    explicit HttpProbe(int port);
    // From the loopback address 127.0.0.`source` (1 to 254): many clients on one machine, each
    // address within the relay's bound on the connections of one address.
    HttpProbe(int port, int source);
    ~HttpProbe();
    HttpProbe(HttpProbe&& other) noexcept;
    HttpProbe& operator=(HttpProbe&&) = delete;
    HttpProbe(const HttpProbe&) = delete;

    // The request's head (and body, when given) as text: "Content-Length" is added for a body.
    static std::string request(std::string_view method, std::string_view target,
                               const std::vector<std::pair<std::string, std::string>>& headers = {},
                               std::optional<std::string_view> body = std::nullopt);

    // Sends every byte; false once the connection broke.
    bool send(std::string_view bytes);
    // Reads one whole answer (its body by Content-Length, chunks, or up to the close); none when
    // the connection closes or breaks first, or nothing complete came within `limit`.
    std::optional<Answer> readAnswer(std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Reads raw bytes until what came from byte `from` on contains `text`; false when the
    // connection closes or `limit` passes first.
    bool readUntil(std::string_view text, std::chrono::milliseconds limit = std::chrono::seconds(10),
                   std::size_t from = 0);
    // Whether the other side closed the connection within `limit` (bytes before the close are
    // kept).
    bool closedWithin(std::chrono::milliseconds limit);
    // Everything read so far.
    const std::string& received() const { return received_; }

    // One request on a connection of its own and its answer.
    static std::optional<Answer> exchange(int port, std::string_view method, std::string_view target,
                                          const std::vector<std::pair<std::string, std::string>>& headers = {},
                                          std::optional<std::string_view> body = std::nullopt,
                                          std::chrono::milliseconds limit = std::chrono::seconds(10));

private:
    // Reads what is there within `until`; false on close, error or time out.
    bool readMore(std::chrono::steady_clock::time_point until);

    int fd_ = -1;
    std::string received_;
    std::size_t consumed_ = 0; // bytes of received_ taken by answers already read
    bool closed_ = false;
};

} // namespace parlume::testing
