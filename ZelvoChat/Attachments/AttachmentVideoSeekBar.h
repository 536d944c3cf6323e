#pragma once

// The enlarged video's time slider and its times: the slider follows the current time, a drag only
// moves it and seeks once the drag ends, a click seeks at once; the elapsed time reads the dragged
// position while dragging. Owned by the video's playback, which it reads and seeks; it tells its
// changes with the playback's times. Main thread.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace zelvo {

class AttachmentVideoPlayback;

class AttachmentVideoSeekBar : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by a video's playback")
    Q_PROPERTY(double maximum READ maximum NOTIFY changed)
    // The slider's value: the dragged position while dragging, else the current time.
    Q_PROPERTY(double value READ value NOTIFY changed)
    Q_PROPERTY(QString elapsedText READ elapsedText NOTIFY changed)
    Q_PROPERTY(QString durationText READ durationText NOTIFY changed)
    Q_PROPERTY(bool dragging READ dragging NOTIFY changed)

public:
    explicit AttachmentVideoSeekBar(AttachmentVideoPlayback& playback, QObject* parent = nullptr);

    double maximum() const;
    double value() const;
    QString elapsedText() const;
    QString durationText() const;
    bool dragging() const { return dragging_; }
    // A value set while dragging is only remembered; otherwise it seeks at once.
    Q_INVOKABLE void beginDrag();
    Q_INVOKABLE void setValue(double seconds);
    Q_INVOKABLE void endDrag();

Q_SIGNALS:
    void changed();

private:
    void seek(double seconds);

    AttachmentVideoPlayback& playback_;
    bool dragging_ = false;
    double position_ = 0;
};

} // namespace zelvo
