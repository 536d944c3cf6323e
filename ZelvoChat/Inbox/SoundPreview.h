#pragma once

// The one player of sounds heard on their own (a sound tried in the settings, the wizz): at most
// one plays, and stopping it frees the output for the next. It plays through the sound slots.

#include <QObject>
#include <QString>

#include <optional>

#include "ZelvoChat/Inbox/SoundSlots.h"

namespace zelvo {

class ApplicationEvents;

class SoundPreview : public QObject {
    Q_OBJECT

public:
    explicit SoundPreview(SoundSlots* sounds = nullptr, QObject* parent = nullptr);

    // The process-wide instance, made on first use; the composition gives it its sound slots.
    static SoundPreview& shared();

    void setSounds(SoundSlots* sounds) { sounds_ = sounds; }
    SoundSlots* sounds() const { return sounds_; }

    // Plays the slot's sound in place of whatever plays; false when it is silent or cannot play.
    bool play(SoundSlot slot);
    // Plays a sound resource ("wizz") in place of whatever plays; false when nothing can play it.
    bool playResource(const QString& name);
    // Stops what plays and clears the playing slot.
    void stop();
    const std::optional<SoundSlot>& playingSlot() const { return playingSlot_; }

Q_SIGNALS:
    void playingSlotChanged();

private:
    void setPlayingSlot(std::optional<SoundSlot> slot);

    SoundSlots* sounds_;
    std::optional<SoundSlot> playingSlot_;
};

// Stops the sound preview, plays the wizz from its start at full volume, and announces it
// application-wide ("ZelvoChat.wizzPlayed"), also when no sound could be played: the workspace
// shakes its window. Main thread only.
void playWizzSound(SoundPreview& preview, ApplicationEvents& events);
void playWizzSound();
// Plays the wizz as above without announcing it: the sender of a wizz hears it, only its receiver
// shakes.
void playSentWizzSound(SoundPreview& preview);

} // namespace zelvo
