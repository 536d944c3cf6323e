/*
 * Checks which attachment descriptions and message texts the message model accepts, how it
 * rewrites them on construction, and how both travel as JSON. The file rules are tested by
 * changing a valid MessageFile one field at a time, so a refusal can be traced to that field. The
 * content tests go through MessageContent::make, which turns sticker references into files, tidies
 * authors and drops excerpts that do not belong. The JSON tests then show that received data takes
 * the same path and that malformed input raises DecodingError. No state is shared between the
 * tests; they have only the small builders below in common.
 */
#include "ParlumeCore/Messages/MessageContent.h"
#include "ParlumeCore/Codec/Json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace parlume;

namespace {

using Kind = MessageFile::Kind;

// Starting point for the tables: with its 32-byte key, ordinary name and size of 1000 it passes
// isValid as it stands. A caller may pass a size that breaks the rules, as the prefetch checks do
// with 0.
MessageFile validFile(Kind kind = Kind::document, std::int64_t size = 1000)
{
    MessageFile file;
    file.name = QStringLiteral("compte-rendu.pdf");
    file.size = size;
    file.kind = kind;
    file.key = QByteArray(32, '\x11');
    return file;
}

MessageFile catalogSticker()
{
    // Builds the sticker by the route a sent one takes: reference, message text, then
    // MessageContent::make, which reads the text back into a file. The id must be one that make
    // accepts, because both optionals are dereferenced without a check.
    const auto reference =
        CatalogStickerReference::make(QStringLiteral("Sticker-Chat-01"), StickerPosition::defaultPosition());
    return *MessageContent::make(reference->messageText()).file;
}

// Moves ASCII characters into the invisible Unicode tag block by adding 0xE0000, so 'z' (0x7A)
// becomes U+E007A. The input must be plain ASCII for the result to be tag characters.
QString tags(const QString& ascii)
{
    QString out;
    for (QChar c : ascii) {
        // The result lies above U+FFFF and needs two UTF-16 units, so it is appended through
        // fromUcs4 and not as a single QChar.
        const char32_t scalar = 0xE0000 + c.unicode();
        out += QString::fromUcs4(&scalar, 1);
    }
    return out;
}

} // namespace

TEST(MessageFile, ValidityRulesPerKindAndField)
{
    // One change to a valid file and the verdict expected from isValid. The change is a
    // std::function because some lambdas capture the album id or the size limit and others capture
    // nothing.
    struct Row {
        const char* what;
        std::function<void(MessageFile&)> change;
        bool valid;
    };
    const QUuid albumId = QUuid::createUuid();
    const std::int64_t whole = MessageFile::maximumWholeSize;
    // The name rows count UTF-8 bytes, not characters: 85 'é' of 2 bytes plus 85 'a' give exactly
    // 255 and pass, while 128 'é' give 256 and fail.
    const Row rows[] = {
        {"plain document", [](MessageFile&) {}, true},
        // Sizes sent whole.
        {"24 MiB whole", [&](MessageFile& f) { f.size = whole; }, true},
        {"24 MiB + 1 whole", [&](MessageFile& f) { f.size = whole + 1; }, false},
        {"empty file", [](MessageFile& f) { f.size = 0; }, false},
        {"negative size", [](MessageFile& f) { f.size = -1; }, false},
        {"24 MiB + 1 video whole",
         [&](MessageFile& f) {
             // Being a video does not raise the limit by itself. Without the chunked flag the
             // whole-file limit of 25,165,824 bytes applies, so 25,165,825 is refused although a
             // chunked video could be far larger.
             f.kind = Kind::video;
             f.size = whole + 1;
         },
         false},
        // Chunked: videos and documents only, each with its own limit.
        {"chunked video 200 MB",
         [](MessageFile& f) {
             f.kind = Kind::video;
             f.chunked = true;
             f.size = 200'000'000;
         },
         true},
        {"chunked video 200 MB + 1",
         [](MessageFile& f) {
             f.kind = Kind::video;
             f.chunked = true;
             f.size = 200'000'001;
         },
         false},
        {"chunked document 1 GB",
         [](MessageFile& f) {
             // The kind stays document, as validFile sets it, so this row tests the larger of the
             // two chunked limits.
             f.chunked = true;
             f.size = 1'000'000'000;
         },
         true},
        {"chunked document 1 GB + 1",
         [](MessageFile& f) {
             f.chunked = true;
             f.size = 1'000'000'001;
         },
         false},
        {"chunked empty document",
         [](MessageFile& f) {
             f.chunked = true;
             f.size = 0;
         },
         false},
        {"chunked image",
         [](MessageFile& f) {
             // The size is still 1000, well under any limit, so the refusal comes from combining
             // this kind with the chunked flag.
             f.kind = Kind::image;
             f.chunked = true;
         },
         false},
        {"chunked voice",
         [](MessageFile& f) {
             f.kind = Kind::voice;
             f.chunked = true;
         },
         false},
        {"chunked false, small", [](MessageFile& f) { f.chunked = false; }, true},
        // Key.
        {"key of 31 bytes", [](MessageFile& f) { f.key = QByteArray(31, 'k'); }, false},
        {"key of 33 bytes", [](MessageFile& f) { f.key = QByteArray(33, 'k'); }, false},
        {"no key", [](MessageFile& f) { f.key.clear(); }, false},
        // Name.
        {"name of 255 bytes", [](MessageFile& f) { f.name = QString(85, u'é') + QString(85, u'a'); }, true},
        {"name of 256 bytes", [](MessageFile& f) { f.name = QString(128, u'é'); }, false},
        {"empty name", [](MessageFile& f) { f.name.clear(); }, false},
        {"name .", [](MessageFile& f) { f.name = QStringLiteral("."); }, false},
        {"name ..", [](MessageFile& f) { f.name = QStringLiteral(".."); }, false},
        {"name ...", [](MessageFile& f) { f.name = QStringLiteral("..."); }, true},
        {"name with /", [](MessageFile& f) { f.name = QStringLiteral("../etc/passwd"); }, false},
        {"name with backslash", [](MessageFile& f) { f.name = QStringLiteral("a\\b.txt"); }, false},
        {"name with U+0000", [](MessageFile& f) { f.name = QStringLiteral("a") + QChar(0) + QStringLiteral("b"); },
         false},
        {"name with U+200E", [](MessageFile& f) { f.name = QStringLiteral("a\u200Eb.txt"); }, false},
        {"name with U+202E", [](MessageFile& f) { f.name = QStringLiteral("facture\u202Efdp.exe"); }, false},
        {"name with a line break", [](MessageFile& f) { f.name = QStringLiteral("a\nb"); }, false},
        {"name with an emoji", [](MessageFile& f) { f.name = QString::fromUcs4(U"f\U0001F600te.png"); }, true},
        // Meeting notes: documents sent whole only.
        {"meeting notes document", [](MessageFile& f) { f.temporaryMeetingNotes = true; }, true},
        {"meeting notes chunked",
         [](MessageFile& f) {
             // The document would be valid with either flag alone; only the pair is refused.
             f.temporaryMeetingNotes = true;
             f.chunked = true;
         },
         false},
        {"meeting notes image",
         [](MessageFile& f) {
             f.kind = Kind::image;
             f.temporaryMeetingNotes = true;
         },
         false},
        // Sticker position: only on stickers, and valid.
        {"positioned sticker",
         [](MessageFile& f) {
             f.kind = Kind::image;
             f.sticker = true;
             // A default-constructed position counts as valid, which makes the next rows depend on
             // the sticker flag and on the values alone.
             f.stickerPosition = StickerPosition();
         },
         true},
        {"position on a plain image",
         [](MessageFile& f) {
             f.kind = Kind::image;
             f.stickerPosition = StickerPosition();
         },
         false},
        {"invalid position",
         [](MessageFile& f) {
             f.kind = Kind::image;
             f.sticker = true;
             // The sticker flag is set here, so isValid must look at the values of the position
             // and not just at whether a position is allowed.
             f.stickerPosition = StickerPosition{0, 0, 200};
         },
         false},
        {"sticker flag on a document", [](MessageFile& f) { f.sticker = true; }, true},
        // Albums: images that are not stickers, 2 to 12 images.
        {"album 0 of 2",
         [&](MessageFile& f) {
             f.kind = Kind::image;
             // Album indexes start at 0, so an album of 2 has the indexes 0 and 1. This is the
             // smallest album accepted.
             f.album = PhotoAlbum{albumId, 0, 2};
         },
         true},
        {"album 11 of 12",
         [&](MessageFile& f) {
             f.kind = Kind::image;
             // Upper edge on both sides: the largest count, 12, with its last index, 11.
             f.album = PhotoAlbum{albumId, 11, 12};
         },
         true},
        {"album of 1",
         [&](MessageFile& f) {
             f.kind = Kind::image;
             f.album = PhotoAlbum{albumId, 0, 1};
         },
         false},
        {"album of 13",
         [&](MessageFile& f) {
             f.kind = Kind::image;
             f.album = PhotoAlbum{albumId, 0, 13};
         },
         false},
        {"album index -1",
         [&](MessageFile& f) {
             f.kind = Kind::image;
             f.album = PhotoAlbum{albumId, -1, 3};
         },
         false},
        {"album index = count",
         [&](MessageFile& f) {
             f.kind = Kind::image;
             // With a count of 3 the last index is 2, so an index equal to the count is already
             // outside.
             f.album = PhotoAlbum{albumId, 3, 3};
         },
         false},
        {"album on a sticker",
         [&](MessageFile& f) {
             f.kind = Kind::image;
             // The same album values pass on a plain image above; the sticker flag alone turns the
             // result.
             f.sticker = true;
             f.album = PhotoAlbum{albumId, 0, 2};
         },
         false},
        {"album on a document",
         [&](MessageFile& f) {
             f.album = PhotoAlbum{albumId, 0, 2};
         },
         false},
        // Video still and duration: videos only.
        {"video with still and duration",
         [](MessageFile& f) {
             f.kind = Kind::video;
             // Three JPEG start bytes plus 2197 others make 2200 bytes, the largest still accepted
             // here. The duration is also at its edge: 24 × 60 × 60 × 1000 = 86,400,000 ms.
             f.videoPoster = QByteArray("\xFF\xD8\xFF", 3) + QByteArray(2197, 'j');
             f.videoDurationMS = 86'400'000;
         },
         true},
        {"video still of 2201 bytes",
         [](MessageFile& f) {
             f.kind = Kind::video;
             // 3 + 2198 = 2201 bytes, one more than the accepted row above.
             f.videoPoster = QByteArray("\xFF\xD8\xFF", 3) + QByteArray(2198, 'j');
         },
         false},
        {"video still not a JPEG",
         [](MessageFile& f) {
             f.kind = Kind::video;
             // Only a few bytes long, so the size rule cannot be the cause: the first bytes are
             // compared with the JPEG start.
             f.videoPoster = QByteArray("\x89PNG");
         },
         false},
        {"video still on an image",
         [](MessageFile& f) {
             f.kind = Kind::image;
             f.videoPoster = QByteArray("\xFF\xD8\xFF", 3);
         },
         false},
        {"video duration 0",
         [](MessageFile& f) {
             f.kind = Kind::video;
             // Zero is refused and does not stand for an unknown duration; that is expressed by
             // leaving the optional empty.
             f.videoDurationMS = 0;
         },
         false},
        {"video duration over a day",
         [](MessageFile& f) {
             f.kind = Kind::video;
             f.videoDurationMS = 86'400'001;
         },
         false},
        {"duration on a voice note",
         [](MessageFile& f) {
             f.kind = Kind::voice;
             f.videoDurationMS = 1000;
         },
         false},
        // Image aspect: plain images, 0.001 to 1000.
        {"aspect 0.001",
         [](MessageFile& f) {
             f.kind = Kind::image;
             // Both ends of the range are inclusive, as this row and the one for 1000 show.
             f.imageAspect = 0.001;
         },
         true},
        {"aspect 1000",
         [](MessageFile& f) {
             f.kind = Kind::image;
             f.imageAspect = 1000;
         },
         true},
        {"aspect 1000.5",
         [](MessageFile& f) {
             f.kind = Kind::image;
             f.imageAspect = 1000.5;
         },
         false},
        {"aspect 0",
         [](MessageFile& f) {
             f.kind = Kind::image;
             f.imageAspect = 0;
         },
         false},
        {"aspect NaN",
         [](MessageFile& f) {
             f.kind = Kind::image;
             // Every ordered comparison with NaN is false, so a test that only refuses values
             // below the minimum or above the maximum would let it through. This row keeps the
             // check written so that NaN fails.
             f.imageAspect = std::nan("");
         },
         false},
        {"aspect on a sticker",
         [](MessageFile& f) {
             f.kind = Kind::image;
             f.sticker = true;
             // An aspect of 1 is in range, so the sticker flag is what makes the file invalid.
             f.imageAspect = 1;
         },
         false},
        {"aspect on a video",
         [](MessageFile& f) {
             f.kind = Kind::video;
             f.imageAspect = 1;
         },
         false},
    };
    for (const Row& row : rows) {
        // Each row gets a fresh file, so changes cannot add up from one row to the next.
        MessageFile file = validFile();
        row.change(file);
        EXPECT_EQ(file.isValid(), row.valid) << row.what;
    }
}

TEST(MessageFile, CatalogStickerRulesAndPrefetch)
{
    const MessageFile sticker = catalogSticker();
    EXPECT_TRUE(sticker.isValid());
    EXPECT_FALSE(sticker.canPrefetch()); // no bytes to fetch
    // Some ordinary rules are turned round for a catalogue sticker: a size of 1 or a 32-byte key,
    // both fine on another file, make it invalid. Each row alters a copy of the valid sticker.
    const std::pair<const char*, std::function<void(MessageFile&)>> invalid[] = {
        {"size 1", [](MessageFile& f) { f.size = 1; }},
        {"a key", [](MessageFile& f) { f.key = QByteArray(32, 'k'); }},
        {"another name", [](MessageFile& f) { f.name = QStringLiteral("Chat.png"); }},
        {"not a sticker", [](MessageFile& f) { f.sticker.reset(); }},
        {"a video", [](MessageFile& f) { f.kind = Kind::video; }},
        {"chunked", [](MessageFile& f) { f.chunked = true; }},
        {"an aspect", [](MessageFile& f) { f.imageAspect = 1; }},
        {"an id with _", [](MessageFile& f) { f.catalogStickerID = QStringLiteral("Sticker-a_b"); }},
        {"an invalid position",
         [](MessageFile& f) {
             f.stickerPosition = StickerPosition{0, 0, 16};
         }},
    };
    for (const auto& [what, change] : invalid) {
        MessageFile file = sticker;
        change(file);
        EXPECT_FALSE(file.isValid()) << what;
    }

    const std::int64_t whole = MessageFile::maximumWholeSize;
    // Prefetching stops one byte earlier than validity: 25,165,823 bytes may be prefetched, while
    // 25,165,824 is still a valid file but is left alone.
    EXPECT_TRUE(validFile(Kind::image, whole - 1).canPrefetch());
    EXPECT_TRUE(validFile(Kind::image, whole).isValid());
    EXPECT_FALSE(validFile(Kind::image, whole).canPrefetch());
    // At 1000 bytes this file is small enough, so the chunked flag by itself must rule out
    // prefetching.
    MessageFile chunked = validFile(Kind::video, 1000);
    chunked.chunked = true;
    EXPECT_TRUE(chunked.isValid());
    EXPECT_FALSE(chunked.canPrefetch());
    EXPECT_FALSE(validFile(Kind::image, 0).canPrefetch());

    // Two kinds of limit are mixed: round decimal values for the kinds that may be chunked, and 24
    // × 1024 × 1024 = 25,165,824 for images and voice notes.
    EXPECT_EQ(MessageFile::maximumSize(Kind::video), 200'000'000);
    EXPECT_EQ(MessageFile::maximumSize(Kind::document), 1'000'000'000);
    EXPECT_EQ(MessageFile::maximumSize(Kind::image), 25'165'824);
    EXPECT_EQ(MessageFile::maximumSize(Kind::voice), 25'165'824);
}

TEST(MessageFile, JsonRoundTripAndStrictReading)
{
    MessageFile full = validFile(Kind::video, 123);
    full.chunked = true;
    // The explicit length of 4 keeps the final zero byte, which would otherwise end the string.
    // The round trip then shows that a zero byte survives the encoding.
    full.videoPoster = QByteArray("\xFF\xD8\xFF\x00", 4);
    full.videoDurationMS = 5000;
    full.sticker = false; // a peer may write false: read and written back as it came
    const QByteArray json = encodeJson(full);
    EXPECT_EQ(decodeJson<MessageFile>(json), full);
    const Json object = parseJson(json);
    EXPECT_EQ(object["kind"], "video");
    EXPECT_EQ(object["key"], QByteArray(32, '\x11').toBase64().toStdString());
    // Empty optionals are left out of the JSON and are not written as null.
    EXPECT_FALSE(object.contains("album"));
    EXPECT_FALSE(object.contains("catalogStickerID"));

    const MessageFile sticker = catalogSticker();
    EXPECT_EQ(decodeJson<MessageFile>(encodeJson(sticker)), sticker);
    // The empty key is written as an empty string and not omitted, because reading fails when the
    // key is absent.
    EXPECT_EQ(parseJson(encodeJson(sticker))["key"], "");

    // Unknown keys and nulls are fine; a wrong kind, a missing key or bad base64 is not.
    const auto read = [](const char* text) { return decodeJson<MessageFile>(QByteArray(text)); };
    // Reading checks the form, not the validity: an empty key is read without complaint, although
    // isValid refuses a document that has none. Callers must still call isValid on what they
    // decode.
    EXPECT_NO_THROW(read(R"({"name":"a","size":1,"kind":"voice","key":"","album":null,"later":[1]})"));
    // Kinds are matched with their case, so "Image" is refused. Numbers and booleans given as
    // strings are not converted, and "abc" is no complete base64 because it has three characters
    // and no padding.
    for (const char* bad :
         {R"({"name":"a","size":1,"kind":"gif","key":""})", R"({"name":"a","size":1,"kind":"Image","key":""})",
          R"({"name":"a","size":1,"kind":"image"})", R"({"name":"a","size":"1","kind":"image","key":""})",
          R"({"name":"a","size":1,"kind":"image","key":"abc"})",
          R"({"name":"a","size":1,"kind":"image","key":"","album":{"id":"x","index":0,"count":2}})",
          R"({"name":"a","size":1,"kind":"image","key":"","sticker":"true"})"})
        EXPECT_THROW(read(bad), DecodingError) << bad;
    // The error of the nested file reaches the caller; the content is not read as a message
    // without a file.
    EXPECT_THROW(
        decodeJson<MessageContent>(QByteArray(R"({"text":"","file":{"name":"a","size":1,"kind":"gif","key":""}})")),
        DecodingError);
}

TEST(PhotoAlbum, MakeAndValidity)
{
    const QUuid id = QUuid::createUuid();
    // make returns an optional, which compares equal to a plain album only when it holds one.
    EXPECT_EQ(PhotoAlbum::make(id, 0, 2), (PhotoAlbum{id, 0, 2}));
    EXPECT_TRUE(PhotoAlbum::make(id, 11, 12));
    for (auto [index, count] : {std::pair{0, 1}, {0, 13}, {-1, 3}, {3, 3}}) {
        EXPECT_FALSE(PhotoAlbum::make(id, index, count)) << index << "/" << count;
        // The struct can still be filled directly with values that make refuses, so isValid has to
        // apply the same limits on its own.
        EXPECT_FALSE((PhotoAlbum{id, index, count}.isValid()));
    }
    const PhotoAlbum album{id, 1, 4};
    EXPECT_EQ(decodeJson<PhotoAlbum>(encodeJson(album)), album);
}

TEST(MessageContent, NormalisingConstructor)
{
    // A catalogue-sticker reference becomes a sticker file and an empty text.
    const auto reference = *CatalogStickerReference::make(QStringLiteral("Sticker-Chat-01"), std::nullopt);
    const MessageContent sticker = MessageContent::make(reference.messageText());
    EXPECT_EQ(sticker.text, QString());
    ASSERT_TRUE(sticker.file);
    // The file name carries an extension, while the preview below shows the bare word. The name is
    // also fixed: another one makes a catalogue sticker invalid.
    EXPECT_EQ(sticker.file->name, u"Autocollant.png");
    EXPECT_EQ(sticker.file->catalogStickerID, u"Sticker-Chat-01");
    EXPECT_EQ(sticker.file->stickerPosition, std::nullopt);
    EXPECT_TRUE(sticker.file->isSticker());
    EXPECT_TRUE(sticker.file->isValid());
    EXPECT_EQ(sticker.previewText(), u"Autocollant");

    // With a file given the reference is not read; it still becomes the visible word.
    const MessageContent withFile = MessageContent::make(reference.messageText(), {.file = validFile()});
    EXPECT_EQ(withFile.text, u"Autocollant");
    EXPECT_EQ(withFile.file, validFile());

    // The outer form with an unreadable id shows the word, in the text and in a reply excerpt.
    const QString damaged =
        QStringLiteral("Autocollant") +
        tags(QStringLiteral("zcs1:") + QString::fromLatin1(QByteArray(R"({"id":"Sticker_x"})").toBase64())) +
        QString::fromUcs4(U"\U000E007F");
    // The damaged text is the visible word, then "zcs1:" and base64 JSON as tag characters, then
    // the closing tag U+E007F. Its id contains '_', which is not accepted, so no file is made and
    // only the word remains.
    const MessageContent shown = MessageContent::make(damaged, {.replyExcerpt = damaged});
    EXPECT_EQ(shown.text, u"Autocollant");
    EXPECT_EQ(shown.file, std::nullopt);
    EXPECT_EQ(shown.replyExcerpt, u"Autocollant");
    // Text after the tags, or no "zcs1:" tag, is not the outer form.
    EXPECT_EQ(MessageContent::make(damaged + u'!').text, damaged + u'!');
    // The word alone is ordinary text; without tag characters nothing after it is removed.
    EXPECT_EQ(MessageContent::make(QStringLiteral("Autocollant sympa")).text, u"Autocollant sympa");

    // The reply excerpt is kept as given (not shortened); the forwarded author is normalised.
    const QString longReply = QString(600, u'r');
    const MessageContent reply = MessageContent::make(
        QStringLiteral("ok"), {.replyExcerpt = longReply, .forwardedAuthor = QStringLiteral("  Ada \n\n  Lovelace\t")});
    // make does not apply the 512-byte limit to a reply excerpt, so all 600 characters stay.
    // Whoever needs the short form must call excerpt first.
    EXPECT_EQ(reply.replyExcerpt, longReply);
    // Leading and trailing white space goes, and each inner run, line breaks included, becomes one
    // space. An author made only of spaces becomes no author.
    EXPECT_EQ(reply.forwardedAuthor, u"Ada Lovelace");
    EXPECT_EQ(MessageContent::make(QStringLiteral("ok"), {.forwardedAuthor = QStringLiteral("   ")}).forwardedAuthor,
              std::nullopt);

    // A voice excerpt stays only on a voice file without text, cut to the notification excerpt.
    const QString transcript = QStringLiteral("  bonjour\n c’est moi ") + QString(200, u'x');
    const MessageContent voice =
        MessageContent::make(QString(), {.file = validFile(Kind::voice), .voiceExcerpt = transcript});
    // After tidying, "bonjour c’est moi " is 18 characters long, so 120 − 18 = 102 'x' remain of
    // the 200. The limit counts characters and not bytes: the ’ takes 3 bytes in UTF-8 but counts
    // as one.
    EXPECT_EQ(voice.voiceExcerpt, QStringLiteral("bonjour c’est moi ") + QString(120 - 18, u'x'));
    EXPECT_EQ(
        MessageContent::make(QStringLiteral("légende"), {.file = validFile(Kind::voice), .voiceExcerpt = transcript})
            .voiceExcerpt,
        std::nullopt);
    EXPECT_EQ(
        MessageContent::make(QString(), {.file = validFile(Kind::document), .voiceExcerpt = transcript}).voiceExcerpt,
        std::nullopt);
    EXPECT_EQ(MessageContent::make(QString(), {.voiceExcerpt = transcript}).voiceExcerpt, std::nullopt);
}

TEST(MessageContent, JsonReadsThroughTheNormalisingConstructor)
{
    const MessageContent content = MessageContent::make(
        QStringLiteral("Voici"), {.file = validFile(), .replyExcerpt = QStringLiteral("ta question")});
    const QByteArray json = encodeJson(content);
    EXPECT_EQ(decodeJson<MessageContent>(json), content);
    const Json object = parseJson(json);
    EXPECT_EQ(object["text"], "Voici");
    EXPECT_FALSE(object.contains("voiceExcerpt"));
    EXPECT_FALSE(object.contains("forwardedAuthor"));
    // For an empty message the text key is still written, since reading requires it.
    EXPECT_EQ(parseJson(encodeJson(MessageContent::make(QString()))), Json::parse(R"({"text":""})"));

    // A received reference text and a received author are normalised like local ones.
    const QString referenceText =
        CatalogStickerReference::make(QStringLiteral("Sticker-Renard"), std::nullopt)->messageText();
    // The JSON is built by hand so that the raw reference and the untidy author reach the decoder;
    // encoding a MessageContent would have normalised them beforehand.
    Json received = {{"text", referenceText.toStdString()}, {"forwardedAuthor", " Jean \n Dupont "}};
    const auto read = decodeJson<MessageContent>(dumpJson(received));
    EXPECT_EQ(read.text, QString());
    EXPECT_EQ(read.file->catalogStickerID, u"Sticker-Renard");
    EXPECT_EQ(read.forwardedAuthor, u"Jean Dupont");
    EXPECT_THROW(decodeJson<MessageContent>(QByteArray(R"({"file":null})")), DecodingError);
}

TEST(MessageContent, PreviewNotificationAndWizz)
{
    const QString wizz = MessageContent::wizzText();
    // The last character, U+2063, is invisible and takes 3 of the 12 UTF-8 bytes. It keeps the
    // same visible words typed by hand from being taken for a wizz.
    EXPECT_EQ(wizz.toUtf8().size(), 12);
    EXPECT_TRUE(wizz.endsWith(QChar(0x2063)));

    MessageFile stickerImage = validFile(Kind::image);
    // Only this flag separates the file from the plain image in the last row, which shows its name
    // and not the sticker word.
    stickerImage.sticker = true;
    // The rows show an order of choice: the wizz comes first, then any text, and the file is
    // described only when the text is empty.
    const std::pair<MessageContent, QString> rows[] = {
        {MessageContent::make(wizz), QStringLiteral("Weed")},
        {MessageContent::make(wizz, {.file = validFile()}), wizz}, // a wizz with a file is no wizz
        {MessageContent::make(QStringLiteral("Salut")), QStringLiteral("Salut")},
        {MessageContent::make(QString()), QString()},
        {MessageContent::make(QString(), {.file = validFile(Kind::voice)}), QStringLiteral("Message vocal")},
        {MessageContent::make(QString(), {.file = stickerImage}), QStringLiteral("Autocollant")},
        {MessageContent::make(QString(), {.file = validFile()}), QStringLiteral("compte-rendu.pdf")},
        {MessageContent::make(QString(), {.file = validFile(Kind::image)}), QStringLiteral("compte-rendu.pdf")},
    };
    for (const auto& [content, preview] : rows) {
        EXPECT_EQ(content.previewText(), preview) << content.text.toStdString();
        // No row has a voice excerpt, so both texts agree here; the voice note at the end of the
        // test is where they part.
        EXPECT_EQ(content.notificationText(), preview);
    }
    EXPECT_TRUE(MessageContent::make(wizz).isWizz());
    // The comparison is exact, so a single trailing space makes it an ordinary text.
    EXPECT_FALSE(MessageContent::make(wizz + u' ').isWizz());
    EXPECT_FALSE(MessageContent::make(wizz, {.file = validFile()}).isWizz());

    const MessageContent voice = MessageContent::make(
        QString(), {.file = validFile(Kind::voice), .voiceExcerpt = QStringLiteral("on se voit  demain")});
    EXPECT_EQ(voice.previewText(), u"Message vocal");
    EXPECT_EQ(voice.notificationText(), u"on se voit demain");
}

TEST(MessageContent, ExcerptsKeepWholeCharactersUpTo512Bytes)
{
    const QString e = QStringLiteral("é");                           // 2 bytes
    const QString flag = QString::fromUcs4(U"\U0001F1EB\U0001F1F7"); // 8 bytes, one character
    // The limit is 512 UTF-8 bytes and characters stay whole: 511 + 2 = 513 drops the 'é', 510 + 2
    // = 512 keeps it. The flag is dropped entirely at 508 + 8 = 516, although the first of its two
    // code points would fit. Trimming comes before the cut, so outer white space does not use up
    // the limit.
    const std::pair<std::optional<QString>, std::optional<QString>> rows[] = {
        {QString(512, u'a'), QString(512, u'a')},
        {QString(511, u'a') + e + QStringLiteral("zzz"), QString(511, u'a')},
        {QString(510, u'a') + e + QStringLiteral("zzz"), QString(510, u'a') + e},
        {QString(508, u'a') + flag, QString(508, u'a')},
        {QStringLiteral("  \n ") + QString(512, u'a') + QStringLiteral(" \n"), QString(512, u'a')},
        {QString(511, u'a') + QStringLiteral(" b"), QString(511, u'a') + u' '}, // the cut is not trimmed again
        {QStringLiteral(" \t\n "), std::nullopt},
        {QString(), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& [input, expected] : rows)
        EXPECT_EQ(MessageContent::excerpt(input), expected)
            << input.value_or(QStringLiteral("<none>")).left(20).toStdString();

    // A carriage return and line feed between two names count as one run of white space with the
    // spaces around them.
    EXPECT_EQ(MessageContent::authorExcerpt(QStringLiteral("\n  Marie   \r\n Curie ")), u"Marie Curie");
    EXPECT_EQ(MessageContent::authorExcerpt(QStringLiteral(" \n ")), std::nullopt);
    EXPECT_EQ(MessageContent::authorExcerpt(std::nullopt), std::nullopt);
}
