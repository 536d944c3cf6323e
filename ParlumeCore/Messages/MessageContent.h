#pragma once

// The plaintext of one message: its text, the description of an attached file, the excerpt of the
// message it answers, a voice message's transcript excerpt and a forwarded message's author. Its
// JSON is what an attachment envelope seals; the file's bytes travel apart, sealed under the
// description's key.
//
// Every content goes through MessageContent::make, the one normalising constructor, also when it
// is read from JSON: a text carrying a catalogue-sticker reference becomes a sticker file there,
// and a damaged reference never reaches the screen as invisible tag characters.

#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Messages/StickerPosition.h"

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <QUuid>

#include <cstdint>
#include <optional>

namespace parlume {

// The place of one image in a multi-photo album.
struct PhotoAlbum {
    QUuid id; // shared by every image of the album
    std::int64_t index = 0;
    std::int64_t count = 0;

    bool operator==(const PhotoAlbum&) const = default;

    static constexpr std::int64_t minimumCount = 2;
    static constexpr std::int64_t maximumCount = 12;

    // None unless 0 <= index < count and 2 <= count <= 12.
    static std::optional<PhotoAlbum> make(const QUuid& id, std::int64_t index, std::int64_t count);
    // The same rule for an album read from JSON.
    bool isValid() const;
};

void to_json(Json& j, const PhotoAlbum& album);
void from_json(const Json& j, PhotoAlbum& album);

// The description of one attached file. Reading JSON checks only types and required keys; a
// description is trusted only after isValid, before a file is sealed and after one is received.
struct MessageFile {
    enum class Kind {
        image,
        video,
        document,
        voice
    };

    QString name;
    std::int64_t size = 0; // plaintext bytes; 0 only for a catalogue sticker
    Kind kind = Kind::document;
    std::optional<bool> sticker;
    std::optional<StickerPosition> stickerPosition;
    std::optional<PhotoAlbum> album;
    std::optional<bool> chunked;           // sent as separately sealed parts of 8 MiB
    std::optional<QByteArray> videoPoster; // a small JPEG still
    std::optional<std::int64_t> videoDurationMS;
    std::optional<double> imageAspect; // width / height as displayed
    std::optional<bool> temporaryMeetingNotes;
    QByteArray key; // 32 bytes; empty for a catalogue sticker
    std::optional<QString> catalogStickerID;

    bool operator==(const MessageFile&) const = default;

    static constexpr std::int64_t maximumWholeSize = 25'165'824; // 24 MiB
    static constexpr std::int64_t maximumChunkedVideoSize = 200'000'000;
    static constexpr std::int64_t maximumChunkedDocumentSize = 1'000'000'000;
    static constexpr qsizetype keySize = 32;
    static constexpr qsizetype maximumNameBytes = 255;
    static constexpr qsizetype maximumVideoPosterBytes = 2200;
    static constexpr std::int64_t maximumVideoDurationMS = 86'400'000;
    static constexpr double minimumImageAspect = 0.001;
    static constexpr double maximumImageAspect = 1000;

    // The name of every catalogue-sticker file.
    static QString catalogStickerName() { return QStringLiteral("Autocollant.png"); }

    // The largest file of a kind: chunked videos and documents, whole images and voice notes.
    static std::int64_t maximumSize(Kind kind);

    bool isValid() const;
    // Small enough to be fetched in one request ahead of display.
    bool canPrefetch() const;
    bool isSticker() const { return kind == Kind::image && sticker.value_or(false); }
};

// "image", "video", "document", "voice".
QString rawValue(MessageFile::Kind kind);
std::optional<MessageFile::Kind> messageFileKindFromRawValue(QStringView text);

template <>
struct Codec<MessageFile::Kind> {
    static MessageFile::Kind decode(const Json& j);
    static Json encode(MessageFile::Kind kind);
};

void to_json(Json& j, const MessageFile& file);
void from_json(const Json& j, MessageFile& file);

// What a content holds besides its text, as MessageContent::make takes it.
struct MessageContentOptions {
    std::optional<MessageFile> file;
    std::optional<QString> replyExcerpt;
    std::optional<QString> voiceExcerpt;
    std::optional<QString> forwardedAuthor;
};

struct MessageContent {
    using Options = MessageContentOptions;

    QString text; // may be empty
    std::optional<MessageFile> file;
    std::optional<QString> replyExcerpt;
    // Transcript excerpt of a voice note sent without text.
    std::optional<QString> voiceExcerpt;
    std::optional<QString> forwardedAuthor;

    bool operator==(const MessageContent&) const = default;

    static constexpr qsizetype maximumExcerptBytes = 512;

    // The normalising constructor; it never fails and makes no validity test of the file.
    static MessageContent make(const QString& text, Options options = {});

    // The text of a nudge: "💫 Wizz" and U+2063, 12 UTF-8 bytes.
    static QString wizzText();

    // One line for lists and previews.
    QString previewText() const;
    // The line of a notification: a voice note's transcript excerpt when it has one.
    QString notificationText() const;
    bool isWizz() const;

    // Trimmed of white space, then whole characters up to 512 UTF-8 bytes; none when empty.
    static std::optional<QString> excerpt(const std::optional<QString>& text);
    // The words of a name joined by single spaces, then excerpt().
    static std::optional<QString> authorExcerpt(const std::optional<QString>& text);
};

void to_json(Json& j, const MessageContent& content);
// Reads the stored fields, then normalises them with MessageContent::make.
void from_json(const Json& j, MessageContent& content);

} // namespace parlume
