// The records of a message: its content and file description, sticker positions and references,
// lifetimes, notification previews, voice transcripts and the direct envelope with its boxes.

#include "FuzzDevices.h"
#include "FuzzSupport.h"

#include "ParlumeCore/Build/BuildConstants.h"
#include "ParlumeCore/Messages/MessageContent.h"
#include "ParlumeCore/Messages/MessageEnvelope.h"
#include "ParlumeCore/Messages/MessageLifetime.h"
#include "ParlumeCore/Messages/StickerPosition.h"
#include "ParlumeCore/Messages/VoiceNotificationPreview.h"
#include "ParlumeCore/Messages/VoiceTranscript.h"

#include <QDateTime>

namespace parlume::fuzzing {

namespace {

// Boxes and transcripts are bound to this id, so sealing and opening must both use it; a fresh id
// in either place would make the round trips below compare unrelated contexts.
const QUuid envelopeID = seedUuid(1);
const QUuid albumID = seedUuid(2);

QByteArray fileKey()
{
    // The key is the same 32 bytes on every call, so a file that is built twice carries an equal
    // key.
    return QByteArray(32, '\x6b');
}

// Called anew for each seal and each open of a transcript, which works because it returns an equal
// file every time. Anything random or dependent on the clock in here would stop a sealed
// transcript from opening again.
MessageFile voiceFile()
{
    MessageFile file;
    file.name = QStringLiteral("Message vocal.m4a");
    file.size = 48'000;
    file.kind = MessageFile::Kind::voice;
    file.key = fileKey();
    return file;
}

// The order is part of the contract: `seedContents` takes the photo as element 0 and the voice
// file as element 3. Add new files at the end, or adjust those indexes.
std::vector<MessageFile> seedFiles()
{
    MessageFile photo;
    photo.name = QStringLiteral("Plage.jpg");
    photo.size = 812'345;
    photo.kind = MessageFile::Kind::image;
    photo.album = PhotoAlbum::make(albumID, 1, 3);
    photo.imageAspect = 1.5;
    photo.key = fileKey();

    // The copy keeps the photo's size, kind and key. The album and the aspect are cleared so that
    // this seed carries the sticker fields without the photo's own.
    MessageFile sticker = photo;
    sticker.name = QStringLiteral("Chat.png");
    sticker.album.reset();
    sticker.imageAspect.reset();
    sticker.sticker = true;
    sticker.stickerPosition = StickerPosition::make(500, 120, 200, -30);

    MessageFile video;
    video.name = QStringLiteral("Anniversaire.mov");
    video.size = 150'000'000;
    video.kind = MessageFile::Kind::video;
    video.chunked = true;
    // The length is given explicitly, so exactly four bytes are taken from the literal; with the
    // 40 that follow, the poster is 44 bytes.
    video.videoPoster = QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(40, '\x01');
    video.videoDurationMS = 65'000;
    video.key = fileKey();

    MessageFile notes;
    notes.name = QStringLiteral("Compte rendu.pdf");
    notes.size = 20'000;
    notes.kind = MessageFile::Kind::document;
    notes.temporaryMeetingNotes = true;
    notes.key = fileKey();

    // Identified by its catalogue id, this seed sets neither size nor key, unlike the other files,
    // so the encoding is also exercised with those left at their defaults.
    MessageFile catalogue;
    catalogue.name = MessageFile::catalogStickerName();
    catalogue.kind = MessageFile::Kind::image;
    catalogue.sticker = true;
    catalogue.catalogStickerID = QStringLiteral("Sticker-chat-roux");
    catalogue.stickerPosition = StickerPosition::make(840, 250, 64, 0);

    return {photo, sticker, video, voiceFile(), notes, catalogue};
}

// Other seeds pick from this list by position: element 1 is the photo with a reply excerpt,
// element 2 the voice message. The catalogue reference is dereferenced without a check, so its id
// and position must stay ones that `make` accepts.
std::vector<MessageContent> seedContents()
{
    const auto files = seedFiles();
    return {
        MessageContent::make(QStringLiteral("Salut 👋 on se voit à 18 h ?")),
        MessageContent::make(QStringLiteral("Regarde"),
                             {.file = files[0], .replyExcerpt = QStringLiteral("Tu as des photos ?")}),
        MessageContent::make(QString(), {.file = files[3],
                                         .voiceExcerpt = QStringLiteral("Je serai en retard"),
                                         .forwardedAuthor = QStringLiteral("Élodie  Martin")}),
        MessageContent::make(
            CatalogStickerReference::make(QStringLiteral("Sticker-chat-roux"), StickerPosition::make(100, 900, 96, 45))
                ->messageText()),
        MessageContent::make(MessageContent::wizzText()),
    };
}

// The results are dropped on purpose: the test is that each derived text and flag can be computed
// for whatever content was decoded.
void useContent(const MessageContent& content)
{
    (void)content.previewText();
    (void)content.notificationText();
    (void)content.isWizz();
    // A content may have no file, and the file's own queries are made only when there is one.
    // Validity is asked for but not required here; callers that need a valid file check it
    // themselves.
    if (content.file) {
        (void)content.file->isValid();
        (void)content.file->canPrefetch();
    }
}

// The placement text carries what a sticker shows: where, how large and how turned.
void expectSamePlacement(const StickerPosition& a, const StickerPosition& b, const char* name)
{
    // Size and rotation are compared through their accessors, not as stored fields, so two
    // positions that are stored differently but show the same still match. The text in the report
    // is that of `a`, the position written out.
    if (a.x != b.x || a.y != b.y || a.effectiveSize() != b.effectiveSize() ||
        a.rotationDegrees() != b.rotationDegrees())
        fail(name, "a placement text does not read back as the same placement: " + a.placementText().toStdString());
}

void usePosition(const StickerPosition& position)
{
    (void)position.moved(position.x + 10, position.y - 10);
    // This runs before validity is looked at, so the transformation has to return a valid position
    // even when the one it starts from was decoded with out-of-range values.
    const StickerPosition turned = position.transformed(1.7, 95.5);
    if (!turned.isValid()) fail("StickerPosition", "a transformed position is not valid");
    // Only a valid position owes a readable text. An invalid one has already been moved and
    // transformed above, and that is all that is asked of it.
    if (position.isValid()) {
        const auto again = StickerPosition::fromPlacementText(position.placementText());
        if (!again) fail("StickerPosition", "a valid position has no readable placement text");
        expectSamePlacement(position, *again, "StickerPosition");
    }
}

void useReference(const CatalogStickerReference& reference)
{
    // Rebuilding through `make` filters the decoded reference: if `make` refuses the id or
    // position, there is no message text to test and that is not a failure. From there on the
    // comparison is with the rebuilt value, not with the decoded one.
    const auto made = CatalogStickerReference::make(reference.id, reference.position);
    if (!made) return;
    const auto carried = CatalogStickerReference::fromMessageText(made->messageText());
    if (!carried || !(*carried == *made))
        fail("CatalogStickerReference", "a reference does not survive its message text");
}

// A box sealed by the peer to this device over arbitrary plaintext, placed as each part of an
// envelope would carry it: what a peer with a modified client can send.
void openPeerBoxes(QByteArrayView input)
{
    // Without a first byte there are no flags to read. A single byte is enough: the plaintext is
    // then empty and is still sealed.
    if (input.isEmpty()) return;
    // The low four bits choose the envelope's shape: 0x01 attachment, 0x02 reply, 0x04 quote, 0x08
    // forwarded author. Higher bits are ignored. The cast keeps bytes above 0x7f from turning
    // negative where `char` is signed.
    const auto flags = static_cast<unsigned char>(input[0]);
    const QByteArray plaintext = input.sliced(1).toByteArray();

    // The ids, the attachment mark and the reply must be set before the first `seal`, since the
    // prefix and the associated data are computed from this envelope and a later change would no
    // longer match the boxes.
    MessageEnvelope envelope;
    envelope.id = envelopeID;
    envelope.sender = peerDevice().id;
    envelope.recipient = thisDevice().id;
    if (flags & 0x01) envelope.attachment = true;
    if (flags & 0x02) envelope.replyTo = seedUuid(3);
    // The attachment label comes first, then the reply prefix; each depends on its flag, so the
    // main box is bound to what the envelope claims to be.
    const QString prefix = (envelope.attachment ? QString::fromLatin1(build::attachmentLabel) : QString()) +
                           MessageEnvelope::replyPrefix(envelope.replyTo);
    const auto& peer = peerDevice().identity;
    const QString recipientKey = thisDevice().key();
    envelope.incoming =
        peer.seal(plaintext, recipientKey, envelope.associatedData(MessageEnvelope::Direction::incoming, prefix));
    // Both fields get the same box, sealed for this device with the incoming direction, because
    // the envelope is opened below as its recipient.
    envelope.outgoing = envelope.incoming;
    if (flags & 0x04) {
        // The quote has its own label in place of the attachment one but shares the reply prefix.
        // Flag 0x04 without 0x02 therefore seals a quote with no reply target. The plaintext is
        // the same as the message's.
        const QString quotePrefix =
            QString::fromLatin1(build::quoteLabel) + MessageEnvelope::replyPrefix(envelope.replyTo);
        envelope.quoteIncoming = peer.seal(plaintext, recipientKey,
                                           envelope.associatedData(MessageEnvelope::Direction::incoming, quotePrefix));
        envelope.quoteOutgoing = envelope.quoteIncoming;
    }
    // The forwarded author is bound to its label alone, with no reply prefix, so this box is
    // sealed the same way whether or not the envelope is a reply.
    if (flags & 0x08) {
        envelope.forwardIncoming = peer.seal(plaintext, recipientKey,
                                             envelope.associatedData(MessageEnvelope::Direction::incoming,
                                                                     QString::fromLatin1(build::forwardAuthorLabel)));
        envelope.forwardOutgoing = envelope.forwardIncoming;
    }
    // Arbitrary plaintext is often not a content that can be opened, so a refusal is an expected
    // outcome; the checks apply only to what `open` returns.
    tolerating([&] {
        const MessageContent content =
            envelope.open(thisDevice().id, thisDevice().identity, peerDevice().id, peerDevice().key());
        // An envelope marked as an attachment must give a file, and a valid one. Without the mark,
        // nothing is asked about the file.
        if (envelope.attachment && (!content.file || !content.file->isValid()))
            fail("EnvelopeBoxes", "an attachment message opened without a valid file");
        useContent(content);
    });
}

// Two envelopes come from the peer and the last goes the other way, so that this device is seeded
// both as recipient and as sender. The first sets every option assigned here, which fills the
// quote and forwarding parts too.
std::vector<MessageEnvelope> seedEnvelopes()
{
    MessageEnvelope::TextOptions options;
    options.replyTo = seedUuid(3);
    options.quote = QStringLiteral("Tu viens samedi ?");
    options.forwardedAuthor = QStringLiteral("Mathis");
    options.sendDate = QDateTime::fromSecsSinceEpoch(1'750'000'000, Qt::UTC);
    options.lifetime = MessageLifetime::oneHour;
    const auto& peer = peerDevice();
    const auto& self = thisDevice();
    return {
        MessageEnvelope::fromTextContent(QStringLiteral("Oui, avec plaisir !"), peer.id, peer.identity, self.id,
                                         self.key(), options),
        MessageEnvelope::fromAttachmentContent(seedContents()[1], peer.id, peer.identity, self.id, self.key(),
                                               envelopeID),
        MessageEnvelope::fromTextContent(QStringLiteral("Envoyé d’ici"), self.id, self.identity, peer.id, peer.key()),
    };
}

} // namespace

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid. `writtenRecord` entries list checks that receive a decoded value; plain `Decoder`
// entries receive the raw bytes and do their own reading.
const std::vector<Decoder>& decoders()
{
    static const std::vector<Decoder> all{
        writtenRecord<MessageContent>("MessageContent", [] { return encodedSeeds(seedContents()); }, {useContent}),
        writtenRecord<MessageFile>("MessageFile", [] { return encodedSeeds(seedFiles()); },
                                   {[](const MessageFile& file) {
                                       (void)file.canPrefetch();
                                       (void)MessageFile::maximumSize(file.kind);
                                       // With an empty text the file is all the content has, so a
                                       // valid file that `make` drops shows up as a missing one.
                                       // Invalid files may be dropped.
                                       if (file.isValid() && !MessageContent::make(QString(), {.file = file}).file)
                                           fail("MessageFile", "a valid file is lost by the content");
                                   }}),
        writtenRecord<PhotoAlbum>(
            "PhotoAlbum", [] { return encodedSeeds<PhotoAlbum>({*PhotoAlbum::make(albumID, 11, 12)}); },
            {[](const PhotoAlbum& album) {
                // The agreement is tested both ways: `make` must refuse the numbers of an album
                // that calls itself invalid, and accept those of a valid one.
                if (album.isValid() != PhotoAlbum::make(album.id, album.index, album.count).has_value())
                    fail("PhotoAlbum", "isValid and make disagree");
            }}),
        writtenRecord<StickerPosition>("StickerPosition",
                                       [] {
                                           return encodedSeeds<StickerPosition>(
                                               {StickerPosition::defaultPosition(),
                                                StickerPosition::make(1000, 0, 384, -180)});
                                       },
                                       {usePosition}),
        Decoder{
            "PlacementText",
            [](QByteArrayView input) {
                const QString placement = text(input);
                // Text that does not parse is simply passed over. For the rest, the placements are
                // compared and not the strings, so input may be spelled differently from the text
                // written back.
                if (const auto position = StickerPosition::fromPlacementText(placement)) {
                    if (!position->isValid()) fail("PlacementText", "a placement text read as an invalid position");
                    const auto again = StickerPosition::fromPlacementText(position->placementText());
                    if (!again) fail("PlacementText", "a read placement has no readable text");
                    expectSamePlacement(*position, *again, "PlacementText");
                }
            },
            [] {
                // The seeds have three and four fields, so mutation starts from both forms.
                return textSeeds({"840,250,64", "0,1000,384,-180", "12,13,32,7"});
            },
        },
        writtenRecord<CatalogStickerReference>(
            "CatalogStickerReference",
            [] {
                // One reference has no position and the other has one, to cover both forms of the
                // record. Both are dereferenced unchecked, so they must remain acceptable to
                // `make`.
                return encodedSeeds<CatalogStickerReference>(
                    {*CatalogStickerReference::make(QStringLiteral("Sticker-chat-roux"), std::nullopt),
                     *CatalogStickerReference::make(QStringLiteral("Sticker-2024-coeur"),
                                                    StickerPosition::make(10, 20, 300, 90))});
            },
            {useReference}),
        Decoder{
            "StickerMessageText",
            [](QByteArrayView input) {
                const QString message = text(input);
                if (const auto reference = CatalogStickerReference::fromMessageText(message)) {
                    // The parser may return only a well-formed id and a position that is either
                    // absent or valid. This is checked before `useReference`, which would quietly
                    // return on a reference that `make` refuses.
                    if (!CatalogStickerReference::isValidId(reference->id) ||
                        (reference->position && !reference->position->isValid()))
                        fail("StickerMessageText", "a message text carried an invalid reference");
                    useReference(*reference);
                }
                // This runs whether or not the text was a reference, so ordinary messages are
                // exercised as well.
                useContent(MessageContent::make(message));
            },
            [] {
                return std::vector<QByteArray>{
                    CatalogStickerReference::make(QStringLiteral("Sticker-chat-roux"),
                                                  StickerPosition::make(100, 900, 96, 45))
                        ->messageText()
                        .toUtf8(),
                    QByteArray("Autocollant"),
                };
            },
        },
        Decoder{
            "Lifetime",
            [](QByteArrayView input) {
                // The same bytes are read as two types in separate `tolerating` calls, so that a
                // refusal by the first does not keep the second from being tried.
                tolerating([&] {
                    const auto lifetime = decodeJson<MessageLifetime>(input);
                    (void)label(lifetime);
                    (void)pickerPosition(lifetime);
                });
                tolerating([&] {
                    const auto timer = decodeJson<ConversationTimer>(input);
                    (void)label(timer);
                    (void)pickerPosition(timer);
                });
            },
            [] {
                return textSeeds({"0", "60", "108000", "604800"});
            },
        },
        writtenRecord<VoiceNotificationPreview::Payload>(
            "NotificationPayload",
            [] {
                // The time is 1,750,000,300 seconds and 250 milliseconds, so the seed has a
                // fraction of a second to carry through the encoding.
                return encodedSeeds<VoiceNotificationPreview::Payload>(
                    {{QStringLiteral("Je serai en retard"),
                      QDateTime::fromMSecsSinceEpoch(1'750'000'300'250, Qt::UTC)}});
            }),
        writtenRecord<VoiceTranscript>(
            "VoiceTranscript",
            [] {
                return encodedSeeds<VoiceTranscript>(
                    {VoiceTranscript::make(QStringLiteral("Bonjour, je rappelle demain."),
                                           {{0, 8, 0.2}, {10, 2, 0.9}, {13, 7, 1.3}, {21, 6, 1.8}})});
            },
            {[](const VoiceTranscript& transcript) {
                 (void)transcript.checkedSegments();
                 (void)transcript.replacingText(transcript.text.left(transcript.text.size() / 2) + QStringLiteral("…"));
             },
             [](const VoiceTranscript& transcript) {
                 // The id and an equal voice file are given to both calls; the decoded transcript
                 // must come back equal, whatever text and segments it holds.
                 const QByteArray sealed = transcript.sealed(envelopeID, voiceFile());
                 if (!(VoiceTranscript::opened(sealed, envelopeID, voiceFile()) == transcript))
                     fail("VoiceTranscript", "a sealed transcript opens differently");
             }}),
        Decoder{
            "SealedTranscript",
            [](QByteArrayView input) {
                // The bytes are taken as a sealed box directly, so most inputs should be refused;
                // nothing is compared. The id and file match those of the seed below, which gives
                // mutation a box that opens to start from.
                tolerating([&] { VoiceTranscript::opened(input.toByteArray(), envelopeID, voiceFile()); });
            },
            [] {
                return std::vector<QByteArray>{
                    VoiceTranscript::make(QStringLiteral("Bonjour"), {}).sealed(envelopeID, voiceFile())};
            },
        },
        writtenRecord<MessageEnvelope>("MessageEnvelope", [] { return encodedSeeds(seedEnvelopes()); },
                                       {[](const MessageEnvelope& envelope) {
                                            useContent(envelope.open(thisDevice().id, thisDevice().identity,
                                                                     peerDevice().id, peerDevice().key()));
                                        },
                                        [](const MessageEnvelope& envelope) {
                                            if (!(envelope.silenced().incoming == envelope.incoming))
                                                fail("MessageEnvelope", "silencing changed a box");
                                        }}),
        Decoder{
            "EnvelopeBoxes",
            openPeerBoxes,
            [] {
                // The first byte is the flag set read by `openPeerBoxes`. 0x0e is 2 + 4 + 8: a
                // reply with a quote and a forwarded author, around plain text. 0x01 is an
                // attachment and 0x03 an attachment that replies, so these two carry an encoded
                // content with a file.
                return std::vector<QByteArray>{
                    QByteArray(1, '\x0e') + QByteArray("Oui, avec plaisir !"),
                    QByteArray(1, '\x01') + encodeJson(seedContents()[1]),
                    QByteArray(1, '\x03') + encodeJson(seedContents()[2]),
                };
            },
        },
    };
    return all;
}

} // namespace parlume::fuzzing
