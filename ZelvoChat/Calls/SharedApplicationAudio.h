#pragma once

// The sound of the applications the others share with their screens, as this device plays it: who
// is heard, and one loudness for them all, which the call room's « Son du partage » / « Couper le
// son » button and its slider set. A sharer's frames play through a stream of their own; muted,
// what waits is let go and what comes plays nothing, so the sound comes back on what is shared now.
// The frames go from the room's receiving thread straight to the streams, whose sinks drain them
// on threads of their own: a busy application thread neither starves nor floods them. This
// object, on the application's thread, keeps who is heard, the loudness and the flush of a room
// left (a generation of frames ended).

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace zelvo {

class GStreamerSharedSound;
class StreamedData;

class SharedApplicationAudio : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with the call's screen share")
    // The sharers heard, in plain order of their identities.
    Q_PROPERTY(QStringList sources READ sources NOTIFY changed)
    // 0 is muted; the slider may give any loudness from 0 up.
    Q_PROPERTY(double volume READ volume WRITE setVolume NOTIFY changed)
    // Whether the call room offers the sound's controls: someone's sound is heard.
    Q_PROPERTY(bool offered READ offered NOTIFY changed)
    Q_PROPERTY(QString muteTitle READ muteTitle NOTIFY changed)

public:
    // The loudness the sound starts at, and comes back to when unmuted.
    static constexpr double defaultVolume = 0.65;

    // `output`: as the player's; none, the output the call plays through.
    explicit SharedApplicationAudio(QObject* parent = nullptr, QByteArray output = {});
    ~SharedApplicationAudio() override;

    QStringList sources() const { return sources_; }
    double volume() const { return volume_; }
    // A loudness under 0 or not a number is ignored.
    void setVolume(double volume);
    bool offered() const { return !sources_.isEmpty(); }
    QString muteTitle() const;
    // Muted when heard, back to the default loudness when muted.
    Q_INVOKABLE void toggleMute();

    // What takes the room's frames, on any thread, into this generation's streams: a frame it
    // takes after the next `reset` plays nothing.
    std::shared_ptr<StreamedData> receiver() const;
    // `sharer`'s share ended.
    void end(const QString& sharer);
    // The room changed: no one's sound goes on; the loudness stays.
    void reset();
    // The frames of `sharer`'s stream its output took.
    quint64 played(const QString& sharer) const;

Q_SIGNALS:
    void changed();

private:
    void updateSources();

    // Shared with the receivers, which may outlive this object.
    std::shared_ptr<GStreamerSharedSound> sound_;
    QStringList sources_;
    double volume_ = defaultVolume;
};

} // namespace zelvo
