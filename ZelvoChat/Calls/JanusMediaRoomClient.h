#pragma once

// The media room of a call on the media server (its video-room plugin over its WebSocket API):
// one handle publishes this device's microphone and camera, one handle per other participant
// subscribes to what it publishes. Every frame is sealed under the call's key before it leaves
// and opened after it arrives, so the server forwards only what it cannot read; a frame that does
// not open is dropped and counted. The room's events (participants, their publications) come on
// the thread the room was connected on; audio and video stay on the media threads.

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <vector>

#include "ParlumeCore/Async/Completion.h"
#include "ZelvoChat/Calls/CallDataPackets.h"
#include "ZelvoChat/Calls/JanusMessages.h"
#include "ZelvoChat/Calls/MediaRoomClient.h"
#include "ZelvoChat/Calls/OfferAnswerGate.h"
#include "ZelvoChat/Calls/RoomLinkReadings.h"
#include "ZelvoChat/Platform/linux/GStreamerCallMedia.h"

class QVideoSink;
class QWebSocket;

namespace parlume {
class FrameSealer;
class FrameOpener;
enum class MediaFrameKind;
} // namespace parlume

namespace zelvo {

class JanusScreenPublisher;

// The frames of one track in one direction, sealed under the call's key by the sender's room
// identity, or opened from that sender. One cipher per track and direction: each runs on its
// branch's one streaming thread, and keeps its own nonce stream (sealing) or replay window
// (opening). A frame that cannot be sealed or opened gives nothing, never an exception.
FrameTransform sealingFrames(QByteArrayView key, const QString& identity, parlume::MediaFrameKind kind);
FrameTransform openingFrames(QByteArrayView key, const QString& identity, parlume::MediaFrameKind kind);

// The topics a room hands over where their packets arrive (`MediaRoom::streamData`), read by its
// feeds' readers on the streaming threads.
class StreamedTopics {
public:
    // Once it returns, a taker replaced is not called again.
    void set(const QString& topic, std::shared_ptr<StreamedData> taker);
    // Opens a feed's data, sealed by `sender` under `key`: a streamed topic's packets go to their
    // taker as from `display`, the others back to the application's thread.
    static ReceivedMedia::DataReader reader(std::shared_ptr<StreamedTopics> topics, const QByteArray& key,
                                            const QString& sender, const QString& display);

private:
    std::mutex lock_;
    std::map<QString, std::shared_ptr<StreamedData>> takers_;
};

// One other participant's publication as this device subscribes to it.
struct JanusRoomFeed {
    janus::Publisher publisher;
    // Its participant's serial, for as long as the feed lasts.
    std::uint64_t serial = 0;
    std::uint64_t handle = 0;
    int endpoint = -1;
    std::shared_ptr<ReceivedMedia> received;
    // Whether its camera's pictures come (a camera off sends none), and whether its link is
    // lost, as this device receives it.
    ReceptionWatch reception;
    // How many of its packets go missing on the way here.
    ReceptionLoss loss;
    // Its link as last told, from both.
    MediaLinkQuality link = MediaLinkQuality::good;
    // Its audio and video whose frames stopped opening, logged once until they open again.
    bool audioUndecryptable = false;
    bool videoUndecryptable = false;
    // The subscription's video stream, from the server's offer; empty before it.
    QString videoMid;
    bool videoForwarded = true;
    // Its newest decoded picture's size, for the call diagnostic.
    QSize pictureSize;
};

class JanusMediaRoom : public MediaRoom {
    Q_OBJECT

public:
    // The microphone's buffers pass the hook `hooks` holds (none: no hook).
    JanusMediaRoom(MediaRoomClient::Connection connection, janus::RoomAccess access, CallMediaSources sources,
                   std::shared_ptr<CaptureHookSlot> hooks = nullptr);
    ~JanusMediaRoom() override;

    bool connected() const override { return joined_ && !closed_; }
    bool reconnecting() const override { return reconnecting_ && !closed_; }
    const MediaParticipant& localParticipant() const override { return local_; }
    std::vector<MediaParticipant> remoteParticipants() const override;
    QCoro::Task<void> leave() override;

    void setMicrophoneMuted(bool muted) override;
    void setCameraMuted(bool muted) override;
    // The switches swap the capture of a track already negotiated: no new offer goes out.
    QCoro::Task<void> switchMicrophone(bool enabled, MicrophoneProcessing processing) override;
    // Main thread only: the microphone starts again with the processing.
    void applyMicrophoneProcessing(MicrophoneProcessing processing) override;
    bool capturingMicrophone() const override;
    QCoro::Task<void> switchCamera(std::optional<CameraCaptureOptions> options) override;
    std::optional<CameraCaptureOptions> cameraCapture() const override { return cameraOptions_; }
    QCoro::Task<void> unpublishCamera() override;
    // What was received from a participant (by room identity); none before its feed is subscribed.
    std::shared_ptr<ReceivedMedia> receivedFrom(const QString& identity) const;
    std::shared_ptr<RemoteAudioTrack> remoteAudio(const QString& track) const override;
    bool speaking(const QString& identity) const override { return speakers_.contains(identity); }
    // The frames of a participant's publications that failed to open under the call's key.
    quint64 undecryptableFrames(const QString& identity) const;
    // The encryption state of one of a participant's publications, as its newest frame left it.
    enum class FrameEncryption {
        awaiting,      // no frame came yet
        sealed,        // frames arrive sealed and open under the call's key
        undecryptable, // frames arrive and do not open
    };
    FrameEncryption encryption(const QString& identity, MediaTrackPublication::Kind kind) const;

    // Where a participant's decoded video is shown (a VideoOutput's sink in QML); none to stop.
    void setVideoSink(const QString& identity, QVideoSink* sink) override;
    // The server stops forwarding the participant's video to this device, or forwards it again.
    void setVideoReceived(const QString& identity, bool received) override;

    // The call's data packets (`publishData`, `publishLossyData`), each on a topic, sealed under
    // the call's key like the frames; `dataReceived` gives the others' packets that open. False
    // when the topic or the payload breaks its bound, or the channel is not open yet.
    using DataDelivery = GStreamerCallMedia::DataDelivery;
    std::optional<QString> name() const override { return access_.room; }
    bool sealsData() const override { return true; }
    bool sealsMedia() const override { return true; }
    bool opensFrames(const QString& identity, MediaTrackPublication::Kind kind) const override
    {
        return encryption(identity, kind) != FrameEncryption::undecryptable;
    }
    bool publishData(const QString& topic, QByteArrayView payload) override
    {
        return sendData(topic, payload, DataDelivery::reliable);
    }
    bool publishLossyData(const QString& topic, QByteArrayView payload) override
    {
        return sendData(topic, payload, DataDelivery::lossy);
    }
    bool dataReady(DataDelivery delivery) const;
    // The data packets of a participant dropped: too large, out of form, or not opening.
    quint64 undecryptableData(const QString& identity) const;

    // This device's shared screen, published beside its camera once the server took it; throws
    // MediaCaptureError when it cannot be. One at a time; `unpublishScreen` takes it out.
    QCoro::Task<std::shared_ptr<ScreenFrameInput>> publishScreen();
    void unpublishScreen();
    std::vector<MediaScreenShare> screenShares() const override;
    // The frames each video stream carried and its newest picture's size, the coders' times and
    // the received streams' freezes, as the media layer counts them all along; the packets lost
    // as the endpoints last told them (asked each second while reported); the encoder's limits
    // and its power are not measured.
    std::vector<MediaTrackStatistics> trackStatistics() const override;
    QCoro::Task<void> reportStatistics(bool on) override;

    void setCameraOverride(std::shared_ptr<CameraPictureOverride> override) override;
    void mixIntoMicrophone(std::vector<float> samples) override;
    void watchReceived(const QString& identity, std::shared_ptr<ReceivedMediaWatcher> watcher) override;
    void stopWatching(const QString& identity, const ReceivedMediaWatcher* watcher) override;

    // Opens the signalling and joins; `joinFinished` tells the outcome.
    void start();

Q_SIGNALS:
    void joinFinished(bool joined, const QString& error, bool final);
    void remoteVideoFrame(const QString& identity, const QVideoFrame& frame);

private:
    // Read from this device's reception of the participant's media: the server rates no one.
    // Reached through the room's interface only.
    MediaLinkQuality linkQuality(const QString& identity) const override;
    void streamData(const QString& topic, std::shared_ptr<StreamedData> taker) override
    {
        streamed_->set(topic, std::move(taker));
    }

    bool sendData(const QString& topic, QByteArrayView payload, DataDelivery delivery);
    using Feed = JanusRoomFeed;

    // A new connection to the server: the first one creates the session, a later one claims it.
    void openSocket();
    // The connection went: before the join, the join fails; once joined, the room tries again
    // after a pause, as its options say, and gives up when they are spent.
    void socketLost();
    void send(const QByteArray& request);
    QString nextTransaction(const QString& purpose);
    void onFrame(const QString& text);
    void onMessage(const janus::Message& message);
    void onRoomEvent(const janus::Message& message);
    // `arrivals`: publishers that came after this device joined, not those its join found there.
    void addPublishers(const std::vector<janus::Publisher>& publishers, bool arrivals);
    void removeFeed(const QString& feed);
    void onLocalDescription(int endpoint, const QString& type, const QString& sdp);
    void onLocalCandidate(int endpoint, int mlineIndex, const QString& candidate);
    void onData(int endpoint, const QByteArray& packet);
    void finishJoin(bool joined, const QString& error, bool final);
    void close();
    // Closes a joined room and says why it went.
    void lose(MediaRoomEnd why);
    Feed* feedOfHandle(std::uint64_t handle);
    // Marks each remote camera on or off as its pictures come or stop, and logs a publication
    // whose frames stopped opening.
    void watchPictures();
    // Who is heard and how this device's link goes, told when either changes.
    void watchSpeakersAndLink();
    // Asks the server to forward a feed's video as the participant's choice says.
    void forwardVideo(Feed& feed);
    MediaTrackPublication* localPublication(MediaTrackPublication::Kind kind);

    MediaRoomClient::Connection connection_;
    janus::RoomAccess access_;
    MediaParticipant local_;
    std::unique_ptr<QWebSocket> socket_;
    std::unique_ptr<GStreamerCallMedia> media_;
    // One sealer per channel: each keeps its own nonce stream.
    std::shared_ptr<parlume::FrameSealer> reliableSealer_;
    std::shared_ptr<parlume::FrameSealer> lossySealer_;
    std::shared_ptr<StreamedTopics> streamed_ = std::make_shared<StreamedTopics>();
    QTimer keepAlive_;
    QTimer reconnectPause_;
    int reconnectAttempts_ = 0;
    bool reconnecting_ = false;
    QTimer pictureWatch_;
    QTimer statisticsTimer_;
    // When the pictures' watch last asked the endpoints for their counts of packets.
    std::optional<qint64> packetsCountedAt_;
    QElapsedTimer clock_;
    MicrophoneProcessing processing_;
    // The camera captured now (its default one: a device without a node); none while it is off.
    std::optional<CameraDevice> cameraOn_;
    std::optional<CameraCaptureOptions> cameraOptions_;
    // The own camera's pictures sent so far, and the newest one's size.
    quint64 cameraPictures_ = 0;
    QSize cameraPictureSize_;
    std::uint64_t session_ = 0;
    std::uint64_t publisherHandle_ = 0;
    QString publisherId_;
    std::unique_ptr<JanusScreenPublisher> screen_;
    std::map<QString, Feed> feeds_;                      // by publisher id
    std::map<QString, QString> pendingAttach_;           // transaction -> feed
    std::map<QString, QPointer<QVideoSink>> videoSinks_; // by identity
    std::set<QString> videoRefused_;                     // by identity
    LinkQualityMeter linkMeter_;
    SpeakerMeter speakerMeter_;
    QStringList speakers_;
    MediaLinkQuality linkQuality_ = MediaLinkQuality::unknown;
    quint64 transactions_ = 0;
    bool joined_ = false;
    bool finished_ = false;
    bool closed_ = false;
    // Whether the media server answered this device's last offer to publish.
    OfferAnswerGate publisherAnswer_;
};

class JanusMediaRoomClient : public MediaRoomClient {
public:
    explicit JanusMediaRoomClient(CallMediaSources sources = {});

    QCoro::Task<std::shared_ptr<MediaRoom>> connect(Connection connection,
                                                    parlume::CancellationToken cancellation) override;
    // The sound server's capture device, or the source the session names for this program;
    // always in the test source mode (its tone).
    bool hasMicrophone() const override;
    // In the test source mode the tone is no microphone capture to watch, and nothing plays.
    bool carriesSound() const override { return sources_.mode == CallMediaSources::Mode::devices; }

private:
    CallMediaSources sources_;
};

} // namespace zelvo
