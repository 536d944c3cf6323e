#pragma once

// The sound server of the session through its Pulse protocol (PulseAudio, or PipeWire's Pulse
// service): one short connection that lists its devices. Never starts a server itself.

#include <QObject>

#include <memory>

#include "ZelvoChat/Platform/SoundDevices.h"

namespace zelvo {

// Blocks for the few milliseconds a local server takes to answer, at most two seconds for one that
// hangs; a server that does not answer reads as none.
SoundDevices probePulseSoundServer();

// Every capture device and output of the server with its names, the same way; a server that does
// not answer lists none.
SoundServerDevices listPulseSoundDevices();

// Whether the server holds the source named (empty: its default one) suspended, delivering
// nothing; false for a server or a source that does not answer. Blocks the same way.
bool pulseSourceSuspended(const QString& name);

// The server's sources, sinks and own settings (its defaults) as they change: a device plugged
// in or out, a Bluetooth profile switched, the server gone. Listens on a thread of its own;
// `changed` comes on the thread of this object.
class PulseDeviceEvents : public QObject {
    Q_OBJECT

public:
    explicit PulseDeviceEvents(QObject* parent = nullptr);
    ~PulseDeviceEvents() override;

Q_SIGNALS:
    void changed();

private:
    struct Connection;
    std::unique_ptr<Connection> connection_;
};

} // namespace zelvo
