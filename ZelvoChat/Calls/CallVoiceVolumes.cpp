/*
 * Keeps remote participants' tracks at their playback volume by reconciling the whole room rather
 * than tracking single events. A newly followed room, a change in its participants or speakers and
 * a switch of the option all lead to refresh(), which renews the speaker set, drops meters whose
 * track went and passes each participant to updateVoiceMeters(). That method chooses, per audio
 * track, between a meter and a plain volume step. The steps are posted to one worker thread; the
 * speaker set is shared with the meters, hence its lock.
 */
#include "ZelvoChat/Calls/CallVoiceVolumes.h"

#include <QMetaObject>

#include <algorithm>
#include <cmath>
#include <set>

#include "ParlumeCore/Settings/SettingsStore.h"

namespace zelvo {

// Held by shared_ptr, so a meter's speaking check stays valid even if it outlives the object that
// made it.
struct CallVoiceVolumes::Speakers {
    mutable std::mutex lock;
    std::set<QString> identities;
};

// Without settings the option starts off. The worker has no parent because moveToThread() refuses
// an object that has one; the destructor deletes it instead.
CallVoiceVolumes::CallVoiceVolumes(parlume::SettingsStore* settings, QObject* parent)
    : QObject(parent), settings_(settings), adjusts_(settings && settings->value<bool>(adjustsKey, false)),
      speakers_(std::make_shared<Speakers>()), worker_(new QObject)
{
    thread_.setObjectName(QStringLiteral("fr.parlume.call-volume"));
    worker_->moveToThread(&thread_);
    thread_.start();
}

// The order matters: the meters go first because the task poster they were given captures this,
// and the worker is deleted only after wait(), when no task can be running on it.
CallVoiceVolumes::~CallVoiceVolumes()
{
    removeParticipantMeters();
    // The steps already posted run before the thread ends.
    thread_.quit();
    thread_.wait();
    delete worker_;
}

double CallVoiceVolumes::volume(const QString& identity) const
{
    const auto found = volumes_.find(identity);
    // An unknown identity reads as 1 without gaining an entry, which lets setVolume() tell a first
    // setting from a repeat.
    return found == volumes_.end() ? 1.0 : found->second;
}

void CallVoiceVolumes::setVolume(double volume, const QString& identity)
{
    // 3.5 becomes 2, -1 becomes 0, and NaN or an infinity becomes 1.
    const double bounded = std::isfinite(volume) ? std::clamp(volume, 0.0, largestVolume) : 1.0;
    // Setting 1 for the first time passes this check, since no entry exists yet: it is stored and
    // announced.
    if (this->volume(identity) == bounded && volumes_.contains(identity)) return;
    // Stored before the loop, because updateVoiceMeters() reads it back through volume().
    volumes_[identity] = bounded;
    if (const auto room = room_.lock()) {
        for (const MediaParticipant& participant : room->remoteParticipants())
            if (participant.identity == identity) updateVoiceMeters(participant);
    }
    Q_EMIT changed();
}

void CallVoiceVolumes::setAdjustsParticipantVolume(bool on)
{
    if (adjusts_ == on) return;
    adjusts_ = on;
    if (settings_) settings_->setValue(adjustsKey, on);
    // Removing a meter puts no volume back by itself; the refresh that follows sends each track
    // its hand-set one.
    if (!on) removeParticipantMeters();
    refresh();
    Q_EMIT changed();
}

void CallVoiceVolumes::follow(std::shared_ptr<MediaRoom> room)
{
    // The current room again returns at once, with its connections and meters left as they are.
    if (room == room_.lock()) return;
    removeParticipantMeters();
    disconnect(roomChanges_);
    disconnect(speakerChanges_);
    // Held weakly, so following a room does not keep it alive.
    room_ = room;
    if (room) {
        roomChanges_ = connect(room.get(), &MediaRoom::participantsChanged, this, &CallVoiceVolumes::refresh);
        // Who speaks changes far more often than who is there: the automatic volume follows it.
        speakerChanges_ = connect(room.get(), &MediaRoom::speakersChanged, this, &CallVoiceVolumes::refresh);
    }
    refresh();
}

void CallVoiceVolumes::refresh()
{
    const auto room = room_.lock();
    const std::vector<MediaParticipant> participants =
        room ? room->remoteParticipants() : std::vector<MediaParticipant>{};
    {
        // Built outside the lock, so meters asking who speaks wait only for the move. It is
        // renewed before the meters are touched, so the volume updates scheduled below find the
        // new speakers.
        std::set<QString> speaking;
        for (const MediaParticipant& participant : participants)
            if (participant.identity && room->speaking(*participant.identity)) speaking.insert(*participant.identity);
        const std::lock_guard lock(speakers_->lock);
        speakers_->identities = std::move(speaking);
    }
    // The meters of tracks that went.
    std::set<QString> tracks;
    for (const MediaParticipant& participant : participants)
        for (const MediaTrackPublication& publication : participant.publications)
            if (publication.track) tracks.insert(*publication.track);
    for (auto meter = participantMeters_.begin(); meter != participantMeters_.end();) {
        // Taken first, because removeMeter() erases the entry and invalidates its iterator.
        const auto next = std::next(meter);
        if (!tracks.contains(meter->first)) removeMeter(meter);
        meter = next;
    }
    for (const MediaParticipant& participant : participants)
        updateVoiceMeters(participant);
}

void CallVoiceVolumes::updateVoiceMeters(const MediaParticipant& participant)
{
    const auto room = room_.lock();
    if (!room || !participant.identity) return;
    const QString identity = *participant.identity;
    const double manual = volume(identity);
    for (const MediaTrackPublication& publication : participant.publications) {
        if (publication.kind != MediaTrackPublication::Kind::audio || !publication.track) continue;
        const QString& name = *publication.track;
        const std::shared_ptr<RemoteAudioTrack> track = room->remoteAudio(name);
        // At a hand-set 0 the meter gives way to a plain step to 0, so no automatic volume acts on
        // a muted participant.
        const bool applies = adjusts_ && track && manual > 0;
        const auto existing = participantMeters_.find(name);
        // The name alone is not enough: a new track object under the same name needs a new meter
        // and listener. Since applies implies a track, an expired pointer cannot match.
        if (applies && existing != participantMeters_.end() && existing->second.track.lock() == track) {
            existing->second.meter->setManualVolume(manual);
            existing->second.meter->scheduleVolumeUpdate();
            continue;
        }
        if (existing != participantMeters_.end()) removeMeter(existing);
        if (applies) {
            auto meter = ParticipantVoiceMeter::make(
                [this](std::function<void()> task) { onVolumeThread(std::move(task)); }, track,
                [speakers = speakers_, identity] {
                    const std::lock_guard lock(speakers->lock);
                    return speakers->identities.contains(identity);
                },
                manual);
            participantMeters_[name] = {meter, track, identity};
            // The listener shares ownership of the meter, so the meter does not depend on its map
            // entry while samples still arrive.
            track->setListener([meter](const float* samples, std::size_t frames, std::size_t stride, double rate) {
                meter->measure(samples, frames, stride, rate);
            });
            meter->setManualVolume(manual);
            meter->scheduleVolumeUpdate();
        } else if (track) {
            // The weak pointer lets a track that went before its turn be skipped, not kept alive
            // by the queue.
            onVolumeThread([weak = std::weak_ptr<RemoteAudioTrack>(track), manual] {
                if (const auto kept = weak.lock()) kept->setPlaybackVolume(manual);
            });
        }
    }
}

void CallVoiceVolumes::removeMeter(std::map<QString, Meter>::iterator meter)
{
    meter->second.meter->stop();
    // Once the listener is replaced the media layer never measures into the meter again.
    if (const auto track = meter->second.track.lock()) track->setListener({});
    participantMeters_.erase(meter);
}

void CallVoiceVolumes::removeParticipantMeters()
{
    // Starts from begin() each time, since each removal invalidates the iterator it was given.
    while (!participantMeters_.empty())
        removeMeter(participantMeters_.begin());
}

void CallVoiceVolumes::onVolumeThread(std::function<void()> task) const
{
    // The worker lives on the volume thread, so a queued call runs there in posting order, and
    // this returns without waiting for it.
    QMetaObject::invokeMethod(worker_, std::move(task), Qt::QueuedConnection);
}

} // namespace zelvo

#include "moc_CallVoiceVolumes.cpp"
