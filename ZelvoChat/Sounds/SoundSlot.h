#pragma once

// The 26 events of the application that make a sound, in the fixed order everything that walks
// over all of them follows (the synchronisation among them), with what each has before the user
// chooses: its title, the file its "default" plays, its default choice and volume.

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

#include "ParlumeCore/Messages/MessageReactions.h"

namespace zelvo {

enum class SoundSlot {
    notification,
    callback,
    foreground,
    reaction,
    sent,
    upload,
    download,
    call,
    ended,
    waiting,
    joined,
    left,
    sharing,
    stoppedSharing,
    screenshot,
    settingsNavigation,
    replyClick,
    connectionLost,
    connectionRestored,
    reactionThumbsUp,
    reactionHeart,
    reactionLaugh,
    reactionNeutral,
    reactionStarStruck,
    reactionCry,
    reactionPoop,
};

inline constexpr std::size_t soundSlotCount = 26;
const std::array<SoundSlot, soundSlotCount>& allSoundSlots();

// The slot key: the case name, used in stored keys and relay record keys.
QString rawValue(SoundSlot slot);
// Exactly the 26 keys, case-sensitive and untrimmed; none for anything else.
std::optional<SoundSlot> soundSlotFromRawValue(QStringView text);

// The first quick reaction whose sound slot is this slot's key.
std::optional<parlume::MessageReactions::Quick> quickReaction(SoundSlot slot);
// The same looked up in a given list (tests pass catalogues of their own).
std::optional<parlume::MessageReactions::Quick>
quickReaction(SoundSlot slot, const std::vector<parlume::MessageReactions::Quick>& quick);
bool isReactionSlot(SoundSlot slot);

QString title(SoundSlot slot);
// The file a "default" choice plays.
QString builtInFile(SoundSlot slot);
// The choice a slot has while nothing is stored.
QString defaultChoice(SoundSlot slot);
// Percent, for a slot without a quick reaction; a reaction slot follows the `reaction` slot.
int defaultVolume(SoundSlot slot);
// Seconds to which an imported clip is first cut in the clip editor.
inline double defaultClipLength(SoundSlot slot)
{
    return slot == SoundSlot::call || slot == SoundSlot::waiting ? 24 : 3;
}

// The file a laugh reaction stands for: its quick reaction's default sound, else "callback-uwu.wav".
QString laughFile();

} // namespace zelvo
