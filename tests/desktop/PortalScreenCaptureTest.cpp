// The screen capture through the desktop's ScreenCast portal, against a portal on the private
// session bus of run-on-session-bus.sh that answers each request as its dialog would: a screen or a
// window chosen gives the content of its one stream, with the pointer described beside the pictures
// where the portal offers that and drawn in by the desktop otherwise; a cancel at either step
// chooses nothing and closes the session; any other answer is a refusal, which asks for the
// permission; an application is never offered; without a portal nothing opens. The chosen stream is
// read from a PipeWire daemon of the test's own, whose node plays a test pattern with a crop, damage
// and a pointer: the frames have the pattern's colours at the size asked, its crop as their content,
// its damage as what changed, and the pointer drawn in, taken away where it is said to be gone; the
// last picture of a burst faster than the rate asked is handed on; a tiny crop makes no frame
// larger than asked; a remote that is gone ends the capture; the session ends with the stream.

#include <gtest/gtest.h>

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

#include <QImage>

#include <algorithm>
#include <mutex>
#include <optional>

#include <unistd.h>

#include "ZelvoChat/Platform/linux/PortalScreenCapture.h"
#include "support/PipeWireTestPattern.h"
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
    Q_PROPERTY(uint AvailableCursorModes MEMBER cursorModes)

public:
    // The pointer drawn in by the desktop (2) and described beside the pictures (4).
    uint cursorModes = 6;
    // Where the remote is opened and the node of the stream chosen; no daemon: a pipe already closed.
    const PrivatePipeWire* daemon = nullptr;
    uint node = 42;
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
            {node, {{QStringLiteral("position"), QPoint(0, 0)}, {QStringLiteral("size"), QSize(1920, 1080)}}}};
        return answer(options, startCode, {{QStringLiteral("streams"), QVariant::fromValue(streams)}});
    }
    QDBusUnixFileDescriptor OpenPipeWireRemote(const QDBusObjectPath& session, const QVariantMap&)
    {
        openedSession = session.path();
        if (daemon) {
            const int fd = daemon->connect();
            QDBusUnixFileDescriptor remote(fd);
            if (fd >= 0) ::close(fd);
            return remote;
        }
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

// The frames a capture delivered, copied out, and whether it stopped by itself.
struct FrameSink : ScreenCaptureSink {
    void frame(const std::shared_ptr<PixelBuffer>& picture, const CapturedFrameInfo& info) override
    {
        const PixelBufferLock locked(*picture, PixelBuffer::Access::read);
        if (!locked.base()) return;
        const QImage copy = QImage(locked.base(), picture->size().width(), picture->size().height(),
                                   picture->bytesPerRow(), QImage::Format_ARGB32)
                                .copy();
        const std::lock_guard guard(mutex);
        if (frames == 0) firstInfo = info;
        last = copy;
        lastInfo = info;
        history.emplace_back(copy, info);
        ++frames;
    }
    void audio(const float*, int, int, int) override {}
    void tick() override {}
    void stopped() override { ended = true; }
    int count()
    {
        const std::lock_guard guard(mutex);
        return frames;
    }
    // The last frame and what was said of it, while more may come.
    std::pair<QImage, CapturedFrameInfo> latest()
    {
        const std::lock_guard guard(mutex);
        return {last, lastInfo};
    }

    // Every frame from the `from`th on.
    std::vector<std::pair<QImage, CapturedFrameInfo>> since(int from)
    {
        const std::lock_guard guard(mutex);
        return {history.begin() + std::min<std::ptrdiff_t>(from, std::ptrdiff_t(history.size())), history.end()};
    }

    std::mutex mutex;
    std::vector<std::pair<QImage, CapturedFrameInfo>> history;
    QImage last;
    CapturedFrameInfo firstInfo;
    CapturedFrameInfo lastInfo;
    int frames = 0;
    std::atomic<bool> ended{false};
};

// A PipeWire daemon of the test's own with the pattern's node, and the portal that offers it.
class PortalPattern : public ::testing::Test {
protected:
    void SetUp() override
    {
        qDBusRegisterMetaType<PortalStream>();
        qDBusRegisterMetaType<QList<PortalStream>>();
        daemon.emplace();
        ASSERT_TRUE(daemon->running()) << "no PipeWire daemon (the package pipewire-bin)";
        pattern.emplace(*daemon);
        ASSERT_TRUE(processEventsUntil([&] { return pattern->node() != SPA_ID_INVALID; })) << "the pattern's node";
        portal.daemon = &*daemon;
        portal.node = pattern->node();
        service.emplace(&portal, QStringLiteral("portal"), portalService, portalPath);
        ASSERT_TRUE(service->registered()) << "no session bus: run through run-on-session-bus.sh";
        capture = portalScreenCapture();
    }
    // The screen chosen, its stream started into `sink`.
    std::unique_ptr<ScreenCaptureStream> start(QSize size, int framesPerSecond, std::shared_ptr<FrameSink> sink)
    {
        const ScreenContent content = runTask(capture->pick(ScreenShareSource::display)).value();
        ScreenCapture::Settings settings;
        settings.size = size;
        settings.framesPerSecond = framesPerSecond;
        std::unique_ptr<ScreenCaptureStream> stream = runTask(capture->open(content, settings, std::move(sink)));
        runTask(stream->start());
        return stream;
    }

    std::optional<PrivatePipeWire> daemon;
    std::optional<PipeWireTestPattern> pattern;
    FakeScreenCastPortal portal;
    std::optional<SessionBusService> service;
    std::unique_ptr<ScreenCapture> capture;
};

} // namespace

TEST(PortalScreenCapture, TheDialogsAnswerChoosesCancelsOrAsksForThePermission)
{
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
        // The pointer's modes offered, and the one asked for.
        uint offered = 6;
        uint cursor = 4;
    };
    const Case cases[] = {
        {"a screen chosen", ScreenShareSource::display, 0, 0, Outcome::chosen},
        {"a window chosen", ScreenShareSource::window, 0, 0, Outcome::chosen},
        {"the pointer drawn in by the desktop", ScreenShareSource::display, 0, 0, Outcome::chosen, 3, 2},
        {"no pointer modes said", ScreenShareSource::display, 0, 0, Outcome::chosen, 0, 2},
        {"cancelled in the dialog", ScreenShareSource::display, 0, 1, Outcome::none},
        {"cancelled at the sources", ScreenShareSource::window, 1, 0, Outcome::none},
        {"refused", ScreenShareSource::display, 0, 2, Outcome::refused},
        {"an application", ScreenShareSource::application, 0, 0, Outcome::unsupported},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        portal.selectCode = c.select;
        portal.startCode = c.start;
        portal.cursorModes = c.offered;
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
            EXPECT_EQ(portal.selectOptions.value(QStringLiteral("cursor_mode")).toUInt(), c.cursor);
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

    // A remote that is gone: the capture ends by itself, or does not start; the session ends with
    // its stream.
    portal.cursorModes = 6;
    {
        const ScreenContent content = runTask(capture->pick(ScreenShareSource::display)).value();
        EXPECT_FALSE(portal.session.closed.contains(portal.sessionPath)) << "the session chosen stays open";
        ScreenCapture::Settings settings;
        settings.size = QSize(1920, 1080);
        const auto sink = std::make_shared<FrameSink>();
        std::unique_ptr<ScreenCaptureStream> stream = runTask(capture->open(content, settings, sink));
        EXPECT_TRUE(portal.openedSession.contains(QStringLiteral("/session/")));
        bool started = true;
        try {
            runTask(stream->start());
        } catch (const ScreenCaptureError&) {
            started = false;
        }
        if (started) EXPECT_TRUE(processEventsUntil([&] { return sink->ended.load(); })) << "the capture ends";
        EXPECT_EQ(sink->count(), 0);
        stream.reset();
        EXPECT_TRUE(processEventsUntil([&] { return portal.session.closed.contains(portal.sessionPath); }))
            << "the session ends with its stream";
    }
}

TEST_F(PortalPattern, TheStreamsFramesHaveThePatternItsCropDamageAndPointer)
{
    using Pattern = PipeWireTestPattern;
    const QPoint pointerAt = Pattern::pointer - Pattern::hotspot;
    struct Case {
        const char* name;
        // The content's size asked: the frame is scaled so that the crop has it.
        QSize size;
        double scale;
    };
    const Case cases[] = {
        {"at the source's size", Pattern::crop.size(), 1},
        {"at half the size", Pattern::crop.size() / 2, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto sink = std::make_shared<FrameSink>();
        std::unique_ptr<ScreenCaptureStream> stream = start(c.size, 60, sink);
        ASSERT_EQ(portal.selectOptions.value(QStringLiteral("cursor_mode")).toUInt(), 4u);
        // The first frame says where the pointer came; the ones after it, only the pattern's damage.
        ASSERT_TRUE(processEventsUntil([&] { return sink->count() >= 3; }))
            << "frames received: " << sink->count() << ", played: " << pattern->framesPlayed();
        const auto k = [&](double v) { return v * c.scale; };
        const auto [still, stillInfo] = sink->latest();
        // Then the pointer moves alone: the last picture is drawn again with the pointer moved.
        const QRect drawnAt = QRectF(k(pointerAt.x()), k(pointerAt.y()), k(4), k(4)).toAlignedRect();
        const QPoint movedAt = Pattern::movedPointer - Pattern::hotspot;
        const QRect movedTo = QRectF(k(movedAt.x()), k(movedAt.y()), k(4), k(4)).toAlignedRect();
        pattern->movePointer(true);
        const bool moved = processEventsUntil([&] {
            const auto dirty = sink->latest().second.dirty;
            return dirty && std::find(dirty->begin(), dirty->end(), QRectF(movedTo)) != dirty->end();
        });
        pattern->movePointer(false);
        const auto [after, afterInfo] = sink->latest();
        runTask(stream->stop());
        EXPECT_FALSE(sink->ended.load());
        ASSERT_TRUE(moved) << "a frame with the pointer moved alone";

        const QSize size = QSize(Pattern::width, Pattern::height) * c.scale;
        ASSERT_EQ(still.size(), size);
        ASSERT_EQ(after.size(), size);
        EXPECT_EQ(stillInfo.content, QRectF(k(8), k(4), k(40), k(32))) << "the stream's crop";
        EXPECT_EQ(afterInfo.content, stillInfo.content);
        const QRectF damage(0, 0, k(64), k(24));
        ASSERT_TRUE(sink->firstInfo.dirty && stillInfo.dirty && afterInfo.dirty) << "the stream's damage";
        EXPECT_EQ(*sink->firstInfo.dirty, (std::vector<QRectF>{damage, QRectF(drawnAt)}))
            << "the pointer drawn in for the first time";
        EXPECT_EQ(*stillInfo.dirty, std::vector<QRectF>{damage});
        EXPECT_EQ(*afterInfo.dirty, (std::vector<QRectF>{QRectF(drawnAt), QRectF(movedTo)}))
            << "where the pointer was and where it is";
        struct Pixel {
            const char* what;
            const QImage& frame;
            QPointF at;
            QRgb colour;
        };
        const QRgb red = qRgb(255, 0, 0);
        const QRgb green = qRgb(0, 255, 0);
        const QRgb blue = qRgb(0, 0, 255);
        const QPointF middle(1.5, 1.5);
        const Pixel pixels[] = {
            {"the red half", still, {4, 40}, red},
            {"the blue half", still, {56, 40}, blue},
            {"red beside the pointer", still, QPointF(pointerAt) + QPointF(-4, 1), red},
            {"the pointer's middle", still, QPointF(pointerAt) + middle, green},
            {"the blue half, the pointer moved", after, {56, 40}, blue},
            {"where the pointer was", after, QPointF(pointerAt) + middle, red},
            {"where the pointer went", after, QPointF(movedAt) + middle, green},
        };
        for (const Pixel& p : pixels) {
            SCOPED_TRACE(p.what);
            const QRgb seen = p.frame.pixel(QPointF(k(p.at.x()), k(p.at.y())).toPoint());
            EXPECT_EQ(qAlpha(seen), 255) << "opaque, though the source's padding byte is zero";
            EXPECT_NEAR(qRed(seen), qRed(p.colour), 8);
            EXPECT_NEAR(qGreen(seen), qGreen(p.colour), 8);
            EXPECT_NEAR(qBlue(seen), qBlue(p.colour), 8);
        }
        stream.reset();
        EXPECT_TRUE(processEventsUntil([&] { return portal.session.closed.contains(portal.sessionPath); }))
            << "the session ends with its stream";
    }
}

TEST_F(PortalPattern, APointerSaidToBeGoneIsTakenAwayWhereItWas)
{
    using Pattern = PipeWireTestPattern;
    const QRectF drawnAt(Pattern::pointer - Pattern::hotspot, QSize(4, 4));
    const QRectF damage(Pattern::damage);
    const struct {
        const char* name;
        // The buffers bring no picture: the last one is drawn again without the pointer.
        bool alone;
        std::vector<QRectF> dirty;
    } cases[] = {{"with a picture", false, {damage, drawnAt}}, {"alone", true, {drawnAt}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto sink = std::make_shared<FrameSink>();
        std::unique_ptr<ScreenCaptureStream> stream = start(Pattern::crop.size(), 60, sink);
        const QPoint middle = drawnAt.topLeft().toPoint() + QPoint(1, 1);
        ASSERT_TRUE(processEventsUntil([&] { return sink->count() >= 2; }));
        ASSERT_EQ(sink->latest().first.pixel(middle), qRgb(0, 255, 0)) << "the pointer drawn in";
        const int before = sink->count();
        pattern->hidePointer(true, c.alone);
        // The first frame after: the pattern where the pointer was, and that place changed.
        std::optional<std::pair<QImage, CapturedFrameInfo>> gone;
        processEventsUntil([&] {
            const auto frames = sink->since(before);
            const auto found = std::find_if(frames.begin(), frames.end(), [&](const auto& frame) {
                return frame.first.pixel(middle) != qRgb(0, 255, 0);
            });
            if (found != frames.end()) gone = *found;
            return gone.has_value();
        });
        pattern->hidePointer(false);
        runTask(stream->stop());
        ASSERT_TRUE(gone) << "the pointer stays where it was";
        EXPECT_EQ(gone->first.pixel(middle), qRgb(255, 0, 0)) << "the place shows the pattern again";
        EXPECT_EQ(gone->second.dirty, c.dirty) << "where the pointer was changed";
    }
}

TEST_F(PortalPattern, TheLastPictureOfABurstFasterThanTheRateIsHandedOn)
{
    // Five frames a second: the burst's pictures, 20 ms apart, come before their frames are due.
    const auto sink = std::make_shared<FrameSink>();
    std::unique_ptr<ScreenCaptureStream> stream = start(PipeWireTestPattern::crop.size(), 5, sink);
    ASSERT_TRUE(processEventsUntil([&] { return sink->count() >= 1; }));
    pattern->playBurst({0x00ff00, 0xffff00, 0xffffff});
    const QPoint right(56, 40);
    const bool last = processEventsUntil([&] { return sink->latest().first.pixel(right) == qRgb(255, 255, 255); });
    runTask(stream->stop());
    EXPECT_TRUE(last) << "the last frame is the burst's last picture, not " << std::hex
                      << sink->latest().first.pixel(right);
}

TEST_F(PortalPattern, ATinyCropMakesNoFrameLargerThanAsked)
{
    // Scaled so that its crop had the size asked, the pattern would be 32 times as large.
    const QRect tiny(30, 20, 2, 2);
    pattern->cropTo(tiny);
    const QSize asked[] = {{PipeWireTestPattern::width, PipeWireTestPattern::height},
                           {PipeWireTestPattern::width * 2, PipeWireTestPattern::height * 2}};
    for (const QSize size : asked) {
        SCOPED_TRACE(size.width());
        const auto sink = std::make_shared<FrameSink>();
        std::unique_ptr<ScreenCaptureStream> stream = start(size, 60, sink);
        const bool framed = processEventsUntil([&] { return sink->count() >= 2; });
        runTask(stream->stop());
        ASSERT_TRUE(framed);
        const auto [frame, info] = sink->latest();
        EXPECT_EQ(frame.size(), size);
        const double k = double(size.width()) / PipeWireTestPattern::width;
        EXPECT_EQ(info.content, QRectF(tiny.x() * k, tiny.y() * k, tiny.width() * k, tiny.height() * k));
    }
}

TEST(PortalScreenCapture, WithoutAPortalNothingOpens)
{
    const std::unique_ptr<ScreenCapture> capture = portalScreenCapture();
    EXPECT_THROW(runTask(capture->pick(ScreenShareSource::display)), ScreenCaptureError);
}

#include "PortalScreenCaptureTest.moc"
