/*
 * Checks how a message is sealed into an envelope for its recipient and for the sender's own
 * devices, and what opening it accepts. The fixture supplies three identities and helpers that
 * seal as Alice and open as either side. Each box is bound to additional data built from labels,
 * the reply target, the ids and a direction, so the tests alter envelope fields and expect opening
 * to fail. Participants are checked before any decryption, while quote and forwarded author sit in
 * separate boxes whose loss does not stop the message. Other tests cover size limits, JSON,
 * notification previews and malformed content from a peer.
 */
#include "ParlumeCore/Messages/MessageEnvelope.h"
#include "ParlumeCore/Build/BuildConstants.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Crypto/DeviceIdentity.h"
#include "ParlumeCore/Messages/VoiceNotificationPreview.h"

#include "support/CryptoExpectations.h"
#include "support/MessagingErrorExpectations.h"
#include "support/PreviewOpening.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <functional>
#include <memory>

using namespace parlume;

namespace {

using C = MessagingError::Case;

// Two devices in conversation and a third one outside it.
class MessageEnvelopeTest : public testing::Test {
protected:
    // googletest builds a new fixture for each test, so these identities are not carried over from
    // one test to another. The tests rely on all three holding different keys.
    const DeviceIdentity alice;
    const DeviceIdentity bob;
    const DeviceIdentity carol;
    // Fixed ids let the layout test write out the expected bytes. One is given in lower case and
    // one in upper case, because both must appear in upper case in the additional data.
    const QUuid aliceId = QUuid::fromString(u"6f9a4e52-3c1d-4b8a-a6f2-1d2e3f405161");
    const QUuid bobId = QUuid::fromString(u"A1B2C3D4-E5F6-4789-9ABC-DEF012345678");
    const QUuid carolId = QUuid::createUuid();

    MessageEnvelope fromAlice(const QString& text, const MessageEnvelope::TextOptions& options = {}) const
    {
        return MessageEnvelope::fromTextContent(text, aliceId, alice, bobId, bob.publicKeyText(), options);
    }
    // The opener passes its own id and identity first, then those of the other side of the
    // conversation.
    MessageContent openedByBob(const MessageEnvelope& envelope) const
    {
        return envelope.open(bobId, bob, aliceId, alice.publicKeyText());
    }
    // Alice names Bob as the other side even though she sealed the message herself. Her id matches
    // the sender, so the outgoing copy is the one opened.
    MessageContent openedByAlice(const MessageEnvelope& envelope) const
    {
        return envelope.open(aliceId, alice, bobId, bob.publicKeyText());
    }

    // A valid image without a caption or transcript, used where an attachment must have nothing to
    // preview.
    static MessageFile photo()
    {
        MessageFile file;
        file.name = QStringLiteral("plage.jpg");
        file.size = 48'213;
        file.kind = MessageFile::Kind::image;
        file.imageAspect = 1.5;
        file.key = QByteArray(32, '\x5A');
        return file;
    }
    // A valid voice note; its kind is what allows a content without text to keep a voice excerpt.
    static MessageFile voiceNote()
    {
        MessageFile file;
        file.name = QStringLiteral("vocal.m4a");
        file.size = 9000;
        file.kind = MessageFile::Kind::voice;
        file.key = QByteArray(32, '\x33');
        return file;
    }

    // An envelope from Alice to Bob whose incoming box holds exactly `plaintext`, as a peer
    // writing whatever it likes could send it.
    MessageEnvelope craftedForBob(const QByteArray& plaintext, bool attachment) const
    {
        // Filled by hand because the normal constructors refuse invalid content before sealing it.
        // The ids must be set before the two seal calls below, which read them through
        // associatedData.
        MessageEnvelope envelope;
        envelope.id = QUuid::createUuid();
        envelope.sender = aliceId;
        envelope.recipient = bobId;
        // Left unset for text and not set to false, as in an envelope made by fromTextContent.
        if (attachment) envelope.attachment = true;
        // Must equal the prefix that opening rebuilds from the attachment flag. With another one
        // the box would fail to authenticate and the plaintext under test would not be looked at.
        const QString prefix = attachment ? QString::fromLatin1(build::attachmentLabel) : QString();
        envelope.incoming = alice.seal(plaintext, bob.publicKeyText(),
                                       envelope.associatedData(MessageEnvelope::Direction::incoming, prefix));
        // The second copy is sealed to Alice's own key and bound to the other direction, so that
        // both sides can be tested with the same plaintext.
        envelope.outgoing = alice.seal(plaintext, alice.publicKeyText(),
                                       envelope.associatedData(MessageEnvelope::Direction::outgoing, prefix));
        return envelope;
    }
};

} // namespace

TEST_F(MessageEnvelopeTest, OpensForTheRecipientAndTheSendersOwnCopyAndForNobodyElse)
{
    const QUuid answered = QUuid::createUuid();
    const MessageEnvelope envelope =
        fromAlice(QStringLiteral("  On se voit à 18 h ?\n"), {.replyTo = answered,
                                                              .quote = QStringLiteral("Tu es libre ce soir ?"),
                                                              .forwardedAuthor = QStringLiteral("Jean   Dupont")});
    // The text keeps its outer spaces and line break, while the author "Jean   Dupont" comes back
    // with a single space.
    const MessageContent expected = MessageContent::make(
        QStringLiteral("  On se voit à 18 h ?\n"),
        {.replyExcerpt = QStringLiteral("Tu es libre ce soir ?"), .forwardedAuthor = QStringLiteral("Jean Dupont")});
    EXPECT_EQ(openedByBob(envelope), expected);
    EXPECT_EQ(openedByAlice(envelope), expected);

    // A third device cannot read it, whatever ids it claims.
    expectMessagingError(C::unexpectedParticipants,
                         [&] { envelope.open(carolId, carol, aliceId, alice.publicKeyText()); });
    // Carol claims Bob's id here, which satisfies the participant check, so it is the decryption
    // with her key that must fail. The next case does the same for the sender's copy.
    expectCryptoError(CryptoError::Kind::authenticationFailure,
                      [&] { envelope.open(bobId, carol, aliceId, alice.publicKeyText()); });
    expectCryptoError(CryptoError::Kind::authenticationFailure,
                      [&] { envelope.open(aliceId, carol, bobId, bob.publicKeyText()); });
    // Bob cannot be fooled about the sender: naming another key as Alice's fails.
    expectCryptoError(CryptoError::Kind::authenticationFailure,
                      [&] { envelope.open(bobId, bob, aliceId, carol.publicKeyText()); });
    // The key is really Alice's but the id is not: the ids are compared with those in the
    // envelope, whatever key comes with them.
    expectMessagingError(C::unexpectedParticipants, [&] { envelope.open(bobId, bob, carolId, alice.publicKeyText()); });
    expectMessagingError(C::invalidPublicKey, [&] { envelope.open(bobId, bob, aliceId, QStringLiteral("clé")); });
}

TEST_F(MessageEnvelopeTest, AdditionalDataLayoutOfEveryPart)
{
    const QUuid answered = QUuid::fromString(u"0c5ad0b6-7b0e-4f4b-9e0c-5f0f8c5b2a11");
    MessageContent content = MessageContent::make(
        QStringLiteral("Regarde"),
        {.file = photo(), .replyExcerpt = QStringLiteral("La plage ?"), .forwardedAuthor = QStringLiteral("Léa")});
    const QUuid id = QUuid::createUuid();
    // The caller supplies the id, and it must be known before sealing because it is part of the
    // additional data of each box.
    const MessageEnvelope envelope = MessageEnvelope::fromAttachmentContent(
        content, aliceId, alice, bobId, bob.publicKeyText(), id, {.replyTo = answered});
    // The ids are in upper case and each ends with "|", so the direction can follow directly. The
    // order id, sender, recipient is part of the format: both sides must build the same bytes.
    const QByteArray ids = uuidText(id).toLatin1() + "|6F9A4E52-3C1D-4B8A-A6F2-1D2E3F405161|"
                                                     "A1B2C3D4-E5F6-4789-9ABC-DEF012345678|";
    // The reply part is bound into the content box and the quote boxes, so a change of reply
    // target breaks them both.
    const QByteArray reply = QByteArray(build::replyLabel) + "0C5AD0B6-7B0E-4F4B-9E0C-5F0F8C5B2A11|";

    // The recipient's copy of an attachment that answers a message: attachment label, reply
    // label, replyTo, "|", id, sender, recipient, direction.
    EXPECT_NO_THROW(bob.open(envelope.incoming, alice.publicKeyText(),
                             QByteArray(build::attachmentLabel) + reply + ids + "incoming"));
    EXPECT_NO_THROW(alice.open(envelope.outgoing, alice.publicKeyText(),
                               QByteArray(build::attachmentLabel) + reply + ids + "outgoing"));
    // The quote box has its own label in place of the attachment label, which keeps it from
    // passing as the content of the message.
    EXPECT_EQ(bob.open(*envelope.quoteIncoming, alice.publicKeyText(),
                       QByteArray(build::quoteLabel) + reply + ids + "incoming"),
              "La plage ?");
    EXPECT_EQ(alice.open(*envelope.quoteOutgoing, alice.publicKeyText(),
                         QByteArray(build::quoteLabel) + reply + ids + "outgoing"),
              "La plage ?");
    // The author box leaves the reply part out, although this message is a reply, so it depends on
    // the label, the ids and the direction alone.
    EXPECT_EQ(bob.open(*envelope.forwardIncoming, alice.publicKeyText(),
                       QByteArray(build::forwardAuthorLabel) + ids + "incoming"),
              "Léa");
    // associatedData puts the given prefix in front unchanged and adds no separator, so a prefix
    // has to bring its own "|".
    EXPECT_EQ(envelope.associatedData(MessageEnvelope::Direction::incoming, QStringLiteral("P|")),
              "P|" + ids + "incoming");

    // A plain text message without reply has no prefix at all.
    const MessageEnvelope plain = fromAlice(QStringLiteral("Salut"));
    // Text without a prefix starts directly with the id; the attachment label is what sets the
    // other form apart.
    EXPECT_EQ(bob.open(plain.incoming, alice.publicKeyText(),
                       uuidText(plain.id).toLatin1() + "|6F9A4E52-3C1D-4B8A-A6F2-1D2E3F405161|"
                                                       "A1B2C3D4-E5F6-4789-9ABC-DEF012345678|incoming"),
              "Salut");

    // Every label has the versioned form, and those that open additional data end with "|".
    for (const char* label :
         {build::replyLabel, build::attachmentLabel, build::quoteLabel, build::forwardAuthorLabel}) {
        const QString text = QString::fromLatin1(label);
        EXPECT_TRUE(text.startsWith(QString::fromLatin1(build::bundlePrefix) + u'.')) << label;
        EXPECT_TRUE(text.endsWith(u'|')) << label;
    }
    // This label is for deriving a key and does not open additional data, so it carries no
    // separator.
    EXPECT_FALSE(QString::fromLatin1(build::voiceNotificationKeyLabel).endsWith(u'|'));
}

TEST_F(MessageEnvelopeTest, AChangedFieldOfTheAdditionalDataFailsToOpen)
{
    const QUuid answered = QUuid::createUuid();
    const MessageEnvelope original =
        fromAlice(QStringLiteral("Le code est 4821"), {.replyTo = answered, .quote = QStringLiteral("Le code ?")});
    const MessageEnvelope other = fromAlice(QStringLiteral("Autre message"));

    struct Row {
        const char* what;
        std::function<void(MessageEnvelope&)> change;
        // Changes to the sender or recipient are caught by the comparison of ids, before a box is
        // opened, and so give another error than the rest.
        std::optional<C> messagingError; // otherwise the box does not authenticate
    };
    // None of these fields is encrypted, yet each is tied to the boxes: opening rebuilds the
    // additional data from the changed envelope and no longer gets the bytes used for sealing.
    const Row rows[] = {
        {"another id", [](MessageEnvelope& e) { e.id = QUuid::createUuid(); }, std::nullopt},
        {"boxes moved into another envelope",
         [&](MessageEnvelope& e) {
             e.incoming = other.incoming;
             e.outgoing = other.outgoing;
         },
         std::nullopt},
        {"incoming and outgoing swapped", [](MessageEnvelope& e) { std::swap(e.incoming, e.outgoing); }, std::nullopt},
        {"another reply target", [](MessageEnvelope& e) { e.replyTo = QUuid::createUuid(); }, std::nullopt},
        {"reply target removed", [](MessageEnvelope& e) { e.replyTo.reset(); }, std::nullopt},
        {"marked as attachment", [](MessageEnvelope& e) { e.attachment = true; }, std::nullopt},
        {"quote box used as content",
         [](MessageEnvelope& e) {
             // The box is authentic and comes from the same envelope, but it was sealed under the
             // quote label, so it cannot stand in for the content.
             e.incoming = *e.quoteIncoming;
             e.outgoing = *e.quoteOutgoing;
         },
         std::nullopt},
        {"another sender", [](MessageEnvelope& e) { e.sender = QUuid::createUuid(); }, C::unexpectedParticipants},
        {"another recipient", [](MessageEnvelope& e) { e.recipient = QUuid::createUuid(); }, C::unexpectedParticipants},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A fresh copy for each row keeps one change from hiding the effect of the next.
        MessageEnvelope changed = original;
        row.change(changed);
        // Both copies are tried, since a field bound into only one of them would go unnoticed if a
        // single side were opened.
        for (bool byBob : {true, false}) {
            const auto open = [&] { return byBob ? openedByBob(changed) : openedByAlice(changed); };
            if (row.messagingError)
                expectMessagingError(*row.messagingError, open);
            else
                expectCryptoError(CryptoError::Kind::authenticationFailure, open);
        }
    }
    // Sender and recipient swapped: for each device the copy meant for it is now the other one.
    MessageEnvelope reversed = original;
    // Both ids still belong to the conversation, so the participant check passes. Bob now counts
    // as the sender and is given the outgoing box, which was sealed to Alice's key.
    std::swap(reversed.sender, reversed.recipient);
    expectCryptoError(CryptoError::Kind::authenticationFailure, [&] { openedByBob(reversed); });
}

TEST_F(MessageEnvelopeTest, TextLimits)
{
    // The limit counts UTF-8 bytes: 4096 × 2 = 8192 is accepted, and one 'a' more is refused below
    // although the text has only 4097 characters.
    const QString accented = QString(4096, u'é'); // 8192 bytes
    EXPECT_EQ(openedByBob(fromAlice(accented)).text, accented);
    // Sealed exactly as typed, surrounding white space included.
    const QString padded = QStringLiteral("\n  bonjour \t");
    const MessageEnvelope paddedEnvelope = fromAlice(padded);
    // Opens the box directly, so that the sealed bytes themselves are compared and not what
    // MessageEnvelope::open makes of them.
    EXPECT_EQ(bob.open(paddedEnvelope.incoming, alice.publicKeyText(),
                       paddedEnvelope.associatedData(MessageEnvelope::Direction::incoming, QString())),
              padded.toUtf8());
    EXPECT_EQ(openedByBob(paddedEnvelope).text, padded);

    // Blank text is refused even though outer white space is otherwise kept. That includes Unicode
    // spaces such as U+00A0 and U+3000, not only the ASCII ones.
    const std::pair<const char*, QString> refused[] = {
        {"8193 bytes", accented + u'a'},
        {"8193 bytes of ASCII", QString(8193, u'a')},
        {"empty", QString()},
        {"spaces and line breaks", QStringLiteral("  \n\r\n\t ")},
        {"other white space", QStringLiteral("\u00A0\u2028\u3000")},
    };
    for (const auto& [what, text] : refused)
        expectMessagingError(C::invalidMessage, [&] { fromAlice(text); });
    // A message to oneself is refused: with equal ids, sender and recipient could no longer be
    // told apart when choosing a copy.
    expectMessagingError(C::invalidMessage, [&] {
        MessageEnvelope::fromTextContent(QStringLiteral("moi"), aliceId, alice, aliceId, alice.publicKeyText());
    });
    expectMessagingError(C::invalidPublicKey, [&] {
        // The key text must match exactly; a trailing line break is not trimmed away.
        MessageEnvelope::fromTextContent(QStringLiteral("Salut"), aliceId, alice, bobId, bob.publicKeyText() + u'\n');
    });
}

TEST_F(MessageEnvelopeTest, QuotesAndForwardedAuthors)
{
    const QUuid answered = QUuid::createUuid();
    // Without a reply target a quote is ignored; a blank quote gives no boxes either.
    const MessageEnvelope noReply = fromAlice(QStringLiteral("ok"), {.quote = QStringLiteral("citation")});
    // The quote is bound to the reply target, so without one there is nothing to seal it against,
    // and neither box is made.
    EXPECT_FALSE(noReply.quoteIncoming || noReply.quoteOutgoing);
    const MessageEnvelope blankQuote =
        fromAlice(QStringLiteral("ok"), {.replyTo = answered, .quote = QStringLiteral(" \n ")});
    EXPECT_FALSE(blankQuote.quoteIncoming || blankQuote.quoteOutgoing);
    // Only the blank quote is dropped; the message remains a reply.
    EXPECT_EQ(blankQuote.replyTo, answered);

    // The quote is cut to its excerpt before sealing.
    const MessageEnvelope longQuote =
        fromAlice(QStringLiteral("ok"), {.replyTo = answered, .quote = QString(600, u'q')});
    // make would keep all 600 characters, so the cut to 512 has to happen while the envelope is
    // being built.
    EXPECT_EQ(openedByBob(longQuote).replyExcerpt, QString(512, u'q'));

    const MessageEnvelope forwarded =
        fromAlice(QStringLiteral("transféré"), {.forwardedAuthor = QStringLiteral("\n Marie  \n\n Curie  ")});
    // Reading the box directly shows that the author is tidied before sealing, not merely when the
    // message is opened.
    EXPECT_EQ(bob.open(*forwarded.forwardIncoming, alice.publicKeyText(),
                       forwarded.associatedData(MessageEnvelope::Direction::incoming,
                                                QString::fromLatin1(build::forwardAuthorLabel))),
              "Marie Curie");
    EXPECT_EQ(openedByAlice(forwarded).forwardedAuthor, u"Marie Curie");
    EXPECT_FALSE(fromAlice(QStringLiteral("x"), {.forwardedAuthor = QStringLiteral("   ")}).forwardIncoming);

    // Quote and author are extras: missing or damaged boxes leave them out, the message opens.
    const MessageEnvelope full =
        fromAlice(QStringLiteral("réponse"),
                  {.replyTo = answered, .quote = QStringLiteral("question"), .forwardedAuthor = QStringLiteral("Léa")});
    // The first row removes just one quote box, and even Bob, whose own box is still there, then
    // sees no quote. The two count only as a pair.
    const std::pair<const char*, std::function<void(MessageEnvelope&)>> damages[] = {
        {"only quoteIncoming", [](MessageEnvelope& e) { e.quoteOutgoing.reset(); }},
        {"damaged quote box",
         [](MessageEnvelope& e) {
             // Flipping the lowest bit of the first byte is enough for authentication to fail.
             // Both copies are damaged because both sides open the result.
             e.quoteIncoming->ciphertext[0] = char(e.quoteIncoming->ciphertext[0] ^ 1);
             e.quoteOutgoing->ciphertext[0] = char(e.quoteOutgoing->ciphertext[0] ^ 1);
         }},
        {"quote boxes of another envelope",
         [&](MessageEnvelope& e) {
             // The reply target is the same in both messages, so the reply part still matches; the
             // different message id is what makes these boxes fail.
             const MessageEnvelope other =
                 fromAlice(QStringLiteral("x"), {.replyTo = answered, .quote = QStringLiteral("autre")});
             e.quoteIncoming = other.quoteIncoming;
             e.quoteOutgoing = other.quoteOutgoing;
         }},
    };
    for (const auto& [what, damage] : damages) {
        MessageEnvelope changed = full;
        damage(changed);
        for (const MessageContent& opened : {openedByBob(changed), openedByAlice(changed)}) {
            EXPECT_EQ(opened.text, u"réponse") << what;
            EXPECT_EQ(opened.replyExcerpt, std::nullopt) << what;
            // The author survives a lost quote because the two extras are opened independently of
            // each other.
            EXPECT_EQ(opened.forwardedAuthor, u"Léa") << what;
        }
    }
    MessageEnvelope forwardSwapped = full;
    // Each box is now sealed for the other side and the other direction. Opening drops the author
    // without an error and leaves text and quote untouched.
    std::swap(forwardSwapped.forwardIncoming, forwardSwapped.forwardOutgoing);
    EXPECT_EQ(openedByBob(forwardSwapped).forwardedAuthor, std::nullopt);
    EXPECT_EQ(openedByBob(forwardSwapped).replyExcerpt, u"question");
}

TEST_F(MessageEnvelopeTest, JsonFormAndSilencedCopy)
{
    // The send date matters here: without one no notification preview is made, and the silenced
    // copy below would have nothing to remove.
    const MessageEnvelope plain = fromAlice(QStringLiteral("Salut"), {.sendDate = QDateTime::currentDateTimeUtc()});
    const QByteArray json = encodeJson(plain);
    const Json object = parseJson(json);
    for (const char* absent :
         {"silent", "attachment", "replyTo", "quoteIncoming", "quoteOutgoing", "forwardIncoming", "forwardOutgoing"})
        EXPECT_FALSE(object.contains(absent)) << absent;
    EXPECT_FALSE(json.contains("null"));
    EXPECT_EQ(object["sender"], "6F9A4E52-3C1D-4B8A-A6F2-1D2E3F405161");
    // 44 characters is the base64 length of 32 bytes: 11 groups of 4 characters, the last one
    // padded.
    EXPECT_EQ(object["incoming"]["encapsulatedKey"].get<std::string>().size(), 44u);
    EXPECT_EQ(decodeJson<MessageEnvelope>(json), plain);

    // Read in either case, with nulls and unknown keys.
    Json received = object;
    // Ids are parsed, not compared as text. The additional data is rebuilt in upper case, so a
    // peer that writes lower case still produces an envelope that opens.
    received["recipient"] = "a1b2c3d4-e5f6-4789-9abc-def012345678";
    received["replyTo"] = nullptr;
    received["priority"] = "haute";
    EXPECT_EQ(openedByBob(decodeJson<MessageEnvelope>(dumpJson(received))).text, u"Salut");
    // The sender's own copy is required even when only the recipient reads the envelope.
    received.erase("outgoing");
    EXPECT_THROW(decodeJson<MessageEnvelope>(dumpJson(received)), DecodingError);

    ASSERT_TRUE(plain.voiceNotification);
    // silenced returns a changed copy and leaves the original as it was. The flag is not part of
    // the additional data, so the boxes open without being sealed again.
    const MessageEnvelope silent = plain.silenced();
    EXPECT_EQ(silent.silent, true);
    EXPECT_EQ(silent.voiceNotification, std::nullopt);
    EXPECT_EQ(parseJson(encodeJson(silent))["silent"], true);
    EXPECT_EQ(openedByBob(silent).text, u"Salut");
}

TEST_F(MessageEnvelopeTest, NotificationPreviewOfTextMessages)
{
    // A fixed time in whole seconds lets the expiry be compared exactly.
    const QDateTime sent = QDateTime::fromSecsSinceEpoch(1'750'000'000, Qt::UTC);
    const MessageEnvelope envelope = fromAlice(QStringLiteral("Rendez-vous\n\ndevant   la gare"),
                                               {.sendDate = sent, .lifetime = MessageLifetime::oneMinute});
    ASSERT_TRUE(envelope.voiceNotification);
    // Bob derives the same key from Alice's key, naming the sender first.
    const auto key = voiceNotificationKey(bob, alice.publicKeyText(), aliceId, bobId);
    // The preview has its own key and its own additional data, so it is opened without touching
    // the message boxes.
    const auto payload = openPreview(*envelope.voiceNotification, key.bytes(),
                                     VoiceNotificationPreview::associatedData(envelope.id, aliceId, bobId));
    ASSERT_TRUE(payload);
    // Unlike the message itself, the preview folds line breaks and repeated spaces into single
    // ones.
    EXPECT_EQ(payload->text, u"Rendez-vous devant la gare");
    // The expiry is the send date plus the lifetime: one minute gives 1,750,000,060 seconds since
    // the epoch.
    EXPECT_EQ(payload->expires, sent.addSecs(60));

    // Two cases give no preview: a wizz, even with a send date, and a text that has no send date.
    EXPECT_FALSE(fromAlice(MessageContent::wizzText(), {.sendDate = sent}).voiceNotification);
    EXPECT_FALSE(fromAlice(QStringLiteral("Salut")).voiceNotification);
    // A catalogue sticker is announced by its word, not by invisible characters.
    const QString sticker =
        CatalogStickerReference::make(QStringLiteral("Sticker-Renard"), std::nullopt)->messageText();
    // The same key serves again because it depends on the two devices and their ids and not on the
    // message; only the additional data changes with the envelope id.
    const MessageEnvelope stickerEnvelope = fromAlice(sticker, {.sendDate = sent});
    EXPECT_EQ(openPreview(*stickerEnvelope.voiceNotification, key.bytes(),
                          VoiceNotificationPreview::associatedData(stickerEnvelope.id, aliceId, bobId))
                  ->text,
              u"Autocollant");
    // The preview shows just the word, but the sealed text still holds the whole reference, so Bob
    // gets the sticker file.
    EXPECT_EQ(openedByBob(stickerEnvelope).file->catalogStickerID, u"Sticker-Renard");
}

TEST_F(MessageEnvelopeTest, AttachmentMessages)
{
    const QUuid id = QUuid::createUuid();
    const QDateTime sent = QDateTime::currentDateTimeUtc();
    // The excerpt is kept because the file is a voice note and the text is empty; a caption would
    // remove it and leave the test without a preview.
    const MessageContent content =
        MessageContent::make(QString(), {.file = voiceNote(),
                                         .replyExcerpt = QStringLiteral("Tu m’appelles ?"),
                                         .voiceExcerpt = QStringLiteral("je suis   en retard"),
                                         .forwardedAuthor = QStringLiteral("Paul")});
    const MessageEnvelope envelope = MessageEnvelope::fromAttachmentContent(
        content, aliceId, alice, bobId, bob.publicKeyText(), id, {.replyTo = QUuid::createUuid(), .sendDate = sent});
    EXPECT_EQ(envelope.id, id);
    EXPECT_EQ(envelope.attachment, true);
    // Equality covers the quote and the author too, so opening has to put them back from their own
    // boxes into the decoded content.
    EXPECT_EQ(openedByBob(envelope), content);
    EXPECT_EQ(openedByAlice(envelope), content);
    // The sealed JSON carries neither the quote nor the author: they have their own boxes.
    const Json sealed =
        parseJson(bob.open(envelope.incoming, alice.publicKeyText(),
                           envelope.associatedData(MessageEnvelope::Direction::incoming,
                                                   QString::fromLatin1(build::attachmentLabel) +
                                                       MessageEnvelope::replyPrefix(envelope.replyTo))));
    EXPECT_FALSE(sealed.contains("replyExcerpt"));
    EXPECT_FALSE(sealed.contains("forwardedAuthor"));
    // The transcript excerpt has no box of its own and travels inside the sealed JSON, already
    // tidied by make.
    EXPECT_EQ(sealed["voiceExcerpt"], "je suis en retard");
    // The preview of a voice note is its transcript excerpt.
    const auto payload = openPreview(*envelope.voiceNotification,
                                     voiceNotificationKey(bob, alice.publicKeyText(), aliceId, bobId).bytes(),
                                     VoiceNotificationPreview::associatedData(id, aliceId, bobId));
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->text, u"je suis en retard");

    // A photo without caption and without transcript has nothing to preview.
    EXPECT_FALSE(MessageEnvelope::fromAttachmentContent(MessageContent::make(QString(), {.file = photo()}), aliceId,
                                                        alice, bobId, bob.publicKeyText(), QUuid::createUuid(),
                                                        {.sendDate = sent})
                     .voiceNotification);

    MessageFile broken = photo();
    // MessageContent::make accepts this file although its key has 16 bytes and not 32. The check
    // happens when the envelope is built.
    broken.key = QByteArray(16, 'k');
    // In the last row 8100 characters leave 92 bytes of the 8192. The key alone takes 44 in
    // base64, and name, size, kind, aspect and JSON punctuation need more than the rest.
    const std::pair<const char*, MessageContent> refused[] = {
        {"no file", MessageContent::make(QStringLiteral("légende"))},
        {"invalid file", MessageContent::make(QStringLiteral("légende"), {.file = broken})},
        // The limit applies to the whole JSON: a caption just under 8192 bytes no longer fits.
        {"long caption", MessageContent::make(QString(8100, u'c'), {.file = photo()})},
    };
    for (const auto& [what, refusedContent] : refused)
        expectMessagingError(C::invalidMessage, [&] {
            MessageEnvelope::fromAttachmentContent(refusedContent, aliceId, alice, bobId, bob.publicKeyText(),
                                                   QUuid::createUuid());
        });
}

TEST_F(MessageEnvelopeTest, UnreadableReceivedContentIsAnInvalidMessage)
{
    MessageFile invalidFile = photo();
    // The '/' makes the name invalid, and the file is otherwise correct, so this row depends on
    // the receiver checking the decoded file again.
    invalidFile.name = QStringLiteral("../../.bashrc");
    // A peer can seal anything, so these boxes authenticate and the fault lies in the plaintext.
    // In the last row 0xC3 announces a second byte, but 0x28 is no continuation byte.
    const std::pair<const char*, QByteArray> attachments[] = {
        {"not JSON", "pas du JSON"},
        {"JSON without text", R"({"file":null})"},
        {"unknown kind", R"({"text":"","file":{"name":"a","size":1,"kind":"gif","key":""}})"},
        {"JSON array", "[]"},
        {"no file", R"({"text":"légende"})"},
        {"invalid file", encodeJson(MessageContent::make(QString(), {.file = invalidFile}))},
        {"not UTF-8", "{\"text\":\"\xC3\x28\"}"},
    };
    for (const auto& [what, plaintext] : attachments) {
        SCOPED_TRACE(what);
        const MessageEnvelope envelope = craftedForBob(plaintext, true);
        // Both sides must report an invalid message and not a decoding or crypto error, so callers
        // have one case to handle for unreadable content.
        expectMessagingError(C::invalidMessage, [&] { openedByBob(envelope); });
        expectMessagingError(C::invalidMessage, [&] { openedByAlice(envelope); });
    }

    // Strict UTF-8 is required, with no replacement characters. 0xE9 is 'é' in Latin-1 but starts
    // a longer sequence in UTF-8, ED A0 80 would be the surrogate U+D800, and F4 90 80 80 would be
    // U+110000, just past the last code point.
    const std::pair<const char*, QByteArray> texts[] = {
        {"invalid byte", "caf\xE9"},           {"overlong encoding", "\xC0\xAF"},
        {"encoded surrogate", "\xED\xA0\x80"}, {"beyond U+10FFFF", "\xF4\x90\x80\x80"},
        {"cut sequence", "ok \xE2\x82"},       {"lone continuation byte", "\x80"},
    };
    // With the attachment flag off, the plaintext is read directly as text and not as JSON.
    for (const auto& [what, plaintext] : texts)
        expectMessagingError(C::invalidMessage, [&] { openedByBob(craftedForBob(plaintext, false)); });

    // Well-formed text opens exactly as sent, a leading byte-order mark included.
    const QByteArray withBom = "\xEF\xBB\xBF"
                               "café \xF0\x9F\x98\x80";
    // Comparing bytes shows that the three of the byte-order mark are kept; a decoder that strips
    // it would return a shorter text. The literal above is split after \xBF because the 'c', 'a'
    // and 'f' that follow are hex digits and would extend the escape.
    EXPECT_EQ(openedByBob(craftedForBob(withBom, false)).text.toUtf8(), withBom);
}
