#pragma once

// The sound server of the session through its Pulse protocol (PulseAudio, or PipeWire's Pulse
// service): one short connection that lists its devices. Never starts a server itself.

#include <QObject>

#include <memory>
#include <optional>

#include "ZelvoChat/Platform/SoundDevices.h"

struct pa_source_info;
struct pa_sink_info;

namespace zelvo {

// What the listings make of one source and one sink the server reports: none for the monitor of
// an output (it hears the output, not a person) or a device without a name.
std::optional<SoundServerDevice> pulseSourceDevice(const pa_source_info& info);
std::optional<SoundServerDevice> pulseSinkDevice(const pa_sink_info& info);

// Blocks for the few milliseconds a local server takes to answer, at most two seconds for one that
// hangs; a server that does not answer reads as none.
SoundDevices probePulseSoundServer();

// Every capture device and output of the server with its names, the same way; a server that does
// not answer lists none.
SoundServerDevices listPulseSoundDevices();

// Whether the server holds the source named (empty: its default one) suspended, delivering
// nothing; false for a server or a source that does not answer. Blocks the same way.
bool pulseSourceSuspended(const QString& name);

// Whether a process other than this one records from one of the server's own sources: a
// stream that is not corked, on a source that is not the monitor of an output, of a client whose
// process is another (the server's own streams, such as a remapped source's, have no client).
// False for a server that does not answer. Blocks the same way.
bool pulseRecordingByAnotherProcess();

// The server's sources, sinks and own settings (its defaults) as they change: a device plugged
// in or out, a Bluetooth profile switched, the server gone; or, watching recordings, its sources
// and the streams that record from them. Listens on a thread of its own, and connects again
// after the server went or restarted (which counts as a change); `changed` comes on the thread
// of this object.
class PulseDeviceEvents : public QObject {
    Q_OBJECT

public:
    enum class Watch {
        devices,
        recordings,
    };
    explicit PulseDeviceEvents(QObject* parent = nullptr) : PulseDeviceEvents(Watch::devices, parent) {}
    explicit PulseDeviceEvents(Watch watch, QObject* parent = nullptr);
    ~PulseDeviceEvents() override;

Q_SIGNALS:
    void changed();

private:
    struct Connection;
    void connectToServer();
    std::unique_ptr<Connection> connection_;
};

} // namespace zelvo
