/*
 * Runs GroupClient's sending calls against a test relay and checks both ends: the JSON the relay
 * recorded and what a member can open afterwards. The fixture registers three devices, creates
 * their group and clears the records, so each test starts with an existing group and an empty
 * request list. An immediate send is read back from POST /v1/group-thread, a scheduled one from
 * POST /v1/scheduled-messages, and an attachment goes up by PUT before either. Loops that count
 * requests clear the records at the start of each row.
 */
#include "ParlumeCore/Attachments/AttachmentCrypto.h"
#include "ParlumeCore/Attachments/PreparedAttachment.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Groups/GroupClient.h"
#include "ParlumeCore/Messages/VoiceNotificationPreview.h"
#include "ParlumeCore/Relay/RelayRequestSender.h"

#include "relay/AttachmentRoutes.h"
#include "relay/GroupRoutes.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/MessagingErrorExpectations.h"
#include "support/PreviewOpening.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <memory>
#include <vector>

using namespace parlume;
using namespace parlume::testing;
using namespace std::chrono_literals;

namespace {

// Odile, Bastien and Capucine in one group; Odile sends.
class GroupSendingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The devices are registered before the group is created, so the relay already knows the
        // sender and the members that the group names.
        for (const auto& device : {sender, reader, third})
            relay.addDevice(device.configuration(relay.address()));
        runTask(client(sender).create(group(), sender.identity));
        // Drops the creation request. Without this, a test that expects no request at all would
        // find the one made here.
        relay.clearRecords();
    }

    // Builds a new client on each call. The tests mostly use it as a temporary inside runTask,
    // which waits for the operation within the same statement.
    GroupClient client(const TestDevice& device) const { return GroupClient(device.configuration(relay.address())); }
    // Rebuilt from the fixture's constants on each call, so the sender seals and the members open
    // with the same group id, member list and public keys.
    GroupChat group() const
    {
        return GroupChat{
            groupId, sender.id, QStringLiteral("Projet"), {sender.member(), reader.member(), third.member()}};
    }
    // The sender's own id belongs in this list: a send whose recipients leave out the sending
    // device is refused with invalidGroup.
    std::vector<QUuid> everyone() const { return {sender.id, reader.id, third.id}; }
    static GroupPost post(const QString& text, std::optional<MessageFile> file = std::nullopt)
    {
        return GroupPost::make(text, {.file = std::move(file)});
    }
    // Keeps the order of relay.requests(), which lastSend() relies on when it takes the last
    // element. The path is compared without its query, which the record holds separately.
    std::vector<TestRelay::RecordedRequest> requestsTo(const std::string& method, const std::string& path) const
    {
        std::vector<TestRelay::RecordedRequest> out;
        for (const auto& request : relay.requests()) {
            if (request.method == method && request.path == path) out.push_back(request);
        }
        return out;
    }
    // Returns the latest command posted to the group thread, whatever its action: send, duration,
    // delete and timer all use this path. With no such request it gives a default Json instead of
    // calling back() on an empty vector.
    Json lastSend() const
    {
        const auto sends = requestsTo("POST", "/v1/group-thread");
        return sends.empty() ? Json() : Json::parse(sends.back().body);
    }
    // The preview sealed for `to`, opened as `to` would.
    std::optional<VoiceNotificationPreview::Payload> previewFor(const Json& previews, const TestDevice& to,
                                                                const QUuid& message) const
    {
        // Previews are stored in an object keyed by the recipient's id in its uuidText form.
        const std::string key = uuidText(to.id).toStdString();
        // A missing key means that no preview was sealed for this device. The callers assert on
        // the optional before they read the payload.
        if (!previews.contains(key)) return std::nullopt;
        // The key is derived from the recipient's identity and the sender's public key, with the
        // ids in the order sender, recipient. The associated data also takes the message id, so
        // `message` must be the id that was given to send().
        return openPreview(previews.at(key).get<std::string>(),
                           voiceNotificationKey(to.identity, sender.identity.publicKeyText(), sender.id, to.id).bytes(),
                           VoiceNotificationPreview::associatedData(message, sender.id, to.id));
    }
    // The reader's first message of the thread, opened.
    GroupPost readFirst() const
    {
        const auto thread = runTask(client(reader).thread(groupId, 0, 0));
        // ASSERT macros need a function returning void, so an empty thread is recorded as a
        // failure here and at(0) then throws, which ends the test.
        EXPECT_FALSE(thread.messages.empty());
        return thread.messages.at(0).open(group(), reader.id, reader.identity);
    }

    // Kept as members rather than calling the factories again, so the public key listed in group()
    // and the identity that seals or opens come from the same object.
    const TestDevice sender = odile();
    const TestDevice reader = bastien();
    const TestDevice third = capucine();
    const QUuid groupId = QUuid::fromString(u"11111111-2222-4333-8444-555555555555");
    // GoogleTest builds a new fixture for each test, so every test has a relay of its own and a
    // clock moved in one does not affect another.
    TestRelay relay;
};

} // namespace

TEST_F(GroupSendingTest, AMessageWithItsLifetimeAndPreviewsReachesTheMembers)
{
    const QUuid id = QUuid::createUuid();
    // The expiry is computed from the time of the send, which the test cannot know exactly. The
    // send is bracketed between two readings, each widened by one millisecond to absorb rounding.
    const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
    runTask(client(sender).send(post(QStringLiteral("Réunion à midi")), id, group(), everyone(), sender.identity,
                                {.lifetime = MessageLifetime::oneHour}));
    const QDateTime after = QDateTime::currentDateTimeUtc().addMSecs(1);

    const Json command = lastSend();
    EXPECT_EQ(command.at("action"), "send");
    EXPECT_EQ(command.at("id"), uuidText(id).toStdString());
    EXPECT_EQ(command.at("seconds"), 3600);
    EXPECT_EQ(command.at("attachment"), false);
    EXPECT_FALSE(command.contains("silent"));
    // There is one packet per recipient, the sender included, so that it can read its own message
    // back. Three recipients give three packets but two previews.
    EXPECT_EQ(command.at("packets").size(), 3u);
    // A preview for each other recipient, none for the sender's own device.
    const Json& previews = command.at("voiceNotifications");
    EXPECT_EQ(previews.size(), 2u);
    const auto payload = previewFor(previews, reader, id);
    ASSERT_TRUE(payload.has_value());
    EXPECT_EQ(payload->text, QStringLiteral("Réunion à midi"));
    // The preview does not live as long as the message: with a lifetime of 3600 seconds it still
    // expires 300 seconds after the send. A shorter lifetime brings this down, as the one-minute
    // rows of the next test show.
    EXPECT_GE(payload->expires, before.addSecs(300));
    EXPECT_LE(payload->expires, after.addSecs(300));
    EXPECT_TRUE(previewFor(previews, third, id).has_value());

    EXPECT_EQ(readFirst().text, QStringLiteral("Réunion à midi"));
    const auto stored = runTask(client(reader).thread(groupId, 0, 0)).messages.at(0);
    // The stored expiry counts from the relay's clock, not from the local time used for the
    // preview above.
    EXPECT_EQ(stored.expiresAt, relay.now() + 3600);
    EXPECT_EQ(stored.author(), sender.id);
}

// Every row is scheduled, because the preview's expiry then counts from a known date and can be
// compared exactly instead of being bracketed.
TEST_F(GroupSendingTest, WhoGetsAPreviewAndUntilWhen)
{
    // A whole number of seconds, so the truncation applied to sendAt takes nothing away from the
    // expected expiry.
    const QDateTime sendAt = QDateTime::fromSecsSinceEpoch(relay.now() + 3600, Qt::UTC);
    struct Row {
        const char* what;
        GroupClient::SendOptions options;
        std::vector<QUuid> recipients;
        QString text;
        std::optional<qint64> expirySeconds; // after the scheduled date; none: no previews
    };
    // The expiry is the shorter of 300 seconds and the lifetime in effect, where the message's own
    // lifetime goes before the group's. One hour in a one-minute group therefore gives 300, not
    // 60. The rows with no expected expiry cover a silent send, a wizz and a text of spaces only.
    // Each row that expects previews must keep the reader among its recipients, since the loop
    // opens the reader's.
    const std::vector<Row> rows = {
        {"one-minute message",
         {.lifetime = MessageLifetime::oneMinute, .sendAt = sendAt},
         everyone(),
         QStringLiteral("Vite"),
         60},
        {"one-minute group",
         {.sendAt = sendAt, .groupLifetime = MessageLifetime::oneMinute},
         everyone(),
         QStringLiteral("Vite"),
         60},
        {"the message's own lifetime first",
         {.lifetime = MessageLifetime::oneHour, .sendAt = sendAt, .groupLifetime = MessageLifetime::oneMinute},
         everyone(),
         QStringLiteral("Plus tard"),
         300},
        {"only for the chosen recipients", {.sendAt = sendAt}, {sender.id, reader.id}, QStringLiteral("À toi"), 300},
        {"silent", {.sendAt = sendAt, .silent = true}, everyone(), QStringLiteral("Chut"), std::nullopt},
        {"wizz", {.sendAt = sendAt, .wizz = true}, everyone(), MessageContent::wizzText(), std::nullopt},
        {"nothing to show", {.sendAt = sendAt}, everyone(), QStringLiteral("   "), std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Without this the submissions of earlier rows would add up and the count of one below
        // would fail from the second row on.
        relay.clearRecords();
        const QUuid id = QUuid::createUuid();
        runTask(client(sender).send(post(row.text), id, group(), row.recipients, sender.identity, row.options));
        const auto submissions = requestsTo("POST", "/v1/scheduled-messages");
        ASSERT_EQ(submissions.size(), 1u);
        const Json submission = Json::parse(submissions[0].body);
        // A scheduled message carries no silent flag and no wizz marker: only the previews show it.
        for (const char* absent : {"silent", "wizz", "envelope"})
            EXPECT_FALSE(submission.contains(absent)) << absent;
        if (!row.expirySeconds) {
            // When nobody gets a preview the field is left out altogether, not sent as an empty
            // object.
            EXPECT_FALSE(submission.contains("voiceNotifications"));
            continue;
        }
        const Json& previews = submission.at("voiceNotifications");
        // One preview per recipient other than the sender: two when everyone receives the message,
        // one in the row that names only the sender and the reader.
        EXPECT_EQ(previews.size(), row.recipients.size() - 1);
        EXPECT_FALSE(previews.contains(uuidText(sender.id).toStdString()));
        const auto payload = previewFor(previews, reader, id);
        ASSERT_TRUE(payload.has_value());
        EXPECT_EQ(payload->expires, sendAt.addSecs(*row.expirySeconds));
    }
    EXPECT_TRUE(requestsTo("POST", "/v1/group-thread").empty());
}

// Both options suppress the previews, but they travel differently: silent is a field of the
// command, while wizz is a header of the request and leaves no trace in the fields checked here.
TEST_F(GroupSendingTest, SilentAndWizzSendsAndTheirHeaders)
{
    runTask(client(sender).send(post(QStringLiteral("chut")), QUuid::createUuid(), group(), everyone(), sender.identity,
                                {.silent = true}));
    Json command = lastSend();
    EXPECT_EQ(command.at("silent"), true);
    EXPECT_FALSE(command.contains("voiceNotifications"));
    EXPECT_EQ(requestsTo("POST", "/v1/group-thread").back().header("X-ZelvoChat-Wizz"), "");

    // The wizz option and the wizz text are given separately: the post carries the text to the
    // members, the option sets the header.
    runTask(client(sender).send(post(MessageContent::wizzText()), QUuid::createUuid(), group(), everyone(),
                                sender.identity, {.wizz = true}));
    command = lastSend();
    EXPECT_FALSE(command.contains("silent"));
    EXPECT_FALSE(command.contains("voiceNotifications"));
    EXPECT_EQ(requestsTo("POST", "/v1/group-thread").back().header("X-ZelvoChat-Wizz"), "1");
}

TEST_F(GroupSendingTest, AScheduledMessageWaitsOnTheRelay)
{
    // The extra 750 milliseconds tell truncation from rounding: now + 600.75 s must be submitted
    // as now + 600, where rounding would give now + 601.
    const QDateTime sendAt = QDateTime::fromMSecsSinceEpoch((relay.now() + 600) * 1000 + 750, Qt::UTC);
    const QUuid id = QUuid::createUuid();
    runTask(client(sender).send(post(QStringLiteral("Bonne année")), id, group(), everyone(), sender.identity,
                                {.lifetime = MessageLifetime::oneDay, .sendAt = sendAt}));
    const auto submissions = requestsTo("POST", "/v1/scheduled-messages");
    ASSERT_EQ(submissions.size(), 1u);
    // The group is named in the query of the request, not in the fields of the body checked below.
    EXPECT_EQ(submissions[0].query.find("group")->second, uuidText(groupId).toStdString());
    const Json submission = Json::parse(submissions[0].body);
    EXPECT_EQ(submission.at("sendAt"), relay.now() + 600); // truncated
    EXPECT_EQ(submission.at("seconds"), 86400);
    EXPECT_EQ(submission.at("attachment"), false);
    EXPECT_EQ(relay.seeding().scheduledGroupCount(), 1u);
    // Until it is released the message is absent from the thread, even for its recipients.
    EXPECT_TRUE(runTask(client(reader).thread(groupId, 0, 0)).messages.empty());

    // Moves the clock exactly to the truncated time, so this also shows that a message is released
    // at its second and not one later.
    relay.advanceNow(600);
    EXPECT_EQ(relay.seeding().scheduledGroupCount(), 0u); // released as the clock reached its time
    EXPECT_EQ(readFirst().text, QStringLiteral("Bonne année"));
}

TEST_F(GroupSendingTest, AnAttachmentMustMatchItsPostBeforeAnythingIsSent)
{
    // The staged attachment is shared by several rows below, both through its file() description
    // and as the data to upload.
    const auto staged =
        PreparedAttachment::create(QByteArray(2048, 'i'), QStringLiteral("photo.jpg"), MessageFile::Kind::image, false);
    // A copy that differs from the staged file by its album alone. The data still fits the post,
    // so the refusal in its row comes from comparing the placement.
    MessageFile otherAlbum = staged->file();
    otherAlbum.album = PhotoAlbum{QUuid::createUuid(), 0, 2};
    struct Row {
        const char* what;
        GroupPost post;
        GroupClient::SendOptions options;
        std::vector<QUuid> recipients;
        MessagingError::Case expected;
    };
    // Each row breaks one rule and is otherwise a valid send, so the expected case can be traced
    // to that rule. An attachment needs a file in the post and exactly one source of data, either
    // sealedFile or attachment.
    const std::vector<Row> rows = {
        {"a file without its data", post(QString(), staged->file()), {}, everyone(), MessagingError::Case::invalidFile},
        {"data without a file",
         post(QStringLiteral("x")),
         {.attachment = staged},
         everyone(),
         MessagingError::Case::invalidFile},
        {"another album placement",
         post(QString(), otherAlbum),
         {.attachment = staged},
         everyone(),
         MessagingError::Case::invalidFile},
        {"sealed and prepared at once",
         post(QString(), staged->file()),
         {.sealedFile = QByteArray("x"), .attachment = staged},
         everyone(),
         MessagingError::Case::invalidFile},
        {"this device not a recipient",
         post(QStringLiteral("x")),
         {},
         {reader.id, third.id},
         MessagingError::Case::invalidGroup},
        {"too long", post(QString(8193, u'x')), {}, everyone(), MessagingError::Case::invalidMessage},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        expectMessagingError(row.expected, [&] {
            runTask(client(sender).send(row.post, QUuid::createUuid(), group(), row.recipients, sender.identity,
                                        row.options));
        });
    }
    // The records are not cleared inside the loop, so this covers all the rows at once: neither an
    // upload nor a message left the device before the checks failed.
    EXPECT_TRUE(relay.requests().empty());
}

TEST_F(GroupSendingTest, AttachmentsAreUploadedFirstAndDownloadedByTheMembers)
{
    const GroupClient c = client(sender);
    // QUuid keeps no letter case, so the capitals expected in the query come from the way the
    // request writes its ids, not from the literal given here.
    const auto request = c.attachmentRequest(groupId, QUuid::fromString(u"0C5AD0B6-7B0E-4F4B-9E0C-5F0F8C5B2A11"));
    EXPECT_EQ(request.url.query(), QStringLiteral("group=11111111-2222-4333-8444-555555555555"
                                                  "&id=0C5AD0B6-7B0E-4F4B-9E0C-5F0F8C5B2A11"));
    // An attachment request carries its own timeout of two minutes.
    EXPECT_EQ(request.timeout, 120s);

    // An already sealed file.
    const QByteArray photo(3000, 'p');
    // The result has two parts: `file` describes the attachment and travels inside the post,
    // `body` is the sealed data that is uploaded.
    const auto sealedPhoto = sealed(photo, QStringLiteral("photo.jpg"), MessageFile::Kind::image, false);
    const QUuid first = QUuid::createUuid();
    runTask(c.send(post(QString(), sealedPhoto.file), first, group(), everyone(), sender.identity,
                   {.sealedFile = sealedPhoto.body}));
    EXPECT_EQ(lastSend().at("attachment"), true);
    // The sealed body is uploaded unchanged and stored under the id of the message, which is also
    // the id used to download it.
    EXPECT_EQ(relay.seeding().wholeBody(first), sealedPhoto.body);
    const GroupPost received = readFirst();
    ASSERT_TRUE(received.file.has_value());
    // The download starts from the file found in the received post, not from sealedPhoto, so it
    // proves that the message alone gives a member what it needs to open the data.
    EXPECT_EQ(
        runTask(client(reader).downloadAttachment(*received.file, groupId, first, std::nullopt, false)).toByteArray(),
        photo);

    // A staged file: uploaded once, not again on a retried send.
    const auto staged = PreparedAttachment::create(QByteArray(5000, 'd'), QStringLiteral("rapport.pdf"),
                                                   MessageFile::Kind::document, false);
    // Both sends below use this same id, as a retry does: the attachment is stored under it, and a
    // new id would point to no upload.
    const QUuid second = QUuid::createUuid();
    runTask(c.send(post(QStringLiteral("le rapport"), staged->file()), second, group(), everyone(), sender.identity,
                   {.attachment = staged}));
    const auto uploads = requestsTo("PUT", "/v1/attachments").size();
    // One PUT for the sealed photo and one for the staged file, counted since the fixture cleared
    // the records.
    EXPECT_EQ(uploads, 2u);
    EXPECT_TRUE(relay.seeding().wholeBody(second).has_value());
    runTask(c.send(post(QStringLiteral("le rapport"), staged->file()), second, group(), everyone(), sender.identity,
                   {.attachment = staged, .skipUpload = true}));
    // With skipUpload the count stays at two, although the attachment is still passed so that the
    // post can be checked against it.
    EXPECT_EQ(requestsTo("PUT", "/v1/attachments").size(), uploads);

    // A failed upload: the message is neither sent nor scheduled.
    relay.failNextUpload(500);
    // Forgets the successful sends above, so that the two empty lists below speak only of the send
    // whose upload fails.
    relay.clearRecords();
    // The status of the failed upload comes out of send() itself. Since sendAt is set, a send that
    // went on regardless would show up among the scheduled messages.
    expectRelayStatus(500, [&] {
        runTask(c.send(post(QString(), sealedPhoto.file), QUuid::createUuid(), group(), everyone(), sender.identity,
                       {.sealedFile = sealedPhoto.body, .sendAt = QDateTime::currentDateTimeUtc().addSecs(60)}));
    });
    EXPECT_TRUE(requestsTo("POST", "/v1/group-thread").empty());
    EXPECT_TRUE(requestsTo("POST", "/v1/scheduled-messages").empty());
}

TEST_F(GroupSendingTest, ValidityLifetimesAndTheTimer)
{
    const GroupClient c = client(sender);
    const QUuid kept = QUuid::createUuid();
    const QUuid removed = QUuid::createUuid();
    for (const auto& id : {kept, removed})
        runTask(c.send(post(QStringLiteral("x")), id, group(), everyone(), sender.identity));

    // A permanent lifetime is sent as a duration of 0 seconds, whereas an absent lifetime, just
    // below, deletes the message and has no seconds field. The two must not be confused.
    runTask(c.setLifetime(MessageLifetime::permanent, groupId, kept));
    // Compares whole JSON objects, so an additional field would fail the check while the order of
    // the keys does not matter.
    EXPECT_EQ(lastSend(),
              Json::parse(
                  QStringLiteral(R"({"action":"duration","id":"%1","seconds":0})").arg(uuidText(kept)).toStdString()));
    runTask(c.setLifetime(std::nullopt, groupId, removed));
    EXPECT_EQ(lastSend(),
              Json::parse(QStringLiteral(R"({"action":"delete","id":"%1"})").arg(uuidText(removed)).toStdString()));
    runTask(c.setTimer(MessageLifetime::permanent, groupId));
    // The id of a timer command is that of the group, not of a message.
    EXPECT_EQ(lastSend(), Json::parse(R"({"action":"timer","id":"11111111-2222-4333-8444-555555555555","seconds":0})"));
    runTask(c.setTimer(MessageLifetime::oneWeek, groupId));
    EXPECT_EQ(runTask(client(reader).thread(groupId, 0, 0)).seconds, MessageLifetime::oneWeek);
    // Both changes reach the readers as changes.
    EXPECT_EQ(runTask(client(reader).thread(groupId, 0, 0)).changes.size(), 2u);

    // 250 ids: batches of 100, 100 and 50; the relay names the deleted one and an unknown one.
    QSet<QUuid> ids{kept, removed};
    while (ids.size() < 250)
        ids.insert(QUuid::createUuid());
    relay.clearRecords();
    const auto unavailable = runTask(client(reader).unavailableMessages(ids, groupId));
    // Everything but `kept` is unavailable: the removed message and the 248 random ids, which the
    // relay has never seen.
    EXPECT_EQ(unavailable.size(), 249);
    EXPECT_FALSE(unavailable.contains(kept));
    const auto batches = requestsTo("POST", "/v1/message-validity");
    ASSERT_EQ(batches.size(), 3u);
    std::vector<std::size_t> sizes;
    for (const auto& batch : batches)
        sizes.push_back(Json::parse(batch.body).size());
    // Sorted so that the check does not depend on the order in which the batches reached the
    // relay.
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (std::vector<std::size_t>{50, 100, 100}));
    EXPECT_EQ(batches[0].query.find("group")->second, uuidText(groupId).toStdString());

    relay.clearRecords();
    // An empty set is answered locally, without a request.
    EXPECT_TRUE(runTask(client(reader).unavailableMessages({}, groupId)).isEmpty());
    EXPECT_TRUE(relay.requests().empty());
    EXPECT_EQ(runTask(client(reader).unavailableMessagesIn({removed}, groupId)), QSet<QUuid>{removed});

    // A relay without the query: nothing can be known.
    TestRelay older;
    older.on("POST", "/v1/message-validity", TestRelay::respond(404, "{}"));
    const GroupClient olderClient(reader.configuration(older.address()));
    // The two calls report a relay that cannot answer differently: unavailableMessagesIn returns
    // no value, so unknown stays distinct from none, while unavailableMessages returns an empty
    // set and so reports no message as unavailable.
    EXPECT_FALSE(runTask(olderClient.unavailableMessagesIn({removed}, groupId)).has_value());
    EXPECT_TRUE(runTask(olderClient.unavailableMessages({removed}, groupId)).isEmpty());
}

TEST_F(GroupSendingTest, AClientMayGoAwayWhileItsOperationsRun)
{
    // The clients are temporaries, gone before the relay answers: each operation keeps its own copy.
    const QUuid id = QUuid::createUuid();
    // The client, the post, the group and the recipient list are all temporaries destroyed at the
    // end of this statement, while the send is still to be finished.
    Started<void> sending(client(sender).send(post(QStringLiteral("toujours là")), id, group(), everyone(),
                                              sender.identity, {.lifetime = MessageLifetime::oneDay}));
    // The send must be complete before the read starts, or the thread could still be empty when
    // at(0) looks at it.
    sending.finish();
    Started<GroupThread> reading(
        client(reader).thread(groupId, 0, 0, {.extras = 0, .receipts = 0, .previewReceipt = true}));
    EXPECT_EQ(reading.finish().messages.at(0).open(group(), reader.id, reader.identity).text,
              QStringLiteral("toujours là"));
}
