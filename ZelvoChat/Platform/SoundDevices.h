#pragma once

// What the desktop's sound server has, and the error that says which part is missing when a voice
// message cannot be recorded or heard. The server may start after the application (a session
// whose sound comes up late, a user who restarts it) and stop while it runs: it is asked each time
// sound is about to go in or out, never once for the whole run.

#include <QString>

#include <stdexcept>
#include <vector>

namespace zelvo {

struct SoundDevices {
    // A sound server answers.
    bool server = false;
    // It has a capture device of its own (a monitor of an output is not a microphone).
    bool microphone = false;
    // It has an output.
    bool output = false;
};

// One device of the sound server as the media layer names it: `id` is the server's own name of it
// (what a call's capture and playback open), `name` the text it shows.
struct SoundServerDevice {
    QString id;
    QString name;
    bool operator==(const SoundServerDevice&) const = default;
};

// The server's capture devices (monitors of outputs left out) and outputs, in its order, and the
// names of its default ones (empty when it states none).
struct SoundServerDevices {
    std::vector<SoundServerDevice> inputs;
    std::vector<SoundServerDevice> outputs;
    QString defaultInput;
    QString defaultOutput;
    bool operator==(const SoundServerDevices&) const = default;
};

// Recording or listening cannot start for want of a device, or of the server itself.
class SoundDeviceMissing : public std::runtime_error {
public:
    enum class Missing {
        server,
        microphone,
        output,
    };

    static inline const QString serverText = QStringLiteral(
        "Aucun serveur de son ne fonctionne sur cet ordinateur. Lance PulseAudio ou PipeWire, puis réessaie.");
    static inline const QString microphoneText =
        QStringLiteral("Aucun micro détecté. Branche un micro pour enregistrer un message vocal.");
    static inline const QString outputText =
        QStringLiteral("Aucune sortie audio détectée. Branche un casque ou des haut-parleurs pour écouter ce vocal.");

    explicit SoundDeviceMissing(Missing missing) : std::runtime_error(textOf(missing).toStdString()), missing_(missing)
    {}
    Missing missing() const { return missing_; }
    QString description() const { return textOf(missing_); }

    static const QString& textOf(Missing missing)
    {
        switch (missing) {
        case Missing::server:
            return serverText;
        case Missing::microphone:
            return microphoneText;
        case Missing::output:
            break;
        }
        return outputText;
    }

private:
    Missing missing_;
};

} // namespace zelvo
