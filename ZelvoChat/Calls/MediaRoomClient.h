#pragma once

// The media room of a call, behind a small interface of our own: connecting with the room access
// the relay issued and the call's media key, the participants in the room, and leaving it. The
// application's client is the media server's (`JanusMediaRoomClient`). The connection carries no
// metadata of the participant's own: its role comes from the access the relay minted.

#include <QByteArray>
#include <QByteArrayView>
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Calls/VideoRoomAccess.h"
#include "ZelvoChat/Calls/MediaStatistics.h"
#include "ZelvoChat/Platform/CallMediaTaps.h"
#include "ZelvoChat/Platform/CaptureDevices.h"
#include "ZelvoChat/Platform/MicrophoneCaptureHook.h"
#include "ZelvoChat/Platform/RemoteAudioTrack.h"

class QVideoSink;

namespace zelvo {

// One track a participant publishes; `track` stays none until this device is subscribed to it.
struct MediaTrackPublication {
    enum class Kind {
        audio,
        video,
    };
    Kind kind = Kind::audio;
    std::optional<QString> track;
    // Published but sending nothing for now (a microphone switched off).
    bool muted = false;
    // Of this device's camera publication: the stable name of the camera it captures, none for
    // the machine's default one.
    std::optional<QString> device;

    bool operator==(const MediaTrackPublication&) const = default;
};

struct MediaParticipant {
    // The room identity: the media identity of its account in the call.
    std::optional<QString> identity;
    // A JSON object of texts; "accountIdentity" names the account's media identity.
    std::optional<QString> metadata;
    std::vector<MediaTrackPublication> publications;
    // The media layer's number for this participant, which the views know it by: each one that
    // comes into a room, or comes again, gets a new one (`nextMediaParticipantSerial`).
    std::uint64_t serial = 0;

    bool operator==(const MediaParticipant&) const = default;
};
// A serial no participant had before in this run; never 0. Any thread.
std::uint64_t nextMediaParticipantSerial();

// A screen shared in the room: the sharer's room identity, and the name its pictures go by for
// `MediaRoom::setVideoSink` (none until this device receives them).
struct MediaScreenShare {
    QString owner;
    std::optional<QString> picture;
    bool isLocal = false;

    bool operator==(const MediaScreenShare&) const = default;
};

// How this device's camera captures: the camera (none: the machine's default), the picture's
// size and its rate.
struct CameraCaptureOptions {
    std::optional<CameraDevice> device;
    int width = 1280;
    int height = 720;
    int framesPerSecond = 30;
    bool operator==(const CameraCaptureOptions&) const = default;
};

// A microphone or camera of this device could not start or stop in the room.
class MediaCaptureError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Why a joined room was lost. The server ending this device's part in the call (another device
// joined under its identity, it was put out, the room was deleted) cannot be mended by joining
// again; any other loss (the link broke, the server went or restarted) can.
enum class MediaRoomEnd {
    other,
    serverShutdown,
    duplicateIdentity,
    participantRemoved,
    roomDeleted,
};
// Whether joining again cannot help after `end`.
bool endsCall(MediaRoomEnd end);
// A readable name of `end`, for the log.
const char* describe(MediaRoomEnd end);

// How well this device's own link to the media server carries its media, as the room measures it
// from what the server reports of its losses.
enum class MediaLinkQuality {
    unknown,
    lost,
    poor,
    good,
    excellent,
};

// Takes a room's packets of one topic on the thread they arrive on, opened.
class StreamedData {
public:
    virtual ~StreamedData() = default;
    // `identity`: the sender's room identity.
    virtual void take(const QString& identity, const QByteArray& payload) = 0;
};

class MediaRoom : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual bool connected() const = 0;
    // Whether the room is getting its lost link to the server back by itself now, between
    // `reconnectStarted` and `reconnectCompleted`: what it sends and receives may pause meanwhile.
    virtual bool reconnecting() const { return false; }
    virtual const MediaParticipant& localParticipant() const = 0;
    virtual std::vector<MediaParticipant> remoteParticipants() const = 0;
    // Leaves the room; never fails.
    virtual QCoro::Task<void> leave() = 0;
    // Silences this device's published microphone, or lets it be heard again; the publication
    // stays, marked muted. A room that publishes no microphone only records it.
    virtual void setMicrophoneMuted(bool muted);
    // The same for the camera: a muted camera sends no picture.
    virtual void setCameraMuted(bool muted);

    // Switches this device's microphone on, capturing with `processing`, or off (nothing is
    // captured then); the microphone publication stays, muted while off. Throws
    // MediaCaptureError when the microphone cannot start.
    virtual QCoro::Task<void> switchMicrophone(bool enabled, MicrophoneProcessing processing);
    // Puts `processing` on the published microphone; throws MediaCaptureError when it cannot.
    // Safe off the main thread.
    virtual void applyMicrophoneProcessing(MicrophoneProcessing processing);
    // Whether the published microphone is on, and whether its capture runs now.
    bool microphoneEnabled() const;
    virtual bool capturingMicrophone() const { return microphoneEnabled(); }
    // Switches the camera on with `options` (publishing it the first time), or off (none): then no
    // picture leaves and the device is let go. Throws MediaCaptureError when it cannot start.
    virtual QCoro::Task<void> switchCamera(std::optional<CameraCaptureOptions> options);
    // Takes the camera publication out of the room; the camera stops.
    virtual QCoro::Task<void> unpublishCamera();
    // What the published camera captures with now; none while it is off or unpublished.
    virtual std::optional<CameraCaptureOptions> cameraCapture() const { return std::nullopt; }
    // Where a remote participant's decoded video is shown (a VideoOutput's sink), by room
    // identity; none to stop. A room that carries no video shows nothing.
    virtual void setVideoSink(const QString& identity, QVideoSink* sink)
    {
        Q_UNUSED(identity);
        Q_UNUSED(sink);
    }
    // A remote participant's subscribed audio track (`MediaTrackPublication::track`) as this
    // device plays it: its volume and its decoded samples; none for a track this room does not
    // play. Main thread; the track itself may be used from any.
    virtual std::shared_ptr<RemoteAudioTrack> remoteAudio(const QString& track) const
    {
        Q_UNUSED(track);
        return nullptr;
    }
    // Whether the room reports the participant (by room identity) speaking now, as it last told
    // speakersChanged. Main thread.
    virtual bool speaking(const QString& identity) const
    {
        Q_UNUSED(identity);
        return false;
    }
    // How well a remote participant's link carries its media (by room identity), as far as the
    // room learns it; unknown when it does not. Main thread.
    virtual MediaLinkQuality linkQuality(const QString& identity) const
    {
        Q_UNUSED(identity);
        return MediaLinkQuality::unknown;
    }
    // The screens shared in the room now, this device's own first; a room that carries no video
    // has none.
    virtual std::vector<MediaScreenShare> screenShares() const { return {}; }
    // The room's name on its server, the same for every participant of the call; none unknown.
    virtual std::optional<QString> name() const { return std::nullopt; }
    // Data packets leave sealed under the call's key, and only packets that open are received.
    virtual bool sealsData() const { return false; }
    // Audio and video frames leave sealed under the call's key, end to end.
    virtual bool sealsMedia() const { return false; }
    // Whether a participant's publication of `kind` is not known to fail under the call's key: its
    // frames open, or none came yet. A room that seals no media says nothing against them.
    virtual bool opensFrames(const QString& identity, MediaTrackPublication::Kind kind) const
    {
        Q_UNUSED(identity);
        Q_UNUSED(kind);
        return true;
    }
    // Receives a remote participant's video (by room identity) or stops receiving it, its sound
    // left alone; a participant who comes later is received as the last call for it said. A room
    // that carries no video only records it.
    virtual void setVideoReceived(const QString& identity, bool received)
    {
        Q_UNUSED(identity);
        Q_UNUSED(received);
    }
    // Publishes a data packet on `topic` to every participant, reliably; false when it could not
    // leave (a channel not open yet, a bound broken). A room that carries no data sends nothing.
    virtual bool publishData(const QString& topic, QByteArrayView payload)
    {
        Q_UNUSED(topic);
        Q_UNUSED(payload);
        return false;
    }
    // The same without delivery promised: what is lost is not sent again, and nothing waits for
    // it (a pointer's moves). A room with one data channel sends it reliably.
    virtual bool publishLossyData(const QString& topic, QByteArrayView payload) { return publishData(topic, payload); }
    // Hands the others' packets on `topic` to `taker` on the thread they arrive on, as they open,
    // in place of `dataReceived`: for what must not wait on the application's thread (a shared
    // sound's frames). None gives the topic back to `dataReceived`. Once it returns, a taker
    // replaced is not called again. A room that carries no data takes nothing.
    virtual void streamData(const QString& topic, std::shared_ptr<StreamedData> taker)
    {
        Q_UNUSED(topic);
        Q_UNUSED(taker);
    }

    // The media test's reach into the media: a picture drawn over what this device's camera sends
    // (none gives the camera back), samples mixed into its published microphone, and watchers of
    // a remote participant's decoded pictures and sound (by room identity). A room that carries
    // no media does nothing with them. Main thread.
    virtual void setCameraOverride(std::shared_ptr<CameraPictureOverride> override) { Q_UNUSED(override); }
    virtual void mixIntoMicrophone(std::vector<float> samples) { Q_UNUSED(samples); }
    virtual void watchReceived(const QString& identity, std::shared_ptr<ReceivedMediaWatcher> watcher)
    {
        Q_UNUSED(identity);
        Q_UNUSED(watcher);
    }
    // Once it returns, the watcher is not called again.
    virtual void stopWatching(const QString& identity, const ReceivedMediaWatcher* watcher)
    {
        Q_UNUSED(identity);
        Q_UNUSED(watcher);
    }

    // The tracks of this device and of the remote participants, each with its latest statistics,
    // for the call diagnostic. A room that measures nothing reports no track.
    virtual std::vector<MediaTrackStatistics> trackStatistics() const { return {}; }
    // Switches the periodic statistics of the tracks on or off; a room that measures all along
    // has nothing to switch.
    virtual QCoro::Task<void> reportStatistics(bool on)
    {
        Q_UNUSED(on);
        co_return;
    }

Q_SIGNALS:
    // A data packet of another participant, by its room identity as the room knows it.
    void dataReceived(const QString& identity, const QString& topic, const QByteArray& payload);
    // A participant came in or went.
    void participantsChanged();
    // The room's link to the server broke and the room tries to get it back itself, as its
    // client's `Options` say (`reconnectAttempts`, `reconnectDelay`); `reconnectCompleted` once it
    // has, `lost` when it gives up.
    void reconnectStarted();
    void reconnectCompleted();
    // The room was lost after it was joined, for `why`: nothing of it runs any more, and it
    // cannot come back (a new room may be joined in its place).
    void lost(zelvo::MediaRoomEnd why = zelvo::MediaRoomEnd::other);
    // Who is heard now, by room identity, the loudest first; this device's own identity among
    // them while its microphone is heard. Empty when nobody speaks.
    void speakersChanged(const QStringList& identities);
    // This device's link to the server changed.
    void linkQualityChanged(zelvo::MediaLinkQuality quality);
    // What the room measures of the others' links (`linkQuality`) changed.
    void participantLinksChanged();
};

// The subscribed tracks of the remote participants, participant by participant in the room's order,
// each in its publications' order; a publication not subscribed yet gives nothing.
std::vector<MediaTrackPublication> remoteTracks(const std::vector<MediaParticipant>& participants);

class MediaRoomClient {
public:
    // How a room is connected and kept: the same values for every room of a run.
    struct Options {
        bool autoSubscribe = true;
        int reconnectAttempts = 4;
        std::chrono::milliseconds reconnectDelay{500};
        std::chrono::milliseconds longestReconnectDelay{4000};
        std::chrono::seconds signallingTimeout{6};
        std::chrono::seconds primaryTransportTimeout{8};
        std::chrono::seconds publishingTransportTimeout{10};
        // No ICE servers of its own: the room's.
        std::vector<QString> iceServers;
        // All candidate types.
        int iceTransportPolicy = 3;
        bool dscpMarking = false;
        bool microphoneWhileConnecting = false;
        int signallingVersion = 16;
        int clientVersion = 1;

        bool operator==(const Options&) const = default;
    };
    using AudioProcessing = MicrophoneProcessing;
    // One lower-quality copy of the camera sent beside the full one.
    struct VideoLayer {
        int width = 0;
        int height = 0;
        int bitrate = 0;
        int framesPerSecond = 0;
        bool operator==(const VideoLayer&) const = default;
    };
    // How one room captures and publishes, as the call model builds it for its call. The layer
    // keeps the capture processing, the camera's rate and its frame cipher's key ring; the codec,
    // the layers, adaptive stream, dynacast and the background suspension are recorded for a
    // server that takes them (the media server here takes Opus and VP8, one layer).
    struct RoomOptions {
        std::optional<int> cameraBitrate;
        std::optional<int> cameraFramesPerSecond;
        bool simulcast = true;
        std::vector<VideoLayer> simulcastLayers;
        QString preferredCodec = QStringLiteral("h264");
        AudioProcessing capture;
        int screenWidth = 1920;
        int screenHeight = 1080;
        int screenFramesPerSecond = 30;
        bool discontinuousTransmission = true;
        bool redundantAudio = true;
        bool adaptiveStream = true;
        bool dynacast = true;
        bool stopTrackOnUnpublish = true;
        bool suspendVideoInBackground = true;
        bool remoteTrackStatistics = false;
        bool singlePeerConnection = false;
        // The frame cipher: one shared key, no ratchet, frames dropped until it is ready.
        int keyRingSize = 16;
        int failureTolerance = -1;
        bool discardUntilReady = true;
        bool operator==(const RoomOptions&) const = default;
    };
    struct Connection {
        QString url;      // as the relay issued it, checked
        QString token;    // the room access token
        QByteArray key;   // the call's media key, for the frame encryption
        QString identity; // this device's room identity
        bool camera = false;
        bool microphone = true;
        Options options;
        RoomOptions room;
    };

    virtual ~MediaRoomClient() = default;
    // Whether the machine has a microphone for calls. Blocks: callers ask it off the main thread.
    virtual bool hasMicrophone() const { return true; }
    // Whether the rooms carry sound: a microphone capture to watch, remote voices to play.
    virtual bool carriesSound() const { return true; }
    // Asks whether the microphone may be captured; waits for the answer.
    virtual QCoro::Task<bool> requestMicrophoneAccess();
    // The room, connected; throws when it cannot be reached.
    virtual QCoro::Task<std::shared_ptr<MediaRoom>> connect(Connection connection,
                                                            parlume::CancellationToken cancellation) = 0;

    // The processing every room of this client hands its microphone's buffers to, from the next
    // buffer on; taken out only while it is still the installed one.
    void installCaptureHook(std::shared_ptr<MicrophoneCaptureHook> hook) { captureHooks_->install(std::move(hook)); }
    void removeCaptureHook(const MicrophoneCaptureHook* hook) { captureHooks_->remove(hook); }
    const std::shared_ptr<CaptureHookSlot>& captureHooks() const { return captureHooks_; }

private:
    std::shared_ptr<CaptureHookSlot> captureHooks_ = std::make_shared<CaptureHookSlot>();
};

// The connection to the room of the relay's access, checked already: its address, and as the
// token, what admits this device (the compact JSON object of the room's name, pin, role and both
// tokens when the relay named a room on a media server; the relay's token as it came otherwise).
MediaRoomClient::Connection roomConnection(const parlume::VideoRoomAccess& access, QByteArray key, QString identity,
                                           bool camera, MediaRoomClient::Options options = {});

// A participant's metadata for its role, a JSON object {"role": ...}; none for no role.
std::optional<QString> roleMetadata(const QString& role);

// The room could not be joined; `what()` is the text the user sees. `final` when trying again
// cannot help (the server refused the access), so the caller stops retrying.
class MediaRoomError : public std::runtime_error {
public:
    MediaRoomError(const QString& text, bool final);
    bool final() const { return final_; }
    static QString unreachableText();

private:
    bool final_;
};

} // namespace zelvo
