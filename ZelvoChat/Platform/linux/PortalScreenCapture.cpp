#include "ZelvoChat/Platform/linux/PortalScreenCapture.h"

#include <QCoroDBus>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QPoint>
#include <QSize>
#include <QUuid>

#include <functional>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

#include "ZelvoChat/Platform/linux/PipeWireScreenStream.h"
#include "ZelvoChat/Platform/linux/PortalRequest.h"

namespace zelvo {

namespace {

const char* const portalDomain = "fr.parlume.PortalScreenCapture";
const QString screenCast = QStringLiteral("org.freedesktop.portal.ScreenCast");
const QString sessionInterface = QStringLiteral("org.freedesktop.portal.Session");
// The portal's source types, and its pointer drawn into the pictures or described beside them.
constexpr uint monitorSource = 1;
constexpr uint windowSource = 2;
constexpr uint embeddedCursor = 2;
constexpr uint metadataCursor = 4;

// What the portal's dialog chose: its session and the PipeWire node of its one stream.
struct PortalSession {
    QString handle;
    uint node = 0;
};

// A request's answer, or the reason it gives none: throws ScreenCaptureError for a portal that
// cannot be reached or refuses; none for a cancel.
std::optional<QVariantMap> resultsOf(const std::optional<PortalResponse>& response)
{
    if (!response) throw ScreenCaptureError(portalDomain, 1);
    if (response->code == 1) return std::nullopt;
    if (response->code != 0) throw ScreenCaptureError(portalDomain, long(response->code), true);
    return response->results;
}

// The first stream of a Start answer, a(ua{sv}): its node and where it lies.
std::optional<std::pair<uint, QRectF>> firstStream(const QVariant& streams)
{
    if (!streams.canConvert<QDBusArgument>()) return std::nullopt;
    const QDBusArgument list = streams.value<QDBusArgument>();
    std::optional<std::pair<uint, QRectF>> first;
    list.beginArray();
    while (!list.atEnd()) {
        uint node = 0;
        QVariantMap properties;
        list.beginStructure();
        list >> node >> properties;
        list.endStructure();
        if (first) continue;
        QSize size;
        QPoint position;
        if (properties.value(QStringLiteral("size")).canConvert<QDBusArgument>())
            size = qdbus_cast<QSize>(properties.value(QStringLiteral("size")));
        if (properties.value(QStringLiteral("position")).canConvert<QDBusArgument>())
            position = qdbus_cast<QPoint>(properties.value(QStringLiteral("position")));
        first = std::pair(node, QRectF(position, size));
    }
    list.endArray();
    return first;
}

// Asks the portal to end a session; a session already gone is no matter.
void closeSession(QDBusConnection connection, const QString& handle)
{
    connection.call(QDBusMessage::createMethodCall(portalService, handle, sessionInterface, QStringLiteral("Close")),
                    QDBus::NoBlock);
}

// The portal's word that a session ended: the user stopped it from the desktop's own controls.
class SessionWatch : public QObject {
    Q_OBJECT

public:
    SessionWatch(QDBusConnection connection, QString handle, std::function<void()> ended)
        : connection_(std::move(connection)), handle_(std::move(handle)), ended_(std::move(ended))
    {
        connection_.connect(portalService, handle_, sessionInterface, QStringLiteral("Closed"), this, SLOT(closed()));
    }
    ~SessionWatch() override
    {
        connection_.disconnect(portalService, handle_, sessionInterface, QStringLiteral("Closed"), this,
                               SLOT(closed()));
    }
    Q_SLOT void closed() { ended_(); }

private:
    QDBusConnection connection_;
    QString handle_;
    std::function<void()> ended_;
};

// The portal's stream, whose session ends with it: the desktop's sign of a recording goes too. The
// session closed by the portal stops the capture by itself.
class PortalStream : public ScreenCaptureStream {
public:
    PortalStream(std::unique_ptr<ScreenCaptureStream> stream, QDBusConnection connection, QString handle,
                 std::shared_ptr<ScreenCaptureSink> sink)
        : stream_(std::move(stream)), connection_(connection), handle_(handle),
          watch_(std::move(connection), std::move(handle), [sink] { sink->stopped(); })
    {}
    ~PortalStream() override
    {
        stream_.reset();
        closeSession(connection_, handle_);
    }
    QCoro::Task<void> start() override { return stream_->start(); }
    QCoro::Task<void> stop() override { return stream_->stop(); }

private:
    std::unique_ptr<ScreenCaptureStream> stream_;
    QDBusConnection connection_;
    QString handle_;
    SessionWatch watch_;
};

class PortalCapture : public ScreenCapture {
public:
    explicit PortalCapture(QDBusConnection connection) : connection_(std::move(connection)) {}
    ~PortalCapture() override { close(); }

    bool offersApplications() const override { return false; }
    bool hasSystemPicker() const override { return true; }
    bool knowsWindows() const override { return false; }

    QCoro::Task<std::optional<ScreenContent>> pick(ScreenShareSource kind) override
    {
        close();
        if (kind == ScreenShareSource::application)
            throw ScreenCaptureError(portalDomain, ScreenCaptureError::unsupported);
        const std::optional<QVariantMap> created = resultsOf(
            co_await portalRequest(connection_, screenCast, QStringLiteral("CreateSession"), {},
                                   {{QStringLiteral("session_handle_token"),
                                     QStringLiteral("zelvochat_") + QUuid::createUuid().toString(QUuid::Id128)}}));
        if (!created) co_return std::nullopt;
        const QString handle = created->value(QStringLiteral("session_handle")).toString();
        if (handle.isEmpty()) throw ScreenCaptureError(portalDomain, 3);
        session_ = PortalSession{handle, 0};
        std::optional<ScreenContent> content;
        try {
            content = co_await chooseStream(kind);
        } catch (const ScreenCaptureError&) {
            close();
            throw;
        }
        // Nothing chosen: the session has no more use.
        if (!content) close();
        co_return content;
    }

    QCoro::Task<std::vector<ShareableWindow>> windows() override
    {
        throw ScreenCaptureError(portalDomain, ScreenCaptureError::unsupported);
        co_return {};
    }
    std::vector<CaptureScreen> screens() const override { return {}; }
    std::optional<QRectF> windowFrame(std::uint32_t) const override { return std::nullopt; }

    QCoro::Task<std::unique_ptr<ScreenCaptureStream>> open(ScreenContent content, Settings settings,
                                                           std::shared_ptr<ScreenCaptureSink> sink) override
    {
        if (!session_ || session_->node == 0) throw ScreenCaptureError(portalDomain, 5);
        const QDBusMessage call =
            QDBusMessage::createMethodCall(portalService, portalPath, screenCast, QStringLiteral("OpenPipeWireRemote"))
            << QVariant::fromValue(QDBusObjectPath(session_->handle)) << QVariantMap();
        const QDBusMessage reply = co_await connection_.asyncCall(call);
        const auto remote = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
                                ? qdbus_cast<QDBusUnixFileDescriptor>(reply.arguments().constFirst())
                                : QDBusUnixFileDescriptor();
        // The stream owns its copy of the remote's descriptor.
        const int fd = remote.isValid() ? ::fcntl(remote.fileDescriptor(), F_DUPFD_CLOEXEC, 0) : -1;
        if (fd < 0) {
            close();
            throw ScreenCaptureError(portalDomain, 6);
        }
        // The portal says nothing of a window's place; a screen's sound is every other program's.
        std::optional<std::optional<std::int64_t>> sound;
        if (settings.audio && content.kind == ScreenShareSource::display) sound = std::optional<std::int64_t>();
        std::unique_ptr<ScreenCaptureStream> stream = std::make_unique<PortalStream>(
            pipeWireScreenStream(fd, session_->node, settings.size, settings.framesPerSecond, sink, sound), connection_,
            session_->handle, sink);
        // The stream owns the session from now on.
        session_.reset();
        co_return stream;
    }

private:
    // The sources, then the dialog's choice, in the session just made; none for a cancel.
    QCoro::Task<std::optional<ScreenContent>> chooseStream(ScreenShareSource kind)
    {
        const QVariant session = QVariant::fromValue(QDBusObjectPath(session_->handle));
        const uint cursor = (co_await cursorModes() & metadataCursor) ? metadataCursor : embeddedCursor;
        const std::optional<QVariantMap> selected = resultsOf(co_await portalRequest(
            connection_, screenCast, QStringLiteral("SelectSources"), {session},
            {{QStringLiteral("types"), kind == ScreenShareSource::window ? windowSource : monitorSource},
             {QStringLiteral("multiple"), false},
             {QStringLiteral("cursor_mode"), cursor}}));
        if (!selected) co_return std::nullopt;
        const std::optional<QVariantMap> started = resultsOf(
            co_await portalRequest(connection_, screenCast, QStringLiteral("Start"), {session, QString()}, {}));
        if (!started) co_return std::nullopt;
        const std::optional<std::pair<uint, QRectF>> stream = firstStream(started->value(QStringLiteral("streams")));
        if (!stream || stream->second.isEmpty()) throw ScreenCaptureError(portalDomain, 4);
        session_->node = stream->first;
        ScreenContent content;
        content.kind = kind;
        content.rect = stream->second;
        if (kind == ScreenShareSource::display) content.display = QStringLiteral("portal");
        co_return content;
    }

    // The pointer's modes the portal offers; none when it does not say.
    QCoro::Task<uint> cursorModes()
    {
        const QDBusMessage call =
            QDBusMessage::createMethodCall(portalService, portalPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                           QStringLiteral("Get"))
            << screenCast << QStringLiteral("AvailableCursorModes");
        const QDBusMessage reply = co_await connection_.asyncCall(call);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) co_return 0u;
        co_return reply.arguments().constFirst().value<QDBusVariant>().variant().toUInt();
    }

    // Ends the portal's session chosen last and not yet opened, if any.
    void close()
    {
        if (!session_) return;
        closeSession(connection_, session_->handle);
        session_.reset();
    }

    QDBusConnection connection_;
    std::optional<PortalSession> session_;
};

} // namespace

std::unique_ptr<ScreenCapture> portalScreenCapture(QDBusConnection connection)
{
    return std::make_unique<PortalCapture>(std::move(connection));
}

} // namespace zelvo

#include "PortalScreenCapture.moc"
