#pragma once

// A capture and a room of the tests' own for the screen share: each wait (the window list, the
// capture's opening and start, the publication) can be held and opened by the test, each failure
// switched on, and what was published is kept to be read back. Streams alive are counted.

#include <QCoreApplication>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "ParlumeCore/Async/Completion.h"
#include "ParlumeCore/Async/ContinuousClock.h"
#include "ZelvoChat/Platform/ScreenCapture.h"
#include "ZelvoChat/ScreenShare/ScreenShareController.h"
#include "ZelvoChat/ScreenShare/ScreenShareRoom.h"

namespace zelvo::testing {

// A wait of the fakes that the test opens when it wants; open unless held.
struct Gate {
    bool held = false;
    parlume::Completion<> opened;
    QCoro::Task<void> pass()
    {
        if (!held) co_return;
        parlume::Completion<> wait = opened;
        co_await wait;
    }
    void open()
    {
        held = false;
        opened.resolve();
    }
};

inline std::atomic<int> liveStreams{0};

struct FakeStream : ScreenCaptureStream {
    FakeStream(Gate& gate, bool& fails, std::shared_ptr<ScreenCaptureSink> sink)
        : gate(gate), fails(fails), sink(std::move(sink))
    {
        ++liveStreams;
    }
    ~FakeStream() override { --liveStreams; }
    QCoro::Task<void> start() override
    {
        co_await gate.pass();
        if (fails) throw ScreenCaptureError("test.capture", 7);
        running = true;
    }
    QCoro::Task<void> stop() override
    {
        running = false;
        co_return;
    }
    Gate& gate;
    bool& fails;
    std::shared_ptr<ScreenCaptureSink> sink;
    bool running = false;
};

class FakeCapture : public ScreenCapture {
public:
    bool offersApplications() const override { return true; }
    bool hasSystemPicker() const override { return systemPicker; }
    // Not under Wayland: no window of the desktop is known.
    bool knowsWindows() const override { return knows; }
    QCoro::Task<std::optional<ScreenContent>> pick(ScreenShareSource kind) override
    {
        co_await pickGate.pass();
        if (pickFails) throw ScreenCaptureError("test.picker", 1, pickRefused);
        if (!picked) co_return std::nullopt;
        ScreenContent content = *picked;
        content.kind = kind;
        co_return content;
    }
    QCoro::Task<std::vector<ShareableWindow>> windows() override
    {
        co_await listGate.pass();
        if (listFails) throw ScreenCaptureError("test.windows", 2);
        // A copy: QCoro moves from what it is handed.
        std::vector<ShareableWindow> listed = list;
        co_return listed;
    }
    std::vector<CaptureScreen> screens() const override { return {{QStringLiteral(":0"), QRectF(0, 0, 1920, 1080)}}; }
    std::optional<QRectF> windowFrame(std::uint32_t number) const override
    {
        for (const ShareableWindow& window : list)
            if (window.number == number) return window.frame;
        return std::nullopt;
    }
    QCoro::Task<std::unique_ptr<ScreenCaptureStream>> open(ScreenContent content, Settings settings,
                                                           std::shared_ptr<ScreenCaptureSink> sink) override
    {
        opened = content;
        openedWith = settings;
        co_await openGate.pass();
        auto made = std::make_unique<FakeStream>(startGate, startFails, sink);
        stream = made.get();
        co_return made;
    }

    std::vector<ShareableWindow> list;
    bool systemPicker = false;
    std::optional<ScreenContent> picked;
    bool pickFails = false;
    bool pickRefused = false;
    bool listFails = false;
    bool startFails = false;
    Gate pickGate, listGate, openGate, startGate;
    std::optional<ScreenContent> opened;
    Settings openedWith;
    FakeStream* stream = nullptr;
    bool knows = true;
};

struct FakeVideo : ScreenVideoTrack {
    void send(const std::shared_ptr<PixelBuffer>&) override { ++frames; }
    QCoro::Task<void> unpublish() override
    {
        ++unpublished;
        co_return;
    }
    std::atomic<int> frames{0};
    int unpublished = 0;
};

struct FakeAudio : ScreenAudioTrack {
    bool sealed() const override { return isSealed; }
    bool canSend() const override { return true; }
    bool tryPush(const QByteArray&) override
    {
        ++frames;
        return true;
    }
    void unpublish() override { ++unpublished; }
    bool isSealed = true;
    std::atomic<int> frames{0};
    int unpublished = 0;
};

class FakeRoom : public ScreenShareRoom {
public:
    bool connected() const override { return isConnected; }
    bool mayPublishData() const override { return publishesData; }
    bool sealsMedia() const override { return seals; }
    QCoro::Task<std::shared_ptr<ScreenVideoTrack>> publishScreen(ScreenTrackOptions options) override
    {
        publishedOptions = options;
        co_await publishGate.pass();
        video = std::make_shared<FakeVideo>();
        std::shared_ptr<ScreenVideoTrack> made = video;
        co_return made;
    }
    QCoro::Task<std::shared_ptr<ScreenAudioTrack>> publishScreenAudio() override
    {
        audio = std::make_shared<FakeAudio>();
        audio->isSealed = audioSealed;
        std::shared_ptr<ScreenAudioTrack> made = audio;
        co_return made;
    }
    bool isConnected = true;
    bool publishesData = true;
    bool seals = true;
    bool audioSealed = true;
    Gate publishGate;
    std::optional<ScreenTrackOptions> publishedOptions;
    std::shared_ptr<FakeVideo> video;
    std::shared_ptr<FakeAudio> audio;
};

// A share's controller over the fake capture and room, on a manual clock, with one 1920 × 1080
// screen whose visible frame is `visibleHeight` high (a panel may take the rest).
struct SharingRig {
    explicit SharingRig(qreal visibleHeight = 1080) : visibleHeight(visibleHeight) {}

    qreal visibleHeight;
    parlume::ManualClock clock;
    FakeCapture capture;
    std::shared_ptr<FakeRoom> room = std::make_shared<FakeRoom>();
    ScreenShareController controller{capture, clock, [this] {
                                         return std::vector<TabScreen>{{QStringLiteral(":0"), QRectF(0, 0, 1920, 1080),
                                                                        QRectF(0, 0, 1920, visibleHeight)}};
                                     }};
};

inline ShareableWindow window(std::uint32_t number, QString title, QRectF frame = QRectF(100, 100, 640, 480),
                              std::int64_t pid = 4242, int layer = 0, QString application = QStringLiteral("Tableur"))
{
    return {number, pid, std::move(title), std::move(application), frame, layer};
}

} // namespace zelvo::testing
