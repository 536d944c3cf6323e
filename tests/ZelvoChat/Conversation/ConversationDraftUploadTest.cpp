// The composer's attachment draft through the loopback relay: the advance upload of a photo, its
// withdrawal when the draft changes, and the send that uses it.

#include "ConversationRelayFixture.h"

#include <QBuffer>
#include <QImage>

using namespace parlume;
using namespace parlume::testing;
using zelvo::ConversationModel;
using zelvo::DraftAttachment;
using zelvo::DraftPhotoUpload;

namespace {

// Encodes a real picture in memory, so the draft holds bytes that an image reader accepts.
QByteArray png(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Two photos made here with different names have the same bytes, so the name alone is enough to
// make them different drafts.
DraftAttachment photo(const QString& name = QStringLiteral("plage.png"))
{
    DraftAttachment draft;
    draft.kind = MessageFile::Kind::image;
    draft.name = name;
    draft.data = png(40, 30);
    return draft;
}

class ConversationDraftUploadTest : public ConversationRelayFixture {
protected:
    // Sets a draft photo on the model and waits until its advance upload ended.
    std::shared_ptr<DraftPhotoUpload> upload(ConversationModel& model, const DraftAttachment& draft)
    {
        model.composerAttachment().set(draft);
        auto held = model.composerAttachment().upload();
        // Expectations are used here because a fatal assertion cannot leave a function that
        // returns a value; the caller asserts on the returned pointer instead.
        EXPECT_TRUE(held);
        if (held) EXPECT_TRUE(processEventsUntil([&] { return held->finished(); }));
        return held;
    }
};

} // namespace

TEST_F(ConversationDraftUploadTest, TheSameDraftKeepsItsUploadAndAnotherWithdrawsIt)
{
    auto alices = make(a, b);
    const DraftAttachment draft = photo();
    const auto first = upload(*alices, draft);
    ASSERT_TRUE(first);
    EXPECT_TRUE(relay.seeding().isDraft(first->id()));
    const std::int64_t revision = alices->composerAttachment().revision();

    // Set again, alone or with the very upload it holds: nothing is withdrawn.
    alices->composerAttachment().set(draft);
    // The revision still goes up by one for each call, hence the + 2 below, although the upload is
    // kept.
    alices->composerAttachment().set(draft, std::nullopt, first);
    EXPECT_EQ(alices->composerAttachment().upload(), first);
    EXPECT_FALSE(first->discarded());
    EXPECT_EQ(alices->composerAttachment().revision(), revision + 2);

    // A new upload handed with the same draft replaces the held one.
    const auto handed = alices->composerAttachment().makeUpload(draft);
    ASSERT_TRUE(handed);
    alices->composerAttachment().set(draft, std::nullopt, handed);
    EXPECT_EQ(alices->composerAttachment().upload(), handed);
    EXPECT_TRUE(first->discarded());
    // The withdrawal travels through the event loop, so the discarded flag is set at once while
    // the DELETE has to be waited for.
    ASSERT_TRUE(processEventsUntil([&] { return attachmentRequests("DELETE", first->id()) == 1; }));
    EXPECT_FALSE(relay.seeding().wholeBody(first->id()));

    const auto second = upload(*alices, photo(QStringLiteral("montagne.png")));
    ASSERT_TRUE(second);
    EXPECT_TRUE(handed->discarded());
    ASSERT_TRUE(processEventsUntil([&] { return attachmentRequests("DELETE", handed->id()) == 1; }));

    // A discarded upload is withdrawn once, whatever happens to the draft afterwards.
    alices->composerAttachment().set(std::nullopt);
    ASSERT_TRUE(processEventsUntil([&] { return attachmentRequests("DELETE", second->id()) == 1; }));
    alices->composerAttachment().discardUpload();
    // Gives a second DELETE the time to show up; without it the counts of 1 could be read too
    // early.
    drainEvents();
    EXPECT_EQ(attachmentRequests("DELETE", first->id()), 1u);
    EXPECT_EQ(attachmentRequests("DELETE", second->id()), 1u);
    EXPECT_FALSE(alices->composerAttachment().upload());
}

TEST_F(ConversationDraftUploadTest, OnlyAPhotoThatIsNoStickerGoesUpAhead)
{
    struct Case {
        const char* name;
        MessageFile::Kind kind;
        bool sticker;
    };
    const std::vector<Case> cases{{"video", MessageFile::Kind::video, false},
                                  {"document", MessageFile::Kind::document, false},
                                  {"voice", MessageFile::Kind::voice, false},
                                  {"sticker", MessageFile::Kind::image, true}};
    // One model serves all the cases, each draft replacing the one before. Such a draft can still
    // be sent; it is just not uploaded ahead, and the count after the loop shows no PUT for any of
    // them.
    auto alices = make(a, b);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        DraftAttachment draft = photo();
        draft.kind = test.kind;
        draft.isSticker = test.sticker;
        alices->composerAttachment().set(draft);
        EXPECT_FALSE(alices->composerAttachment().upload());
        EXPECT_TRUE(alices->composerSender().canSend());
    }
    drainEvents();
    EXPECT_EQ(requests("PUT", "/v1/attachments"), 0u);
}

TEST_F(ConversationDraftUploadTest, APendingFailedMessageFreezesTheDraft)
{
    auto alices = make(a, b);
    alices->composerDraft().setText(QStringLiteral("Refusé"));
    // The 400 leaves the message pending with its error. That error is kept aside to check that
    // the ignored draft below does not clear or replace it.
    relay.failNext("POST", "/v1/messages", 400);
    run(alices->composerSender().send());
    ASSERT_TRUE(alices->composerSender().pending());
    const std::optional<QString> error = alices->composerSender().sendError();

    // The pane's own upload, handed in while the draft cannot change: it is withdrawn.
    const auto handed = alices->composerAttachment().makeUpload(photo());
    ASSERT_TRUE(handed);
    // Waiting for the end puts the file on the relay, so discarding the upload has to remove it
    // there too.
    ASSERT_TRUE(processEventsUntil([&] { return handed->finished(); }));
    alices->composerAttachment().set(photo(), std::nullopt, handed);
    EXPECT_FALSE(alices->composerAttachment().draft());
    EXPECT_FALSE(alices->composerAttachment().upload());
    EXPECT_EQ(alices->composerSender().sendError(), error);
    EXPECT_TRUE(handed->discarded());
    EXPECT_TRUE(processEventsUntil([&] { return attachmentRequests("DELETE", handed->id()) == 1; }));
}

TEST_F(ConversationDraftUploadTest, AFreshAdvanceUploadIsSentWithoutASecondUpload)
{
    struct Case {
        const char* name;
        std::chrono::seconds age;
        std::size_t uploads;
    };
    // `uploads` counts the advance upload as well: a fresh one is reused, which makes 1, while
    // after 1,500 s the file goes up again, which makes 2.
    const std::vector<Case> cases{{"uploaded just now", std::chrono::seconds(0), 1},
                                  {"uploaded 1,500 s before", std::chrono::seconds(1500), 2}};
    // Bob's model lives through both cases, so the message just sent is the last in his transcript
    // and not the only one.
    auto bobs = make(b, a);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        auto alices = make(a, b);
        const DraftAttachment draft = photo();
        const auto advance = upload(*alices, draft);
        ASSERT_TRUE(advance);
        clock.advance(test.age);
        // Forgets the PUT of the advance upload, which is why the check below expects `uploads` -
        // 1: 0 for the fresh one, 1 for the old one.
        relay.clearRecords();

        run(alices->composerSender().send());
        EXPECT_FALSE(alices->composerSender().sendError())
            << alices->composerSender().sendError().value_or(QString()).toStdString();
        EXPECT_FALSE(alices->composerSender().pending());
        EXPECT_FALSE(alices->composerAttachment().draft());
        EXPECT_FALSE(alices->composerAttachment().upload());
        EXPECT_FALSE(advance->discarded()) << "the message uses the upload's file";
        EXPECT_EQ(attachmentRequests("PUT", advance->id()), test.uploads - 1);
        EXPECT_EQ(attachmentRequests("DELETE", advance->id()), 0u);
        // The message takes over the upload's id, even where the file was sent a second time, so
        // the transcript, the relay and Bob all know it under one id.
        EXPECT_EQ(alices->state().transcriptLocalSend, advance->id());
        EXPECT_EQ(sounds.back(), QStringLiteral("upload"));

        // Bob opens the photo under the upload's id, and its bytes.
        poll(*bobs);
        ASSERT_FALSE(bobs->state().messages.empty());
        const auto& received = bobs->state().messages.back();
        EXPECT_EQ(received.id, advance->id());
        ASSERT_TRUE(received.content.file);
        // The downloaded bytes must equal the draft's own, which shows that the reused or repeated
        // upload is complete and can be opened by the receiver.
        const AttachmentBytes bytes = run(bobs->attachments().downloadAttachment(*received.content.file, received.id));
        EXPECT_EQ(bytes.toByteArray(), draft.data);
    }
}
