#pragma once

#include "ZelvoChat/Platform/CallSoundOutput.h"

namespace zelvo {

class AccountSoundSettings;
class ConversationSoundSettings;

// The call's sounds from the account's slots: "call" rings with the incoming-call sound,
// "waiting" is the ringback, "ended" the end of a call, each at its slot's volume. Any other name,
// a silent slot or one at volume 0 plays nothing.
class SlotCallSoundOutput : public CallSoundOutput {
public:
    explicit SlotCallSoundOutput(AccountSoundSettings& sounds, ConversationSoundSettings* conversations = nullptr)
        : sounds_(sounds), conversations_(conversations)
    {}

    std::shared_ptr<PlayingSound> start(const QString& sound, bool looping) override;
    // A ringing conversation's own ring where it has one.
    std::shared_ptr<PlayingSound> startFor(const QString& sound, bool looping,
                                           const std::optional<QUuid>& conversation) override;

private:
    AccountSoundSettings& sounds_;
    ConversationSoundSettings* conversations_;
};

} // namespace zelvo
