#pragma once

// The one place that plays the application's sound slots. Until the sound settings bring a sound
// file per slot, a slot plays the resource of its own name through the desktop's sound output; a
// slot made silent plays nothing.

#include <QString>
#include <QStringView>
#include <QUuid>

#include <optional>
#include <set>

#include "ZelvoChat/Platform/NotificationCenter.h"
#include "ZelvoChat/Sounds/SoundSlot.h"

namespace zelvo {

class SoundSlots {
public:
    explicit SoundSlots(SoundPlayer* player = nullptr) : player_(player) {}

    // Plays the slot's sound (a conversation's own choice would apply here); false when the slot
    // is silent or nothing can play it.
    bool play(SoundSlot slot, const std::optional<QUuid>& conversation = std::nullopt);
    // Plays a named resource ("wizz"); false when nothing can play it.
    bool playResource(const QString& name);
    // Stops whatever sound plays.
    void stop();
    // Whether the system notification of a conversation's message carries the default sound.
    bool notificationSound(const std::optional<QUuid>& conversation) const;

    void setSilent(SoundSlot slot, bool silent);
    void setConversationSilent(const QUuid& conversation, bool silent);

private:
    SoundPlayer* player_;
    std::set<SoundSlot> silent_;
    std::set<QUuid> silentConversations_;
};

} // namespace zelvo
