#pragma once

// The microphone on Linux: one GStreamer pipeline per recording, from the Pulse source through a
// level meter (one measure each tenth of a second) to the AAC encoder at 48 kbit/s and an MPEG-4
// file, at 24 kHz mono. Holding the recording pauses the pipeline, so the file goes on without a
// gap when it is taken up again. The grant is the presence of the sound server and of a capture
// device on it, asked before each take. The tests give a file to play in place of the Pulse source.

#include "ZelvoChat/Platform/AudioCapture.h"

namespace zelvo {

class GStreamerAudioCapture : public AudioCapture {
public:
    // `source`: the pipeline's first elements, giving raw audio; none: the Pulse source.
    explicit GStreamerAudioCapture(QString source = {});

    QCoro::Task<void> authorize() override;
    std::unique_ptr<AudioRecording> open(const QString& path) override;

    // The machine's microphone, made on first use.
    static GStreamerAudioCapture& system();

private:
    QString source_;
};

} // namespace zelvo
