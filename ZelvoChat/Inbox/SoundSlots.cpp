#include "ZelvoChat/Inbox/SoundSlots.h"

#include "ZelvoChat/Sounds/AccountSoundSettings.h"
#include "ZelvoChat/Sounds/ConversationSoundSettings.h"

namespace zelvo {

bool SoundSlots::play(SoundSlot slot, const std::optional<QUuid>& conversation)
{
    if (silent_.contains(slot)) return false;
    if (conversation && silentConversations_.contains(*conversation)) return false;
    if (conversationSounds_ && conversation) return conversationSounds_->play(slot, conversation);
    if (accountSounds_) return accountSounds_->play(slot);
    return playResource(rawValue(slot));
}

bool SoundSlots::playResource(const QString& name)
{
    if (!player_) return false;
    player_->play(name);
    return true;
}

void SoundSlots::stop()
{
    if (conversationSounds_) conversationSounds_->stopAll();
    if (accountSounds_) accountSounds_->stopAll();
    if (player_) player_->stop();
}

bool SoundSlots::notificationSound(const std::optional<QUuid>& conversation) const
{
    return !(conversation && silentConversations_.contains(*conversation)) &&
           !silent_.contains(SoundSlot::notification);
}

void SoundSlots::setSilent(SoundSlot slot, bool silent)
{
    if (silent)
        silent_.insert(slot);
    else
        silent_.erase(slot);
}

void SoundSlots::setConversationSilent(const QUuid& conversation, bool silent)
{
    if (silent)
        silentConversations_.insert(conversation);
    else
        silentConversations_.erase(conversation);
}

} // namespace zelvo
