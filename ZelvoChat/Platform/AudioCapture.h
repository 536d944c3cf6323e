#pragma once

// The microphone as the voice recorder sees it: a grant, then one recording into a file (AAC in
// MPEG-4, 24 kHz, mono, 48 kbit/s) that may be held and taken up again, asked for a duration of
// audio after which it stops by itself, and metered: the average power of the last tenth of a
// second, in decibels. On Linux one GStreamer pipeline; the tests give it a file to play.

#include <QCoroTask>
#include <QString>

#include <memory>
#include <stdexcept>

namespace zelvo {

// The microphone may not be used: the user refused it.
class MicrophoneRefused : public std::runtime_error {
public:
    static inline const QString text = QStringLiteral("Autorise le micro pour enregistrer un message vocal.");
    MicrophoneRefused() : std::runtime_error(text.toStdString()) {}
    QString description() const { return text; }
};

class AudioRecording {
public:
    virtual ~AudioRecording() = default;
    // Captures into the file, after what it holds already, until `seconds` more of audio are in
    // it; false when the device will not.
    virtual bool record(double seconds) = 0;
    // Holds the capture; the file keeps what it has.
    virtual void pause() = 0;
    // Ends the file, which is complete once it returns.
    virtual void stop() = 0;
    // Seconds of audio in the file.
    virtual double currentTime() const = 0;
    // Capturing now: false while held, and once the duration asked for has been captured.
    virtual bool isRecording() const = 0;
    // The average power of the last period, in decibels (0 the loudest); NaN before any.
    virtual double averagePower() const = 0;
};

class AudioCapture {
public:
    virtual ~AudioCapture() = default;
    // Asks for the microphone; throws MicrophoneRefused, or SoundDeviceMissing when there is no
    // sound server or no microphone.
    virtual QCoro::Task<void> authorize() = 0;
    // A recording into the file at `path`, held until record() starts it. Throws
    // std::runtime_error when the recording cannot be made.
    virtual std::unique_ptr<AudioRecording> open(const QString& path) = 0;
};

} // namespace zelvo
