/*
 * Checks how GroupClient hands a stored conversation to a joining member, against a scripted relay
 * kept in memory. A test fills the script with sealed messages and edits, sets the snapshot
 * sequence, and runs the staging. The client reads the snapshot, then the extras, then the thread
 * pages, and posts sealed copies in batches. The script records the cursors and the batches, which
 * the tests inspect or open with the joining member's key. The fixture and the relay's handlers
 * share one script, so a test must fill it before the client call and read it after.
 */
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Groups/GroupClient.h"
#include "ParlumeCore/Relay/RelayRequestSender.h"

#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/CryptoExpectations.h"
#include "support/MessagingErrorExpectations.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <gtest/gtest.h>

#include <charconv>
#include <mutex>
#include <vector>

using namespace parlume;
using namespace parlume::testing;
using Purpose = GroupPacket::Purpose;

namespace {

// The result of from_chars is not looked at: empty text, text without leading digits or a value
// out of range leaves 0, which the handlers treat as a read from the start. Digits followed by
// other characters keep the digits.
std::int64_t number(const std::string& text)
{
    std::int64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// A group's stored conversation as one device (the administrator) reads it, served by a scripted
// relay: the snapshot, thread pages, extras pages; the staged batches are recorded.
struct ScriptedConversation {
    // Taken by each handler that touches the fields below. The tests use the fields without it, so
    // they must do so only while no client call is running.
    std::mutex mutex;
    // Set by hand and not derived from the messages, so a test can place it below the last stored
    // sequence (4 with five messages) or above it (5 with three).
    std::int64_t snapshotSequence = 0;
    // Served in list order without sorting. Entries must be added in ascending sequence, or a
    // limited page would end on the wrong cursor.
    std::vector<Json> messages;
    std::vector<Json> extras;
    // Messages per thread page; when unset, one page holds everything after the cursor. Extras
    // ignore it and have their own fixed page of 100.
    std::optional<std::size_t> pageLimit;
    // A relay that answers every page from the start, whatever cursor it is given.
    bool ignoresCursors = false;
    // The cursor of each thread page asked for, in order. Snapshot requests are not recorded here,
    // so an empty list means that no page was read.
    std::vector<std::int64_t> pagesAfter;
    std::vector<std::int64_t> extrasAfter;
    // Every body posted to the group-details route, whatever its action: an "add" command would
    // land here next to the history batches.
    std::vector<Json> staged;

    // The handlers capture the shared pointer by value, so the script lives as long as the relay's
    // routes or the fixture still hold it, and a change made through the returned pointer shows in
    // the next answer.
    static std::shared_ptr<ScriptedConversation> install(TestRelay& relay)
    {
        auto script = std::make_shared<ScriptedConversation>();
        const auto json = [](HttpResponse& res, const Json& body) { res.set_content(body.dump(), "application/json"); };
        relay.on("GET", "/v1/group-thread", [script, json](const HttpRequest& req, HttpResponse& res) {
            std::lock_guard lock(script->mutex);
            // Answered before the cursor is parsed and recorded, which keeps pagesAfter to real
            // page reads.
            if (req.has_param("snapshot"))
                return json(res, {{"sequence", script->snapshotSequence}, {"change", 0}, {"messages", Json::array()}});
            const std::int64_t after = number(req.get_param_value("after"));
            script->pagesAfter.push_back(after);
            Json page = Json::array();
            for (const auto& message : script->messages) {
                if (script->pageLimit && page.size() >= *script->pageLimit) break;
                // Strictly greater: the cursor is the last sequence already read. With messages 1
                // to 5 and a limit of 3, after=0 gives 1, 2, 3 and after=3 gives 4, 5.
                if (script->ignoresCursors || message.at("sequence").get<std::int64_t>() > after)
                    page.push_back(message);
            }
            json(res, {{"messages", page}, {"changes", Json::array()}, {"seconds", 0}, {"members", Json::array()}});
        });
        relay.on("GET", "/v1/message-extras", [script, json](const HttpRequest& req, HttpResponse& res) {
            std::lock_guard lock(script->mutex);
            const std::int64_t after = number(req.get_param_value("after"));
            script->extrasAfter.push_back(after);
            Json page = Json::array();
            for (const auto& extra : script->extras) {
                if (page.size() >= 100) break;
                if (script->ignoresCursors || extra.at("sequence").get<std::int64_t>() > after) page.push_back(extra);
            }
            json(res, page);
        });
        // Nothing is checked or refused here; each command gets an empty object back, so what was
        // sent is judged by the tests alone.
        relay.on("POST", "/v1/group-details", [script, json](const HttpRequest& req, HttpResponse& res) {
            std::lock_guard lock(script->mutex);
            script->staged.push_back(Json::parse(req.body));
            json(res, Json::object());
        });
        relay.on("GET", "/v1/chat-appearance", TestRelay::respond(404, "{}"));
        return script;
    }
};

// All fields are fixed, the key included, so a second call gives an equal file to compare a shared
// copy with.
MessageFile voiceFile()
{
    MessageFile file;
    file.name = QStringLiteral("Message vocal.m4a");
    file.size = 4096;
    file.kind = MessageFile::Kind::voice;
    file.key = QByteArray(32, 'k');
    return file;
}

// Odile administers a group with Bastien and Capucine and shares its history with Damien.
class GroupHistoryTest : public ::testing::Test {
protected:
    // The member records and the active ids name the same three devices in different orders.
    // Damien is in neither, as he is the one being added.
    GroupDirectoryEntry::Details details() const
    {
        return {
            GroupChat{groupId, admin.id, QStringLiteral("Projet"), {third.member(), admin.member(), member.member()}},
            admin.id,
            {admin.id, member.id, third.id},
            {},
            std::nullopt};
    }
    GroupClient client() const { return GroupClient(admin.configuration(relay.address())); }

    // A stored message sealed by `from` for the administrator; a history copy when `author` is set.
    Json stored(std::int64_t sequence, const GroupPost& post, const TestDevice& from,
                std::optional<QUuid> author = std::nullopt, QUuid id = QUuid::createUuid()) const
    {
        // The seal is made by `from` in both cases; `author` only switches the purpose to history
        // and travels in the packet. stored(1, post, member, third.id) is thus a copy Bastien
        // sealed of something Capucine wrote.
        const auto packet =
            GroupPacket::seal(encodeJson(post), groupId, id, from.id, admin.id, admin.identity.publicKeyText(),
                              author ? Purpose::history : Purpose::message, from.identity, author);
        return {{"id", uuidText(id).toStdString()},
                {"sequence", sequence},
                {"sentAt", 1767225600 + sequence},
                {"packet", Codec<GroupPacket>::encode(packet)}};
    }
    static GroupPost text(const QString& value) { return GroupPost::make(value); }
    Json edit(std::int64_t sequence, const QUuid& message, const TestDevice& from, const QString& newText) const
    {
        // The edited message's id stands where a message packet has the group id, which ties the
        // edit to that one message. The edit gets an id of its own, and its plaintext is the bare
        // new text, not an encoded post.
        const auto packet = GroupPacket::seal(newText.toUtf8(), message, QUuid::createUuid(), from.id, admin.id,
                                              admin.identity.publicKeyText(), Purpose::edit, from.identity);
        return {{"sequence", sequence},
                {"message", uuidText(message).toStdString()},
                {"kind", "edit"},
                {"packet", Codec<GroupPacket>::encode(packet)}};
    }

    // Returns the sequence the history reaches, not the number of copies. The staging id is the
    // fixture's, so a test that stages twice uses the same one again.
    std::int64_t stage() const
    {
        return runTask(client().stageHistory(details(), joining.member(), admin.identity, stagingId));
    }

    // Every staged packet opened as the joining member reads it.
    std::vector<GroupPost> openedCopies() const
    {
        // Copies come out in batch order, then packet order, so copies[i] is the i-th message that
        // was shared; skipped messages leave no gap.
        std::vector<GroupPost> out;
        for (const auto& batch : script->staged) {
            for (const auto& packet : batch.at("packets")) {
                // Only the id and the packet come from the batch. The sequence, the time and the
                // empty fields are fillers the assertions don't look at.
                GroupMessage message{*parseUuidStrict(packet.at("id").get<std::string>()),
                                     1,
                                     std::nullopt,
                                     0,
                                     std::nullopt,
                                     Codec<GroupPacket>::decode(packet)};
                out.push_back(message.open(details().group, joining.id, joining.identity));
            }
        }
        return out;
    }

    const TestDevice admin = odile();
    const TestDevice member = bastien();
    const TestDevice third = capucine();
    const TestDevice joining = damien();
    const QUuid groupId = QUuid::fromString(u"11111111-2222-4333-8444-555555555555");
    const QUuid stagingId = QUuid::createUuid();
    TestRelay relay;
    // Must stay below `relay`: members are initialised in declaration order, and install registers
    // its routes on a relay that has to exist already.
    std::shared_ptr<ScriptedConversation> script = ScriptedConversation::install(relay);
};

} // namespace

TEST_F(GroupHistoryTest, AThreadPollSendsOnlyTheCursorsItIsGiven)
{
    relay.on("GET", "/v1/group-thread", TestRelay::respond(200, "{}"));
    const GroupClient c = client();
    // Only builds the request: the relay counts two requests below, one for each thread call and
    // none for this one.
    const auto bare = c.frameRequest(groupId);
    EXPECT_EQ(bare.url.query(), QStringLiteral("group=11111111-2222-4333-8444-555555555555"));

    runTask(c.thread(groupId, 12, 3));
    runTask(c.thread(groupId, 12, 3, {.hippieAfter = 40, .extras = 7, .receipts = 9, .previewReceipt = true}));
    const auto requests = relay.requests();
    ASSERT_EQ(requests.size(), 2u);
    std::vector<std::string> names;
    for (const auto& [name, value] : requests[0].query)
        names.push_back(name);
    // Compares the whole list of names, so an optional cursor sent as zero or empty would fail as
    // surely as a missing one.
    EXPECT_EQ(names, (std::vector<std::string>{"after", "changed", "group"}));
    EXPECT_EQ(requests[0].header("X-Parlume-Zavidi-After"), "");
    const auto& full = requests[1].query;
    // Four options were set, but hippieAfter travels as a header. That leaves extras, receipts and
    // previewReceipt beside group, after and changed: six parameters.
    EXPECT_EQ(full.size(), 6u);
    EXPECT_EQ(full.find("previewReceipt")->second, "1");
    EXPECT_EQ(full.find("extras")->second, "7");
    EXPECT_EQ(full.find("receipts")->second, "9");
    EXPECT_EQ(requests[1].header("X-Parlume-Zavidi-After"), "40");
}

TEST_F(GroupHistoryTest, AnEmptyConversationSharesNothing)
{
    EXPECT_EQ(stage(), 0);
    EXPECT_TRUE(script->staged.empty());
    // With a snapshot at 0 there is nothing to page through, so the client stops before the first
    // thread page.
    EXPECT_TRUE(script->pagesAfter.empty());
}

TEST_F(GroupHistoryTest, NineMessagesGoInBatchesOfEightAndOne)
{
    // Odd numbers come from Bastien and even ones from Odile, so the first two copies cover both
    // another member's message and the administrator's own.
    for (int i = 1; i <= 9; ++i)
        script->messages.push_back(stored(i, text(QStringLiteral("message %1").arg(i)), i % 2 ? member : admin));
    script->snapshotSequence = 9;
    EXPECT_EQ(stage(), 9);

    ASSERT_EQ(script->staged.size(), 2u);
    EXPECT_EQ(script->staged[0].at("packets").size(), 8u);
    EXPECT_EQ(script->staged[1].at("packets").size(), 1u);
    for (const auto& batch : script->staged) {
        std::vector<std::string> keys;
        for (const auto& [key, value] : batch.items())
            keys.push_back(key);
        // The exact set of keys, so a field added to the command fails here. Both batches must
        // also carry the same staging id, which joins them into one history.
        EXPECT_EQ(keys, (std::vector<std::string>{"action", "group", "history", "packets", "target"}));
        EXPECT_EQ(batch.at("action"), "stage-history");
        EXPECT_EQ(batch.at("history"), uuidText(stagingId).toStdString());
    }
    const Json& first = script->staged[0].at("packets").at(0);
    // The copy is sealed anew for another recipient but keeps the original message's id.
    EXPECT_EQ(first.at("id"), script->messages[0].at("id"));
    EXPECT_EQ(first.at("sender"), uuidText(admin.id).toStdString());
    EXPECT_EQ(first.at("recipient"), uuidText(joining.id).toStdString());
    // The author, not the admin who shared it, and the author's name with the text.
    EXPECT_EQ(first.at("forwardedFrom"), uuidText(member.id).toStdString());
    const auto copies = openedCopies();
    EXPECT_EQ(copies[0].text, QStringLiteral("message 1"));
    // The originals were made without sharedAuthor, so the name was added while copying, even for
    // the administrator's own message.
    EXPECT_EQ(copies[0].sharedAuthor, QStringLiteral("Bastien"));
    EXPECT_EQ(copies[1].sharedAuthor, QStringLiteral("Odile"));
}

TEST_F(GroupHistoryTest, BatchesHoldAtMost70000BytesOfPlaintext)
{
    // History copies may be larger than a message: the originals came from an earlier history.
    const auto sized = [&](qsizetype bytes) {
        // The copy carries its author's name, here Capucine's, so the size of an empty post with
        // that name is taken off first. Each 'x' adds one byte to the JSON, and the copy's
        // plaintext comes out at exactly `bytes`.
        const auto overhead =
            encodeJson(GroupPost::make(QString(), {.sharedAuthor = QStringLiteral("Capucine")})).size();
        return text(QString(bytes - overhead, u'x'));
    };
    struct Row {
        const char* what;
        qsizetype bytes;
        std::vector<std::size_t> batches;
    };
    // Two copies of 40,000 make 80,000, over the limit, so each goes alone. Two of 35,000 make
    // exactly 70,000 and still share a batch: the limit is inclusive.
    const std::vector<Row> rows = {
        {"40,000 bytes each", 40000, {1, 1}},
        {"35,000 bytes each: exactly 70,000", 35000, {2}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // The script outlives the row; batches left from the row before would be counted again.
        script->staged.clear();
        script->messages = {stored(1, sized(row.bytes), member, third.id),
                            stored(2, sized(row.bytes), member, third.id)};
        script->snapshotSequence = 2;
        stage();
        std::vector<std::size_t> batches;
        for (const auto& batch : script->staged)
            batches.push_back(batch.at("packets").size());
        EXPECT_EQ(batches, row.batches);
    }
}

TEST_F(GroupHistoryTest, OnlyMessagesUpToTheSnapshotArePagedAndShared)
{
    for (int i = 1; i <= 5; ++i)
        script->messages.push_back(stored(i, text(QStringLiteral("m%1").arg(i)), member));
    script->snapshotSequence = 4;
    // Pages of three put the snapshot's edge inside the second page: 1, 2, 3, then 4 and 5, of
    // which only 4 belongs to the history.
    script->pageLimit = 3;
    EXPECT_EQ(stage(), 4);
    // The second page lists message 5, stored after the snapshot: it is left out, and the paging ends.
    EXPECT_EQ(script->pagesAfter, (std::vector<std::int64_t>{0, 3}));
    const auto copies = openedCopies();
    ASSERT_EQ(copies.size(), 4u);
    EXPECT_EQ(copies.back().text, QStringLiteral("m4"));
}

TEST_F(GroupHistoryTest, TheAuthorsLatestEditAuthorsNameAndNoVoiceExcerpt)
{
    const QUuid edited = QUuid::createUuid();
    const QUuid editedByOther = QUuid::createUuid();
    const QUuid editedByBoth = QUuid::createUuid();
    const QUuid ghost = QUuid::createUuid(); // an author no longer in the group
    // The author's id is in no member list, so the name can only come from the post itself. The
    // fourth message has the same author and no name in its post, to show the other outcome.
    GroupPost earlierCopy = text(QStringLiteral("partagé plus tôt"));
    earlierCopy.sharedAuthor = QStringLiteral("Fantôme");
    GroupPost voice =
        GroupPost::make(QString(), {.file = voiceFile(), .voiceTranscript = QStringLiteral("transcription")});
    // The post must start with an excerpt, or its absence from the copy below would prove nothing.
    ASSERT_TRUE(voice.voiceExcerpt.has_value());
    script->messages = {
        stored(1, text(QStringLiteral("brouillon")), member, std::nullopt, edited),
        stored(2, text(QStringLiteral("original")), member, std::nullopt, editedByOther),
        stored(3, earlierCopy, member, ghost),
        stored(4, text(QStringLiteral("sans nom")), member, ghost),
        stored(5, voice, third),
        stored(6, text(QStringLiteral("On part à 9 h")), member, std::nullopt, editedByBoth),
    };
    script->snapshotSequence = 6;
    const DeviceIdentity strangerKey;
    const TestDevice stranger{strangerKey, QUuid::createUuid(), QString(), QStringLiteral("Inconnu")};
    // Extras are listed in ascending sequence, and a later edit replaces an earlier one only when
    // the message's author sealed it. For `edited`, 2 replaces 1, while 4 comes from a device
    // outside the group and changes nothing.
    script->extras = {
        edit(1, edited, member, QStringLiteral("première correction")),
        edit(2, edited, member, QStringLiteral("seconde correction")),
        edit(3, editedByOther, third, QStringLiteral("pas son message")),
        edit(4, edited, stranger, QStringLiteral("hors du groupe")),
        // The author's edit, then another member's edit of the same message, listed after it.
        edit(5, editedByBoth, member, QStringLiteral("On part à 10 h")),
        edit(6, editedByBoth, third, QStringLiteral("On part à 11 h")),
    };
    stage();
    const auto copies = openedCopies();
    ASSERT_EQ(copies.size(), 6u);
    EXPECT_EQ(copies[0].text, QStringLiteral("seconde correction"));
    EXPECT_EQ(copies[1].text, QStringLiteral("original"));
    EXPECT_EQ(copies[2].sharedAuthor, QStringLiteral("Fantôme"));
    EXPECT_EQ(copies[3].text, QStringLiteral("sans nom"));
    // An author who can't be named doesn't hold the message back: the text is shared and the name
    // left out.
    EXPECT_FALSE(copies[3].sharedAuthor.has_value());
    EXPECT_EQ(copies[4].file, voiceFile());
    EXPECT_FALSE(copies[4].voiceExcerpt.has_value());
    // The last edit in the list is Capucine's, but the message is Bastien's, so his earlier edit
    // stands.
    EXPECT_EQ(copies[5].text, QStringLiteral("On part à 10 h"));
}

TEST_F(GroupHistoryTest, MessagesWithoutAPacketForThisDeviceAreSkipped)
{
    Json withoutPacket = stored(2, text(QStringLiteral("sans paquet")), member);
    withoutPacket.erase("packet");
    const QUuid strayId = QUuid::createUuid();
    // Well formed, but addressed to Capucine and sealed with her key. Unlike an unreadable packet
    // addressed to this device, it is passed over without an error.
    const auto stray = GroupPacket::seal(encodeJson(text(QStringLiteral("pour Capucine"))), groupId, strayId, member.id,
                                         third.id, third.identity.publicKeyText(), Purpose::message, member.identity);
    script->messages = {
        stored(1, text(QStringLiteral("avant")), member),
        withoutPacket,
        {{"id", uuidText(strayId).toStdString()},
         {"sequence", 3},
         {"sentAt", 1767225603},
         {"packet", Codec<GroupPacket>::encode(stray)}},
        stored(4, text(QStringLiteral("après")), member),
    };
    script->snapshotSequence = 4;
    // Four is the sequence reached, although only messages 1 and 4 are copied.
    EXPECT_EQ(stage(), 4);
    const auto copies = openedCopies();
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[0].text, QStringLiteral("avant"));
    EXPECT_EQ(copies[1].text, QStringLiteral("après"));
}

TEST_F(GroupHistoryTest, AMessageThisDeviceCannotOpenStopsTheAddition)
{
    script->messages = {stored(1, text(QStringLiteral("lisible")), member)};
    // Sealed for someone else's key although addressed to the administrator.
    Json unreadable = stored(2, text(QStringLiteral("illisible")), member);
    // Only the sealed box is replaced; the packet's sender and recipient still name Bastien and
    // the administrator. The client therefore takes it as its own and fails on opening it.
    unreadable["packet"]["box"] =
        Codec<SealedMessage>::encode(DeviceIdentity().seal("x", DeviceIdentity().publicKeyText(), "autre"));
    script->messages.push_back(unreadable);
    script->snapshotSequence = 2;
    expectCryptoError(CryptoError::Kind::authenticationFailure, [&] {
        // Calls addMember and not stage(), because the point is that a failed history also holds
        // back the "add" command that would follow it.
        runTask(client().addMember(joining.member(), details(), admin.identity, {.shareHistory = true}));
    });
    // The first batch was never sent, and neither is the addition.
    for (const auto& command : script->staged)
        EXPECT_NE(command.at("action"), "add");
}

TEST_F(GroupHistoryTest, PagesMustMoveTheirCursorsForward)
{
    // A relay that always answers from the start would be asked for the same page for ever.
    script->ignoresCursors = true;
    for (int i = 1; i <= 3; ++i)
        script->messages.push_back(stored(i, text(QStringLiteral("m%1").arg(i)), member));
    // Above the last stored message, so the client still wants more after its first page. That
    // page ends at 2, the next starts again at 1, and the client gives up after two requests.
    script->snapshotSequence = 5;
    script->pageLimit = 2;
    expectMessagingError(MessagingError::Case::invalidResponse, [&] { stage(); });
    EXPECT_EQ(script->pagesAfter, (std::vector<std::int64_t>{0, 2}));

    script->messages.clear();
    script->pagesAfter.clear();
    script->extrasAfter.clear();
    // Exactly one full page, which makes the client ask for another from 100. The same page comes
    // back and is refused. As extras are read before the thread, no thread page has been asked for
    // by then.
    for (int i = 1; i <= 100; ++i)
        script->extras.push_back(edit(i, QUuid::createUuid(), member, QStringLiteral("e")));
    expectMessagingError(MessagingError::Case::invalidResponse, [&] { stage(); });
    EXPECT_EQ(script->extrasAfter, (std::vector<std::int64_t>{0, 100}));
    EXPECT_TRUE(script->pagesAfter.empty());
}

TEST_F(GroupHistoryTest, ExtrasAreReadPageAfterPage)
{
    const QUuid message = QUuid::createUuid();
    // All 150 edits are the author's and change one message. The second page holds 50, fewer than
    // a full page, and ends the reading. Stopping after the first page would leave "version 100".
    for (int i = 1; i <= 150; ++i)
        script->extras.push_back(edit(i, message, member, QStringLiteral("version %1").arg(i)));
    script->messages = {stored(1, text(QStringLiteral("v0")), member, std::nullopt, message)};
    script->snapshotSequence = 1;
    stage();
    EXPECT_EQ(script->extrasAfter, (std::vector<std::int64_t>{0, 100}));
    EXPECT_EQ(openedCopies().at(0).text, QStringLiteral("version 150"));
}
