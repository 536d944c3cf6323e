#include "ParlumeCore/Messages/VoiceTranscript.h"

#include "ParlumeCore/Build/BuildConstants.h"
#include "ParlumeCore/Crypto/SecretBox.h"
#include "ParlumeCore/Errors/CryptoError.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Messages/UnicodeText.h"

#include <QStringDecoder>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace parlume {

namespace {

using Segment = VoiceTranscript::Segment;

static_assert(std::char_traits<char>::length(build::voiceTranscriptKeyLabel) == 35,
              "the transcript key's info label is 35 bytes on every device");

[[noreturn]] void invalidConfiguration()
{
    throw MessagingError(MessagingError::Case::invalidConfiguration);
}

void requireVoiceFile(const MessageFile& file)
{
    if (file.kind != MessageFile::Kind::voice || !file.isValid()) invalidConfiguration();
}

// HKDF-SHA256 (RFC 5869): the file key as input key material, the message id's upper-case text
// as salt, the scheme's label as info; 32 bytes, wiped whichever way the operation ends.
secretbox::SecretBytes transcriptKey(const QUuid& message, const MessageFile& file)
{
    return secretbox::deriveKey(file.key, QByteArray(build::voiceTranscriptKeyLabel), uuidText(message).toUtf8());
}

// The UTF-16 length of the common prefix of two texts.
qsizetype commonPrefix(QStringView a, QStringView b)
{
    const qsizetype limit = std::min(a.size(), b.size());
    qsizetype n = 0;
    while (n < limit && a[n] == b[n])
        ++n;
    return n;
}

// The UTF-16 length of the common suffix, at most `limit`.
qsizetype commonSuffix(QStringView a, QStringView b, qsizetype limit)
{
    qsizetype n = 0;
    while (n < limit && a[a.size() - 1 - n] == b[b.size() - 1 - n])
        ++n;
    return n;
}

} // namespace

// ----- The segment rule -----------------------------------------------------------------------

std::vector<Segment> cleanedSegments(QStringView text, std::vector<Segment> segments)
{
    std::stable_sort(segments.begin(), segments.end(),
                     [](const Segment& a, const Segment& b) { return a.location < b.location; });

    // The characters of the whole text, once: where each starts, whether it is white space, and
    // for each UTF-16 offset the character that starts there (-1 inside a character).
    const QList<QStringView> characters = unicode::characters(text);
    const qsizetype textLength = text.size();
    std::vector<qsizetype> starts;
    std::vector<bool> blank;
    starts.reserve(static_cast<std::size_t>(characters.size()) + 1);
    blank.reserve(static_cast<std::size_t>(characters.size()));
    std::vector<qsizetype> characterAt(static_cast<std::size_t>(textLength) + 1, -1);
    qsizetype offset = 0;
    for (qsizetype i = 0; i < characters.size(); ++i) {
        characterAt[static_cast<std::size_t>(offset)] = i;
        starts.push_back(offset);
        blank.push_back(unicode::isWhiteSpaceCharacter(characters[i]));
        offset += characters[i].size();
    }
    characterAt[static_cast<std::size_t>(textLength)] = characters.size();
    starts.push_back(textLength);

    std::vector<Segment> kept;
    std::int64_t keptEnd = 0;
    for (const Segment& segment : segments) {
        if (segment.location < keptEnd) continue;
        if (segment.location >= textLength || segment.length <= 0) continue;
        if (textLength - segment.location < segment.length) continue;
        if (!std::isfinite(segment.time) || segment.time < 0) continue;
        qsizetype first = characterAt[static_cast<std::size_t>(segment.location)];
        qsizetype last = characterAt[static_cast<std::size_t>(segment.location + segment.length)];
        if (first < 0 || last < 0) continue;
        while (first < last && blank[static_cast<std::size_t>(first)])
            ++first;
        while (last > first && blank[static_cast<std::size_t>(last - 1)])
            --last;
        if (first == last) continue;

        const qsizetype start = starts[static_cast<std::size_t>(first)];
        kept.push_back(Segment{start, starts[static_cast<std::size_t>(last)] - start, segment.time});
        // The next segment may not start inside this one as it was given, trimmed spaces included.
        keptEnd = segment.location + segment.length;
    }
    return kept;
}

VoiceTranscript VoiceTranscript::make(const QString& text, std::vector<Segment> segments)
{
    return VoiceTranscript{text, cleanedSegments(text, std::move(segments))};
}

std::vector<Segment> VoiceTranscript::checkedSegments() const
{
    return cleanedSegments(text, segments);
}

VoiceTranscript VoiceTranscript::replacingText(const QString& newText) const
{
    const qsizetype oldLength = text.size();
    const qsizetype prefix = commonPrefix(text, newText);
    const qsizetype suffix = commonSuffix(text, newText, std::min(oldLength, newText.size()) - prefix);
    const std::int64_t shift = newText.size() - oldLength;

    std::vector<Segment> carried;
    for (Segment segment : cleanedSegments(text, segments)) {
        if (segment.location + segment.length <= prefix) {
            carried.push_back(segment);
        } else if (segment.location >= oldLength - suffix) {
            segment.location += shift;
            carried.push_back(segment);
        }
        // Otherwise it touches the corrected part: its time no longer belongs to any word.
    }
    return VoiceTranscript{newText, cleanedSegments(newText, std::move(carried))};
}

// ----- Sealing --------------------------------------------------------------------------------

QByteArray VoiceTranscript::sealed(const QUuid& message, const MessageFile& file) const
{
    // JSON has no form for NaN or infinity: written as null, the sealed transcript would never
    // open again.
    for (const Segment& segment : segments)
        if (!std::isfinite(segment.time)) invalidConfiguration();
    const QByteArray json = encodeJson(*this);
    requireVoiceFile(file);
    if (json.size() > maximumJsonBytes) invalidConfiguration();
    const secretbox::SecretBytes key = transcriptKey(message, file);
    return secretbox::seal(key.bytes(), json);
}

VoiceTranscript VoiceTranscript::opened(const QByteArray& sealed, const QUuid& message, const MessageFile& file)
{
    requireVoiceFile(file);
    if (sealed.size() > maximumSealedBytes) invalidConfiguration();
    if (sealed.size() < secretbox::minimumBoxLength)
        throw CryptoError(CryptoError::Kind::invalidParameter, "a sealed transcript is at least 28 bytes");
    QByteArray plaintext;
    {
        const secretbox::SecretBytes key = transcriptKey(message, file);
        plaintext = secretbox::open(key.bytes(), sealed);
    }
    // decode() is lazy: only the conversion to text runs it and sets the error flag.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(plaintext);
    if (decoder.hasError()) invalidConfiguration();
    return decodeJson<VoiceTranscript>(plaintext);
}

// ----- JSON -----------------------------------------------------------------------------------

void to_json(Json& j, const Segment& segment)
{
    put(j, "location", segment.location);
    put(j, "length", segment.length);
    put(j, "time", segment.time);
}

void from_json(const Json& j, Segment& segment)
{
    segment.location = required<std::int64_t>(j, "location");
    segment.length = required<std::int64_t>(j, "length");
    segment.time = required<double>(j, "time");
}

void to_json(Json& j, const VoiceTranscript& transcript)
{
    put(j, "text", transcript.text);
    put(j, "segments", transcript.segments);
}

void from_json(const Json& j, VoiceTranscript& transcript)
{
    transcript.text = required<QString>(j, "text");
    transcript.segments = required<std::vector<Segment>>(j, "segments");
}

} // namespace parlume
