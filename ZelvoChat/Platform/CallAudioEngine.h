#pragma once

// The audio side of the call media, process-wide: which sound server devices every room's
// capture and playback open, whether capture and playback are available, and whether they run.
// Each call is safe from any thread; a change reaches the rooms that exist and those made after.

#include <QString>

#include <memory>

#include "ZelvoChat/Platform/CaptureDevices.h"
#include "ZelvoChat/Platform/MicrophoneCaptureHook.h"
#include "ZelvoChat/Platform/SoundDevices.h"

namespace zelvo {

class CallAudioEngine {
public:
    // Which directions the engine runs; none has both off.
    struct Availability {
        bool input = true;
        bool output = true;
        bool operator==(const Availability&) const = default;
    };

    virtual ~CallAudioEngine() = default;
    // The server's devices and its defaults. Blocks while the server is asked.
    virtual SoundServerDevices devices() const = 0;
    // The device each direction opens, by the server's name of it; empty: the server's default.
    virtual QString currentInput() const = 0;
    virtual QString currentOutput() const = 0;
    // Changed while running: the capture opens the new device at once, the playback moves to it.
    virtual void setCurrentInput(const QString& device) = 0;
    virtual void setCurrentOutput(const QString& device) = 0;
    virtual Availability availability() const = 0;
    // False, with the reason, when a direction asked for does not start.
    virtual bool setAvailability(Availability availability, QString& error) = 0;
    // A room's media runs.
    virtual bool running() const = 0;
    // A microphone capture asked for does not run on its device (it failed, or the server
    // suspended its source); a playback does not run on its device.
    virtual bool inputFailed() const = 0;
    virtual bool outputFailed() const = 0;
    // Opens the microphone with no room, for a level test; false with the reason. Each buffer
    // goes through the hook installed in `hooks` (none: no hook), as a call's capture does.
    virtual bool startLocalRecording(MicrophoneProcessing processing, std::shared_ptr<CaptureHookSlot> hooks,
                                     QString& error) = 0;
    virtual void stopLocalRecording() = 0;
};

} // namespace zelvo
