#include "ZelvoChat/Calls/CallScreenShare.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

#include <atomic>
#include <set>

#include "ZelvoChat/Calls/CallScreenPointer.h"
#include "ZelvoChat/Calls/JanusMediaRoomClient.h"
#include "ZelvoChat/Calls/MediaRoomClient.h"
#include "ZelvoChat/Calls/SharedApplicationAudio.h"
#include "ZelvoChat/Calls/VideoCallModel.h"
#include "ZelvoChat/Platform/linux/DesktopCallEdge.h"
#include "ZelvoChat/Platform/linux/X11ScreenCapture.h"

namespace zelvo {

namespace {

std::vector<TabScreen> desktopScreens()
{
    std::vector<TabScreen> screens;
    for (QScreen* screen : QGuiApplication::screens())
        screens.push_back({screen->name(), QRectF(screen->geometry()), QRectF(screen->availableGeometry())});
    return screens;
}

// The shared sound on the room's lossy data channel, each frame sealed under the call's key by the
// room. Frames come from the encoder's thread; they are handed to the room on its own thread, and
// a room gone by then sends nothing. A few at most wait for that thread: past them, and past the
// channel's own cap, a frame is refused at once, so a busy application thread or a slow link costs
// frames, never memory or delay.
class RoomScreenAudio : public ScreenAudioTrack {
public:
    // 80 ms of sound.
    static constexpr int mostOnTheWay = 4;

    explicit RoomScreenAudio(JanusMediaRoom& room) : room_(&room) {}
    bool sealed() const override { return true; }
    bool canSend() const override { return published_.load(std::memory_order_acquire); }
    bool tryPush(const QByteArray& frame) override
    {
        if (!canSend()) return false;
        if (onTheWay_->fetch_add(1, std::memory_order_acq_rel) >= mostOnTheWay) {
            onTheWay_->fetch_sub(1, std::memory_order_acq_rel);
            return false;
        }
        // The room lives on the application's thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [room = room_, frame, onTheWay = onTheWay_] {
                onTheWay->fetch_sub(1, std::memory_order_acq_rel);
                if (room) room->publishLossyData(ScreenShareRoom::audioTopic, frame);
            },
            Qt::QueuedConnection);
        return true;
    }
    void unpublish() override { published_.store(false, std::memory_order_release); }

private:
    QPointer<JanusMediaRoom> room_;
    std::atomic<bool> published_{true};
    // The frames handed over and not yet taken by the application's thread; shared with them, as
    // they may outlive this track.
    std::shared_ptr<std::atomic<int>> onTheWay_ = std::make_shared<std::atomic<int>>(0);
};

// The shared picture as the room's second publisher. Frames come from the capture's thread and
// go straight into the media layer; the withdrawal runs on the application's thread.
class RoomScreenVideo : public ScreenVideoTrack {
public:
    RoomScreenVideo(JanusMediaRoom& room, std::shared_ptr<ScreenFrameInput> input)
        : room_(&room), input_(std::move(input))
    {}
    void send(const std::shared_ptr<PixelBuffer>& frame) override { input_->push(frame); }
    QCoro::Task<void> unpublish() override
    {
        if (room_) room_->unpublishScreen();
        co_return;
    }

private:
    QPointer<JanusMediaRoom> room_;
    std::shared_ptr<ScreenFrameInput> input_;
};

class MediaRoomShare : public ScreenShareRoom {
public:
    explicit MediaRoomShare(std::shared_ptr<MediaRoom> room) : room_(std::move(room)) {}
    bool connected() const override { return room_->connected(); }
    bool mayPublishData() const override { return room_->sealsData(); }
    bool sealsMedia() const override { return room_->sealsMedia(); }
    QCoro::Task<std::shared_ptr<ScreenVideoTrack>> publishScreen(ScreenTrackOptions options) override
    {
        // The media server here takes one VP8 layer: the options' codec and layers are not its.
        Q_UNUSED(options);
        auto* room = qobject_cast<JanusMediaRoom*>(room_.get());
        if (!room || !room->connected())
            throw ScreenCaptureError("fr.parlume.MediaRoom", ScreenCaptureError::unsupported);
        std::shared_ptr<ScreenFrameInput> input;
        try {
            std::shared_ptr<ScreenFrameInput> published = co_await room->publishScreen();
            input = std::move(published);
        } catch (const MediaCaptureError&) {
            throw ScreenCaptureError("fr.parlume.MediaRoom", 1);
        }
        co_return std::make_shared<RoomScreenVideo>(*room, std::move(input));
    }
    QCoro::Task<std::shared_ptr<ScreenAudioTrack>> publishScreenAudio() override
    {
        // Only the media server's room has the lossy channel the sound takes.
        auto* room = qobject_cast<JanusMediaRoom*>(room_.get());
        if (!room || !room->connected())
            throw ScreenCaptureError("fr.parlume.MediaRoom", ScreenCaptureError::unsupported);
        co_return std::make_shared<RoomScreenAudio>(*room);
    }

private:
    std::shared_ptr<MediaRoom> room_;
};

} // namespace

std::shared_ptr<ScreenShareRoom> screenShareRoom(std::shared_ptr<MediaRoom> room)
{
    if (!room) return nullptr;
    return std::make_shared<MediaRoomShare>(std::move(room));
}

CallScreenShare::CallScreenShare(VideoCallModel& video, std::unique_ptr<ScreenCapture> capture, QObject* parent)
    : QObject(parent), video_(video), capture_(capture ? std::move(capture) : desktopScreenCapture()),
      sound_(new SharedApplicationAudio(this))
{
    controller_ = new ScreenShareController(*capture_, parlume::ContinuousClock::system(), desktopScreens, this);
    controls_ = new ScreenShareControlsModel(
        *controller_, [this] { return room_; }, this);
    edge_ = new DesktopCallEdge(this);
    connect(controller_, &ScreenShareController::changed, edge_,
            [this] { edge_->update(controller_->state() == ScreenShareController::State::sharing); });
    connect(&video_, &VideoCallModel::changed, this, &CallScreenShare::callChanged);
    callChanged();
}

CallScreenShare::~CallScreenShare()
{
    // The controller and its capture go first: no capture thread outlives the backend.
    delete edge_;
    delete controls_;
    delete controller_;
}

void CallScreenShare::showPointersOf(CallScreenPointer& pointer, bool placesWindows)
{
    if (pointer_) disconnect(pointer_, nullptr, this, nullptr);
    pointer_ = &pointer;
    placesWindows_ = placesWindows;
    connect(pointer_, &CallScreenPointer::positionsChanged, this, &CallScreenShare::placePointers);
    connect(pointer_, &QObject::destroyed, this, [this] {
        pointer_ = nullptr;
        controller_->pointerOverlay().hideAll();
    });
    // The share starting or ending, and the shared window moving, move the panels too.
    connect(controller_, &ScreenShareController::changed, this, &CallScreenShare::placePointers, Qt::UniqueConnection);
    connect(&controller_->outlines(), &SharedSourceOutlines::changed, this, &CallScreenShare::placePointers,
            Qt::UniqueConnection);
    placePointers();
}

void CallScreenShare::placePointers()
{
    SharedPointerOverlay& overlay = controller_->pointerOverlay();
    const std::optional<QRectF> frame =
        SharedPointerOverlay::frameFor(controller_->state() == ScreenShareController::State::sharing,
                                       controller_->source(), controller_->outlines().pointerFrame(), placesWindows_);
    if (!pointer_ || !frame) {
        overlay.hideAll();
        return;
    }
    std::vector<SharedPointerOverlay::Pointer> pointers;
    for (const CallScreenPointer::Position& position : pointer_->onOwnShares())
        pointers.push_back({position.id, position.name, QPointF(position.packet.x, position.packet.y)});
    overlay.show(pointers, *frame);
}

void CallScreenShare::callChanged()
{
    const std::shared_ptr<MediaRoom>& room = video_.context().room;
    const bool connected = room && room->connected();
    if (room.get() != roomOf_) {
        disconnect(sharesChange_);
        // What the room left still brings plays nothing.
        sound_->reset();
        sharing_.clear();
        if (room) {
            // The frames go from the room's receiving thread to the player, never through this one.
            room->streamData(ScreenShareRoom::audioTopic, sound_->receiver());
            sharesChange_ = connect(room.get(), &MediaRoom::participantsChanged, this, &CallScreenShare::sharesChanged);
        }
    }
    if (room.get() != roomOf_ || !connected) {
        if (room.get() != roomOf_ || room_) controller_->stop();
        roomOf_ = room.get();
        room_ = connected ? screenShareRoom(room) : nullptr;
        controls_->roomChanged();
    }
}

void CallScreenShare::sharesChanged()
{
    const std::shared_ptr<MediaRoom>& room = video_.context().room;
    std::set<QString> owners;
    if (room) {
        for (const MediaScreenShare& share : room->screenShares())
            owners.insert(share.owner);
    }
    // Only a share seen to end stops its sound: its first frames may come before the share does.
    for (const QString& owner : sharing_) {
        if (!owners.contains(owner)) sound_->end(owner);
    }
    sharing_ = std::move(owners);
}

} // namespace zelvo
