#include "ZelvoChat/Inbox/SoundSlots.h"

#include <array>

namespace zelvo {

namespace {

constexpr std::array<const char16_t*, 26> slotNames{
    u"notification",
    u"callback",
    u"foreground",
    u"reaction",
    u"sent",
    u"upload",
    u"download",
    u"call",
    u"ended",
    u"waiting",
    u"joined",
    u"left",
    u"sharing",
    u"stoppedSharing",
    u"screenshot",
    u"settingsNavigation",
    u"replyClick",
    u"connectionLost",
    u"connectionRestored",
    u"reactionThumbsUp",
    u"reactionHeart",
    u"reactionLaugh",
    u"reactionNeutral",
    u"reactionStarStruck",
    u"reactionCry",
    u"reactionPoop",
};

} // namespace

QString rawValue(SoundSlot slot)
{
    return QString::fromUtf16(slotNames[static_cast<std::size_t>(slot)]);
}

std::optional<SoundSlot> soundSlotFromRawValue(QStringView text)
{
    for (std::size_t i = 0; i < slotNames.size(); ++i)
        if (text == QStringView(slotNames[i])) return static_cast<SoundSlot>(i);
    return std::nullopt;
}

bool SoundSlots::play(SoundSlot slot, const std::optional<QUuid>& conversation)
{
    if (silent_.contains(slot)) return false;
    if (conversation && silentConversations_.contains(*conversation)) return false;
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
