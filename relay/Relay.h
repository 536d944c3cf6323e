#pragma once

#include <QString>
#include <QUrl>
#include <QUuid>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "ParlumeCore/Relay/RelayConfiguration.h"
#include "relay/AnswerBytes.h"
#include "relay/HttpMessage.h"
#include "relay/HttpServer.h"
#include "relay/MediaRooms.h"
#include "relay/RelayLimits.h"

namespace parlume::relay {

// Where a record of a conversation is filed: the query item a client sends ("peer" or "group") and
// its UUID. A direct conversation is the pair of the caller and its peer.
struct RelayScope {
    std::string name;
    QUuid id;

    static RelayScope peer(const QUuid& peer) { return {"peer", peer}; }
    static RelayScope group(const QUuid& group) { return {"group", group}; }
};

class RelayCore;
class StoredState;
class DirectRoutes;
class GroupRoutes;
class ExtrasRoutes;
class AttachmentRoutes;
class FriendsRoutes;
class InboxRoutes;
class AppearanceRoutes;
class MailboxRoutes;
class MuteRoutes;
class TypingRoutes;
class CallGuestRoutes;
class CallbackRoutes;
class ReportRoutes;
class MeetingLinkRoutes;
class VideoRoutes;
class PushRoutes;
class AccountRoutes;
class DeviceLinkRoutes;
class WebVaultRoutes;
class ArtworkFiles;

// The relay: one asynchronous HTTP server (HttpServer) on 127.0.0.1 with a free port, served
// in-process, with one state in memory behind one lock. The tests run it as it is; the relay program (relay/main.cpp) runs the
// same relay with Options of its own (a fixed address, open registration, the wall clock, a state
// kept across restarts). It stores and forwards what every area of the protocol
// sends (direct conversations, groups, extras, attachments, friends and profiles, the inbox, shared
// appearances, the private mailbox, mutes, push registrations, recovery backups and device links),
// each path once, and announces
// every change it stores on its "v1/events" stream to the devices concerned.
//
// It is as strict as a real relay must be, so a client bug cannot hide behind it: every path but
// the health probe needs a known bearer token (401), and a device reaches only the conversations
// and groups it is part of.
//
// A test watches and steers it from in front of its requests (Options::front), and seeds or reads
// its state without a request through RelaySeeding (tests/support).
class Relay {
public:
    using Handler = std::function<void(const HttpRequest&, HttpResponse&)>;
    class Feed;

    // Where the relay's server hands each request: what decides how much of its body is read, and
    // what answers it.
    struct Entry {
        std::function<HttpServer::Admission(const HttpRequest& head)> admit;
        HttpServer::Handle handle;
    };
    // Given the relay's own entry, the one its server calls in its place: whoever embeds the relay
    // (a test that records requests, injects faults, scripts answers or holds requests) stands in
    // front of it and passes on what it does not answer itself. What it returns is kept until the
    // server and every request of the relay are done.
    using Front = std::function<Entry(Entry relay)>;

    // How a relay runs. The tests' relay takes the defaults; the stand-alone relay program listens
    // on a given address, reads the wall clock and keeps its state.
    struct Options {
        std::string host = "127.0.0.1";
        int port = 0; // 0: a free port
        // The relay's wall clock in Unix seconds, read before each request and every `dueCheck`
        // for what fell due; none: 2026-01-01T00:00:00Z, which never moves.
        std::function<std::int64_t()> clock;
        // How often the relay looks on its clock for what fell due with no request; 0: never on
        // its own (a clock that only its setter moves, which then has the relay look).
        std::chrono::milliseconds dueCheck = limits::dueCheck;
        // Where the state is kept across restarts: an SQLite database, read before the relay
        // listens and written by each request before it is answered (":memory:" for one in
        // memory); empty: none, the areas alone.
        std::string stateFile;
        // The SQLite VFS the state's files are opened through, registered with SQLite by whoever
        // names it (a file layer of a test that fails or drops writes); empty: the store's own.
        std::string stateVfs;
        // The server's threads; 0: sized to the machine. Held polls and event streams keep none.
        std::size_t threads = 0;
        // How often an idle event stream gets a blank line; 0: limits::streamKeepAlive.
        std::chrono::milliseconds keepAlive{0};
        // How long a waiting poll is held when nothing new comes.
        std::chrono::milliseconds waitLimit{5000};
        // From how many unread messages a device's inbox requests are served off the server's
        // threads: writing such a list out takes a good part of a second, which the other
        // connections of a server thread would wait for.
        std::size_t longUnreadList = 10'000;
        // The clock a write waits on for a client that does not read; none: the machine's.
        std::shared_ptr<HttpServer::WriteClock> writeClock;
        // The media server the calls' rooms are on; none: the call routes hand out a stand-in
        // address on the relay's own host.
        std::optional<MediaServerAccess> mediaServer;
        // What stands in front of the relay's requests; none: the server calls the relay itself.
        Front front;
        // The folder of the optional artwork served under "/artwork/"; empty: none is served.
        std::string artworkFolder;
        // The key the relay signs the assistant's short-lived tokens with, shared with the
        // assistant service; empty: the relay offers no assistant.
        std::string assistantKey;
    };

    Relay();
    // Throws std::runtime_error when it cannot listen (its address in use among the reasons) or its
    // state file cannot be read.
    explicit Relay(Options options);
    // Ends held requests and open streams at once, so the server stops without waiting for them.
    ~Relay();
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port>", the form a relay address takes.
    QString address() const;
    QUrl url(const QString& pathAndQuery) const;

    // The relay's wall clock in Unix seconds (Options::clock), as last read: send times, expiries,
    // temporary memberships, focus times and the release of scheduled messages, which fall due on
    // it and leave as it reaches their time.
    std::int64_t now() const;

    // The problem reports and the builds the operator announces.
    ReportRoutes& reports() { return *reports_; }

private:
    // What tests seed and read without a request (tests/support).
    friend class RelaySeeding;
    friend class RelayCallSeeding;
    friend class RelayAccountSeeding;
    friend class RelayTuning;
    struct Exchange;
    void handle(std::shared_ptr<HttpRequest> request, std::shared_ptr<HttpServer::Responder> responder);
    HttpServer::Admission admit(const HttpRequest& head) const;
    // Answers by the relay's own routes on the server's thread; a held poll with nothing new waits
    // parked (`expired`: its wait limit passed). Under the exchange's lock.
    void serveRoutes(const std::shared_ptr<Exchange>& exchange, bool expired);
    void retry(const std::shared_ptr<Exchange>& exchange, bool expired, bool aside = false);
    // Answers once the store kept `commit` (a 503 if it could not), under the exchange's lock.
    void finishOnceKept(const std::shared_ptr<Exchange>& exchange, HttpResponse response, std::uint64_t commit);
    // Writes what requests staged; holding no lock.
    void commitStaged();
    void abandon(const std::shared_ptr<Exchange>& exchange);
    // Sends the answer. Under the exchange's lock.
    void finish(const std::shared_ptr<Exchange>& exchange, HttpResponse response);
    // Runs work that may wait on a thread of its own; the relay's end waits for it.
    void runAside(std::function<void()> work);
    // Reads the state back from its database and keeps each change from then on.
    void keepState(const std::string& path, const std::string& vfs);
    void importLegacy(StoredState& state, const std::string& legacy);
    // Has the answers still waiting for the store given and stops its writer.
    void stopKeeping();
    // On the wall clock: releases what fell due every dueCheck_, until the relay ends.
    void checkDue();
    std::chrono::milliseconds dueCheck_{0};

    // Outlives the routes that use it; its end destroys the rooms still open.
    std::unique_ptr<MediaRooms> mediaRooms_;
    std::unique_ptr<RelayCore> core_;
    std::unique_ptr<DirectRoutes> direct_;
    std::unique_ptr<GroupRoutes> groups_;
    std::unique_ptr<ExtrasRoutes> extras_;
    std::unique_ptr<AttachmentRoutes> attachments_;
    std::unique_ptr<FriendsRoutes> friends_;
    std::unique_ptr<InboxRoutes> inbox_;
    std::unique_ptr<AppearanceRoutes> appearance_;
    std::unique_ptr<MailboxRoutes> mailbox_;
    std::unique_ptr<MuteRoutes> mutes_;
    std::unique_ptr<TypingRoutes> typing_;
    std::unique_ptr<CallGuestRoutes> callGuests_;
    std::unique_ptr<CallbackRoutes> callbacks_;
    std::unique_ptr<ReportRoutes> reports_;
    std::unique_ptr<MeetingLinkRoutes> meetingLinks_;
    std::unique_ptr<VideoRoutes> video_;
    std::unique_ptr<PushRoutes> push_;
    std::unique_ptr<AccountRoutes> account_;
    std::unique_ptr<DeviceLinkRoutes> deviceLinks_;
    std::unique_ptr<WebVaultRoutes> webVault_;
    // What the server calls; it outlives the server, and what stands in front of the relay with it.
    Entry entry_;
    std::unique_ptr<HttpServer> server_;
    int port_ = 0;
    std::unique_ptr<ArtworkFiles> artwork_;
    struct SavedState;
    std::shared_ptr<SavedState> saved_;

    AnswerBytes answerBytes_{limits::deviceAnswerBytes, limits::allAnswerBytes};

    mutable std::mutex asideMutex_; // the work aside and its threads

    // The work of runAside(), on a bounded pool of threads started as they are needed, under
    // asideMutex_: what waits for a thread, the threads, how many of them wait for work, and the
    // work taken or waiting.
    std::deque<std::function<void()>> asideWork_;
    std::vector<std::thread> asideThreads_;
    std::size_t asideIdle_ = 0;
    std::size_t aside_ = 0;
    bool asideStopping_ = false;
    std::condition_variable asideDone_;
    std::condition_variable asideQueued_;
    void serveAsideWork();

    std::mutex dueMutex_; // the wall clock's next look for due messages
    std::shared_ptr<HttpServer::Timer> dueTimer_;
    bool dueStopped_ = false;

    std::mutex parkedMutex_; // the parked polls, each answered or abandoned once
    std::map<Exchange*, std::shared_ptr<Exchange>> parked_;
};

// A long-lived streamed answer written as it goes: each request served by handler() opens a
// connection, and send() / end() / drop() act on the latest one (an older one ends once a newer
// one opens). The answer is chunked, so every send() reaches the client as it is made. The relay's
// own event stream is one per token; a test scripts one to play a stream line by line. Only the
// latest connection is kept, and only while it is open: a stream that ended leaves nothing.
class Relay::Feed {
public:
    explicit Feed(std::string contentType = "application/x-ndjson", int status = 200);
    ~Feed();
    Feed(const Feed&) = delete;
    Feed& operator=(const Feed&) = delete;

    Handler handler();

    // Connections opened so far.
    std::size_t connections() const;
    // Bytes as they are, and one line with its line break.
    void send(std::string bytes);
    void sendLine(const std::string& line) { send(line + "\n"); }
    // Ends the latest body properly.
    void end();
    // Closes the latest connection in the middle of its body, after one last space (it completes
    // no line). Drop only once the client has read a line of this connection: a close that
    // reaches Qt's HTTP layer before it has read anything, or with no bytes before it, may be
    // taken for the end of the body and the request sent again on its own.
    void drop();
    // Ends every connection at once and refuses to write more.
    void close();

private:
    struct State;
    std::shared_ptr<State> state_;
    std::string contentType_;
    int status_;
};

} // namespace parlume::relay
