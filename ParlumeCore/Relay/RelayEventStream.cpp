#include "ParlumeCore/Relay/RelayEventStream.h"

#include <QAbstractEventDispatcher>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

#include <vector>

#include "ParlumeCore/Async/Completion.h"
#include "ParlumeCore/Codec/Json.h"

namespace parlume {

namespace {

constexpr qsizetype streamReadChunk = 64 * 1024;

} // namespace

struct RelayEventStream::State {
    ContinuousClock* clock = nullptr;
    QPointer<QNetworkReply> reply;
    QByteArray buffer;
    qsizetype start = 0;    // where the current line begins
    qsizetype scanned = 0;  // bytes already searched for a line break
    bool finished = false;  // the reply is over
    bool brokenOff = false; // ... with an error: the connection dropped
    bool refused = false;   // ... before any connection: nothing listens at the address
    bool failed = false;    // given up here: silence or an overlong line
    bool pending = false;
    std::optional<Completion<>> wake;
    ContinuousClock::Instant lastActivity{};

    void poke()
    {
        pending = true;
        if (wake) {
            auto w = std::move(*wake);
            wake.reset();
            w.resolve();
        }
    }
};

QNetworkAccessManager* RelayEventStream::makeSession(QObject* parent)
{
    auto* session = new QNetworkAccessManager(parent);
    session->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    return session;
}

QNetworkRequest RelayEventStream::request(const RelayDoor& door)
{
    RelayRequest built = door.request(QStringLiteral("v1/events"));
    built.setHeader("Accept", "application/x-ndjson");
    // Lines as the relay writes them, as every other answer is asked for: a compressed stream that
    // broke off would still hand over the lines it decoded up to the cut.
    built.setHeader("Accept-Encoding", "identity");
    QNetworkRequest request(built.url);
    for (const auto& [name, value] : built.headers)
        request.setRawHeader(name, value);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    return request;
}

RelayEventStream::RelayEventStream(QNetworkAccessManager& session, const RelayDoor& door,
                                   const CancellationToken& cancellation)
    : state_(std::make_shared<State>()), context_(std::make_unique<QObject>()), cancellation_(cancellation)
{
    ContinuousClock& clock = door.clock();
    state_->clock = &clock;
    state_->lastActivity = clock.now();
    state_->reply = session.get(request(door));
    auto* reply = state_->reply.data();
    std::weak_ptr<State> weak = state_;
    auto bytesCame = [weak] {
        if (auto s = weak.lock()) {
            s->lastActivity = s->clock->now();
            s->poke();
        }
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, context_.get(), bytesCame);
    QObject::connect(reply, &QNetworkReply::readyRead, context_.get(), bytesCame);
    QObject::connect(reply, &QNetworkReply::finished, context_.get(), [weak, reply] {
        if (auto s = weak.lock()) {
            s->finished = true;
            s->brokenOff = reply->error() != QNetworkReply::NoError;
            s->refused = reply->error() == QNetworkReply::ConnectionRefusedError;
            s->poke();
        }
    });
    // A cancellation may come from any thread; everything it wakes belongs to this one.
    QPointer<QAbstractEventDispatcher> dispatcher(QAbstractEventDispatcher::instance());
    cancelRegistration_ = cancellation.onCancel([weak, dispatcher] {
        if (auto* target = dispatcher.data()) {
            QMetaObject::invokeMethod(
                target,
                [weak] {
                    if (auto s = weak.lock()) s->poke();
                },
                Qt::QueuedConnection);
        }
    });
    watch(weak, clock, watchdog_.token());
}

RelayEventStream::~RelayEventStream()
{
    watchdog_.cancel();
    cancelRegistration_.reset();
    context_.reset(); // our handlers go before the abort below can call them
    if (auto* reply = state_->reply.data()) {
        // A reply that failed is on its way to its end: aborting it would report a second error.
        if (!reply->isFinished() && reply->error() == QNetworkReply::NoError) reply->abort();
        reply->deleteLater();
    }
}

bool RelayEventStream::wasRefused() const
{
    return state_->refused;
}

bool RelayEventStream::isReadyLine(const QStringList& line)
{
    return line.size() == 1 && line.front() == u"ready";
}

std::optional<QStringList> RelayEventStream::decodeLine(QByteArrayView line)
{
    try {
        auto items = decodeJson<std::vector<QString>>(line);
        return QStringList(std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
    } catch (const DecodingError&) {
        return std::nullopt; // keep-alive blank lines and anything that is not an array of texts
    }
}

QCoro::Task<std::optional<QStringList>> RelayEventStream::nextLine()
{
    for (;;) {
        if (cancellation_.isCancelled()) co_return std::nullopt;
        if (!accepted_) accepted_ = accepted();
        if (accepted_) {
            if (!*accepted_) co_return std::nullopt;
            while (const auto bytes = nextRawLine()) {
                auto line = decodeLine(*bytes);
                if (!line) continue;
                // Only a live stream speaks for the relay: nothing counts before its ready line.
                if (isReadyLine(*line)) ready_ = true;
                if (ready_) co_return line;
            }
        }
        if (ended()) co_return std::nullopt;
        co_await activity();
    }
}

QCoro::Task<void> RelayEventStream::activity()
{
    auto s = state_;
    if (!s->pending) {
        Completion<> wake;
        s->wake = wake;
        co_await wake;
    }
    s->pending = false;
}

std::optional<bool> RelayEventStream::accepted() const
{
    auto* reply = state_->reply.data();
    if (!reply) return false;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        if (state_->finished) return false;
        return std::nullopt;
    }
    if (status.toInt() != 200) return false;
    const QByteArray mimeType = reply->rawHeader("Content-Type").split(';').first().trimmed().toLower();
    return mimeType == "application/x-ndjson";
}

std::optional<QByteArray> RelayEventStream::nextRawLine()
{
    State& s = *state_;
    if (s.failed) return std::nullopt;
    for (;;) {
        const qsizetype end = s.buffer.indexOf('\n', s.scanned);
        if (end >= 0) {
            QByteArray line = s.buffer.mid(s.start, end - s.start);
            s.start = s.scanned = end + 1;
            compact();
            return checkedLine(std::move(line));
        }
        s.scanned = s.buffer.size();
        if (s.buffer.size() - s.start > maximumLineLength) {
            fail();
            return std::nullopt;
        }
        auto* reply = s.reply.data();
        if (!reply || reply->bytesAvailable() <= 0) break;
        s.buffer += reply->read(streamReadChunk);
    }
    if (s.finished && !s.brokenOff && !s.failed && s.start < s.buffer.size()) {
        QByteArray rest = s.buffer.mid(s.start);
        s.start = s.scanned = s.buffer.size();
        return checkedLine(std::move(rest));
    }
    return std::nullopt;
}

std::optional<QByteArray> RelayEventStream::checkedLine(QByteArray line)
{
    if (line.endsWith('\r')) line.chop(1);
    if (line.size() > maximumLineLength) {
        fail();
        return std::nullopt;
    }
    return line;
}

void RelayEventStream::compact()
{
    State& s = *state_;
    if (s.start == s.buffer.size()) {
        s.buffer.clear();
        s.start = s.scanned = 0;
    } else if (s.start > streamReadChunk) {
        s.buffer.remove(0, s.start);
        s.scanned -= s.start;
        s.start = 0;
    }
}

void RelayEventStream::fail()
{
    state_->failed = true;
    state_->buffer.clear();
    state_->start = state_->scanned = 0;
    state_->poke();
}

bool RelayEventStream::ended() const
{
    return state_->failed || state_->finished;
}

QCoro::Task<void> RelayEventStream::watch(std::weak_ptr<State> weak, ContinuousClock& clock,
                                          CancellationToken cancellation)
{
    for (;;) {
        ContinuousClock::Instant deadline{};
        {
            auto s = weak.lock();
            if (!s || s->finished || s->failed) co_return;
            deadline = s->lastActivity + silenceLimit;
            if (clock.now() >= deadline) {
                s->failed = true;
                s->poke();
                co_return;
            }
        }
        const bool slept = co_await clock.trySleepUntil(deadline, cancellation);
        if (!slept) co_return;
    }
}

} // namespace parlume
