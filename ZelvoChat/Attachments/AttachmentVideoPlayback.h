#pragma once

// One received video being played: its decrypted bytes in a private file (kept while it plays, or
// handed over by the inline preview), and the player. Loading ends with the player ready and
// playing, or `failed` for bytes that are no playable video; a cancelled load ends with neither.
// It also holds what the enlarged view's controls decide: play or pause, the elapsed time and the
// duration, the seek slider (which seeks once when a drag ends) and the sound. Main thread.

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

Q_MOC_INCLUDE("ZelvoChat/Attachments/AttachmentVideoSeekBar.h")

#include <chrono>
#include <functional>
#include <memory>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Attachments/AttachmentBytes.h"

QT_BEGIN_NAMESPACE
class QAudioOutput;
class QMediaPlayer;
QT_END_NAMESPACE

namespace parlume {
class PrivateAttachmentFile;
}

namespace zelvo {

class AttachmentVideoSeekBar;

class AttachmentVideoPlayback : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the attachments")
    Q_PROPERTY(QString id READ idText CONSTANT)
    // The player, once the video is ready; the view gives it its video output.
    Q_PROPERTY(QObject* player READ playerObject NOTIFY stateChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY stateChanged)
    // Where the picture is drawn (a video output of the view), handed over by the view while it
    // lives and taken back before it goes: the player must never draw into a view that is gone.
    Q_PROPERTY(QObject* output READ output WRITE setOutput NOTIFY outputChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY stateChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(QString failureText READ failureText CONSTANT)
    Q_PROPERTY(QString loadingText READ loadingText CONSTANT)
    Q_PROPERTY(bool playing READ playing NOTIFY timeChanged)
    Q_PROPERTY(bool atEnd READ atEnd NOTIFY timeChanged)
    Q_PROPERTY(bool durationValid READ durationValid NOTIFY timeChanged)
    Q_PROPERTY(double duration READ duration NOTIFY timeChanged)
    // The time slider and the elapsed and whole times beside it.
    Q_PROPERTY(zelvo::AttachmentVideoSeekBar* seekBar READ seekBar CONSTANT)
    Q_PROPERTY(bool muted READ muted NOTIFY soundChanged)
    // Played with its sound (the enlarged video), where the computer has a sound output.
    Q_PROPERTY(bool withSound READ withSound CONSTANT)
    Q_PROPERTY(QString playLabel READ playLabel NOTIFY timeChanged)
    Q_PROPERTY(QString muteLabel READ muteLabel NOTIFY soundChanged)

public:
    // The decrypted video, on disk when large: it is copied part by part, never held whole.
    using Download = std::function<QCoro::Task<parlume::AttachmentBytes>(parlume::CancellationToken)>;

    static inline const QString failureLabel = QStringLiteral("Impossible de lire cette vidéo.");
    static inline const QString loadingLabel = QStringLiteral("Chargement de la vidéo…");

    // `sound`: the enlarged video plays with sound; the inline preview has none.
    AttachmentVideoPlayback(QUuid id, bool sound, QObject* parent = nullptr);
    ~AttachmentVideoPlayback() override;

    QUuid id() const { return id_; }
    QString idText() const { return id_.toString(QUuid::WithoutBraces); }
    QMediaPlayer* player() const { return ready_ ? player_ : nullptr; }
    QObject* playerObject() const;
    bool ready() const { return ready_; }
    QObject* output() const { return output_; }
    void setOutput(QObject* output);
    bool failed() const { return failed_; }
    bool loading() const { return loading_ != nullptr; }
    QString failureText() const { return failureLabel; }
    QString loadingText() const { return loadingLabel; }
    const std::shared_ptr<parlume::PrivateAttachmentFile>& temporary() const { return temporary_; }

    // Loads `reusing` when given (no second download), else the downloaded bytes written into a
    // fresh private file named `fileName`; then plays.
    QCoro::Task<void> load(std::shared_ptr<parlume::PrivateAttachmentFile> reusing, Download download,
                           QString fileName);
    // Starts loading on its own; stop() cancels it.
    void start(std::shared_ptr<parlume::PrivateAttachmentFile> reusing, Download download, QString fileName);
    // Ends the playback: the load stops, the player lets go of the file, and the private copy goes
    // with its last holder.
    void stop();
    // Lets a playback go without holding up the GUI thread. The media framework's player, stopped,
    // cleared or destroyed while frames stream, waits on the GUI thread (some 300 ms) for its video
    // sink; paused, it settles within milliseconds, and then goes in a few. So the load stops and
    // the player pauses at once, the private copy is let go, and the object itself goes after
    // `settleTime` on `clock`.
    static constexpr std::chrono::milliseconds settleTime{100};
    static void dispose(std::unique_ptr<AttachmentVideoPlayback> playback, parlume::ContinuousClock& clock);
    // The downloaded bytes written into a fresh private file named after `fileName`, off the GUI
    // thread; throws when the download fails or is cancelled.
    static QCoro::Task<std::shared_ptr<parlume::PrivateAttachmentFile>>
    decryptedCopy(Download download, QString fileName, parlume::CancellationToken token);

    // The controls.
    bool playing() const;
    bool atEnd() const;
    double duration() const;
    bool durationValid() const;
    double current() const;
    AttachmentVideoSeekBar* seekBar() const { return seekBar_; }
    bool muted() const { return muted_; }
    bool withSound() const { return withSound_; }
    QString playLabel() const;
    QString muteLabel() const;
    Q_INVOKABLE void togglePlay();
    void play();
    void pause();
    Q_INVOKABLE void toggleMute();

    // "m:ss", minutes not folded into hours.
    static QString timeText(double seconds);
    // The largest 16:9 box within 86 % of the width and 74 % of the height.
    static QSizeF boxSize(double width, double height);
    static double controlsWidth(double width);
    Q_INVOKABLE QSizeF boxFor(double width, double height) const { return boxSize(width, height); }
    Q_INVOKABLE double controlsWidthFor(double width) const { return controlsWidth(width); }

Q_SIGNALS:
    void stateChanged();
    void timeChanged();
    void soundChanged();
    void outputChanged();

private:
    QUuid id_;
    QMediaPlayer* player_ = nullptr;
    QAudioOutput* audio_ = nullptr;
    bool ready_ = false;
    bool failed_ = false;
    bool muted_ = false;
    bool withSound_ = false;
    std::shared_ptr<parlume::PrivateAttachmentFile> temporary_;
    QPointer<QObject> output_;
    AttachmentVideoSeekBar* seekBar_ = nullptr;
    parlume::CancellationSource lifetime_;
    std::unique_ptr<parlume::CancellationSource> loading_;
};

} // namespace zelvo
