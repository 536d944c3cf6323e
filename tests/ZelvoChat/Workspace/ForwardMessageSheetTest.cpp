// Forwarding on the loopback relay: Alice's sheet delivers the parts one after the other and
// resumes at the first one left; what Bob opens carries a fresh key, its album and the first
// author; what must not leave (an expired message, a changed key) never reaches the relay; and,
// with three devices, Bob's album forwarded to a group reaches Carol as copies she opens.

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "ZelvoChat/Transcript/ForwardMessageSheet.h"

#include "ParlumeCore/Attachments/AttachmentCrypto.h"
#include "ParlumeCore/Attachments/PreparedAttachment.h"
#include "ParlumeCore/Direct/RelayClient.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Groups/GroupClient.h"
#include "ParlumeCore/Messages/StickerPosition.h"
#include "ZelvoChat/Conversation/ConversationModel.h"
#include "ZelvoChat/Conversation/ConversationSender.h"
#include "ZelvoChat/GroupScreen/GroupConversationViewModel.h"
#include "ZelvoChat/Security/ConversationIdentityReview.h"
#include "ZelvoChat/Transcript/MessageSheets.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/DirectoryStart.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

using namespace parlume;
using namespace parlume::testing;
using zelvo::ConversationMessage;
using zelvo::ForwardMessagePart;
using zelvo::ForwardMessageSheet;

namespace {

// The letter and the length both depend on the index: photo 0 is 2048 times 'a', photo 12 is 2060
// times 'm'. Comparing the bytes at the end therefore tells which photo arrived and that it
// arrived whole.
QByteArray photoBytes(int index)
{
    // Distinct bytes per photo; the relay and the sealing never decode them.
    return QByteArray(2048 + index, char('a' + index % 26));
}

// GoogleTest builds a new fixture for each test, so the relay, its counters and Alice's store
// start afresh there. Within one test they are shared by the sheets it makes, and the tests
// compare counters before and after instead of expecting zero.
class ForwardMessageSheetTest : public ::testing::Test {
public:
    // Declared before the installation, hence destroyed after it: Alice's side is gone before the
    // relay it talks to.
    TestRelay relay;
    const TestDevice a = alice();
    const TestDevice b = bob();
    const TestDevice c = carol();
    std::unique_ptr<TestInstallation> alices;
    // Counts the sounds of all the sheets that sheet() made during the test, not those of one
    // sheet.
    int sentSounds = 0;
    // How far the sheet's clock is ahead of the machine's.
    std::shared_ptr<qint64> lateBy = std::make_shared<qint64>(0);

    // Registers the three devices with the relay first, since Alice's settings name Bob and Carol
    // as contacts and the tests let them exchange messages at once.
    void SetUp() override
    {
        for (const TestDevice* device : {&a, &b, &c})
            relay.addDevice(device->configuration(relay.address()));
        // The tests choose destinations by position and count on this pair: Bob is found at 0 and
        // Carol at 1. A contact added here would change the number of destinations and could move
        // those positions.
        alices =
            std::make_unique<TestInstallation>(a.identity, accountOf(a, relay.address(), {b.contact(), c.contact()}));
    }

    // A photo of Bob's as Alice's transcript holds it; its download hands the bytes at once, or
    // fails for as many calls as `failures` says.
    ForwardMessagePart photo(int index, std::shared_ptr<int> failures = nullptr) const
    {
        ConversationMessage message{.id = QUuid::createUuid(), .author = b.id};
        // Just the description of the sealed file, with its key, goes into the message. The sealed
        // body is dropped and is not uploaded, so the download function below is the one source of
        // the photo's bytes.
        const SealedMessageFile sealedFile =
            sealed(photoBytes(index), QStringLiteral("plage-%1.jpg").arg(index + 1), MessageFile::Kind::image, false);
        message.content = MessageContent::make(QString(), {.file = sealedFile.file});
        const QByteArray bytes = photoBytes(index);
        return {.message = message,
                .text = QString(),
                .download = [bytes, failures](MessageFile) -> QCoro::Task<AttachmentBytes> {
                    // The counter is behind a shared pointer because the parts are copied into the
                    // sheet: the copies count down together, and a photo that failed once succeeds
                    // in the next run.
                    if (failures && *failures > 0) {
                        --*failures;
                        // Thrown inside a coroutine, the error is kept in the task and comes out
                        // where the sheet awaits the download, as a real network failure would.
                        throw TransportError(TransportError::Kind::timedOut, "timed out");
                    }
                    co_return AttachmentBytes(bytes);
                }};
    }

    // A part made of words alone. It has no file, so its download function is left empty.
    static ForwardMessagePart text(const QUuid& author, const QString& words)
    {
        ConversationMessage message{.id = QUuid::createUuid(), .author = author};
        message.content = MessageContent::make(words);
        return {.message = message, .text = words, .download = {}};
    }

    // Takes the parts by value: a test that passes its vector by name keeps its own copy, and can
    // later compare the sent messages with the originals.
    std::unique_ptr<ForwardMessageSheet> sheet(std::vector<ForwardMessagePart> parts)
    {
        // The clock function holds its own reference to the shared offset, so a change of the
        // offset after the sheet is made still moves the sheet's time. The sound function holds
        // the fixture itself, so the sheet must not outlive the test.
        auto made = std::make_unique<ForwardMessageSheet>(
            *alices->directory, std::move(parts),
            ForwardMessageSheet::Environment{
                .currentDate = [late = lateBy] { return QDateTime::currentDateTimeUtc().addSecs(*late); },
                .playSent = [this] { ++sentSounds; }});
        return made;
    }

    // Presses send and turns the event loop until the sheet is idle. A run that stops on an error
    // ends too, so callers look at error() or sentCount() to learn how it went. A failed assertion
    // here leaves this helper, not the test that called it.
    static void run(ForwardMessageSheet& sheet)
    {
        sheet.startSending();
        ASSERT_TRUE(processEventsUntil([&] { return !sheet.sending(); }));
    }

    // What Bob's device opens of Alice's messages after `after`.
    std::vector<MessageContent> bobReceives(std::int64_t after = 0, std::vector<QUuid>* ids = nullptr) const
    {
        std::vector<MessageContent> contents;
        // `after` is a sequence number of the relay: passing the last one seen leaves out what
        // earlier forwards in the same test delivered.
        for (const StoredMessage& stored :
             runTask(RelayClient(b.configurationWith(a, relay.address())).messages(after))) {
            // Opened with Bob's identity and Alice's key, as his device would do it, so the
            // contents checked by the tests went through the real sealing.
            contents.push_back(stored.envelope.open(b.id, b.identity, a.id, a.key()));
            // Filled in step with the contents, so ids[i] belongs to contents[i]. The ids are
            // needed to download attachments.
            if (ids) ids->push_back(stored.envelope.id);
        }
        return contents;
    }

    // Stores an identity review for the device that holds Dave's fingerprint. The device's real
    // key then differs from the reviewed one, which is what a changed key looks like to Alice's
    // installation.
    void markKeyChanged(const TestDevice& device) const
    {
        const auto own = zelvo::keyFingerprint(a.key());
        // The entry is filed under Alice's own fingerprint and the contact's id, joined by a
        // slash.
        const std::string key = (*own + QLatin1Char('/') + uuidText(device.id)).toStdString();
        const Json reviews{
            {key, {{"fingerprint", zelvo::keyFingerprint(dave().key())->toStdString()}, {"compromised", false}}}};
        // Replaces the whole stored document, so marking a second device would forget the first.
        // Tests undo the mark by writing an empty object under the same key.
        alices->store.setValue(zelvo::ConversationIdentityReview::storageKey,
                               QByteArray::fromStdString(reviews.dump()));
    }

    // Adds up the requests that would carry a forward out: direct messages, file uploads and group
    // posts. An upload without its message counts as well, so an unchanged sum means that no part
    // of the forward left.
    std::size_t sends() const
    {
        return relay.hits("POST", "/v1/messages") + relay.hits("PUT", "/v1/attachments") +
               relay.hits("POST", "/v1/group-thread");
    }
};

// Three runs over one sheet: the first stops at a download, the second at a post, the third
// finishes. The sheet must remember its position and its album between them.
TEST_F(ForwardMessageSheetTest, AnAlbumOfFiveStopsAtItsThirdPhotoAndTheNextRunSendsOnlyTheRest)
{
    // One failure in all, used up by the first run; the second run gets the bytes of the third
    // photo and goes on to its post.
    auto failures = std::make_shared<int>(1);
    std::vector<ForwardMessagePart> parts;
    for (int index = 0; index < 5; ++index)
        parts.push_back(photo(index, index == 2 ? failures : nullptr));
    auto forward = sheet(parts);
    // The two contacts; Alice has no group in this test.
    ASSERT_EQ(forward->destinations().size(), 2);
    EXPECT_EQ(forward->destinations().at(0).name, b.name);
    QSignalSpy closed(forward.get(), &ForwardMessageSheet::closed);
    forward->choose(0);
    EXPECT_EQ(forward->sendTitle(), ForwardMessageSheet::sendText);

    run(*forward);
    // Photos 0 and 1 have left and photo 2 failed, so the count stands at 2 and is also the index
    // of the part where the next run resumes.
    EXPECT_EQ(forward->sentCount(), 2);
    EXPECT_EQ(forward->progressText(), QStringLiteral("2 sur 5 envoyés"));
    EXPECT_FALSE(forward->error().isEmpty());
    EXPECT_EQ(forward->sendTitle(), ForwardMessageSheet::sendText) << "something was sent: no « Réessayer »";
    // Two photos are already with Bob, so the rest of the album cannot go to somebody else.
    EXPECT_FALSE(forward->showsChangeDestination());
    EXPECT_EQ(closed.count(), 0);

    // Now the third photo's post fails: its sealed delivery stays for the next run.
    relay.failNext("POST", "/v1/messages", 400);
    // The download passes this time and the file is sealed, but the relay answers the post with
    // 400. The count stays at 2 because a part counts once its message is accepted.
    run(*forward);
    EXPECT_EQ(forward->sentCount(), 2);
    EXPECT_TRUE(forward->prepared());
    EXPECT_FALSE(forward->error().isEmpty());

    run(*forward);
    // The third run sends photos 2, 3 and 4, and the count covers the three runs together.
    EXPECT_EQ(forward->sentCount(), 5);
    EXPECT_EQ(closed.count(), 1);
    // The sound belongs to the completed forward: the two runs that stopped played none.
    EXPECT_EQ(sentSounds, 1);
    std::vector<QUuid> ids;
    const auto received = bobReceives(0, &ids);
    ASSERT_EQ(received.size(), 5u) << "each photo once, none again";
    for (std::size_t index = 0; index < received.size(); ++index) {
        SCOPED_TRACE(index);
        const auto& file = received[index].file;
        // Guards the dereferences that follow; without a file or an album the test must stop here.
        ASSERT_TRUE(file && file->album);
        // One album id across the three runs, with indexes 0 to 4 and a count of 5, lets Bob's
        // side put the photos back together although they left at different moments.
        EXPECT_EQ(file->album->id, forward->albumID());
        EXPECT_EQ(file->album->index, std::int64_t(index));
        EXPECT_EQ(file->album->count, 5);
        EXPECT_NE(file->key, parts[index].message.content.file->key) << "encrypted again under a key of its own";
        EXPECT_EQ(received[index].forwardedAuthor, b.name);
        // An attachment is fetched by the id of the message that carries it. Downloading with the
        // received file's description shows that the new key really opens the new upload.
        const auto bytes = runTask(RelayClient(b.configurationWith(a, relay.address()))
                                       .downloadAttachment(*file, ids[index], std::nullopt, false));
        EXPECT_EQ(bytes.toByteArray(), photoBytes(int(index)));
    }
}

// What fixes the destination is a sealed delivery, not an attempt: a failed download leaves the
// choice open, a failed post closes it.
TEST_F(ForwardMessageSheetTest, TheDestinationChangesOnlyWhileNothingIsSealedForIt)
{
    // The first download fails: nothing is sealed, so another destination may be chosen.
    auto forward = sheet({photo(0, std::make_shared<int>(1))});
    forward->choose(0);
    run(*forward);
    // Nothing has been sent yet, so the button offers to retry; in the album test, where two
    // photos had left, it kept its usual title after an error.
    EXPECT_EQ(forward->sendTitle(), ForwardMessageSheet::retryText);
    EXPECT_TRUE(forward->showsChangeDestination());
    forward->changeDestination();
    EXPECT_TRUE(forward->choosing());
    // Going back to the choice also clears the error of the former destination.
    EXPECT_EQ(forward->error(), QString());
    forward->choose(1);
    ASSERT_EQ(forward->destinationName(), c.name);

    // Its post fails: the sealed delivery is Carol's, and she stays the destination.
    relay.failNext("POST", "/v1/messages", 400);
    // The photo's single download failure was spent on the attempt for Bob, so this run reaches
    // the post and fails there.
    run(*forward);
    EXPECT_TRUE(forward->prepared());
    EXPECT_FALSE(forward->showsChangeDestination());
    // Calling the method directly, although the view no longer offers it, must change nothing: the
    // sheet itself refuses while a sealed delivery waits.
    forward->changeDestination();
    EXPECT_FALSE(forward->choosing());
    run(*forward);
    EXPECT_EQ(forward->sentCount(), 1);
    // Exactly one message: the refused post left nothing behind, and sending the kept delivery
    // again made no duplicate.
    EXPECT_EQ(runTask(RelayClient(c.configurationWith(a, relay.address())).messages(0)).size(), 1u);
    EXPECT_TRUE(bobReceives().empty());

    // Nothing to forward: the sheet plays its sound and closes at once.
    auto empty = sheet({});
    // Connected before the run, since an empty sheet may close during the first call.
    QSignalSpy closed(empty.get(), &ForwardMessageSheet::closed);
    empty->choose(0);
    run(*empty);
    EXPECT_EQ(closed.count(), 1);
    // One sound from the forward to Carol and one from the empty sheet, counted by the same
    // fixture.
    EXPECT_EQ(sentSounds, 2);
}

// One table for the content that arrives and for the refusals. The rows run in order against the
// same relay and the same store, so the loop restores the shared state before each of them.
TEST_F(ForwardMessageSheetTest, WhatIsSentAndWhatIsRefused)
{
    // Compare with the five photos of the first test, which share an album: thirteen are still
    // sent one by one, but with no album to group them.
    std::vector<ForwardMessagePart> thirteen;
    for (int index = 0; index < 13; ++index)
        thirteen.push_back(photo(index));
    // Bob wrote the message in the transcript, while its content already names Zoé as first
    // author. The two names differ so that the check can tell which one the sheet passed on.
    ForwardMessagePart forwardedTwice = text(b.id, QStringLiteral("Rendez-vous au port"));
    forwardedTwice.message.content.forwardedAuthor = QStringLiteral("Zoé");
    // Starts from an ordinary photo part and replaces its file with one that has a catalogue id
    // but no key, then empties the download: there are no bytes to fetch for it.
    ForwardMessagePart sticker = photo(0);
    sticker.message.content.file = MessageFile{.name = MessageFile::catalogStickerName(),
                                               .kind = MessageFile::Kind::image,
                                               .sticker = true,
                                               .catalogStickerID = QStringLiteral("Sticker-Chat-01")};
    sticker.download = {};
    ForwardMessagePart expired = text(b.id, QStringLiteral("Bientôt parti"));
    // One second in the past on the machine's clock, which the sheet's clock follows while the
    // offset is zero.
    expired.message.expiresAt = QDateTime::currentDateTimeUtc().addSecs(-1);

    // A photo that lives an hour, whose download takes two.
    ForwardMessagePart lateDownload = photo(3);
    // At the start the sheet's clock is at zero offset and the hour is still ahead, so the first
    // look at the expiry passes. The download then moves the clock 7200 seconds on, past the 3600
    // of the message, and the sheet has to look again before it sends.
    lateDownload.message.expiresAt = QDateTime::currentDateTimeUtc().addSecs(3600);
    // Captures the same shared offset that the sheet's clock reads; a copy of the number would not
    // move that clock.
    lateDownload.download = [late = lateBy, bytes = photoBytes(3)](MessageFile) -> QCoro::Task<AttachmentBytes> {
        *late = 7200;
        co_return AttachmentBytes(bytes);
    };

    struct Row {
        const char* name;
        std::vector<ForwardMessagePart> parts;
        bool bobsKeyChanged = false;
        // None: every part reaches Bob.
        std::optional<QString> error;
        // May stay empty in rows that expect an error, because the loop leaves them before it
        // would call the check.
        std::function<void(const std::vector<MessageContent>&)> check = {};
    };
    const Row rows[] = {
        {"thirteen photos go without an album", thirteen, false, std::nullopt,
         [](const auto& received) {
             // An assertion in a lambda returns from the lambda alone, which is why the size is
             // also compared in the loop before the check runs.
             ASSERT_EQ(received.size(), 13u);
             for (const auto& content : received)
                 EXPECT_FALSE(content.file->album);
         }},
        {"one photo carries no album",
         {photo(7)},
         false,
         std::nullopt,
         [](const auto& received) { EXPECT_FALSE(received.at(0).file->album); }},
        {"a catalogue sticker goes as the text that names it",
         {sticker},
         false,
         std::nullopt,
         [](const auto& received) {
             // The receiver reads the text as the catalogue's sticker, without a file of its own.
             const auto& file = received.at(0).file;
             ASSERT_TRUE(file);
             EXPECT_EQ(file->catalogStickerID, QStringLiteral("Sticker-Chat-01"));
             EXPECT_FALSE(file->stickerPosition);
             EXPECT_TRUE(file->key.isEmpty());
         }},
        {"a forward of a forward keeps its first author",
         {forwardedTwice},
         false,
         std::nullopt,
         [](const auto& received) { EXPECT_EQ(received.at(0).forwardedAuthor, QStringLiteral("Zoé")); }},
        {"an expired message stops with the expiry's text", {expired}, false, zelvo::ConversationSender::expiredText},
        {"a message that expires during its download stops after it",
         {lateDownload},
         false,
         zelvo::ConversationSender::expiredText},
        {"a changed key stops the forward before anything leaves",
         {text(b.id, QStringLiteral("Salut"))},
         true,
         MessagingError(MessagingError::Case::conversationIdentityRejected).description()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Removes the changed key that an earlier row may have stored; otherwise that row's
        // refusal would carry over to the following ones.
        alices->store.setValue(zelvo::ConversationIdentityReview::storageKey, QByteArray("{}"));
        if (row.bobsKeyChanged) markKeyChanged(b);
        *lateBy = 0;
        // Bob's messages pile up on the relay from row to row. The sequence of the last one marks
        // where this row's own messages begin, with 0 when there is none yet.
        const auto before = runTask(RelayClient(b.configurationWith(a, relay.address())).messages(0));
        const std::int64_t after = before.empty() ? 0 : before.back().sequence;
        const std::size_t sent = sends();
        const std::size_t uploads = relay.hits("PUT", "/v1/attachments");
        auto forward = sheet(row.parts);
        forward->choose(0);
        run(*forward);
        // For refusals the unchanged counter matters as much as the text: an upload made before
        // the refusal would show up in it.
        if (row.error) {
            EXPECT_EQ(forward->error(), *row.error);
            EXPECT_EQ(forward->sendTitle(), ForwardMessageSheet::retryText);
            EXPECT_EQ(sends(), sent) << "nothing reached the relay";
            // Pressed again, it stops again at the same part.
            run(*forward);
            // The state behind the refusal lasts: the expiry is still past, the late clock is not
            // reset within a row, and the changed key is still stored. A second press must give
            // the same answer.
            EXPECT_EQ(forward->error(), *row.error);
            EXPECT_EQ(forward->sentCount(), 0);
            continue;
        }
        EXPECT_EQ(forward->error(), QString());
        const auto received = bobReceives(after);
        ASSERT_EQ(received.size(), row.parts.size());
        row.check(received);
        // Tests for a missing file first, then reads the sticker id, so the file is dereferenced
        // only when there is one. Text and catalogue stickers must not have caused an upload.
        if (!row.parts.front().message.content.file || row.parts.front().message.content.file->catalogStickerID) {
            EXPECT_EQ(relay.hits("PUT", "/v1/attachments"), uploads) << "no file travels";
        }
    }
}

// Follows an album through three hands: Bob to Alice directly, Alice to the group, then Carol back
// to Alice. At both forwards the photos must keep Bob as their author.
TEST_F(ForwardMessageSheetTest, BobsAlbumForwardedToTheGroupReachesCarolAsCopiesSheOpens)
{
    const QUuid group = runTask((*alices)->groupCommands().createGroup(QUuid::createUuid(), QStringLiteral("Randonnée"),
                                                                       {b.contact(), c.contact()}));
    // Both invitations are accepted before Alice refreshes her groups, so that her installation
    // sees Bob and Carol as members when it sends.
    runTask(GroupClient(b.configuration(relay.address())).respondToInvitation(group, true));
    runTask(GroupClient(c.configuration(relay.address())).respondToInvitation(group, true));
    runTask((*alices)->groupSync().refreshGroups());

    // Bob sends Alice an album of three; her transcript takes it in and downloads it from there.
    const RelayClient bobs(b.configurationWith(a, relay.address()));
    const QUuid original = QUuid::createUuid();
    std::vector<QByteArray> keys;
    for (int index = 0; index < 3; ++index) {
        // Bob's album is built by hand at the protocol level, with one album id and indexes 0 to
        // 2, so the test does not depend on a sending screen.
        const auto file = sealed(photoBytes(index), QStringLiteral("lac-%1.jpg").arg(index), MessageFile::Kind::image,
                                 false, std::nullopt, PhotoAlbum{.id = original, .index = index, .count = 3});
        // One id serves for the upload and for the envelope, because the receiver looks the file
        // up by the message's id. The upload goes first, so the file is there when the message
        // arrives.
        const QUuid id = QUuid::createUuid();
        runTask(bobs.uploadAttachmentData(file.body, id));
        runTask(bobs.send(MessageEnvelope::fromAttachmentContent(MessageContent::make({}, {.file = file.file}), b.id,
                                                                 b.identity, a.id, a.key(), id)));
        // Bob's keys are kept to prove later that none of them travels on to the group.
        keys.push_back(file.file.key);
    }
    const auto model = (*alices)->conversationModels().model(b.contact());
    // The condition itself polls the relay each time it is evaluated, and the wait ends when the
    // three messages are in the model.
    ASSERT_TRUE(processEventsUntil([&] {
        runTask(model->poll().pollSeparately(true));
        return model->state().messages.size() == 3;
    }));
    std::vector<ForwardMessagePart> parts;
    for (const auto& message : model->state().messages)
        parts.push_back({.message = message, .text = QString(), .download = [model, id = message.id](MessageFile file) {
                             // The download goes through Alice's conversation model with the id of
                             // the original message, so the bytes forwarded are those she really
                             // received and opened.
                             return model->attachments().downloadAttachment(std::move(file), id);
                         }});

    // With Carol's key marked changed, the group refuses the forward before anything leaves.
    markKeyChanged(c);
    auto refused = sheet(parts);
    // Chosen by value instead of by position, with the group's id and the group flag.
    refused->choose(
        ForwardMessageSheet::Destination{.id = group, .name = QStringLiteral("Randonnée"), .isGroup = true});
    const std::size_t sent = sends();
    run(*refused);
    EXPECT_EQ(refused->error(), MessagingError(MessagingError::Case::conversationIdentityRejected).description());
    EXPECT_EQ(sends(), sent);
    // Clears the mark on Carol's key so that the same parts can now go out through a new sheet.
    alices->store.setValue(zelvo::ConversationIdentityReview::storageKey, QByteArray("{}"));

    auto forward = sheet(parts);
    const auto destinations = forward->destinations();
    // The group comes after the two contacts, at position 2.
    ASSERT_EQ(destinations.size(), 3);
    ASSERT_TRUE(destinations.at(2).isGroup);
    forward->choose(2);
    run(*forward);
    ASSERT_EQ(forward->error(), QString());
    EXPECT_EQ(forward->sentCount(), 3);

    // Carol's screen of the group shows the three photos, which she opens with their new keys.
    TestInstallation carols(c.identity, accountOf(c, relay.address(), {a.contact()}));
    runTask(carols->groupSync().refreshGroups());
    zelvo::VerifiedGroup entry;
    // The screen needs the group as Carol's own installation verified it, so it is looked up in
    // her context and not taken from Alice's.
    for (const auto& g : carols->context().groups())
        if (g.id() == group) entry = g;
    zelvo::GroupConversationViewModel screen(entry, {.directory = carols.directory.get(), .clock = &carols.clock});
    screen.start();
    ASSERT_TRUE(processEventsUntil([&] { return screen.state().messages.size() == 3; }));
    // Collects the indexes met, because the loop goes through the messages by id and not by their
    // place in the album.
    std::set<std::int64_t> indexes;
    for (const auto& [id, row] : screen.state().messages) {
        const auto& file = row.message.content.file;
        ASSERT_TRUE(file && file->album);
        EXPECT_EQ(file->album->id, forward->albumID());
        EXPECT_EQ(file->album->count, 3);
        indexes.insert(file->album->index);
        EXPECT_EQ(std::ranges::count(keys, file->key), 0) << "a fresh key";
        // Alice sent these copies, yet the author shown is Bob, who wrote the originals.
        EXPECT_EQ(row.message.content.forwardedAuthor, b.name);
        const auto bytes = runTask(screen.downloadFile(*file, id));
        // The expected bytes are picked by album index, so a photo whose index and content were
        // swapped would be noticed.
        EXPECT_EQ(bytes.toByteArray(), photoBytes(int(file->album->index)));
    }
    // Three messages and three distinct indexes: no photo is missing and none came twice.
    EXPECT_EQ(indexes, (std::set<std::int64_t>{0, 1, 2}));

    // From her screen Carol passes the whole album on to Alice, from its one row.
    ASSERT_TRUE(processEventsUntil([&] { return screen.rowCount() == 1; }));
    screen.rowMenu()->forwardRow(0);
    // The screen's sheets own this one, unlike those of the fixture; the test merely borrows the
    // pointer.
    ForwardMessageSheet* onward = screen.sheets()->forward();
    ASSERT_TRUE(onward && screen.sheets()->showsForward());
    ASSERT_EQ(onward->parts().size(), 3u);
    onward->choose(0);
    ASSERT_EQ(onward->destinationName(), a.name);
    run(*onward);
    EXPECT_EQ(onward->error(), QString());
    // When the last part has left, the screen takes the sheet down by itself.
    EXPECT_FALSE(screen.sheets()->showsForward());
    const auto alicesCopies = runTask(RelayClient(a.configurationWith(c, relay.address())).messages(0));
    ASSERT_EQ(alicesCopies.size(), 3u);
    // Carol received the photo from Alice, so both forwarders have had the chance to replace the
    // name and neither did.
    EXPECT_EQ(alicesCopies.front().envelope.open(a.id, a.identity, c.id, c.key()).forwardedAuthor, b.name)
        << "the first author still";
}

} // namespace
