#pragma once

// The sound of the applications the others share with their screens, as this device plays it: who
// is heard, and one loudness for them all, which the call room's « Son du partage » / « Couper le
// son » button and its slider set. A sharer's frames play through a stream of their own; muted,
// what waits is let go and what comes plays nothing, so the sound comes back on what is shared now.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace zelvo {

class GStreamerSharedSound;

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

    explicit SharedApplicationAudio(QObject* parent = nullptr);
    ~SharedApplicationAudio() override;

    QStringList sources() const { return sources_; }
    double volume() const { return volume_; }
    // A loudness under 0 or not a number is ignored.
    void setVolume(double volume);
    bool offered() const { return !sources_.isEmpty(); }
    QString muteTitle() const;
    // Muted when heard, back to the default loudness when muted.
    Q_INVOKABLE void toggleMute();

    // One frame of `sharer`'s sound from the room.
    void play(const QString& sharer, const QByteArray& frame);
    // `sharer`'s share ended.
    void end(const QString& sharer);
    // The room changed: no one's sound goes on; the loudness stays.
    void reset();

Q_SIGNALS:
    void changed();

private:
    void updateSources();

    std::unique_ptr<GStreamerSharedSound> sound_;
    QStringList sources_;
    double volume_ = defaultVolume;
};

} // namespace zelvo
