// The screen capture through the desktop's ScreenCast portal, against a portal on the private
// session bus of run-on-session-bus.sh that answers each request as its dialog would: a screen or a
// window chosen gives the content of its one stream, with the pointer drawn in; a cancel at either
// step chooses nothing and closes the session; any other answer is a refusal, which asks for the
// permission; an application is never offered; without a portal nothing opens. The chosen stream is
// opened on the remote the portal gives, and read with PipeWire's GStreamer element where the
// machine has it; the session ends with the stream.

#include <gtest/gtest.h>

#include <gst/gst.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QPoint>
#include <QSize>
#include <QVariantMap>

#include <optional>

#include <unistd.h>

#include "ZelvoChat/Platform/linux/PortalScreenCapture.h"
#include "support/SessionBusService.h"
#include "support/TaskRunner.h"

using namespace zelvo;
using namespace parlume::testing;

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");

// One stream of the portal's Start answer.
struct PortalStream {
    uint node = 0;
    QVariantMap properties;
};

QDBusArgument& operator<<(QDBusArgument& out, const PortalStream& stream)
{
    out.beginStructure();
    out << stream.node << stream.properties;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, PortalStream& stream)
{
    in.beginStructure();
    in >> stream.node >> stream.properties;
    in.endStructure();
    return in;
}

} // namespace

Q_DECLARE_METATYPE(PortalStream)

namespace {

// The sessions the portal closed, by their path.
class FakeSession : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Session")

public:
    QStringList closed;

public Q_SLOTS:
    void Close() { closed.append(message().path()); }
};

class FakeScreenCastPortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.ScreenCast")

public:
    // The answers of CreateSession, SelectSources and Start, in turn.
    uint createCode = 0;
    uint selectCode = 0;
    uint startCode = 0;
    QVariantMap selectOptions;
    QString openedSession;
    FakeSession session;
    // The session made last.
    QString sessionPath;

public Q_SLOTS:
    QDBusObjectPath CreateSession(const QVariantMap& options)
    {
        const QString path = portalPath + QStringLiteral("/session/") + sender() + QLatin1Char('/') +
                             options.value(QStringLiteral("session_handle_token")).toString();
        connection().unregisterObject(sessionPath);
        sessionPath = path;
        connection().registerObject(path, &session, QDBusConnection::ExportAllSlots);
        return answer(options, createCode, {{QStringLiteral("session_handle"), path}});
    }
    QDBusObjectPath SelectSources(const QDBusObjectPath&, const QVariantMap& options)
    {
        selectOptions = options;
        return answer(options, selectCode, {});
    }
    QDBusObjectPath Start(const QDBusObjectPath&, const QString&, const QVariantMap& options)
    {
        const QList<PortalStream> streams{
            {42, {{QStringLiteral("position"), QPoint(0, 0)}, {QStringLiteral("size"), QSize(1920, 1080)}}}};
        return answer(options, startCode, {{QStringLiteral("streams"), QVariant::fromValue(streams)}});
    }
    QDBusUnixFileDescriptor OpenPipeWireRemote(const QDBusObjectPath& session, const QVariantMap&)
    {
        openedSession = session.path();
        int ends[2];
        if (::pipe(ends) != 0) return {};
        QDBusUnixFileDescriptor remote(ends[0]);
        ::close(ends[0]);
        ::close(ends[1]);
        return remote;
    }

private:
    QString sender() const
    {
        QString name = message().service().mid(1);
        name.replace(QLatin1Char('.'), QLatin1Char('_'));
        return name;
    }
    // Answers on the request's object once this call has been answered, as the dialog does later.
    QDBusObjectPath answer(const QVariantMap& options, uint code, const QVariantMap& results)
    {
        const QString path = portalPath + QStringLiteral("/request/") + sender() + QLatin1Char('/') +
                             options.value(QStringLiteral("handle_token")).toString();
        QDBusMessage response = QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.portal.Request"),
                                                           QStringLiteral("Response"));
        response << code << results;
        QMetaObject::invokeMethod(
            this, [bus = connection(), response] { bus.send(response); }, Qt::QueuedConnection);
        return QDBusObjectPath(path);
    }
};

struct NoSink : ScreenCaptureSink {
    void frame(const std::shared_ptr<PixelBuffer>&, const CapturedFrameInfo&) override {}
    void audio(const float*, int, int, int) override {}
    void tick() override {}
    void stopped() override {}
};

} // namespace

TEST(PortalScreenCapture, TheDialogsAnswerChoosesCancelsOrAsksForThePermission)
{
    gst_init(nullptr, nullptr);
    qDBusRegisterMetaType<PortalStream>();
    qDBusRegisterMetaType<QList<PortalStream>>();
    FakeScreenCastPortal portal;
    SessionBusService service(&portal, QStringLiteral("portal"), portalService, portalPath);
    ASSERT_TRUE(service.registered()) << "no session bus: run through run-on-session-bus.sh";
    const std::unique_ptr<ScreenCapture> capture = portalScreenCapture();
    EXPECT_TRUE(capture->hasSystemPicker());
    EXPECT_FALSE(capture->offersApplications());
    EXPECT_FALSE(capture->knowsWindows());

    enum class Outcome {
        chosen,
        none,
        refused,
        unsupported
    };
    struct Case {
        const char* name;
        ScreenShareSource kind;
        uint select;
        uint start;
        Outcome outcome;
    };
    const Case cases[] = {
        {"a screen chosen", ScreenShareSource::display, 0, 0, Outcome::chosen},
        {"a window chosen", ScreenShareSource::window, 0, 0, Outcome::chosen},
        {"cancelled in the dialog", ScreenShareSource::display, 0, 1, Outcome::none},
        {"cancelled at the sources", ScreenShareSource::window, 1, 0, Outcome::none},
        {"refused", ScreenShareSource::display, 0, 2, Outcome::refused},
        {"an application", ScreenShareSource::application, 0, 0, Outcome::unsupported},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        portal.selectCode = c.select;
        portal.startCode = c.start;
        portal.selectOptions.clear();
        portal.sessionPath.clear();
        std::optional<ScreenContent> content;
        std::optional<ScreenCaptureError> failure;
        try {
            content = runTask(capture->pick(c.kind));
        } catch (const ScreenCaptureError& error) {
            failure = error;
        }
        drainEvents();
        switch (c.outcome) {
        case Outcome::chosen:
            ASSERT_TRUE(content);
            EXPECT_EQ(content->kind, c.kind);
            EXPECT_EQ(content->rect, QRectF(0, 0, 1920, 1080));
            EXPECT_EQ(portal.selectOptions.value(QStringLiteral("types")).toUInt(),
                      c.kind == ScreenShareSource::window ? 2u : 1u);
            EXPECT_EQ(portal.selectOptions.value(QStringLiteral("cursor_mode")).toUInt(), 2u) << "the pointer drawn in";
            break;
        case Outcome::none:
            EXPECT_FALSE(failure);
            EXPECT_FALSE(content);
            EXPECT_TRUE(processEventsUntil([&] { return portal.session.closed.contains(portal.sessionPath); }))
                << "the session is closed";
            break;
        case Outcome::refused:
            ASSERT_TRUE(failure);
            EXPECT_TRUE(failure->refused());
            EXPECT_TRUE(processEventsUntil([&] { return portal.session.closed.contains(portal.sessionPath); }));
            break;
        case Outcome::unsupported:
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->code(), ScreenCaptureError::unsupported);
            break;
        }
    }

    // The stream chosen is opened on the portal's remote; the session ends with it.
    portal.startCode = 0;
    ScreenContent content = runTask(capture->pick(ScreenShareSource::display)).value();
    EXPECT_FALSE(portal.session.closed.contains(portal.sessionPath)) << "the session chosen stays open";
    ScreenCapture::Settings settings;
    settings.size = QSize(1920, 1080);
    std::unique_ptr<ScreenCaptureStream> stream;
    std::optional<ScreenCaptureError> failure;
    try {
        stream = runTask(capture->open(content, settings, std::make_shared<NoSink>()));
    } catch (const ScreenCaptureError& error) {
        failure = error;
    }
    EXPECT_TRUE(portal.openedSession.contains(QStringLiteral("/session/")));
    GstElementFactory* pipewire = gst_element_factory_find("pipewiresrc");
    if (pipewire) {
        gst_object_unref(pipewire);
        EXPECT_TRUE(stream);
    } else {
        ASSERT_TRUE(failure) << "without PipeWire's element nothing reads the stream";
        EXPECT_EQ(failure->code(), ScreenCaptureError::unsupported);
    }
    stream.reset();
    EXPECT_TRUE(processEventsUntil([&] { return portal.session.closed.contains(portal.sessionPath); }))
        << "the session ends with its stream";
}

TEST(PortalScreenCapture, WithoutAPortalNothingOpens)
{
    const std::unique_ptr<ScreenCapture> capture = portalScreenCapture();
    EXPECT_THROW(runTask(capture->pick(ScreenShareSource::display)), ScreenCaptureError);
}

#include "PortalScreenCaptureTest.moc"
