#pragma once

// The transcript of a voice message made on this device: the recognised text and its timed
// segments, which let a view highlight the words while the message plays.
//
// A transcript is kept sealed: ChaCha20-Poly1305 (nonce | ciphertext | tag, no additional data)
// over its JSON, under a key derived with HKDF-SHA256 from the voice file's own key (input key
// material) and the message id (salt, upper-case UUID text), so reading it needs both.

#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Messages/MessageContent.h"

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <QUuid>

#include <cstdint>
#include <vector>

namespace parlume {

struct VoiceTranscript {
    // A timed piece of the text, in UTF-16 code units.
    struct Segment {
        std::int64_t location = 0;
        std::int64_t length = 0;
        // Seconds from the start of the recording at which it is spoken.
        double time = 0;

        bool operator==(const Segment&) const = default;
    };

    QString text;
    // As given: only make(), checkedSegments() and replacingText() clean them.
    std::vector<Segment> segments;

    bool operator==(const VoiceTranscript&) const = default;

    // The largest JSON form that is sealed, and so the largest sealed form (plus nonce and tag).
    static constexpr qsizetype maximumJsonBytes = 256'000;
    static constexpr qsizetype maximumSealedBytes = maximumJsonBytes + 28;

    // A transcript of `text` with `segments` cleaned against it.
    static VoiceTranscript make(const QString& text, std::vector<Segment> segments);

    // The segments cleaned against the transcript's own text (one read from JSON may hold
    // segments that were never cleaned).
    std::vector<Segment> checkedSegments() const;

    // The transcript after the user corrected its text: the segments in the untouched start and
    // end are carried over (the end ones moved by the change of length), those that touch the
    // corrected part are dropped.
    VoiceTranscript replacingText(const QString& newText) const;

    // Sealed for the voice message `message` whose file is `file`. Throws
    // MessagingError::invalidConfiguration when the file is not a valid voice file, when the JSON
    // form is over 256,000 bytes or when a segment time has no JSON form (not finite);
    // CryptoError for a failure of the cryptography library.
    QByteArray sealed(const QUuid& message, const MessageFile& file) const;

    // Opens a sealed transcript; the segments are taken as stored. Throws
    // MessagingError::invalidConfiguration for a file that is not a valid voice file, sealed bytes
    // over 256,028 bytes or a plaintext that is not UTF-8; CryptoError (invalidParameter under 28
    // bytes, authenticationFailure for another message, another file key or changed bytes);
    // DecodingError for a plaintext that is not a transcript.
    static VoiceTranscript opened(const QByteArray& sealed, const QUuid& message, const MessageFile& file);
};

// The segment rule: sorted by location (a stable sort), each segment kept only when it starts at
// or after the untrimmed end of the last kept one, lies inside the text with a positive length,
// has a finite non-negative time, starts and ends on character (grapheme cluster) boundaries and
// holds more than white space; a kept segment is trimmed of the white space at both of its ends.
std::vector<VoiceTranscript::Segment> cleanedSegments(QStringView text, std::vector<VoiceTranscript::Segment> segments);

void to_json(Json& j, const VoiceTranscript::Segment& segment);
void from_json(const Json& j, VoiceTranscript::Segment& segment);
void to_json(Json& j, const VoiceTranscript& transcript);
void from_json(const Json& j, VoiceTranscript& transcript);

} // namespace parlume
