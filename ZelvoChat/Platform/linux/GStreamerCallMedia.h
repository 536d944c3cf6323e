#pragma once

// The media of one call room, in one GStreamer pipeline: one WebRTC endpoint that publishes this
// device's microphone and camera (Opus and VP8, every frame sealed before it is payloaded), and
// one endpoint per subscription to another participant's feed (every frame opened after it is
// depayloaded, before it is decoded). Audio and video buffers stay on GStreamer's threads; what
// the signalling needs (descriptions, candidates, failures) arrives on the thread of this object.
//
// Playback: each remote audio track goes to a mixer, then the echo canceller's probe, then the
// sound server; the microphone passes the echo canceller, noise suppression and gain control as
// its processing asks. Both tracks are negotiated from the start; while the microphone or the
// camera is off, silence or a black picture stands in its place (the picture never leaves) and
// the device is let go, so switching one on later swaps its capture in without a new offer.
// In the test source mode the microphone is a tone, the camera a test pattern, and remote audio
// goes to no device; a test-pattern camera is the pattern in either mode.

#include <QByteArray>
#include <QObject>
#include <QSize>
#include <QString>
#include <QVideoFrame>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "ZelvoChat/Platform/CallMediaTaps.h"
#include "ZelvoChat/Platform/CaptureDevices.h"
#include "ZelvoChat/Platform/CoderTimes.h"
#include "ZelvoChat/Platform/MicrophoneCaptureHook.h"
#include "ZelvoChat/Platform/linux/FrameCipherElement.h"
#include "ZelvoChat/Platform/linux/GStreamerRemoteAudio.h"

using GstElement = struct _GstElement;
using GstWebRTCDataChannel = struct _GstWebRTCDataChannel;

namespace zelvo {

class PixelBuffer;

// Where a shared screen's pictures enter its publishing endpoint: BGRA of any size, from any
// thread, each handed on without a copy (the buffer stays locked until the encoder is done with
// it). Once the endpoint goes, what is pushed is dropped.
class ScreenFrameInput {
public:
    ScreenFrameInput() = default;
    ~ScreenFrameInput();
    ScreenFrameInput(const ScreenFrameInput&) = delete;
    ScreenFrameInput& operator=(const ScreenFrameInput&) = delete;

    void push(const std::shared_ptr<PixelBuffer>& frame);
    // The frames handed on so far.
    quint64 pushed() const { return pushed_.load(); }

private:
    friend class GStreamerCallMedia;
    void open(GstElement* source);
    void close();

    std::mutex mutex_;
    GstElement* source_ = nullptr;
    QSize size_;
    std::atomic<quint64> pushed_{0};
};

struct CallMediaSources {
    enum class Mode {
        devices, // the default microphone, camera and speakers
        test,    // a tone at `toneHertz`, a test pattern, no speakers
    };
    Mode mode = Mode::devices;
    double toneHertz = 440.0;
    int width = 640;
    int height = 360;
    int framesPerSecond = 30;
    // For tests of a lossy link only: the share, in percent, of the packets every subscription
    // receives that is lost on the way, dropped before the jitter buffer, which asks for them again
    // as it would across a weak network; read at each packet, so it may change during a call.
    std::shared_ptr<std::atomic<int>> incomingLossPercent;

    // The test source mode of the program the end-to-end tests drive: "ZELVOCHAT_TEST_MEDIA" set to
    // "tone:<hertz>" (or empty for 440 Hz); the devices otherwise.
    static CallMediaSources fromTestEnvironment();
};

// What one subscription received, written on the streaming threads, read on any.
struct ReceivedMedia {
    std::shared_ptr<FrameCounts> audioFrames = std::make_shared<FrameCounts>();
    std::shared_ptr<FrameCounts> videoFrames = std::make_shared<FrameCounts>();
    std::atomic<quint64> decodedVideoFrames{0};
    // The video decoder's times and freezes, and the video packets lost on the way as the
    // endpoint last counted them (-1 before it did).
    std::shared_ptr<CoderTimes> decoding = std::make_shared<CoderTimes>();
    std::atomic<qint64> videoPacketsLost{-1};
    // All its packets (sound and pictures) lost on the way and received, as last counted (-1
    // before).
    std::atomic<qint64> packetsLost{-1};
    std::atomic<qint64> packetsReceived{-1};
    // The data packets of the feed that opened, and those dropped (too large, or not opening).
    std::atomic<quint64> dataOpened{0};
    std::atomic<quint64> dataDropped{0};
    // The feed's voice as this device plays it: its volume, and who listens to it.
    std::shared_ptr<GStreamerRemoteAudio> playback = std::make_shared<GStreamerRemoteAudio>();

    // The newest decoded audio (mono, 48 kHz), at most a second of it.
    static constexpr int sampleRate = 48000;
    std::vector<float> recentAudio() const;
    // The presentation times (ns) of the decoded video frames, the newest few hundred.
    std::vector<quint64> videoFrameTimes() const;

    void addAudio(const float* samples, std::size_t count);
    void addVideoFrame(quint64 time);

    // Who watches the decoded pictures and sound besides the views. Once `removeWatcher`
    // returns, the watcher is not called again.
    void addWatcher(std::shared_ptr<ReceivedMediaWatcher> watcher);
    void removeWatcher(const ReceivedMediaWatcher* watcher);
    std::vector<std::shared_ptr<ReceivedMediaWatcher>> watchers() const;

    // Opens the feed's data packets on the streaming thread they arrive on, one at a time: gives
    // back the packet, opened, that goes on to the application's thread, or none when it took the
    // packet itself (a shared sound's frame, which must not wait on that thread) or dropped it.
    // Without a reader no packet goes on.
    using DataReader = std::function<std::optional<QByteArray>(const QByteArray& sealed, ReceivedMedia& received)>;
    void setDataReader(DataReader reader);
    std::optional<QByteArray> readData(const QByteArray& sealed);

private:
    std::mutex readerLock_;
    DataReader reader_;
    mutable std::mutex watcherLock_;
    std::vector<std::shared_ptr<ReceivedMediaWatcher>> watchers_;
    mutable std::mutex mutex_;
    std::vector<float> audio_;
    std::size_t audioNext_ = 0;
    std::vector<quint64> videoTimes_;
};

class GStreamerCallMedia : public QObject {
    Q_OBJECT

public:
    // The microphone's buffers pass the hook `hooks` holds at each buffer (none: no hook).
    explicit GStreamerCallMedia(CallMediaSources sources, std::shared_ptr<CaptureHookSlot> hooks = nullptr,
                                QObject* parent = nullptr);
    // Stops the pipeline: no device, thread or endpoint stays open.
    ~GStreamerCallMedia() override;

    // The publishing endpoint (id 0), with its microphone and camera tracks (each captured at once
    // when asked, the microphone with `processing`, the camera the default one; else off), and the
    // call's two data channels: an offer follows in `descriptionReady`. False with `failed` when
    // the pipeline cannot be built.
    bool startPublishing(FrameTransform sealAudio, FrameTransform sealVideo, bool microphone, bool camera,
                         MicrophoneProcessing processing = {});

    enum class MediaKind {
        audio,
        video,
    };
    // What a capture switched on takes: the microphone's processing, or the camera.
    struct CaptureChoice {
        MicrophoneProcessing processing;
        CameraDevice camera;
    };
    // Swaps the capture of one track: `choice` on, none off. False, with the reason, when the
    // capture does not start (the track then stays off).
    bool switchCapture(MediaKind kind, const std::optional<CaptureChoice>& choice, QString& error);
    // Whether the track's device capture is on and running.
    bool capturing(MediaKind kind) const;

    // The call audio engine's side. The microphone asked for opens its device again (the
    // engine's current one), or gives way to silence while capture is not available; true when
    // it runs, or none is asked for.
    bool reopenMicrophone(bool available);
    bool microphoneWanted() const { return microphoneWanted_.has_value(); }
    // A microphone asked for whose capture does not run, or whose device failed.
    bool microphoneFailed() const;
    // Moves the playback to the sound server's `device` (empty: its default).
    void setPlaybackDevice(const QString& device);
    bool playbackFailed() const;
    bool playing() const;
    // A pipeline, not started, that captures `device` as a call does into nothing; nullptr with
    // the reason.
    static GstElement* localRecording(const QString& device, MicrophoneProcessing processing,
                                      std::shared_ptr<CaptureHookSlot> hooks, QString& error);
    bool testSources() const { return sources_.mode == CallMediaSources::Mode::test; }

    // The call's data channels: the reliable one delivers every packet in order, the lossy one
    // never retransmits nor waits for a packet lost on the way. Lossy up to the server only: the
    // room's server forwards each packet to the subscribers on channels it opens itself, reliable
    // and ordered (its room API sets no delivery per subscriber).
    enum class DataDelivery {
        reliable,
        lossy,
    };
    // What one packet may weigh: a larger one is dropped on arrival.
    static constexpr qsizetype largestDataPacket = 16 * 1024;
    // What may wait in the lossy channel to leave: a packet that would put more there is refused
    // at once, rather than queued behind what the link cannot carry (a lossy packet sent late is
    // worth nothing). An empty channel takes the largest packet.
    static constexpr qsizetype lossySendCap = largestDataPacket;
    // Sends one packet, sealed already, on the publishing endpoint's channel; false, at once, while
    // the channel is not open (sending then would close it) or, lossy, when it is over its cap.
    bool sendData(DataDelivery delivery, const QByteArray& packet);
    bool dataOpen(DataDelivery delivery) const;
    // A second publishing endpoint for a shared screen: its pictures from `input`, VP8 at up to
    // 6 Mbit/s, every frame sealed before it is payloaded; an offer follows in `descriptionReady`
    // for the id it gives (-1, with `failed`, when it cannot be built). One at a time.
    int startScreenPublishing(FrameTransform sealVideo, std::shared_ptr<ScreenFrameInput> input);
    // Takes it out of the pipeline with its threads; nothing when there is none.
    void stopScreenPublishing();

    // A subscription from the server's offer: its id, and its answer follows.
    int subscribe(const QString& offer, FrameTransform openAudio, FrameTransform openVideo);
    // A new offer for a subscription (the server renegotiates it as the feed changes): its answer
    // follows. False when the subscription or the offer is unknown.
    bool takeOffer(int endpoint, const QString& offer);
    void unsubscribe(int endpoint);
    void takeAnswer(int endpoint, const QString& sdp);
    void addRemoteCandidate(int endpoint, int mlineIndex, const QString& candidate);
    void setMicrophoneMuted(bool muted);
    bool microphoneMuted() const { return muted_; }
    // A muted camera sends no picture; its track stays published.
    void setCameraMuted(bool muted);
    // Draws over what the camera sends, from its next picture on, until none is installed.
    void setCameraOverride(std::shared_ptr<CameraPictureOverride> override);
    // Mixes mono 48 kHz samples into the published microphone from its next buffer on, after
    // its processing, so that no noise suppression takes them for noise. The microphone is
    // lowered under them: a voice or a tone as loud as they are would hide them.
    void mixIntoMicrophone(std::vector<float> samples);
    struct CaptureOverlays;

    // Never none for a subscription that exists.
    std::shared_ptr<ReceivedMedia> received(int endpoint) const;
    const std::shared_ptr<FrameCounts>& sealedAudio() const { return sealedAudio_; }
    // The camera's encoder: its times per picture.
    CoderTimes::Totals encoding() const { return encoding_->totals(); }
    // Asks each subscription's endpoint for its statistics; the video packets lost land in its
    // `ReceivedMedia` a moment later.
    void refreshStatistics();
    // Spreads the pipeline's latency again once a track changed it.
    void recalculateLatency();

    // The pipelines of this process not yet finalised: each goes with its elements, their
    // devices and the endpoints' threads.
    static int livePipelines();

    struct Endpoint;
    struct Shared;

Q_SIGNALS:
    // "offer" or "answer".
    void descriptionReady(int endpoint, const QString& type, const QString& sdp);
    // An empty candidate: gathering ended.
    void localCandidate(int endpoint, int mlineIndex, const QString& candidate);
    void remoteVideoFrame(int endpoint, const QVideoFrame& frame);
    // A picture of the own camera while it sends (none while it is off).
    void localVideoFrame(const QVideoFrame& frame);
    // A data packet of a subscription, as its reader opened it.
    void dataArrived(int endpoint, const QByteArray& packet);
    void failed(const QString& reason);

private:
    void post(std::function<void(GStreamerCallMedia&)> call);
    bool swapCapture(MediaKind kind, const std::optional<CaptureChoice>& choice, QString& error);
    // The capture bin for a track (its unlinked end ghosted as "src"); nullptr with the reason.
    GstElement* captureBin(MediaKind kind, const std::optional<CaptureChoice>& choice, QString& error) const;

    // Where a track's capture goes in: its first element, and the capture linked to it.
    struct CaptureSlot {
        GstElement* head = nullptr;
        GstElement* source = nullptr;
        bool live = false;
    };
    CaptureSlot microphone_;
    CaptureSlot camera_;
    QString probe_;

    CallMediaSources sources_;
    std::shared_ptr<CaptureHookSlot> hooks_;
    GstElement* pipeline_ = nullptr;
    GstElement* mixer_ = nullptr;
    // The playback bin, in the devices mode.
    GstElement* playback_ = nullptr;
    QString playbackDevice_;
    // The microphone capture the room asked for; none while it is off.
    std::optional<CaptureChoice> microphoneWanted_;
    std::shared_ptr<Shared> shared_;
    std::vector<std::unique_ptr<Endpoint>> endpoints_;
    std::shared_ptr<FrameCounts> sealedAudio_ = std::make_shared<FrameCounts>();
    std::shared_ptr<CaptureOverlays> overlays_;
    std::shared_ptr<CoderTimes> encoding_ = std::make_shared<CoderTimes>();
    GstWebRTCDataChannel* reliable_ = nullptr;
    GstWebRTCDataChannel* lossy_ = nullptr;
    int nextEndpoint_ = 1;
    bool muted_ = false;
    int screenEndpoint_ = -1;
    std::shared_ptr<ScreenFrameInput> screenInput_;
};

// What a remote camera's or screen's packets pass before their frames are opened, as a
// `gst_parse_bin_from_description` text. A picture that follows a lost packet refers to one the
// decoder never had, and decoded anyway it shows the picture streaked and smeared until the
// sender's next key frame (two seconds away for a camera): such pictures are dropped until a key
// frame comes, and the depayloader asks the sender for one at once (upstream, a picture-loss
// request over the endpoint's RTCP; through the media server to the publisher's encoder).
QString remoteVideoDepayloading();

} // namespace zelvo
