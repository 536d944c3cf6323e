#pragma once

// The decoding of a voice file held in memory (AAC in MPEG-4, or any format GStreamer reads) into
// float samples, on GStreamer: the bytes are read from memory through an application source, never
// written anywhere, and come out at the rate asked for, mono, in chunks of at most 4,096 frames.

#include <QByteArray>

#include <optional>

#include "ParlumeCore/Async/Cancellation.h"
#include "ZelvoChat/Platform/VoiceAudio.h"

namespace zelvo {

// The most audio decoded when no limit is given; longer audio is refused.
inline constexpr int voiceAudioLongest = 301;

// The caps the decoded samples have: F32LE, `sampleRate` Hz, one channel.
QByteArray voiceAudioCaps(int sampleRate);

// Decodes `bytes`. With `limit` (seconds), exactly that much audio comes out of a longer recording
// and a shorter one comes out whole; without, audio over 301 seconds is refused. Throws
// VoiceTranscriptionError invalidAudio for bytes that are not audio or are refused, CancelledError
// once the token fires (checked before each chunk). Blocks: run it off the GUI thread.
VoiceAudio decodeVoiceAudio(const QByteArray& bytes, int sampleRate, std::optional<int> limit,
                            const parlume::CancellationToken& token = {});

} // namespace zelvo
