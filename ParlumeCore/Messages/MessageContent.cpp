/*
 * Builds, checks and serialises the plaintext of a message and the description of its attached
 * file. Text from the user and fields read from JSON both pass through MessageContent::make, which
 * turns a sticker reference into a file and trims the excerpts. The validity of a file is a
 * separate step: make and from_json accept a malformed description, so callers run
 * MessageFile::isValid before they rely on one. The preview and notification lines are computed on
 * demand from the normalised fields.
 */
#include "ParlumeCore/Messages/MessageContent.h"

#include "ParlumeCore/Messages/UnicodeText.h"
#include "ParlumeCore/Messages/VoiceNotificationPreview.h"

#include <unicode/uchar.h>

#include <cmath>

namespace parlume {

namespace {

// An absent flag and an explicit false count the same, so a peer may send either form.
bool isTrue(const std::optional<bool>& flag)
{
    return flag.value_or(false);
}

// A text that looks like a catalogue-sticker reference without being a readable one: the word,
// the tag form of "zcs1:", and nothing but tag characters after the word. It is shown as the
// word alone, so no one sees (or copies) a run of invisible characters.
bool hasOuterFormOfReference(QStringView text)
{
    const QString word = CatalogStickerReference::visibleWord();
    if (!text.startsWith(word)) return false;
    const std::u32string rest = unicode::scalars(text.sliced(word.size()));
    const std::string_view tag(CatalogStickerReference::payloadTag);
    if (rest.size() < tag.size()) return false;
    // Each ASCII byte of the tag must appear shifted by tagBase: 'z' (0x7A) is expected as tagBase
    // + 0x7A.
    for (std::size_t i = 0; i < tag.size(); ++i) {
        if (rest[i] != CatalogStickerReference::tagBase + static_cast<unsigned char>(tag[i])) return false;
    }
    // One scalar outside the tag range, such as an ordinary letter typed after the word, makes the
    // whole text count as normal, and it is then left unchanged.
    for (char32_t c : rest) {
        if (c < CatalogStickerReference::tagBase + 0x20 || c > CatalogStickerReference::cancelTag) return false;
    }
    return true;
}

// Tests only the outer form, so a readable reference is cut down to the word as well. For a
// message text, make() therefore tries to parse the reference first.
QString withoutDamagedReference(const QString& text)
{
    return hasOuterFormOfReference(text) ? CatalogStickerReference::visibleWord() : text;
}

// The values set here must stay in step with isValidCatalogSticker, which compares them one by
// one. The key stays empty and the size 0 because the file is identified by its catalogue id.
MessageFile catalogStickerFile(const CatalogStickerReference& reference)
{
    MessageFile file;
    file.name = MessageFile::catalogStickerName();
    file.size = 0;
    file.kind = MessageFile::Kind::image;
    file.sticker = true;
    file.stickerPosition = reference.position;
    file.catalogStickerID = reference.id;
    return file;
}

// Works on whole scalars rather than UTF-16 units, so characters beyond U+FFFF are classified
// correctly. Format characters include direction overrides such as U+202E, which can make a name
// display in another order than it is stored.
bool hasControlOrFormatCharacter(QStringView name)
{
    for (char32_t c : unicode::scalars(name)) {
        const auto type = u_charType(static_cast<UChar32>(c));
        if (type == U_CONTROL_CHAR || type == U_FORMAT_CHAR) return true;
    }
    return false;
}

// Dereferences catalogStickerID without a test, so the caller must have checked that it is set.
// Flags that are false pass like absent ones, but an album, poster, duration or aspect must be
// absent.
bool isValidCatalogSticker(const MessageFile& file)
{
    return CatalogStickerReference::isValidId(*file.catalogStickerID) && file.kind == MessageFile::Kind::image &&
           isTrue(file.sticker) && file.size == 0 && file.key.isEmpty() &&
           file.name == MessageFile::catalogStickerName() && !file.album && !file.videoPoster &&
           !file.videoDurationMS && !file.imageAspect && !isTrue(file.chunked) && !isTrue(file.temporaryMeetingNotes) &&
           (!file.stickerPosition || file.stickerPosition->isValid());
}

} // namespace

// ----- PhotoAlbum -----------------------------------------------------------------------------

std::optional<PhotoAlbum> PhotoAlbum::make(const QUuid& id, std::int64_t index, std::int64_t count)
{
    PhotoAlbum album{id, index, count};
    return album.isValid() ? std::optional<PhotoAlbum>(album) : std::nullopt;
}

bool PhotoAlbum::isValid() const
{
    // With count 12 the last valid index is 11; a count of 1 fails whatever the index.
    return count >= minimumCount && count <= maximumCount && index >= 0 && index < count;
}

void to_json(Json& j, const PhotoAlbum& album)
{
    put(j, "id", album.id);
    put(j, "index", album.index);
    put(j, "count", album.count);
}

// Takes the numbers as they come; MessageFile::isValid applies the range rule later through
// album->isValid().
void from_json(const Json& j, PhotoAlbum& album)
{
    album.id = required<QUuid>(j, "id");
    album.index = required<std::int64_t>(j, "index");
    album.count = required<std::int64_t>(j, "count");
}

// ----- MessageFile ----------------------------------------------------------------------------

QString rawValue(MessageFile::Kind kind)
{
    switch (kind) {
    case MessageFile::Kind::image:
        return QStringLiteral("image");
    case MessageFile::Kind::video:
        return QStringLiteral("video");
    case MessageFile::Kind::document:
        return QStringLiteral("document");
    case MessageFile::Kind::voice:
        return QStringLiteral("voice");
    }
    return {};
}

// Compares with the output of rawValue, so the two directions cannot drift apart. A new kind has
// to be added to this list too, or it could be written but not read back.
std::optional<MessageFile::Kind> messageFileKindFromRawValue(QStringView text)
{
    for (auto kind :
         {MessageFile::Kind::image, MessageFile::Kind::video, MessageFile::Kind::document, MessageFile::Kind::voice}) {
        if (text == rawValue(kind)) return kind;
    }
    return std::nullopt;
}

MessageFile::Kind Codec<MessageFile::Kind>::decode(const Json& j)
{
    if (const auto kind = messageFileKindFromRawValue(Codec<QString>::decode(j))) return *kind;
    // An unknown kind makes the whole file description unreadable instead of falling back to a
    // default kind.
    throw DecodingError::invalid("expected \"image\", \"video\", \"document\" or \"voice\"");
}

Json Codec<MessageFile::Kind>::encode(MessageFile::Kind kind)
{
    return Codec<QString>::encode(rawValue(kind));
}

// The limit for videos and documents is the chunked one: a video of 30,000,000 bytes is within it,
// yet isValid accepts that size only when the chunked flag is set.
std::int64_t MessageFile::maximumSize(Kind kind)
{
    switch (kind) {
    case Kind::video:
        return maximumChunkedVideoSize;
    case Kind::document:
        return maximumChunkedDocumentSize;
    case Kind::image:
    case Kind::voice:
        return maximumWholeSize;
    }
    return maximumWholeSize;
}

bool MessageFile::isValid() const
{
    // This must come first: a catalogue sticker has size 0 and no key, which the general rules
    // below refuse.
    if (catalogStickerID) return isValidCatalogSticker(*this);

    if (!isTrue(chunked)) {
        if (size < 1 || size > maximumWholeSize) return false;
    } else {
        // Only videos and documents may be chunked. Chunking has no lower threshold, so even a
        // small file may be sent that way.
        const bool chunkedVideo = kind == Kind::video && size >= 1 && size <= maximumChunkedVideoSize;
        const bool chunkedDocument = kind == Kind::document && size >= 1 && size <= maximumChunkedDocumentSize;
        if (!chunkedVideo && !chunkedDocument) return false;
    }
    if (key.size() != keySize) return false;
    // Counted in UTF-8 bytes, not in QString units: 127 letters "é" take 254 bytes and pass, 128
    // take 256 and fail.
    const qsizetype nameBytes = unicode::utf8Length(name);
    if (nameBytes < 1 || nameBytes > maximumNameBytes) return false;
    if (isTrue(temporaryMeetingNotes) && (kind != Kind::document || isTrue(chunked))) return false;
    if (stickerPosition && (!isSticker() || !stickerPosition->isValid())) return false;
    if (album && (kind != Kind::image || isTrue(sticker) || !album->isValid())) return false;
    // The three bytes are the start of a JPEG stream. Only this prefix is compared, so passing
    // does not prove that the image decodes; an empty poster fails.
    if (videoPoster && (kind != Kind::video || videoPoster->size() > maximumVideoPosterBytes ||
                        !videoPoster->startsWith(QByteArrayView("\xFF\xD8\xFF", 3))))
        return false;
    if (videoDurationMS && (kind != Kind::video || *videoDurationMS < 1 || *videoDurationMS > maximumVideoDurationMS))
        return false;
    // The range is written as a negated "inside" test so that NaN, for which both comparisons are
    // false, is refused.
    if (imageAspect && (kind != Kind::image || isTrue(sticker) ||
                        !(*imageAspect >= minimumImageAspect && *imageAspect <= maximumImageAspect)))
        return false;
    // The name becomes a file name on the receiver's disk.
    if (name.contains(u'/') || name.contains(u'\\') || name == u"." || name == u".." ||
        hasControlOrFormatCharacter(name))
        return false;
    return true;
}

// The size comparison is strict, so a file of exactly maximumWholeSize is valid but not
// prefetched.
bool MessageFile::canPrefetch() const
{
    return !catalogStickerID && isValid() && !isTrue(chunked) && size < maximumWholeSize;
}

void to_json(Json& j, const MessageFile& file)
{
    put(j, "name", file.name);
    put(j, "size", file.size);
    put(j, "kind", file.kind);
    putOptional(j, "sticker", file.sticker);
    putOptional(j, "stickerPosition", file.stickerPosition);
    putOptional(j, "album", file.album);
    putOptional(j, "chunked", file.chunked);
    putOptional(j, "videoPoster", file.videoPoster);
    putOptional(j, "videoDurationMS", file.videoDurationMS);
    putOptional(j, "imageAspect", file.imageAspect);
    putOptional(j, "temporaryMeetingNotes", file.temporaryMeetingNotes);
    put(j, "key", file.key);
    putOptional(j, "catalogStickerID", file.catalogStickerID);
}

void from_json(const Json& j, MessageFile& file)
{
    file.name = required<QString>(j, "name");
    file.size = required<std::int64_t>(j, "size");
    file.kind = required<MessageFile::Kind>(j, "kind");
    file.sticker = optional<bool>(j, "sticker");
    file.stickerPosition = optional<StickerPosition>(j, "stickerPosition");
    file.album = optional<PhotoAlbum>(j, "album");
    file.chunked = optional<bool>(j, "chunked");
    file.videoPoster = optional<QByteArray>(j, "videoPoster");
    file.videoDurationMS = optional<std::int64_t>(j, "videoDurationMS");
    file.imageAspect = optional<double>(j, "imageAspect");
    file.temporaryMeetingNotes = optional<bool>(j, "temporaryMeetingNotes");
    // Required even for a catalogue sticker, whose key is present but empty.
    file.key = required<QByteArray>(j, "key");
    file.catalogStickerID = optional<QString>(j, "catalogStickerID");
}

// ----- MessageContent -------------------------------------------------------------------------

MessageContent MessageContent::make(const QString& text, Options options)
{
    MessageContent content;
    std::optional<CatalogStickerReference> reference;
    // An attached file takes precedence: the text is then kept as a caption and not parsed as a
    // reference.
    if (!options.file) reference = CatalogStickerReference::fromMessageText(text);
    if (reference) {
        // The text stays empty here, because the sticker file replaces the reference it was read
        // from.
        content.file = catalogStickerFile(*reference);
    } else {
        content.text = withoutDamagedReference(text);
        content.file = std::move(options.file);
    }
    if (options.replyExcerpt) content.replyExcerpt = withoutDamagedReference(*options.replyExcerpt);
    content.forwardedAuthor = authorExcerpt(options.forwardedAuthor);
    // An excerpt supplied with any other kind of file, or beside a text, is dropped silently.
    if (options.voiceExcerpt && content.file && content.file->kind == MessageFile::Kind::voice && text.isEmpty())
        content.voiceExcerpt = VoiceNotificationPreview::excerpt(*options.voiceExcerpt);
    return content;
}

QString MessageContent::wizzText()
{
    return QStringLiteral("💫 Wizz\u2063");
}

// The first match wins: a photo with a caption shows the caption, and a file name appears only
// when nothing more specific applies. A content with neither text nor file gives an empty string.
QString MessageContent::previewText() const
{
    if (isWizz()) return QStringLiteral("Weed");
    if (!text.isEmpty()) return text;
    if (!file) return QString();
    if (file->kind == MessageFile::Kind::voice) return QStringLiteral("Message vocal");
    if (file->kind == MessageFile::Kind::image && isTrue(file->sticker)) return QStringLiteral("Autocollant");
    return file->name;
}

QString MessageContent::notificationText() const
{
    if (file && file->kind == MessageFile::Kind::voice && text.isEmpty() && voiceExcerpt) {
        // Excerpted again because the fields are public and may have been set without make(). If
        // nothing remains, the ordinary preview is used.
        const auto line = VoiceNotificationPreview::excerpt(*voiceExcerpt);
        if (line && !line->isEmpty()) return *line;
    }
    return previewText();
}

bool MessageContent::isWizz() const
{
    // The match is exact and includes the invisible U+2063, so the same visible words typed by
    // hand do not count.
    return !file && text == wizzText();
}

std::optional<QString> MessageContent::excerpt(const std::optional<QString>& input)
{
    if (!input) return std::nullopt;
    QString result;
    qsizetype bytes = 0;
    for (QStringView character : unicode::characters(unicode::trimmed(*input))) {
        bytes += unicode::utf8Length(character);
        // Stops at the first character that does not fit instead of skipping it, so the result is
        // always a prefix. With "€" (3 bytes), 170 fit in 510 bytes and the next would reach 513.
        // If the very first character is too long, the result is none.
        if (bytes > maximumExcerptBytes) break;
        result += character;
    }
    return result.isEmpty() ? std::nullopt : std::optional<QString>(result);
}

std::optional<QString> MessageContent::authorExcerpt(const std::optional<QString>& input)
{
    if (!input) return std::nullopt;
    // The words are views into the input, which must outlive the loop. Splitting removes line
    // breaks too: "a \n b" becomes "a b", and a blank name ends as none in excerpt().
    const QList<QStringView> words = unicode::words(*input);
    QString joined;
    for (QStringView word : words) {
        if (!joined.isEmpty()) joined += u' ';
        joined += word;
    }
    return excerpt(joined);
}

void to_json(Json& j, const MessageContent& content)
{
    put(j, "text", content.text);
    putOptional(j, "file", content.file);
    putOptional(j, "replyExcerpt", content.replyExcerpt);
    putOptional(j, "voiceExcerpt", content.voiceExcerpt);
    putOptional(j, "forwardedAuthor", content.forwardedAuthor);
}

void from_json(const Json& j, MessageContent& content)
{
    // Stored fields get the same treatment as fresh ones, so a stored text that holds a sticker
    // reference comes back as a sticker file. The file is still unchecked afterwards.
    content = MessageContent::make(required<QString>(j, "text"),
                                   {.file = optional<MessageFile>(j, "file"),
                                    .replyExcerpt = optional<QString>(j, "replyExcerpt"),
                                    .voiceExcerpt = optional<QString>(j, "voiceExcerpt"),
                                    .forwardedAuthor = optional<QString>(j, "forwardedAuthor")});
}

} // namespace parlume
