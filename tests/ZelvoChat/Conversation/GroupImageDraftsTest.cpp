/*
 * Sends attachment drafts into a group through a loopback relay and reads the result back as
 * another member. A draft leaves in one of two forms: a catalogue sticker stuck onto a message
 * becomes a text reference, and the other drafts tried here are uploaded as pictures. The fixture
 * creates the group and a first message to stick things onto, then clears the relay's records so
 * that each test counts only its own requests. The sounds collected along the way tell the two
 * forms apart as well.
 */
#include "ZelvoChat/Conversation/GroupImageDrafts.h"

#include "ParlumeCore/Groups/GroupClient.h"
#include "ParlumeCore/Messages/StickerPosition.h"
#include "relay/GroupRoutes.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/EncodedImage.h"
#include "support/MessagingErrorExpectations.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <gtest/gtest.h>

using namespace parlume;
using namespace parlume::testing;

namespace {

// Odile sticks stickers and sends pictures into her group with Bastien and Capucine.
class GroupImageDraftsTest : public ::testing::Test {
protected:
    // The order counts: devices have to be known to the relay before the group is created, and the
    // group has to exist before the message that `target` names is posted.
    void SetUp() override
    {
        for (const auto& device : {sender, reader, third})
            relay.addDevice(device.configuration(relay.address()));
        runTask(client(sender).create(chat(), sender.identity));
        target = QUuid::createUuid();
        runTask(client(sender).send(GroupPost::make(QStringLiteral("Coucou")), *target, chat(), everyone(),
                                    sender.identity));
        // Drops the requests made by the setup itself, so the counts in the tests start from zero.
        relay.clearRecords();
    }

    GroupClient client(const TestDevice& device) const { return GroupClient(device.configuration(relay.address())); }
    GroupChat chat() const
    {
        return GroupChat{
            groupId, sender.id, QStringLiteral("Projet"), {sender.member(), reader.member(), third.member()}};
    }
    // Fills in by hand the group that the send expects as already checked and accepted, with the
    // same members as `chat` and all of them active.
    zelvo::VerifiedGroup verified() const
    {
        zelvo::VerifiedGroup group;
        group.details.group = chat();
        group.details.admin = sender.id;
        group.details.active = everyone();
        group.accepted = true;
        return group;
    }
    std::vector<QUuid> everyone() const { return {sender.id, reader.id, third.id}; }
    // Bastien's last message of the thread, opened.
    GroupPost readLast() const
    {
        const auto thread = runTask(client(reader).thread(groupId, 0, 0));
        EXPECT_FALSE(thread.messages.empty());
        return thread.messages.back().open(chat(), reader.id, reader.identity);
    }
    std::size_t count(const std::string& method, const std::string& path) const { return relay.hits(method, path); }

    // The options are taken by value so that the sound callback can be added. It captures the
    // fixture, which is fine here because the task is run to its end before this returns.
    void send(zelvo::DraftAttachment draft, zelvo::GroupImageDraftOptions options)
    {
        options.playSound = [this](const QString& slot) { sounds.append(slot); };
        runTask(zelvo::sendGroupAttachmentDrafts(std::move(draft), verified(), client(sender), sender.identity,
                                                 std::move(options)));
    }

    // The common starting draft: a sticker with image data and a position. Tests change single
    // fields, so what differs in the result comes from those fields.
    static zelvo::DraftAttachment sticker(std::optional<QString> catalogue)
    {
        zelvo::DraftAttachment draft;
        draft.name = QStringLiteral("autocollant.png");
        draft.kind = MessageFile::Kind::image;
        draft.isSticker = true;
        draft.stickerCatalogID = std::move(catalogue);
        draft.data = encodedImage(32, 32, "png");
        draft.stickerPosition = StickerPosition{.x = 500, .y = 300};
        return draft;
    }

    const TestDevice sender = odile();
    const TestDevice reader = bastien();
    const TestDevice third = capucine();
    const QUuid groupId = QUuid::fromString(u"11111111-2222-4333-8444-555555555555");
    std::optional<QUuid> target;
    QStringList sounds;
    TestRelay relay;
};

TEST_F(GroupImageDraftsTest, ACatalogueStickerTravelsAsAReferenceOnTheMessageItIsStuckOnto)
{
    send(sticker(QStringLiteral("Sticker-Chat")), {.members = everyone(), .target = target});
    const GroupPost post = readLast();
    // The message text itself is the reference, and it parses back to the catalogue id and
    // position.
    const auto reference = CatalogStickerReference::fromMessageText(post.text);
    ASSERT_TRUE(reference);
    EXPECT_EQ(reference->id, QStringLiteral("Sticker-Chat"));
    ASSERT_TRUE(reference->position);
    EXPECT_EQ(reference->position->x, 500);
    EXPECT_EQ(post.replyTo, target);
    EXPECT_FALSE(post.file);
    // The draft did carry image data, but a reference replaces it, so nothing is uploaded.
    EXPECT_EQ(count("PUT", "/v1/attachments"), 0u);
    EXPECT_EQ(sounds, QStringList{QStringLiteral("sent")});
}

// Four drafts that miss a condition for travelling as a reference. Each is uploaded exactly once
// and leaves the text empty.
TEST_F(GroupImageDraftsTest, AnyOtherDraftIsUploadedAsAPicture)
{
    struct Case {
        const char* name;
        std::optional<QString> catalogue;
        MessageFile::Kind kind;
        bool sticker;
        bool onAMessage;
    };
    // The first id is refused although the sticker sits on a message. The second keeps the prefix
    // of the accepted id but is 68 characters long (8 + 60), and that sticker has no message to
    // sit on.
    const std::vector<Case> cases{
        {"refused catalogue id", QStringLiteral("Autre-Chat"), MessageFile::Kind::image, true, true},
        {"sticker on its own", QStringLiteral("Sticker-") + QString(60, QLatin1Char('x')), MessageFile::Kind::image,
         true, false},
        {"screenshot", std::nullopt, MessageFile::Kind::image, false, false},
        {"document", std::nullopt, MessageFile::Kind::document, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sounds.clear();
        relay.clearRecords();
        // Each draft starts with a position, even the screenshot and the document, so the check
        // below shows that it is removed on the way and not merely absent.
        zelvo::DraftAttachment draft = sticker(c.catalogue);
        draft.kind = c.kind;
        draft.isSticker = c.sticker;
        send(draft, {.members = everyone(), .target = c.onAMessage ? target : std::nullopt});
        const GroupPost post = readLast();
        ASSERT_TRUE(post.file);
        EXPECT_TRUE(post.text.isEmpty());
        // The document row also arrives as an image: the kind of the draft is not carried over.
        EXPECT_EQ(post.file->kind, MessageFile::Kind::image);
        EXPECT_EQ(post.file->sticker.value_or(false), c.sticker);
        // A position only goes with the message it is stuck onto.
        EXPECT_EQ(post.file->stickerPosition.has_value(), c.sticker && c.onAMessage);
        EXPECT_EQ(post.replyTo.has_value(), c.onAMessage);
        EXPECT_EQ(count("PUT", "/v1/attachments"), 1u);
        EXPECT_EQ(sounds, QStringList{QStringLiteral("upload")});
    }
}

TEST_F(GroupImageDraftsTest, MembersAreAskedForWhenUnknownAndAChangedKeyStopsEverything)
{
    // Empty options name no members, so the send has to fetch the group's thread to learn whom to
    // seal for.
    send(sticker(std::nullopt), {});
    // Checked before `readLast`, which reads the thread itself and could otherwise satisfy this
    // count.
    EXPECT_GE(count("GET", "/v1/group-thread"), 1u);
    EXPECT_TRUE(readLast().file);

    relay.clearRecords();
    expectMessagingError(MessagingError::Case::conversationIdentityRejected, [&] {
        send(sticker(QStringLiteral("Sticker-Chat")), {.members = everyone(), .identityRejected = [] { return true; }});
    });
    // The identity question comes before any traffic: with the records just cleared, not one
    // request is seen.
    EXPECT_TRUE(relay.requests().empty());
    // The single sound is from the first send in this test. The refused one adds none.
    EXPECT_TRUE(sounds.size() == 1);
}

} // namespace
