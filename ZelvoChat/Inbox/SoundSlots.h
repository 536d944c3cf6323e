#pragma once

// The one place that plays the application's sound slots. With the account's sound settings a
// slot plays its chosen sound at its volume; without them (tests that record what would play) it
// plays the resource of its own name through the given output. A slot made silent plays nothing.

#include <QString>
#include <QStringView>
#include <QUuid>

#include <optional>
#include <set>

#include "ZelvoChat/Platform/NotificationCenter.h"
#include "ZelvoChat/Sounds/SoundSlot.h"

namespace zelvo {

class AccountSoundSettings;
class ConversationSoundSettings;

class SoundSlots {
public:
    explicit SoundSlots(SoundPlayer* player = nullptr) : player_(player) {}

    // Plays the slot's sound, the conversation's own choice where it has one; false when the slot
    // is silent or nothing can play it.
    bool play(SoundSlot slot, const std::optional<QUuid>& conversation = std::nullopt);
    // Plays a named resource ("wizz"); false when nothing can play it.
    bool playResource(const QString& name);
    // Stops whatever sound plays.
    void stop();
    // Whether the system notification of a conversation's message carries the default sound.
    bool notificationSound(const std::optional<QUuid>& conversation) const;

    // The account's choices and volumes; none plays slots by name.
    void setAccountSounds(AccountSoundSettings* sounds) { accountSounds_ = sounds; }
    AccountSoundSettings* accountSounds() const { return accountSounds_; }
    void setConversationSounds(ConversationSoundSettings* sounds) { conversationSounds_ = sounds; }

    void setSilent(SoundSlot slot, bool silent);
    void setConversationSilent(const QUuid& conversation, bool silent);

private:
    SoundPlayer* player_;
    AccountSoundSettings* accountSounds_ = nullptr;
    ConversationSoundSettings* conversationSounds_ = nullptr;
    std::set<SoundSlot> silent_;
    std::set<QUuid> silentConversations_;
};

} // namespace zelvo
