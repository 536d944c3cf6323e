#pragma once

// Each remote participant's playback volume in the call: the hand-set volume (0 to 2, by room
// identity, for the whole run) and, while "call.adjustsParticipantVolume" is on, the automatic
// volume of a `ParticipantVoiceMeter` on every subscribed microphone track whose hand-set volume
// is above 0. Without a meter the track plays at its hand-set volume.
//
// Main thread, except the volume steps: they reach the tracks one at a time, in order, on one
// worker thread of their own, "fr.parlume.call-volume", never on the main thread.

#include <QObject>
#include <QString>
#include <QThread>

#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "ZelvoChat/Calls/MediaRoomClient.h"
#include "ZelvoChat/Calls/ParticipantVoiceMeter.h"

namespace parlume {
class SettingsStore;
}

namespace zelvo {

class CallVoiceVolumes : public QObject {
    Q_OBJECT

public:
    static inline const QString adjustsKey = QStringLiteral("call.adjustsParticipantVolume");
    static constexpr double largestVolume = 2.0;

    // Reads and stores the option in `settings` (none: off, kept in memory).
    explicit CallVoiceVolumes(parlume::SettingsStore* settings, QObject* parent = nullptr);
    ~CallVoiceVolumes() override;

    // The hand-set volume of a participant, 1 until set.
    double volume(const QString& identity) const;
    // Stores a hand-set volume (bounded to 0 to 2) and applies it to the participant's tracks.
    void setVolume(double volume, const QString& identity);
    bool adjustsParticipantVolume() const { return adjusts_; }
    // Stores the option and starts or stops every meter.
    void setAdjustsParticipantVolume(bool on);

    // The call's room, none once it ended: the meters of the one before go, and those of `room`
    // start for the participants present and follow their tracks. The same room again only
    // refreshes.
    void follow(std::shared_ptr<MediaRoom> room);

Q_SIGNALS:
    void changed();

private:
    struct Meter {
        std::shared_ptr<ParticipantVoiceMeter> meter;
        std::weak_ptr<RemoteAudioTrack> track;
        QString identity;
    };
    void refresh();
    // Creates, updates or stops the meter of each of the participant's microphone tracks.
    void updateVoiceMeters(const MediaParticipant& participant);
    void removeMeter(std::map<QString, Meter>::iterator meter);
    void removeParticipantMeters();
    // Runs `task` on the volume thread.
    void onVolumeThread(std::function<void()> task) const;

    parlume::SettingsStore* settings_;
    bool adjusts_ = false;
    std::map<QString, double> volumes_;
    std::weak_ptr<MediaRoom> room_;
    QMetaObject::Connection roomChanges_;
    QMetaObject::Connection speakerChanges_;
    // By the track's name in the room.
    std::map<QString, Meter> participantMeters_;
    // Whom the room reports speaking, read by the meters on the media layer's threads.
    struct Speakers;
    std::shared_ptr<Speakers> speakers_;
    QThread thread_;
    // Lives on `thread_`; tasks are posted to it.
    QObject* worker_;
};

} // namespace zelvo
