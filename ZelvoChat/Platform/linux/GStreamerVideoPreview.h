#pragma once

// What a video file says of itself, read with GStreamer: its length, and its first frame turned
// upright by the orientation the file carries, at most `maxPixels` on its longer side. Reads only
// the container's header and the first frame. Safe off the main thread.
//
// And the muted preview of a video, played by a pipeline of its own. Everything that can wait on
// the media framework (opening, playing, pausing, tearing down) runs on one worker thread, in the
// order asked, so the GUI thread never waits on it: it only receives the newest decoded frame.

#include <QCoroTask>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

namespace zelvo {

struct VideoFacts {
    // Seconds; none when the length cannot be read.
    std::optional<double> seconds;
    // None when no frame could be decoded, or none was asked for.
    std::optional<QImage> firstFrame;
};

VideoFacts readVideoFacts(const QString& path, bool withFrame, int maxPixels);

// Main thread; frames and the end of the video arrive from the event loop.
class GStreamerVideoPreview : public QObject {
    Q_OBJECT

public:
    explicit GStreamerVideoPreview(QObject* parent = nullptr);
    // Returns at once: the pipeline stops and goes on the worker.
    ~GStreamerVideoPreview() override;

    // Opens the file and holds it on its first frame. None for a file that does not decode as a
    // video. The task does not need this object to outlive it.
    QCoro::Task<std::optional<VideoFacts>> open(QString path, int posterPixels);
    void play();
    void pause();
    // Asked to play and not yet at its end.
    bool playing() const { return playing_ && !atEnd_; }
    // It played to its end (it stays on its last frame).
    bool atEnd() const { return atEnd_; }
    // The newest frame that reached the main thread; none before it plays.
    const QImage& frame() const { return frame_; }

    // What it shares with its worker and the streaming threads; defined with the pipeline.
    struct Pipeline;

Q_SIGNALS:
    void stateChanged();
    // A new frame to show.
    void frameArrived(const QImage& frame);

private:
    std::shared_ptr<Pipeline> pipeline_;
    bool playing_ = false;
    bool atEnd_ = false;
    QImage frame_;
};

} // namespace zelvo
