/*
 * Holds one TCP socket to a loopback port and takes HTTP/1.1 answers apart by hand, so tests see
 * the bytes as they arrive. Bytes enter through readMore, which appends them to received_; the
 * waiting methods search that buffer and call readMore until they find what they need or their
 * deadline passes. readAnswer alone moves consumed_, past each whole answer, so several answers on
 * one connection can be read in turn.
 */
#include "support/HttpProbe.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace parlume::testing {

namespace {

std::string lowered(std::string text)
{
    // The cast matters: std::tolower is undefined for a negative char, which a byte above 127 can
    // be.
    for (auto& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

HttpProbe::HttpProbe(int port) : HttpProbe(port, 1) {}

HttpProbe::HttpProbe(int port, int source)
{
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    if (source != 1) {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = htonl((127u << 24) | std::uint32_t(source & 0xff));
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
            // The error text is taken before close, which may change errno. The descriptor is
            // closed by hand because the destructor does not run when a constructor throws.
            const std::string error = std::strerror(errno);
            ::close(fd_);
            throw std::runtime_error("bind: " + error);
        }
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        const std::string error = std::strerror(errno);
        ::close(fd_);
        throw std::runtime_error("connect: " + error);
    }
    // Without this, small pieces sent one after another could be held back and merged.
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

HttpProbe::~HttpProbe()
{
    if (fd_ >= 0) ::close(fd_);
}

// The source is left with -1, so its destructor does not close the descriptor now owned here.
HttpProbe::HttpProbe(HttpProbe&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), received_(std::move(other.received_)), consumed_(other.consumed_),
      closed_(other.closed_)
{}

std::string HttpProbe::request(std::string_view method, std::string_view target,
                               const std::vector<std::pair<std::string, std::string>>& headers,
                               std::optional<std::string_view> body)
{
    std::string out = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const auto& [name, value] : headers)
        out += name + ": " + value + "\r\n";
    // A body that is given but empty still gets "Content-Length: 0"; only an absent one leaves the
    // header out.
    if (body) out += "Content-Length: " + std::to_string(body->size()) + "\r\n";
    out += "\r\n";
    if (body) out += *body;
    return out;
}

bool HttpProbe::send(std::string_view bytes)
{
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a broken connection into an error result instead of a
        // SIGPIPE that would end the process.
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(std::size_t(n));
    }
    return true;
}

bool HttpProbe::readMore(std::chrono::steady_clock::time_point until)
{
    if (closed_) return false;
    while (true) {
        // Recomputed on each pass, so an interrupted poll does not extend the deadline. Less than
        // a whole millisecond left counts as time out.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd_, POLLIN, 0};
        const int ready = ::poll(&p, 1, int(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        char buffer[65536];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            closed_ = true;
            return false;
        }
        received_.append(buffer, std::size_t(n));
        return true;
    }
}

// One deadline covers head and body together. When nothing is returned, consumed_ stays put, so a
// later call starts again at the same answer with the bytes already received.
std::optional<HttpProbe::Answer> HttpProbe::readAnswer(std::chrono::milliseconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    std::size_t headEnd;
    while ((headEnd = received_.find("\r\n\r\n", consumed_)) == std::string::npos) {
        if (!readMore(until)) return std::nullopt;
    }
    Answer answer;
    const std::string head = received_.substr(consumed_, headEnd - consumed_);
    const auto firstSpace = head.find(' ');
    if (firstSpace == std::string::npos) return std::nullopt;
    // For "HTTP/1.1 200 OK" the first space is at 8, and atoi reads from 9 and stops after 200.
    answer.status = std::atoi(head.c_str() + firstSpace + 1);
    std::size_t line = head.find("\r\n");
    // `line` is the position of the line break before a field, hence the steps of 2. The last
    // field has no break after it in `head`, so it runs to the end. A repeated name keeps its last
    // value.
    while (line != std::string::npos && line < head.size()) {
        const std::size_t next = head.find("\r\n", line + 2);
        const std::string field = head.substr(line + 2, (next == std::string::npos ? head.size() : next) - line - 2);
        if (const auto colon = field.find(':'); colon != std::string::npos) {
            std::string value = field.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            answer.headers[lowered(field.substr(0, colon))] = value;
        }
        line = next;
    }
    std::size_t at = headEnd + 4;
    if (const auto length = answer.headers.find("content-length"); length != answer.headers.end()) {
        const std::size_t size = std::stoull(length->second);
        while (received_.size() < at + size) {
            if (!readMore(until)) return std::nullopt;
        }
        answer.body = received_.substr(at, size);
        consumed_ = at + size;
        return answer;
    }
    if (lowered(answer.headers["transfer-encoding"]) == "chunked") {
        while (true) {
            std::size_t sizeEnd;
            while ((sizeEnd = received_.find("\r\n", at)) == std::string::npos) {
                if (!readMore(until)) return std::nullopt;
            }
            // The chunk size is hexadecimal. With "5\r\nhello\r\n" at 0, sizeEnd is 1, the chunk
            // needs 10 bytes, and the next one starts at 10.
            const std::size_t size = std::stoull(received_.substr(at, sizeEnd - at), nullptr, 16);
            while (received_.size() < sizeEnd + 2 + size + 2) {
                if (!readMore(until)) return std::nullopt;
            }
            answer.body += received_.substr(sizeEnd + 2, size);
            at = sizeEnd + 2 + size + 2;
            if (size == 0) break;
        }
        consumed_ = at;
        return answer;
    }
    // With neither a length nor chunks, the body ends where the connection does; closed_ tells
    // that end from a time out.
    while (readMore(until)) {
    }
    if (!closed_) return std::nullopt;
    answer.body = received_.substr(at);
    consumed_ = received_.size();
    return answer;
}

// Leaves consumed_ alone, so readAnswer can still parse these bytes. Text already in the buffer
// counts without another read.
bool HttpProbe::readUntil(std::string_view text, std::chrono::milliseconds limit, std::size_t from)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (received_.find(text, from) == std::string::npos) {
        if (!readMore(until)) return false;
    }
    return true;
}

bool HttpProbe::closedWithin(std::chrono::milliseconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!closed_) {
        // readMore also returns false on the close itself, so closed_ is checked again to tell it
        // from a time out.
        if (!readMore(until) && !closed_) return false;
    }
    return true;
}

std::optional<HttpProbe::Answer> HttpProbe::exchange(int port, std::string_view method, std::string_view target,
                                                     const std::vector<std::pair<std::string, std::string>>& headers,
                                                     std::optional<std::string_view> body,
                                                     std::chrono::milliseconds limit)
{
    // Throws if the connection cannot be made; a failed send or read gives an empty result
    // instead.
    HttpProbe probe(port);
    if (!probe.send(request(method, target, headers, body))) return std::nullopt;
    return probe.readAnswer(limit);
}

} // namespace parlume::testing
