#include "ParlumeCore/Relay/RelayRequestSender.h"

#include "ParlumeCore/Async/Completion.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Errors/TransportError.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

namespace parlume {

void RelayRequest::setHeader(const QByteArray& name, const QByteArray& value)
{
    for (auto& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) {
            h.second = value;
            return;
        }
    }
    headers.append({name, value});
}

QByteArray RelayRequest::header(const QByteArray& name) const
{
    for (const auto& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) return h.second;
    }
    return {};
}

QString relayOriginKey(const QUrl& url)
{
    if (url.host().isEmpty()) return {};
    return url.scheme() + QStringLiteral("://") + url.host() + QLatin1Char(':') + QString::number(url.port(443));
}

RelayQuota& RelayQuota::shared()
{
    static RelayQuota quota;
    return quota;
}

void RelayQuota::admit(const QString& originKey)
{
    std::lock_guard lock(mutex_);
    auto it = pausedUntil_.find(originKey);
    if (it == pausedUntil_.end()) return;
    if (it->second <= clock_->now()) {
        pausedUntil_.erase(it);
        return;
    }
    throw MessagingError::relayStatus(429);
}

void RelayQuota::pause(const QString& originKey)
{
    std::lock_guard lock(mutex_);
    pausedUntil_[originKey] = clock_->now() + pauseLength;
}

bool RelayQuota::hasEntry(const QString& originKey) const
{
    std::lock_guard lock(mutex_);
    return pausedUntil_.contains(originKey);
}

void RelayQuota::resetForTesting(ContinuousClock& clock)
{
    std::lock_guard lock(mutex_);
    clock_ = &clock;
    pausedUntil_.clear();
}

namespace {

using SessionKey = std::pair<QUuid, bool>;

std::map<SessionKey, QPointer<QNetworkAccessManager>>& threadSessions()
{
    thread_local std::map<SessionKey, QPointer<QNetworkAccessManager>> sessions;
    return sessions;
}

// The HTTP client that carries a device's requests, held or ordinary, on the thread that sends (in
// practice the main thread). It keeps nothing on disk and never follows a redirect.
QNetworkAccessManager& relaySession(const QUuid& device, bool held)
{
    QPointer<QNetworkAccessManager>& session = threadSessions()[SessionKey(device, held)];
    if (!session) {
        auto* app = QCoreApplication::instance();
        const bool onMainThread = app && QThread::currentThread() == app->thread();
        // On the main thread the application owns it, so it goes before the event loop does.
        session = new QNetworkAccessManager(onMainThread ? app : nullptr);
        if (!onMainThread) {
            QObject::connect(QThread::currentThread(), &QThread::finished, session.data(), &QObject::deleteLater);
        }
        // Cookies and credentials stay in memory and no disk cache is ever installed.
        session->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    }
    return *session;
}

} // namespace

void closeIdleRelayConnections()
{
    for (auto& [key, session] : threadSessions()) {
        if (session) session->clearConnectionCache();
    }
}

namespace {

// How far Qt may read an answer ahead of the sender.
constexpr qint64 answerReadAhead = 256 * 1024;

TransportError transportErrorOf(const QNetworkReply& reply, bool timedOut)
{
    using E = QNetworkReply::NetworkError;
    using K = TransportError::Kind;
    const auto code = reply.error();
    K kind = K::other;
    if (timedOut) {
        kind = K::timedOut;
    } else {
        switch (code) {
        case E::TimeoutError:
            kind = K::timedOut;
            break;
        case E::ConnectionRefusedError:
            kind = K::cannotConnectToHost;
            break;
        case E::HostNotFoundError:
            kind = K::cannotFindHost;
            break;
        case E::RemoteHostClosedError:
        case E::ProxyConnectionClosedError:
            kind = K::networkConnectionLost;
            break;
        case E::OperationCanceledError:
            kind = K::cancelled;
            break;
        case E::SslHandshakeFailedError:
            kind = K::secureConnectionFailed;
            break;
        case E::TemporaryNetworkFailureError:
        case E::NetworkSessionFailedError:
        case E::BackgroundRequestNotAllowedError:
            kind = K::notConnectedToInternet;
            break;
        case E::ProxyConnectionRefusedError:
        case E::ProxyNotFoundError:
        case E::ProxyTimeoutError:
            kind = K::cannotConnectToHost;
            break;
        default:
            kind = K::other;
            break;
        }
    }
    return TransportError(kind, reply.errorString());
}

// Errors of the connection itself, as opposed to an HTTP status that Qt also reports as an error.
bool isTransportFailure(QNetworkReply::NetworkError e)
{
    const int code = static_cast<int>(e);
    return code >= 1 && code < 200;
}

// The case of a 403 whose body names an account-wide refusal rather than this exchange: the
// account's address list or this device's suspension. Such a refusal must not read as a bare 403,
// which the conversation and group loops take as "this exchange is gone for good".
std::optional<MessagingError::Case> accountRefusal(const QByteArray& body)
{
    auto parsed = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    for (const auto& [key, value] : parsed.items()) {
        if (!value.is_string()) return std::nullopt; // the refusal is a map of texts and nothing else
    }
    auto it = parsed.find("error");
    if (it == parsed.end()) return std::nullopt;
    const std::string reason = it->get<std::string>();
    if (reason == "account IP not allowed") return MessagingError::Case::accountIPDenied;
    if (reason == "device suspended") return MessagingError::Case::deviceSuspended;
    return std::nullopt;
}

// The answer's own encoding. Answers are asked unencoded, so Qt decodes nothing and an encoded body
// arrives as it was sent.
bool isEncoded(const QNetworkReply& reply)
{
    const QByteArray encoding = reply.rawHeader("Content-Encoding").trimmed().toLower();
    return !encoding.isEmpty() && encoding != "identity";
}

// The body of an answer as it arrives, never more than one byte past its bound: the reply is
// aborted as soon as the answer is known to pass it, from its announced length or from what came.
struct Answer {
    explicit Answer(qint64 bound) : bound(bound) {}

    void announce(QNetworkReply& reply)
    {
        if (tooLong) return;
        encoded = isEncoded(reply);
        const QVariant length = reply.header(QNetworkRequest::ContentLengthHeader);
        if (!length.isValid()) return;
        if (length.toLongLong() > bound) return refuse(reply);
        announced = length.toLongLong();
    }

    void take(QNetworkReply& reply)
    {
        while (!tooLong && reply.bytesAvailable() > 0) {
            // Room for the whole answer is set aside once, at its announced length or else at the
            // bound (address space until it is written): a body moved as it grows would be held
            // twice at that moment.
            if (body.isEmpty()) body.reserve(announced.value_or(bound + 1));
            // Straight into the body, with no buffer in between.
            const qsizetype held = body.size();
            body.resize(held + std::min(reply.bytesAvailable(), bound + 1 - held));
            body.resize(held + std::max<qint64>(reply.read(body.data() + held, body.size() - held), 0));
            if (body.size() > bound) refuse(reply);
        }
    }

    void refuse(QNetworkReply& reply)
    {
        tooLong = true;
        body = QByteArray();
        // Read as the reply finishes or fails, it is over already: aborting it would report a
        // second error.
        if (!reply.isFinished() && reply.error() == QNetworkReply::NoError) reply.abort();
    }

    // Fewer bytes came than the answer announced. A 204 or 304 has no body whatever length it
    // announces (the relay writes "{}" under some of its 204s), and none is read.
    bool shortOfAnnounced(int status) const
    {
        return status != 204 && status != 304 && announced && body.size() < *announced;
    }

    // Whether the bytes that came cannot be shown to be the whole answer. Qt 6.4 reports a cut
    // only where the connection broke before an announced length: a chunked body whose size line
    // is not hexadecimal ends there for it, a body with no announced length ends wherever the
    // connection closed, and a compressed stream that stops early decodes to what came. So a body
    // counts only when it is as long as its announced length and in no encoding (an empty body
    // needs no length).
    bool unproven(int status) const { return encoded || shortOfAnnounced(status) || (!body.isEmpty() && !announced); }

    qint64 bound;
    std::optional<qint64> announced;
    bool encoded = false;
    QByteArray body;
    bool tooLong = false;
};

bool isFrontThrottlePage(const QNetworkReply& reply)
{
    const QByteArray server = reply.rawHeader("Server");
    const QByteArray contentType = reply.rawHeader("Content-Type");
    return reply.hasRawHeader("Server") && server.toLower() == hostingFrontServerName &&
           reply.hasRawHeader("Content-Type") && contentType.startsWith("text/html");
}

// The failure of an answer whose body broke off: the transport's time-out when Qt ended it for
// outliving the request's, else a lost connection, which callers may retry.
TransportError brokenOff(const QNetworkReply& reply, QNetworkReply::NetworkError error)
{
    if (error == QNetworkReply::OperationCanceledError)
        return TransportError(TransportError::Kind::timedOut, reply.errorString());
    return TransportError(TransportError::Kind::networkConnectionLost,
                          error == QNetworkReply::NoError ? QStringLiteral("answer cut short") : reply.errorString());
}

} // namespace

QCoro::Task<QByteArray> sendRelayRequest(RelayRequest request, CancellationToken token)
{
    token.throwIfCancelled();
    const QString originKey = relayOriginKey(request.url);
    if (!originKey.isEmpty()) RelayQuota::shared().admit(originKey);

    QNetworkRequest qreq(request.url);
    qreq.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    qreq.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    if (request.reloadIgnoringCache) {
        qreq.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    }
    qreq.setTransferTimeout(static_cast<int>(request.timeout.count()));
    for (const auto& [name, value] : request.headers)
        qreq.setRawHeader(name, value);
    // Unencoded answers only: their announced length then counts the very bytes that come, which
    // is how a body that broke off is told from a whole one (see Answer::unproven).
    qreq.setRawHeader("Accept-Encoding", "identity");

    // Qt reads no further ahead of this frame than the reply's read buffer, so an answer that passes
    // its bound is stopped with little more than the bound in memory. Qt applies that buffer only to
    // a request sent without an upload device: a bodyless GET (every download) goes without one.
    const bool bodyless = request.body.isEmpty() && request.method == "GET";
    QNetworkAccessManager& session = relaySession(request.device, request.held);
    QPointer<QNetworkReply> reply = bodyless ? session.sendCustomRequest(qreq, request.method)
                                             : session.sendCustomRequest(qreq, request.method, request.body);
    reply->setReadBufferSize(answerReadAhead);
    auto answer = std::make_shared<Answer>(request.maxBodyBytes);
    Completion<> finished;
    // Shared with the cancel callback, which may still be running when this frame unwinds.
    auto cancelledByToken = std::make_shared<std::atomic<bool>>(false);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply,
                     [answer, r = reply.data()] { answer->announce(*r); });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [answer, r = reply.data()] { answer->take(*r); });
    QObject::connect(reply, &QNetworkReply::finished, reply, [finished, answer, r = reply.data()]() mutable {
        answer->take(*r);
        finished.resolve();
    });
    auto registration = token.onCancel([cancelledByToken, reply]() {
        cancelledByToken->store(true);
        // The answer may have ended, or failed on its way to its end, between the cancellation
        // and its turn on the reply's thread: aborting it then reports a second error, and it
        // finishes by itself.
        if (reply)
            QMetaObject::invokeMethod(
                reply,
                [r = reply.data()] {
                    if (!r->isFinished() && r->error() == QNetworkReply::NoError) r->abort();
                },
                Qt::QueuedConnection);
    });

    co_await finished;
    registration.reset();
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owner(reply.data(),
                                                                   [](QNetworkReply* r) { r->deleteLater(); });

    if (cancelledByToken->load()) throw CancelledError();
    const auto error = reply->error();
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusAttribute.isValid()) {
        if (answer->tooLong) throw MessagingError(MessagingError::Case::invalidResponse);
        // Qt ends a transfer that outlives its timeout by cancelling it; nobody else cancels here.
        if (isTransportFailure(error) || error == QNetworkReply::OperationCanceledError)
            throw transportErrorOf(*reply, error == QNetworkReply::OperationCanceledError);
        // Not an HTTP answer at all: a URL of another scheme, which Qt answers without a status.
        throw MessagingError(MessagingError::Case::invalidResponse);
    }
    const int status = statusAttribute.toInt();
    if (status >= 200 && status <= 299) {
        if (answer->tooLong) throw MessagingError(MessagingError::Case::invalidResponse);
        // A body that broke off, or that cannot be shown whole, is a lost connection, never a
        // success holding whatever arrived.
        if (error != QNetworkReply::NoError || answer->unproven(status)) throw brokenOff(*reply, error);
        if (request.onlyStatus && status != *request.onlyStatus) throw MessagingError::relayStatus(status);
        co_return std::move(answer->body);
    }
    // Any other status counts only with its whole body, as a 2xx does: a refusal that broke off is
    // a lost connection. A 407 is the one exception: Qt reports the relay's 407 as a proxy failure
    // of the exchange even when its body is whole. A refusal too long for the bound was stopped on
    // purpose: its body is empty here, and only its status counts.
    if (status != 407 && !answer->tooLong) {
        const bool broken = isTransportFailure(error) || error == QNetworkReply::OperationCanceledError;
        if (broken || answer->shortOfAnnounced(status)) throw brokenOff(*reply, error);
    }
    if (status == 429 && !originKey.isEmpty() && isFrontThrottlePage(*reply)) {
        RelayQuota::shared().pause(originKey);
    }
    if (status == 403) {
        if (const auto refusal = accountRefusal(answer->body)) throw MessagingError(*refusal);
    }
    throw MessagingError::relayStatus(status);
}

bool isRetryableRelayError(const std::exception& error)
{
    if (const auto* m = dynamic_cast<const MessagingError*>(&error)) {
        return m->isRelayStatus(502) || m->isRelayStatus(503) || m->isRelayStatus(504);
    }
    if (const auto* t = dynamic_cast<const TransportError*>(&error)) {
        using K = TransportError::Kind;
        return t->kind() == K::timedOut || t->kind() == K::networkConnectionLost || t->kind() == K::cannotConnectToHost;
    }
    return false;
}

bool isRetryableRelayError(std::exception_ptr error)
{
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return isRetryableRelayError(e);
    } catch (...) {
        return false;
    }
}

} // namespace parlume
