/*
 * Turns a call sound's name into a running player: the name is parsed to a slot, a ring is looked
 * up in the conversation settings when they were given, and other accepted slots go to the
 * account's. The player is then wrapped so that the caller stops or restarts it through
 * PlayingSound.
 */
#include "ZelvoChat/Sounds/SlotCallSoundOutput.h"

#include "ZelvoChat/Platform/linux/WaveSound.h"
#include "ZelvoChat/Sounds/AccountSoundSettings.h"
#include "ZelvoChat/Sounds/ConversationSoundSettings.h"

namespace zelvo {

namespace {

class SlotCallSound : public PlayingSound {
public:
    // Needs a non-null player, which startFor checks before building one.
    explicit SlotCallSound(std::unique_ptr<WavePlayback> playback) : playback_(std::move(playback))
    {
        playback_->start();
    }

    void stop() override { playback_->stop(); }
    bool isPlaying() const override { return playback_->isPlaying(); }
    void restart() override { playback_->start(); }

private:
    std::unique_ptr<WavePlayback> playback_;
};

} // namespace

std::shared_ptr<PlayingSound> SlotCallSoundOutput::start(const QString& sound, bool looping)
{
    return startFor(sound, looping, std::nullopt);
}

std::shared_ptr<PlayingSound> SlotCallSoundOutput::startFor(const QString& sound, bool looping,
                                                            const std::optional<QUuid>& conversation)
{
    const auto slot = soundSlotFromRawValue(sound);
    // An empty optional differs from all three slots, so it returns here and *slot below is always
    // filled.
    if (slot != SoundSlot::call && slot != SoundSlot::waiting && slot != SoundSlot::ended) return nullptr;
    auto player = conversations_ && slot == SoundSlot::call ? conversations_->makePlayer(*slot, conversation, looping)
                                                            : sounds_.makePlayer(*slot, looping);
    if (!player) return nullptr;
    return std::make_shared<SlotCallSound>(std::move(player));
}

} // namespace zelvo
