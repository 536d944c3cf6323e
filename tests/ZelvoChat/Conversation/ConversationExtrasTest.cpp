// What two conversation models send besides the composer's messages, through the loopback relay:
// extras, the wizz, attachment sends, downloads and meeting notes, and the identity gate before
// all of them.

#include "ConversationRelayFixture.h"

#include "ParlumeCore/Messages/SingleEmoji.h"
#include "support/MessagingErrorExpectations.h"

using namespace parlume;
using namespace parlume::testing;
using zelvo::ConversationModel;
using zelvo::DraftAttachment;

namespace {

// Every test pairs two models over the one loopback relay: make(a, b) is Alice's side and make(b,
// a) is Bob's. What one side sends is looked for on the other only after that side has polled, so
// each test sends, polls the receiver and then reads its state. The relay's own records show what
// really left, and clearing them first limits a check to the step under test.
class ConversationExtrasTest : public ConversationRelayFixture {
protected:
    // Alice's text, stored and seen by both models.
    QUuid exchange(ConversationModel& alices, ConversationModel& bobs, const QString& text,
                   std::optional<MessageLifetime> lifetime = std::nullopt)
    {
        // The draft lifetime is set on every call, also when it is std::nullopt, so that two
        // exchanges in one test each state their own.
        alices.composerDraft().setText(text);
        alices.setDraftLifetime(lifetime);
        run(alices.composerSender().send());
        // A message still pending here would make the id returned below null or that of an older
        // message.
        EXPECT_FALSE(alices.composerSender().pending());
        // Both models need the message in their own state, because tests send extras and read
        // decorations from either side.
        poll(alices);
        poll(bobs);
        EXPECT_FALSE(bobs.state().messages.empty());
        // The id is Bob's last message, so nothing else may arrive after Alice's text. EXPECT does
        // not stop the function, and back() on an empty vector is undefined, hence the null id in
        // that case.
        return bobs.state().messages.empty() ? QUuid() : bobs.state().messages.back().id;
    }

    static DraftAttachment document(QByteArray data)
    {
        DraftAttachment draft;
        draft.kind = MessageFile::Kind::document;
        draft.name = QStringLiteral("compte-rendu.txt");
        draft.data = std::move(data);
        return draft;
    }
};

} // namespace

TEST_F(ConversationExtrasTest, ReactionsEditsAndStickersShowAfterOnePoll)
{
    auto alices = make(a, b);
    auto bobs = make(b, a);
    const QUuid id = exchange(*alices, *bobs, QStringLiteral("On se voit demain ?"));

    // Kept as a value: it leaves as placementText() and is compared with the position that Alice's
    // model rebuilds from that text.
    const StickerPosition position = StickerPosition::make(500, 400, 96, 0);
    // Reactions travel in their dark-skin-tone form.
    const QString thumbsUp = SingleEmoji::withDarkSkinTone(QStringLiteral("👍"));
    // The plain emoji goes in, yet both sides are compared with thumbsUp, since the tone is added
    // on the way.
    run(bobs->sendExtra(id, MessageExtra::Kind::reaction, QStringLiteral("👍")));
    run(bobs->sendExtra(id, MessageExtra::Kind::edit, QStringLiteral("On se voit jamais")));
    run(bobs->sendExtra(id, MessageExtra::Kind::sticker, position.placementText()));
    run(alices->sendExtra(id, MessageExtra::Kind::edit, QStringLiteral("On se voit demain à midi ?")));
    // The sender's own edit and reaction show without waiting for a poll.
    ASSERT_TRUE(bobs->state().decorations.contains(id));
    EXPECT_EQ(bobs->state().decorations.at(id).currentSelections().at(b.id), std::vector<QString>{thumbsUp});

    poll(*alices);
    ASSERT_TRUE(alices->state().decorations.contains(id));
    // This reference points into Alice's state and is read only before her next send. The checks
    // after that fetch the decorations again.
    const auto& decorations = alices->state().decorations.at(id);
    EXPECT_EQ(decorations.currentSelections().at(b.id), std::vector<QString>{thumbsUp});
    EXPECT_EQ(decorations.stickerPositions.at(b.id), position);
    // The peer's edit of Alice's message stays the peer's: only the author's edits are hers.
    EXPECT_EQ(decorations.editHistory.at(b.id), std::vector<QString>{QStringLiteral("On se voit jamais")});
    EXPECT_EQ(decorations.editHistory.at(a.id), std::vector<QString>{QStringLiteral("On se voit demain à midi ?")});
    // Edits are kept in the history beside the message; its content still holds the text first
    // sent.
    EXPECT_EQ(alices->state().messages.back().content.text, QStringLiteral("On se voit demain ?"));

    // A reaction whose refresh fails is still sent; it shows with the next poll.
    relay.failNext("GET", "/v1/message-extras", 500);
    // run() lets errors through, so this line also shows that a failed refresh is not reported as
    // a failed send.
    run(alices->sendExtra(id, MessageExtra::Kind::reaction, QStringLiteral("🎉")));
    // Alice's selection comes from the fetched extras: with that fetch refused, her own reaction
    // is missing until the poll brings it.
    EXPECT_FALSE(alices->state().decorations.at(id).currentSelections().contains(a.id));
    poll(*alices);
    EXPECT_TRUE(alices->state().decorations.at(id).currentSelections().contains(a.id));
}

TEST_F(ConversationExtrasTest, AWizzLastsAMinuteWhateverTheTimer)
{
    auto alices = make(a, b);
    auto bobs = make(b, a);
    // Neither the timer (a week) nor the draft lifetime (a day) is a minute, so the 60 read from
    // the relay below can come from neither of them.
    alices->setTimer(ConversationTimer::oneWeek);
    alices->setDraftLifetime(MessageLifetime::oneDay);
    alices->composerDraft().setText(QStringLiteral("brouillon"));
    run(alices->sendWizz());

    const auto stored = relay.seeding().storedMessages(a.id, b.id);
    ASSERT_EQ(stored.size(), 1u);
    // The lifetime is checked in the headers of the post itself, in seconds: a wizz that took the
    // draft's day would show 86400.
    const auto headers = relay.seeding().postHeaders(stored[0].envelope.id);
    EXPECT_EQ(headers.at("X-ZelvoChat-Wizz"), "1");
    EXPECT_EQ(headers.at("X-Parlume-Lifetime"), "60");
    EXPECT_EQ(alices->state().draftLifetime, MessageLifetime::oneDay) << "the wizz touches no composer state";
    EXPECT_EQ(alices->composerDraft().text(), QStringLiteral("brouillon"));
    EXPECT_FALSE(alices->state().transcriptLocalSend);
    poll(*bobs);
    ASSERT_EQ(bobs->state().messages.size(), 1u);
    EXPECT_TRUE(bobs->state().messages[0].content.isWizz());
}

TEST_F(ConversationExtrasTest, NothingLeavesTowardsAPeerWhoseKeyChanged)
{
    auto alices = make(a, b);
    auto bobs = make(b, a);
    // The exchange must precede the key change: the reaction then targets a message that exists,
    // which leaves the changed key as the reason for its refusal.
    const QUuid id = exchange(*alices, *bobs, QStringLiteral("Bonjour"));
    markBobsKeyChanged();
    // Forgets the requests of the exchange, so the empty list at the end speaks only of the
    // operations below.
    relay.clearRecords();

    DraftAttachment photo;
    photo.name = QStringLiteral("photo.png");
    photo.data = QByteArray(64, 'p');
    // The table holds functions, not started tasks, so each operation begins inside its own
    // expectation. They capture by reference, and the models and the photo outlive the loop.
    const std::vector<std::pair<const char*, std::function<QCoro::Task<void>()>>> operations{
        {"wizz", [&] { return alices->sendWizz(); }},
        {"reaction", [&] { return alices->sendExtra(id, MessageExtra::Kind::reaction, QStringLiteral("❤️")); }},
        {"attachment", [&] { return alices->attachments().sendAttachment(photo); }},
        {"meeting notes", [&] { return alices->sendMeetingNotes(QByteArray("<p>notes</p>"), std::nullopt); }},
    };
    for (const auto& [name, operation] : operations) {
        SCOPED_TRACE(name);
        // Every operation must fail with this same case. Another one, such as invalidFile, would
        // mean that a different check came before the identity gate.
        expectMessagingError(MessagingError::Case::conversationIdentityRejected, [&] { run(operation()); });
    }
    EXPECT_FALSE(alices->composerAttachment().makeUpload(photo)) << "no advance upload towards a doubtful key";
    // Lets queued work run first; a request started in the background would otherwise escape the
    // count.
    drainEvents();
    EXPECT_TRUE(relay.requests().empty());
}

TEST_F(ConversationExtrasTest, MeetingNotesUpToTwentyFourMebibytesAreSent)
{
    auto alices = make(a, b);
    auto bobs = make(b, a);
    // 24 × 1024 × 1024 bytes. The bound is inclusive: 25,165,824 bytes are sent, while 25,165,825
    // and 0 are refused.
    constexpr qsizetype limit = 25'165'824;

    run(alices->sendMeetingNotes(QByteArray(limit, 'n'), MessageLifetime::oneHour));
    poll(*bobs);
    ASSERT_EQ(bobs->state().messages.size(), 1u);
    const auto& notes = bobs->state().messages[0];
    ASSERT_TRUE(notes.content.file);
    EXPECT_EQ(notes.content.file->name, QStringLiteral("Notes de la réunion.html"));
    EXPECT_EQ(notes.content.file->kind, MessageFile::Kind::document);
    EXPECT_EQ(notes.content.file->temporaryMeetingNotes, true);
    EXPECT_EQ(notes.content.file->size, limit);
    // The id that Bob's model shows is also the one the relay filed the post under, so it finds
    // the headers. One hour reads as 3600 seconds.
    EXPECT_EQ(relay.seeding().postHeaders(notes.id).at("X-Parlume-Lifetime"), "3600");
    EXPECT_TRUE(alices->state().messages.empty()) << "the notes show with a later poll";

    relay.clearRecords();
    // The cast gives both sizes one type; a braced list of int and qsizetype would not compile
    // here.
    for (const qsizetype size : {qsizetype(0), limit + 1}) {
        SCOPED_TRACE(size);
        expectMessagingError(MessagingError::Case::invalidFile,
                             [&] { run(alices->sendMeetingNotes(QByteArray(size, 'n'), std::nullopt)); });
    }
    EXPECT_TRUE(relay.requests().empty());

    // A failed upload posts nothing.
    relay.failNext("PUT", "/v1/attachments", 500, 2);
    expectRelayStatus(500, [&] { run(alices->sendMeetingNotes(QByteArray("<p>notes</p>"), std::nullopt)); });
    // The upload comes before the message that refers to it, so its failure ends the call first.
    // The records were cleared above, so the successful post is not counted.
    EXPECT_EQ(requests("POST", "/v1/messages"), 0u);
}

TEST_F(ConversationExtrasTest, ADownloadWhoseMessageExpiresOnTheWayFails)
{
    auto alices = make(a, b);
    auto bobs = make(b, a);
    const QByteArray data("Les chiffres du trimestre");
    alices->composerAttachment().set(document(data));
    alices->setDraftLifetime(MessageLifetime::oneMinute);
    run(alices->composerSender().send());
    ASSERT_FALSE(alices->composerSender().pending())
        << alices->composerSender().sendError().value_or(QString()).toStdString();
    poll(*bobs);
    ASSERT_EQ(bobs->state().messages.size(), 1u);
    // A copy, because the file and the id are still needed while the download runs and the model's
    // state may change.
    const auto message = bobs->state().messages[0];
    ASSERT_TRUE(message.content.file && message.expiresAt);

    // Another file than the message's is refused before any request.
    MessageFile other = *message.content.file;
    // Only the name differs, and the message id is the right one: a valid id alone does not open
    // the download.
    other.name = QStringLiteral("autre.txt");
    expectMessagingError(MessagingError::Case::invalidFile,
                         [&] { run(bobs->attachments().downloadAttachment(other, message.id)); });

    relay.holdNext("GET", "/v1/attachments", TestRelay::HoldPoint::storedUnanswered);
    Started<AttachmentBytes> download(bobs->attachments().downloadAttachment(*message.content.file, message.id));
    // Time may move only once the request has reached the relay. Earlier, the expiry could be
    // noticed before anything was asked, and the return path would go untested.
    ASSERT_TRUE(processEventsUntil([&] { return relay.heldRequests() == 1; }));
    // One second past the one-minute lifetime, and before the release, so the bytes arrive for a
    // message that has already expired.
    relay.advanceNow(61);
    relay.release();
    expectMessagingError(MessagingError::Case::invalidFile, [&] { download.finish(); });
}

TEST_F(ConversationExtrasTest, AStickerIsPlacedOnlyOnALiveMessageWhileNoSendRuns)
{
    auto alices = make(a, b);
    auto bobs = make(b, a);
    const QUuid lasting = exchange(*alices, *bobs, QStringLiteral("permanent"));
    const QUuid brief = exchange(*alices, *bobs, QStringLiteral("éphémère"), MessageLifetime::oneMinute);

    DraftAttachment sticker;
    sticker.name = QStringLiteral("chat.png");
    sticker.data = QByteArray(80, 's');
    sticker.isSticker = true;
    sticker.stickerPosition = StickerPosition::make(100, 200, 64, 0);
    // Differs from the sticker in its position alone, so the missing position is what gets it
    // refused.
    DraftAttachment unplaced = sticker;
    unplaced.stickerPosition.reset();

    // Exactly the lifetime of the brief message: it counts as expired at its sixtieth second, not
    // after it. The other message has no lifetime and stays a valid target.
    relay.advanceNow(60);
    relay.clearRecords();
    // Each row has a single fault and is otherwise valid, so no refusal can hide behind another.
    const std::vector<std::tuple<const char*, DraftAttachment, QUuid>> refused{
        {"no position", unplaced, lasting},
        {"expired message", sticker, brief},
        {"unknown message", sticker, QUuid::createUuid()},
    };
    for (const auto& [name, draft, target] : refused) {
        SCOPED_TRACE(name);
        expectMessagingError(MessagingError::Case::invalidFile,
                             [&] { run(bobs->attachments().placeSticker(draft, target)); });
        // A refusal must leave the composer's sender idle, as the real placement below relies on
        // it.
        EXPECT_FALSE(bobs->composerSender().sending());
    }
    EXPECT_TRUE(relay.requests().empty());

    run(bobs->attachments().placeSticker(sticker, lasting));
    EXPECT_FALSE(bobs->composerSender().sending());
    EXPECT_FALSE(bobs->state().transcriptLocalSend) << "a placed sticker is not scrolled to";
    // The last sound tells the two routes apart: "upload" for a sticker sent as a file, "sent" for
    // a catalogue one.
    EXPECT_EQ(sounds.back(), QStringLiteral("upload"));
    poll(*alices);
    const auto& placed = alices->state().messages.back();
    EXPECT_EQ(placed.replyTo, lasting);
    ASSERT_TRUE(placed.content.file);
    EXPECT_TRUE(placed.content.file->isSticker());
    EXPECT_EQ(placed.content.file->stickerPosition, sticker.stickerPosition);

    // A catalogue sticker travels as a reference in a text answering the message; its bytes come
    // from the catalogue.
    DraftAttachment catalogue = sticker;
    // The draft still carries its 80 bytes of 's'. Alice receives "art:Sticker-chat-roux" instead,
    // which proves that the draft's bytes were not what travelled.
    catalogue.stickerCatalogID = QStringLiteral("Sticker-chat-roux");
    run(bobs->attachments().placeSticker(catalogue, lasting));
    EXPECT_EQ(sounds.back(), QStringLiteral("sent"));
    EXPECT_FALSE(bobs->state().transcriptLocalSend);
    poll(*alices);
    const auto referenced = alices->state().messages.back();
    EXPECT_EQ(referenced.replyTo, lasting);
    ASSERT_TRUE(referenced.content.file);
    EXPECT_EQ(referenced.content.file->catalogStickerID, QStringLiteral("Sticker-chat-roux"));
    EXPECT_EQ(run(alices->attachments().downloadAttachment(*referenced.content.file, referenced.id)).toByteArray(),
              QByteArray("art:Sticker-chat-roux"));
}
