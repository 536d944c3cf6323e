#include "relay/HttpServer.h"

#include "ParlumeCore/Codec/Utf8.h"
#include "relay/RelayLimits.h"
#include "relay/RelayLog.h"

#include <boost/asio.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace parlume::relay {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

// A refusal made here, before any route: a status and a short JSON error.
HttpResponse refusal(int status, const std::string& error)
{
    HttpResponse response;
    response.status = status;
    response.set_content("{\"error\":\"" + error + "\"}", "application/json");
    return response;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent-decoding; in a query item '+' is a space. None for a broken escape.
std::optional<std::string> decoded(std::string_view text, bool query)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            if (i + 2 >= text.size()) return std::nullopt;
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            out.push_back(char(high * 16 + low));
            i += 2;
        } else if (query && c == '+') {
            out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// The head of a request as the routes read it; none for a target that cannot be read (a broken
// escape, bytes that are not UTF-8).
std::optional<HttpRequest> headOf(const http::request_parser<http::string_body>& parser, std::string remote)
{
    const auto& message = parser.get();
    HttpRequest head;
    head.method = std::string(message.method_string());
    head.target = std::string(message.target());
    head.remoteAddress = std::move(remote);
    const std::string_view target = message.target();
    const auto question = target.find('?');
    const auto path = decoded(target.substr(0, question), false);
    if (!path || !isWellFormedUtf8(*path) || path->empty() || path->front() != '/') return std::nullopt;
    head.path = *path;
    if (question != std::string_view::npos) {
        std::string_view query = target.substr(question + 1);
        while (!query.empty()) {
            const auto amp = query.find('&');
            const std::string_view item = query.substr(0, amp);
            query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
            if (item.empty()) continue;
            const auto equals = item.find('=');
            const auto name = decoded(item.substr(0, equals), true);
            const auto value = equals == std::string_view::npos ? std::optional<std::string>("")
                                                                : decoded(item.substr(equals + 1), true);
            if (!name || !value || !isWellFormedUtf8(*name) || !isWellFormedUtf8(*value)) return std::nullopt;
            head.params.emplace(*name, *value);
        }
    }
    for (const auto& field : message) {
        const std::string value(field.value());
        if (!isWellFormedUtf8(value)) return std::nullopt;
        head.headers.emplace(std::string(field.name_string()), value);
    }
    return head;
}

std::string chunkOf(const std::string& bytes)
{
    std::ostringstream out;
    out << std::hex << bytes.size() << "\r\n" << bytes << "\r\n";
    return out.str();
}

std::size_t machineThreads()
{
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 16);
}

// The loop of the server thread this runs on; none on any other thread.
thread_local asio::io_context* currentLoop = nullptr;

// Runs `work` once the handler running now on this server thread is done, and after what that
// handler posted to its own connection (the answer to the request it serves): a request that wakes
// another connection's thread (a stream's writer) has its answer leave first, and its client does
// not wait for the wake-up. Off the server's threads, at once.
void afterThisHandler(std::function<void()> work)
{
    if (currentLoop)
        asio::post(*currentLoop, std::move(work));
    else
        work();
}

std::size_t connectionLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return limits::connections;
    const auto usable = limit.rlim_cur > limits::descriptorReserve ? limit.rlim_cur - limits::descriptorReserve : 1;
    return std::min<std::size_t>(usable, limits::connections);
}

} // namespace

// ----- The server's shared state ----------------------------------------------------------------

class Session;

// Sessions point back here without owning it. The server ends only once every session has ended,
// so none outlives it.
struct HttpServer::Impl {
    Admit admit;
    Handle handle;
    std::chrono::milliseconds keepAlive{limits::streamKeepAlive};
    std::shared_ptr<HttpServer::WriteClock> writeClock;
    // What the write clock calls as it moves (lets go the writes whose time passed).
    std::shared_ptr<std::function<void()>> writeClockMoved;
    std::size_t maximumConnections = connectionLimit();
    bool refusing = false; // the last connection was refused

    mutable std::mutex mutex; // what follows
    std::condition_variable drained;
    std::map<std::string, std::size_t> perAddress;
    // Every live session, a refused one among them: each is closed when the server stops.
    std::map<Session*, std::weak_ptr<Session>> sessions;
    std::size_t open = 0;
    bool stopping = false;

    // One event loop per thread, each connection on one of them: what a connection hands itself
    // runs on its own thread. One loop shared by every thread wakes a sleeping thread for each
    // handler posted, and with many connections those wake-ups cost more than the work.
    struct Loop {
        asio::io_context context{1};
        // The thread stays in its loop until the server stops: when a moment comes with nothing
        // pending (the acceptor closed, the last connection ended) a loop without it would stop by
        // itself, and what is posted to it afterwards (the closing of a connection) would never run.
        asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(context);
        std::atomic<std::size_t> connections = 0; // open on this loop
    };
    static std::vector<std::unique_ptr<Loop>> makeLoops(std::size_t count)
    {
        std::vector<std::unique_ptr<Loop>> loops;
        for (std::size_t i = 0; i < count; ++i)
            loops.push_back(std::make_unique<Loop>());
        return loops;
    }
    explicit Impl(std::size_t threads) : loops(makeLoops(threads)) {}

    std::vector<std::unique_ptr<Loop>> loops;
    std::atomic<std::size_t> lastLoop = 0;
    tcp::acceptor acceptor{loops.front()->context};
    std::vector<std::thread> threads;

    // The loops in turn, for the next connection or piece of work.
    Loop& pickLoop() { return *loops[lastLoop++ % loops.size()]; }
    asio::io_context& nextLoop() { return pickLoop().context; }

    void accept();
    void checkWrites();
    // Counts a new connection in, under the lock; false when a limit is reached.
    bool enter(const std::string& address);
    void leave(Session* session, const std::string& address, bool counted);
};

// ----- One connection -----------------------------------------------------------------------------

class Session : public std::enable_shared_from_this<Session> {
    // How long, and how much, a closing connection still reads and throws away: enough for a
    // client that sends its whole body before it reads (Qt's does) to get its refusal, nothing of
    // it kept.
    static constexpr std::chrono::seconds lingerTime{5};
    static constexpr std::size_t lingerBytes = 32 * 1024 * 1024;

public:
    Session(HttpServer::Impl* server, std::atomic<std::size_t>& loopConnections, tcp::socket socket,
            std::string address, bool counted)
        : server_(server), loopConnections_(loopConnections), socket_(std::move(socket)),
          strand_(socket_.get_executor()), readTimer_(strand_), writeTimer_(strand_), keepAliveTimer_(strand_),
          address_(std::move(address)), counted_(counted)
    {
        ++loopConnections_;
    }

    ~Session()
    {
        --loopConnections_;
        server_->leave(this, address_, counted_);
    }

    // From the acceptor's thread: the connection's first step is taken on its own strand, like all
    // the others, since a server that stops may already be closing it there.
    void start()
    {
        asio::post(strand_, [self = shared_from_this()] { self->begin(); });
    }

    // From any thread.
    void close()
    {
        asio::post(strand_, [self = shared_from_this()] { self->shut(); });
    }

    // At once when called on this connection's own strand (a route that answered while its request
    // was being handed over): the answer leaves before what the route left for after its handler.
    void respond(HttpResponse response)
    {
        asio::dispatch(strand_, [self = shared_from_this(), response = std::move(response)]() mutable {
            if (self->closed_ || !self->awaiting_) return response.discard();
            self->awaiting_ = false;
            self->gone_ = nullptr;
            self->finishWith(std::move(response), self->keepConnection_);
        });
    }

    void onGone(std::function<void()> gone)
    {
        asio::post(strand_, [self = shared_from_this(), gone = std::move(gone)]() mutable {
            if (self->closed_ && self->awaiting_) {
                gone();
                return;
            }
            if (self->awaiting_) self->gone_ = std::move(gone);
        });
    }

private:
    void begin()
    {
        if (closed_) return;
        if (!counted_) {
            // Over a connection limit: a short refusal, nothing read.
            finishWith(refusal(503, "too many connections"), false);
            return;
        }
        readHead();
    }

    void armRead(std::chrono::steady_clock::duration time)
    {
        readTimer_.expires_after(time);
        readTimer_.async_wait([self = shared_from_this()](beast::error_code ec) {
            if (!ec) self->shut(); // the client took too long: let it go
        });
    }

    void readHead()
    {
        if (closed_) return;
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(limits::headerBytes));
        // The body's limit is the route's, set once the head is read: until then none, or the
        // parser would refuse the announced length before the route is known.
        parser_->body_limit(boost::none);
        armRead(limits::headerTime);
        http::async_read_header(
            socket_, buffer_, *parser_,
            asio::bind_executor(strand_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
                self->readTimer_.cancel();
                self->onHead(ec);
            }));
    }

    void onHead(beast::error_code ec)
    {
        if (closed_) return;
        if (ec == http::error::header_limit) return finishWith(refusal(431, "headers too large"), false);
        if (ec == http::error::end_of_stream || ec == asio::error::eof || ec == asio::error::operation_aborted ||
            ec == asio::error::connection_reset)
            return shut();
        if (ec) return finishWith(refusal(400, "malformed request"), false);

        auto head = headOf(*parser_, address_);
        if (!head) return finishWith(refusal(400, "malformed request"), false);
        HttpServer::Admission admission;
        try {
            admission = server_->admit(*head);
        } catch (...) {
            return finishWith(refusal(500, "internal error"), false);
        }
        if (admission.refusal) return finishWith(std::move(*admission.refusal), false);
        // The announced length is checked before a byte of the body is read; a chunked body stops
        // at the limit as it comes.
        if (const auto length = parser_->content_length(); length && *length > admission.bodyLimit)
            return finishWith(refusal(413, "body too large"), false);
        request_ = std::make_shared<HttpRequest>(std::move(*head));
        parser_->body_limit(admission.bodyLimit);
        if (parser_->is_done()) return onBody({});
        armRead(limits::bodyTime);
        http::async_read(socket_, buffer_, *parser_,
                         asio::bind_executor(strand_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
                             self->readTimer_.cancel();
                             self->onBody(ec);
                         }));
    }

    void onBody(beast::error_code ec)
    {
        if (closed_) return;
        if (ec == http::error::body_limit) return finishWith(refusal(413, "body too large"), false);
        if (ec == asio::error::operation_aborted) return shut();
        if (ec) return finishWith(refusal(400, "malformed request"), false);
        request_->body = std::move(parser_->get().body());
        keepConnection_ = parser_->get().keep_alive();
        parser_.reset();
        awaiting_ = true;
        watch();
        auto responder = std::make_shared<SessionResponder>(shared_from_this());
        try {
            server_->handle(std::move(request_), std::move(responder));
        } catch (...) {
            if (awaiting_) {
                awaiting_ = false;
                finishWith(refusal(500, "internal error"), false);
            }
        }
    }

    // While the answer is awaited or streamed, a read that ends shows a client gone away.
    void watch()
    {
        if (watching_ || closed_) return;
        watching_ = true;
        socket_.async_read_some(
            buffer_.prepare(1024),
            asio::bind_executor(strand_, [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                self->watching_ = false;
                const auto next = std::exchange(self->afterWatch_, nullptr);
                if (ec && ec != asio::error::operation_aborted) return self->shut();
                // Bytes of a next request: kept for it; closing can no longer be seen until then.
                if (!ec) self->buffer_.commit(n);
                if (next) next();
            }));
    }

    // Runs `next` once no watching read is pending; never on a closed connection. `next` may use
    // the session without holding it: the watching read's handler holds it while `next` runs.
    void whenNotWatching(std::function<void()> next)
    {
        if (closed_) return;
        if (!watching_) return next();
        afterWatch_ = std::move(next);
        beast::error_code ignored;
        socket_.cancel(ignored);
    }

    void finishWith(HttpResponse response, bool keep)
    {
        if (closed_) return;
        if (response.status < 0) response.status = 200;
        if (response.stream) return startStream(std::move(response));
        if (response.sharedBody) return writeShared(std::move(response), keep);
        auto message = std::make_shared<http::response<http::string_body>>();
        message->result(static_cast<unsigned>(response.status));
        message->version(11);
        for (const auto& [name, value] : response.headers)
            message->insert(name, value);
        // These statuses have no body: HTTP leaves no room for one.
        const int status = response.status;
        if (!(status < 200 || status == 204 || status == 304)) message->body() = std::move(response.body);
        message->keep_alive(keep);
        message->prepare_payload();
        armWrite();
        http::async_write(
            socket_, *message,
            asio::bind_executor(strand_, [self = shared_from_this(), message, keep,
                                          held = std::move(response.held)](beast::error_code ec, std::size_t) {
                self->disarmWrite();
                if (ec) return self->shut();
                if (!keep) return self->shutGracefully();
                self->whenNotWatching([session = self.get()] { session->readHead(); });
            }));
    }

    // A body the relay keeps anyway (an attachment), written from where it is kept: the head,
    // then the body in parts, each under the write time limit. A client that reads slowly holds
    // no copy of it, only the part the socket takes; one that reads nothing is let go.
    struct SharedWrite {
        std::string head;
        std::shared_ptr<const std::string> body;
        std::shared_ptr<const void> held;
        std::size_t written = 0; // of the body, once the head went
        bool headWritten = false;
        bool keep = false;
    };

    void writeShared(HttpResponse response, bool keep)
    {
        http::response<http::empty_body> message;
        message.result(static_cast<unsigned>(response.status));
        message.version(11);
        for (const auto& [name, value] : response.headers)
            message.insert(name, value);
        message.content_length(response.sharedBody->size());
        message.keep_alive(keep);
        std::ostringstream head;
        head << message.base();
        auto write = std::make_shared<SharedWrite>();
        write->head = head.str();
        write->body = std::move(response.sharedBody);
        write->held = std::move(response.held);
        write->keep = keep;
        writeSharedPart(std::move(write));
    }

    void writeSharedPart(std::shared_ptr<SharedWrite> write)
    {
        const std::string& body = *write->body;
        const asio::const_buffer next =
            write->headWritten ? asio::buffer(body.data() + write->written,
                                              std::min(limits::answerPartBytes, body.size() - write->written))
                               : asio::buffer(write->head);
        armWrite();
        asio::async_write(socket_, next,
                          asio::bind_executor(
                              strand_, [self = shared_from_this(), write](beast::error_code ec, std::size_t n) mutable {
                                  self->disarmWrite();
                                  if (ec) return self->shut();
                                  if (write->headWritten)
                                      write->written += n;
                                  else
                                      write->headWritten = true;
                                  if (write->written < write->body->size())
                                      return self->writeSharedPart(std::move(write));
                                  const bool keep = write->keep;
                                  write.reset();
                                  if (!keep) return self->shutGracefully();
                                  self->whenNotWatching([session = self.get()] { session->readHead(); });
                              }));
    }

    void armWrite()
    {
        if (server_->writeClock) {
            writeDeadline_ = server_->writeClock->now() + limits::writeTime;
            return;
        }
        writeTimer_.expires_after(limits::writeTime);
        writeTimer_.async_wait([self = shared_from_this()](beast::error_code ec) {
            if (!ec) self->shut(); // the client does not read: let it go
        });
    }

    void disarmWrite()
    {
        writeDeadline_.reset();
        writeTimer_.cancel();
    }

public:
    // From any thread, when the write clock moved.
    void checkWrite()
    {
        asio::post(strand_, [self = shared_from_this()] {
            if (self->writeDeadline_ && self->server_->writeClock->now() >= *self->writeDeadline_)
                self->shut(); // the client does not read: let it go
        });
    }

private:
    // ----- Streamed bodies --------------------------------------------------------------------

    void startStream(HttpResponse response)
    {
        stream_ = std::move(response.stream);
        chunked_ = !response.streamLength;
        std::ostringstream head;
        http::response<http::empty_body> message;
        message.result(static_cast<unsigned>(response.status));
        message.version(11);
        for (const auto& [name, value] : response.headers)
            message.insert(name, value);
        if (chunked_)
            message.set(http::field::transfer_encoding, "chunked");
        else
            message.content_length(*response.streamLength);
        message.keep_alive(false);
        head << message.base();
        std::weak_ptr<Session> weak = weak_from_this();
        stream_->setWakeUp([weak] {
            afterThisHandler([weak] {
                if (const auto self = weak.lock()) asio::post(self->strand_, [self] { self->pump(); });
            });
        });
        if (response.keepAlive) keepStreamAlive();
        watch();
        writeBytes(head.str(), 0, false, false);
    }

    void pump()
    {
        if (closed_ || writing_ || !stream_) return;
        if (stream_->queuedBytes() > limits::streamBacklogBytes) return shut(); // a client that does not read
        auto next = stream_->take();
        if (!next) return;
        std::string bytes;
        if (chunked_) {
            std::string payload = std::move(next->bytes);
            if (next->abrupt) payload.pop_back();
            if (!payload.empty()) bytes = chunkOf(payload);
            // A dropped body: a chunk promised and cut after its first byte.
            if (next->abrupt) bytes += "1\r\n ";
            if (next->last && !next->abrupt) bytes += "0\r\n\r\n";
        } else {
            bytes = std::move(next->bytes);
            if (next->abrupt) bytes.pop_back();
        }
        writeBytes(std::move(bytes), next->counted, next->last, next->abrupt);
    }

    void writeBytes(std::string bytes, std::size_t counted, bool last, bool abrupt)
    {
        writing_ = true;
        sinceWrite_ = false;
        auto buffer = std::make_shared<std::string>(std::move(bytes));
        armWrite();
        asio::async_write(socket_, asio::buffer(*buffer),
                          asio::bind_executor(strand_, [self = shared_from_this(), buffer, counted, last,
                                                        abrupt](beast::error_code ec, std::size_t) {
                              self->disarmWrite();
                              self->writing_ = false;
                              if (ec) return self->shut();
                              if (self->stream_) self->stream_->written(counted);
                              if (abrupt) return self->shut();
                              if (last) return self->shutGracefully();
                              self->pump();
                          }));
    }

    void keepStreamAlive()
    {
        keepAliveTimer_.expires_after(server_->keepAlive);
        keepAliveTimer_.async_wait([self = shared_from_this()](beast::error_code ec) {
            if (ec || self->closed_ || !self->stream_) return;
            // A blank line only on a stream that said nothing for a whole period.
            if (self->sinceWrite_ && !self->writing_) self->stream_->write("\n");
            self->sinceWrite_ = true;
            self->keepStreamAlive();
        });
    }

    // ----- The end ------------------------------------------------------------------------------

    // Ends the answer and lets the client read it: a close with unread bytes (a body refused
    // unread) would reset the connection, and the reset may overtake the answer. What the client
    // still sends is read and thrown away, for a short while and up to a bound.
    void shutGracefully()
    {
        if (closed_) return;
        beast::error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_send, ignored);
        armRead(lingerTime);
        whenNotWatching([this] { discard(); });
    }

    void discard()
    {
        if (closed_) return;
        if (!scratch_) scratch_ = std::make_unique<std::array<char, 16 * 1024>>();
        socket_.async_read_some(
            asio::buffer(*scratch_),
            asio::bind_executor(strand_, [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                self->discarded_ += n;
                if (ec || self->discarded_ > lingerBytes) return self->shut();
                self->discard();
            }));
    }

    void shut()
    {
        if (closed_) return;
        closed_ = true;
        beast::error_code ignored;
        socket_.close(ignored);
        readTimer_.cancel();
        disarmWrite();
        keepAliveTimer_.cancel();
        if (stream_) {
            stream_->close();
            stream_.reset();
        }
        afterWatch_ = nullptr;
        if (awaiting_ && gone_) std::exchange(gone_, nullptr)();
        gone_ = nullptr;
    }

    struct SessionResponder : HttpServer::Responder {
        explicit SessionResponder(std::shared_ptr<Session> session) : session(session) {}
        ~SessionResponder() override
        {
            // A request dropped unanswered (the relay stopping) closes its connection.
            if (!sent)
                if (const auto s = session.lock()) s->close();
        }
        void send(HttpResponse response) override
        {
            if (sent.exchange(true)) return response.discard();
            if (const auto s = session.lock())
                s->respond(std::move(response));
            else
                response.discard();
        }
        void onGone(std::function<void()> gone) override
        {
            if (const auto s = session.lock())
                s->onGone(std::move(gone));
            else
                gone();
        }
        std::weak_ptr<Session> session;
        std::atomic<bool> sent = false;
    };

    HttpServer::Impl* server_;
    std::atomic<std::size_t>& loopConnections_;
    tcp::socket socket_;
    asio::strand<asio::any_io_executor> strand_;
    asio::steady_timer readTimer_;
    asio::steady_timer writeTimer_;
    // On the write clock, when there is one: when the write under way must be done.
    std::optional<std::chrono::steady_clock::time_point> writeDeadline_;
    asio::steady_timer keepAliveTimer_;
    std::string address_;
    const bool counted_; // within the connection limits, counted in until it ends
    // What came and was not parsed yet: a head, the start of a body (which the parser then moves
    // into the request), or a next request.
    beast::flat_buffer buffer_{128 * 1024};
    std::optional<http::request_parser<http::string_body>> parser_;
    std::shared_ptr<HttpRequest> request_;
    std::shared_ptr<ResponseStream> stream_;
    std::function<void()> gone_;
    std::function<void()> afterWatch_;
    std::unique_ptr<std::array<char, 16 * 1024>> scratch_;
    std::size_t discarded_ = 0;
    bool keepConnection_ = false;
    bool awaiting_ = false;
    bool watching_ = false;
    bool writing_ = false;
    bool chunked_ = true;
    bool sinceWrite_ = false; // nothing written since the last keep-alive period began
    bool closed_ = false;
};

// ----- Accepting ------------------------------------------------------------------------------------

void HttpServer::Impl::accept()
{
    Loop& loop = pickLoop();
    const auto strand = asio::make_strand(loop.context);
    acceptor.async_accept(strand, [self = this, &loop](beast::error_code ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted) return;
        if (!ec) {
            beast::error_code ignored;
            const auto remote = socket.remote_endpoint(ignored);
            const std::string address = ignored ? std::string() : remote.address().to_string();
            socket.set_option(tcp::no_delay(true), ignored);
            std::shared_ptr<Session> session;
            {
                // Listed in the same step as the stop is checked, so a stopping server closes it.
                std::lock_guard lock(self->mutex);
                if (self->stopping) return;
                session =
                    std::make_shared<Session>(self, loop.connections, std::move(socket), address, self->enter(address));
                self->sessions.emplace(session.get(), session);
            }
            session->start();
        } else {
            std::lock_guard lock(self->mutex);
            if (self->stopping) return;
        }
        // Out of descriptors: the accepted socket never came; try again on the next round.
        self->accept();
    });
}

void HttpServer::Impl::checkWrites()
{
    std::vector<std::shared_ptr<Session>> open;
    {
        std::lock_guard lock(mutex);
        for (const auto& [raw, weak] : sessions)
            if (auto session = weak.lock()) open.push_back(std::move(session));
    }
    for (const auto& session : open)
        session->checkWrite();
}

bool HttpServer::Impl::enter(const std::string& address)
{
    if (open >= maximumConnections || perAddress[address] >= limits::connectionsPerAddress) {
        // Said once each time the relay comes to its bound, not for every connection past it.
        if (!refusing) {
            qCWarning(relayLog).noquote() << "refusing connections:"
                                          << (open >= maximumConnections ? "the relay holds as many as it may"
                                                                         : "one address holds as many as it may");
        }
        refusing = true;
        if (perAddress[address] == 0) perAddress.erase(address);
        return false;
    }
    refusing = false;
    ++open;
    ++perAddress[address];
    return true;
}

void HttpServer::Impl::leave(Session* session, const std::string& address, bool counted)
{
    std::lock_guard lock(mutex);
    if (counted) {
        --open;
        if (--perAddress[address] == 0) perAddress.erase(address);
    }
    sessions.erase(session);
    drained.notify_all();
}

// ----- The server ---------------------------------------------------------------------------------

HttpServer::HttpServer(Options options, Admit admit, Handle handle)
    : impl_(std::make_unique<Impl>(options.threads > 0 ? options.threads : machineThreads()))
{
    impl_->admit = std::move(admit);
    impl_->handle = std::move(handle);
    if (options.keepAlive.count() > 0) impl_->keepAlive = options.keepAlive;
    if (options.writeClock) {
        impl_->writeClock = std::move(options.writeClock);
        impl_->writeClockMoved = std::make_shared<std::function<void()>>([impl = impl_.get()] { impl->checkWrites(); });
        impl_->writeClock->watch(impl_->writeClockMoved);
    }
    beast::error_code ec;
    const auto address = asio::ip::make_address(options.host, ec);
    if (ec) throw std::runtime_error("cannot listen on " + options.host + ": not an IP address");
    const tcp::endpoint endpoint(address, static_cast<unsigned short>(options.port));
    const std::string where = options.host + ":" + std::to_string(options.port);
    impl_->acceptor.open(endpoint.protocol(), ec);
    if (!ec) {
        // SO_REUSEADDR lets a restarted relay take back its address at once, but never one that
        // another process listens on: one address has one relay.
        impl_->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    }
    if (!ec) impl_->acceptor.bind(endpoint, ec);
    if (!ec) impl_->acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        if (ec == asio::error::address_in_use)
            throw std::runtime_error("cannot listen on " + where + ": the address is in use (another relay?)");
        throw std::runtime_error("cannot listen on " + where + ": " + ec.message());
    }
    impl_->accept();
    for (const auto& loop : impl_->loops)
        impl_->threads.emplace_back([context = &loop->context] {
            currentLoop = context;
            // A handler that throws ends its own exchange, never the server.
            while (true) {
                try {
                    context->run();
                    return;
                } catch (...) {
                }
            }
        });
}

HttpServer::~HttpServer()
{
    stop();
}

void HttpServer::stop()
{
    std::vector<std::shared_ptr<Session>> open;
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->stopping) return;
        impl_->stopping = true;
        for (const auto& [raw, weak] : impl_->sessions)
            if (auto session = weak.lock()) open.push_back(std::move(session));
    }
    asio::post(impl_->acceptor.get_executor(), [impl = impl_.get()] {
        beast::error_code ignored;
        impl->acceptor.close(ignored);
    });
    for (const auto& session : open)
        session->close();
    open.clear();
    {
        // A closed connection ends as soon as its last handlers have run, which the threads do at
        // once: none is left behind with the context.
        std::unique_lock lock(impl_->mutex);
        impl_->drained.wait(lock, [&] { return impl_->sessions.empty(); });
    }
    // What is left is timers of the routes, which the loops drop with them.
    for (const auto& loop : impl_->loops) {
        loop->work.reset();
        loop->context.stop();
    }
    for (auto& thread : impl_->threads)
        thread.join();
}

int HttpServer::port() const
{
    beast::error_code ec;
    const auto endpoint = impl_->acceptor.local_endpoint(ec);
    return ec ? 0 : endpoint.port();
}

std::size_t HttpServer::openConnections() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->open;
}

namespace {

class AsioTimer : public HttpServer::Timer {
public:
    explicit AsioTimer(asio::io_context& context) : timer(std::make_shared<asio::steady_timer>(context)) {}
    ~AsioTimer() override { cancel(); }
    void cancel() override
    {
        cancelled->store(true);
        asio::post(timer->get_executor(), [timer = timer] { timer->cancel(); });
    }
    std::shared_ptr<asio::steady_timer> timer;
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
};

} // namespace

std::shared_ptr<HttpServer::Timer> HttpServer::after(std::chrono::milliseconds delay, std::function<void()> work)
{
    auto handle = std::make_shared<AsioTimer>(impl_->nextLoop());
    handle->timer->expires_after(delay);
    handle->timer->async_wait(
        [timer = handle->timer, cancelled = handle->cancelled, work = std::move(work)](beast::error_code ec) {
            if (!ec && !cancelled->load()) work();
        });
    return handle;
}

void HttpServer::post(std::function<void()> work)
{
    asio::post(impl_->nextLoop(), std::move(work));
}

} // namespace parlume::relay
