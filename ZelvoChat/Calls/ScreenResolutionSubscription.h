#pragma once

// What a view showing another participant's shared screen asks of the media server for it: the
// full picture, 2560 × 1440, with the stream adapting to what is shown. The ask lasts while the
// view shows that stream, follows it to a new one and is never made for this device's own share.
// The media server here forwards the one layer each share publishes as it comes, and has no
// smaller or larger copy to choose between, so the ask is kept as it stands and changes nothing
// of what arrives; a server with layers would take it from `wanted`.

#include <QObject>
#include <QSize>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace zelvo {

class ScreenResolutionSubscription : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The stream shown, by the room identity of its pictures; empty for none.
    Q_PROPERTY(QString track READ track WRITE setTrack NOTIFY changed)
    // The stream is this device's own share.
    Q_PROPERTY(bool local READ local WRITE setLocal NOTIFY changed)
    Q_PROPERTY(QSize wanted READ wanted NOTIFY changed)

public:
    static constexpr QSize demand{2560, 1440};

    using QObject::QObject;

    const QString& track() const { return track_; }
    void setTrack(const QString& track) { attach(track, local_); }
    bool local() const { return local_; }
    void setLocal(bool local) { attach(track_, local); }
    // The size asked for the stream now: none while nothing is shown or the share is ours.
    QSize wanted() const { return asking_ ? demand : QSize(); }
    // The adaptive stream's ask goes with the size.
    bool adaptive() const { return asking_; }

    // Follows `track`; the same one again changes nothing.
    void attach(const QString& track, bool local);
    void detach() { attach({}, false); }

Q_SIGNALS:
    void changed();

private:
    QString track_;
    bool local_ = false;
    bool asking_ = false;
};

} // namespace zelvo
