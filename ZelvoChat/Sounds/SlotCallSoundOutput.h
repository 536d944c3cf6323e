#pragma once

#include "ZelvoChat/Platform/CallSoundOutput.h"

namespace zelvo {

class AccountSoundSettings;

// The call's sounds from the account's slots: "call" rings with the incoming-call sound,
// "waiting" is the ringback, "ended" the end of a call, each at its slot's volume. Any other name,
// a silent slot or one at volume 0 plays nothing.
class SlotCallSoundOutput : public CallSoundOutput {
public:
    explicit SlotCallSoundOutput(AccountSoundSettings& sounds) : sounds_(sounds) {}

    std::shared_ptr<PlayingSound> start(const QString& sound, bool looping) override;

private:
    AccountSoundSettings& sounds_;
};

} // namespace zelvo
