/*
 * Looks for a microphone in the sound server's list of inputs and for a camera by opening the
 * video devices in turn until one opens.
 */
#include "ZelvoChat/Platform/linux/CaptureAccess.h"

#include <QDir>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "ZelvoChat/Platform/linux/PulseSoundServer.h"

namespace zelvo {

CaptureAccess desktopCaptureAccess(SettingsPane device)
{
    if (device == SettingsPane::microphone)
        return listPulseSoundDevices().inputs.empty() ? CaptureAccess::none : CaptureAccess::opens;
    if (device != SettingsPane::camera) return CaptureAccess::none;
    bool refused = false;
    const QDir devices(QStringLiteral("/dev"));
    // Device nodes are not regular files to QDir: without the System filter the list would be
    // empty.
    for (const QString& name : devices.entryList({QStringLiteral("video*")}, QDir::System)) {
        // Opened without reading a frame: a camera in use by another program still opens.
        const int fd = ::open(devices.filePath(name).toLocal8Bit().constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            return CaptureAccess::opens;
        }
        // A refusal is only remembered, since a later device may still open; any other error
        // counts as no device.
        if (errno == EACCES || errno == EPERM) refused = true;
    }
    return refused ? CaptureAccess::refused : CaptureAccess::none;
}

} // namespace zelvo
