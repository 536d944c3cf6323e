/*
 * Tests the encrypted contact book that the devices of one account share through a relay, from the
 * sealed box and its derived keys up to the sync pass. The client tests store with one device and
 * read with another, or plant packets straight into the relay's state to reach the checks made on
 * reading. The sync tests run passes over a DeviceBook, which plays the part of a device's saved
 * settings. Failures are turned into short texts, so that one comparison checks both the kind of
 * error and its cause.
 */
#include <gtest/gtest.h>

#include "ParlumeCore/Account/AccountContactsClient.h"
#include "ParlumeCore/Account/AccountContactsSync.h"
#include "ParlumeCore/Account/AccountSoundsClient.h"
#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Build/BuildConstants.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Crypto/DeviceIdentity.h"
#include "ParlumeCore/Crypto/SecretBox.h"
#include "ParlumeCore/Errors/CryptoError.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Friends/FriendInvitationLink.h"
#include "ParlumeCore/Messages/VoiceNotificationPreview.h"
#include "relay/FriendsRoutes.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/AccountDevices.h"
#include "support/TaskRunner.h"

#include <functional>

using namespace parlume;
using namespace parlume::testing;
using Contact = ConversationSettings::Contact;
using Case = MessagingError::Case;

namespace {

// Each call makes a new id and a new valid public key, so two contacts never collide and store()
// has no reason to refuse them. Tests that need a bad contact spoil one field afterwards.
Contact newContact(const QString& name)
{
    return Contact{QUuid::createUuid(), DeviceIdentity().publicKeyText(), name, 1'700'000'000, std::nullopt};
}

// The form of an id in the relay's entry names and in the key derivation: 36 characters, no
// braces. uuidText() gives the upper-case form, which the sync orders its downloads by.
QString lower(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toLower();
}

// Rethrows the failure to find its type again. A relay's refusal keeps its status, so a 404 reads
// "relayStatus(404)" and differs from a 503. Types not listed here, a cancellation among them, all
// become "other".
std::string messagingCase(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const MessagingError& error) {
        return error.is(Case::relayStatus) ? "relayStatus(" + std::to_string(error.statusCode()) + ")"
                                           : MessagingError::caseName(error.errorCase());
    } catch (const CryptoError& error) {
        return std::string("CryptoError.") + CryptoError::kindName(error.kind());
    } catch (const DecodingError&) {
        return "DecodingError";
    } catch (...) {
        return "other";
    }
}

// Runs the task to its end and drops its value. A task that does not fail gives "success", so a
// missing refusal shows up as a readable mismatch.
template <typename T>
std::string failureOf(QCoro::Task<T> task)
{
    try {
        runTask(std::move(task));
    } catch (...) {
        return messagingCase(std::current_exception());
    }
    return "success";
}

// The settings of one device and the sync hooks over them, as the directory provides them.
struct DeviceBook {
    ConversationSettings settings;
    bool signedOut = false;
    // Counts the merges that changed the settings; one that leaves them equal is not a save.
    int saves = 0;
    // Runs just before a downloaded contact is merged, as an edit made meanwhile would.
    std::function<void(const Contact&)> beforeMerge;

    // Both hooks capture this, so the book must stay where it is and outlive the sync made from
    // it.
    AccountContactsSync sync()
    {
        return AccountContactsSync{
            [this]() -> std::optional<std::vector<Contact>> {
                // No list at all means signed out and ends the pass, whereas an empty list is a
                // book with no contacts, for which the relay is still asked.
                if (signedOut) return std::nullopt;
                return settings.contacts;
            },
            [this](Contact contact) -> QCoro::Task<bool> {
                // Called before the copy below is taken, so that an edit it makes to the settings
                // is part of what the contact is merged into.
                if (beforeMerge) beforeMerge(contact);
                // The merge works on a copy: if it throws, the settings stay as they were, and
                // comparing the two tells whether there is anything to save.
                ConversationSettings copy = settings;
                copy.mergeContact(contact);
                if (copy == settings) co_return false;
                settings = copy;
                ++saves;
                co_return true;
            },
        };
    }
};

// Works on the devices of AccountDevices: first and second share one identity and so one contact
// book, while stranger has an identity and an account of its own.
class AccountContactsTest : public ::testing::Test, public AccountDevices {
protected:
    // The first device's id names the account, and what the second device stores lands under it
    // too.
    QUuid account() const { return QUuid::fromString(first.deviceID); }
    AccountContactsClient onFirst() const { return AccountContactsClient(first, identity); }
    AccountContactsClient onSecond() const { return AccountContactsClient(second, identity); }
    AccountContactsClient onStranger() const { return AccountContactsClient(stranger, strangerIdentity); }

    DeviceBook bookOf(const RelayConfiguration& configuration, std::vector<Contact> contacts) const
    {
        DeviceBook book;
        book.settings.address = configuration.address;
        book.settings.device = QUuid::fromString(configuration.deviceID);
        book.settings.token = configuration.token;
        book.settings.contacts = std::move(contacts);
        return book;
    }

    // Stores a packet as the relay would keep it under a contact's key.
    void plant(QUuid key, const QByteArray& packet)
    {
        // Goes around the client, so a test can place packets that store() would refuse to send.
        // The relay keeps them as Base64 text.
        relay.seeding().putContactEntry(account(), lower(key).toStdString(), packet.toBase64().toStdString());
    }
};

} // namespace

TEST(SecretBox, DerivesKeysWithHkdfSha256AndAnEmptySalt)
{
    // RFC 5869, test case 3 (empty salt and info): the first 32 bytes of its output.
    EXPECT_EQ(secretbox::deriveKey(QByteArray(22, '\x0b'), QByteArray()).bytes().toHex(),
              QByteArray("8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d"));
    // The derived key needs a name: its bytes are wiped when it is dropped, and the reference
    // below is used until the end of the test.
    const auto derived = secretbox::deriveKey(QByteArray(32, 'k'), "info");
    const QByteArray& key = derived.bytes();
    const QByteArray box = secretbox::seal(key, "contenu");
    // A box is longer than its text by a fixed amount, here 7 bytes of text plus that amount. The
    // size test further down counts on this.
    EXPECT_EQ(box.size(), 7 + secretbox::minimumBoxLength);
    EXPECT_EQ(secretbox::open(key, box), QByteArray("contenu"));
    // Sealing the same text twice under one key must give different boxes.
    EXPECT_NE(secretbox::seal(key, "contenu"), box);
    QByteArray altered = box;
    // One flipped bit is enough for the box to be refused. Index 14 is within it, as even a packet
    // of 27 bytes is too short to be a box.
    altered[14] = static_cast<char>(altered[14] ^ 1);
    EXPECT_THROW(secretbox::open(key, altered), CryptoError);
    EXPECT_THROW(secretbox::open(secretbox::deriveKey(QByteArray(32, 'k'), "autre").bytes(), box), CryptoError);
}

namespace {
// What is left in a derived key's buffer once the key is dropped: a copy shares the buffer, so it
// shows whether the bytes were wiped before the buffer was let go.
QByteArray leftBehind(secretbox::SecretBytes key)
{
    // The returned array is made before the parameter is destroyed, so the wipe that follows
    // happens in the buffer the two share and shows in the result.
    return key.bytes();
}
} // namespace

TEST(SecretBox, KeysDerivedForTheAccountAndThePreviewsAreWipedWhenDropped)
{
    const DeviceIdentity identity;
    const RelayConfiguration configuration = freshRelayConfiguration(QStringLiteral("http://127.0.0.1:8765"));
    const QUuid peer = QUuid::createUuid();
    // Each row derives its key through a different part of the program, and only when called, so
    // the key lives and dies inside leftBehind().
    const std::vector<std::pair<const char*, std::function<QByteArray()>>> rows = {
        {"contact book", [&] { return leftBehind(AccountContactsClient(configuration, identity).key(peer)); }},
        {"sound settings",
         [&] { return leftBehind(AccountSoundsClient(configuration, identity).key(QStringLiteral("sonnerie"))); }},
        {"notification preview",
         [&] {
             return leftBehind(
                 voiceNotificationKey(identity, DeviceIdentity().publicKeyText(), QUuid::createUuid(), peer));
         }},
    };
    // The result must be keyLength zero bytes; an array that is merely empty fails as well.
    for (const auto& [what, derive] : rows)
        EXPECT_EQ(derive(), QByteArray(secretbox::keyLength, '\0')) << what;
}

TEST(AccountContactsListing, KeepsOnlyMembersNamedByAUuid)
{
    TestRelay relay;
    const QUuid id = QUuid::createUuid();
    // One good id, one plain word, and one id cut to 35 of its 36 characters. Only the first may
    // remain, and the numbers beside the names play no part in the result.
    relay.on("GET", "/v1/account-contacts",
             TestRelay::respondJson(200, "{\"" + lower(id).toStdString() + "\":3,\"notes\":1,\"" +
                                             uuidText(id).left(35).toStdString() + "\":2}"));
    const AccountContactsClient client(freshRelayConfiguration(relay.address()), DeviceIdentity());
    EXPECT_EQ(runTask(client.contactIDs()), (std::set<QUuid>{id}));
    const auto request = relay.requests().front();
    // The listing is asked for without any query item; a "key" item is what marks the reading of a
    // single entry.
    EXPECT_TRUE(request.query.empty());
    EXPECT_EQ(client.request().timeout, std::chrono::seconds(40));
    EXPECT_TRUE(client.request().reloadIgnoringCache);

    TestRelay empty;
    empty.on("GET", "/v1/account-contacts", TestRelay::respondJson(200, "{}"));
    EXPECT_TRUE(runTask(AccountContactsClient(freshRelayConfiguration(empty.address()), DeviceIdentity()).contactIDs())
                    .empty());
}

TEST_F(AccountContactsTest, TwoDevicesOfTheAccountShareEntriesThatNoOtherAccountOpens)
{
    const Contact zoe = newContact(QStringLiteral("Zoé"));
    // Stored by one device and read by the other, which works only if both derive the same key on
    // their own.
    runTask(onFirst().store(zoe));
    EXPECT_EQ(runTask(onSecond().contact(zoe.id)), zoe);
    EXPECT_EQ(runTask(onSecond().contactIDs()), (std::set<QUuid>{zoe.id}));

    // Stored under the lower-case id, opened by nobody else.
    const auto entries = relay.seeding().contactEntries(account());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.begin()->first, lower(zoe.id).toStdString());
    EXPECT_TRUE(runTask(onStranger().contactIDs()).empty());
    // The same sealed entry is copied into the stranger's own book, so the relay does serve it and
    // the failure comes from the key, not from a 404.
    relay.seeding().putContactEntry(QUuid::fromString(stranger.deviceID), entries.begin()->first,
                                    entries.begin()->second);
    EXPECT_EQ(failureOf(onStranger().contact(zoe.id)), "CryptoError.authenticationFailure");

    EXPECT_EQ(onFirst().key(zoe.id).bytes(), onSecond().key(zoe.id).bytes());
    EXPECT_NE(onFirst().key(zoe.id).bytes(), onStranger().key(zoe.id).bytes());
    // Every device must derive the key from the lower-case text of both ids.
    const QByteArray info =
        QByteArray(build::accountContactsLabel) + lower(account()).toUtf8() + '|' + lower(zoe.id).toUtf8();
    // The identity is the key material and the two ids go into the info, so each contact has a key
    // of its own. That is why a packet moved under another contact's id no longer opens.
    EXPECT_EQ(onFirst().key(zoe.id).bytes(), secretbox::deriveKey(identity.rawRepresentation(), info).bytes());
}

TEST_F(AccountContactsTest, APacketOfUpToSixteenKilobytesIsStoredAndALargerOneNeverSent)
{
    Contact contact = newContact(QString());
    // What a packet weighs with an empty name: the JSON text plus what the box adds.
    const qsizetype overhead = encodeJson(contact).size() + secretbox::minimumBoxLength;
    // An 'a' takes one byte in UTF-8 and needs no escape in JSON, so the padding brings the packet
    // exactly to the limit: overhead + (maximum - overhead).
    contact.name = QString(AccountContactsClient::maximumPacketLength - overhead, QLatin1Char('a'));
    EXPECT_EQ(onFirst().seal(contact).size(), AccountContactsClient::maximumPacketLength);
    runTask(onFirst().store(contact));
    EXPECT_EQ(runTask(onSecond().contact(contact.id)), contact);

    // Forgets the successful exchange above, so that the last check of the test counts only what
    // the refused contacts caused.
    relay.clearRecords();
    // One more letter makes the packet one byte too long.
    contact.name += QLatin1Char('a');
    EXPECT_EQ(failureOf(onFirst().store(contact)), "invalidInvitation");
    Contact own = newContact(QStringLiteral("moi"));
    // A contact under the account's own id is refused like an invitation to oneself.
    own.id = account();
    EXPECT_EQ(failureOf(onFirst().store(own)), "invalidInvitation");
    Contact badKey = newContact(QStringLiteral("clé"));
    badKey.publicKey.chop(1);
    EXPECT_EQ(failureOf(onFirst().store(badKey)), "invalidPublicKey");
    // All three were refused before anything went out, so the relay saw no request.
    EXPECT_TRUE(relay.requests().empty());
}

TEST_F(AccountContactsTest, ReadingRefusesEveryEntryThatIsNotTheContactAskedFor)
{
    const AccountContactsClient client = onFirst();
    const Contact zoe = newContact(QStringLiteral("Zoé"));
    const QUuid asked = QUuid::createUuid();
    Contact badKey = newContact(QStringLiteral("clé"));
    badKey.id = asked;
    badKey.publicKey = QStringLiteral("a2V5");
    // The expected texts show which check stops a packet. The first row is sealed under the right
    // key, so only the id inside it can give it away. The oversized one is refused for its length
    // before it is opened, or it would fail authentication instead. The rows with the account's
    // own id and with the unusable key are made with seal(), which lets through what store()
    // refuses.
    const struct {
        const char* why;
        QByteArray packet;
        QUuid key;
        std::string expected;
    } cases[] = {
        {"another contact sealed under the asked id", secretbox::seal(client.key(asked).bytes(), encodeJson(zoe)),
         asked, "invalidInvitation"},
        {"an entry for this device itself", client.seal(Contact{account(), zoe.publicKey, zoe.name}), account(),
         "invalidInvitation"},
        {"an oversized packet", QByteArray(AccountContactsClient::maximumPacketLength + 1, 'x'), asked,
         "invalidInvitation"},
        {"a packet shorter than a box", QByteArray(27, 'x'), asked, "CryptoError.invalidParameter"},
        {"a packet sealed under another key", client.seal(zoe), asked, "CryptoError.authenticationFailure"},
        {"a contact with an unusable key", client.seal(badKey), asked, "invalidPublicKey"},
        {"a plaintext that is no contact", secretbox::seal(client.key(asked).bytes(), "[]"), asked, "DecodingError"},
    };
    for (const auto& c : cases) {
        // Rows that use the same id replace each other's packet, so each is read back before the
        // next is planted.
        plant(c.key, c.packet);
        EXPECT_EQ(failureOf(client.contact(c.key)), c.expected) << c.why;
    }
    // An id the relay holds nothing for gives the relay's own status, not a decoding or crypto
    // failure.
    EXPECT_EQ(failureOf(client.contact(QUuid::createUuid())), "relayStatus(404)");
}

TEST_F(AccountContactsTest, TwoDevicesOfTheAccountSyncTheirContactBooks)
{
    const Contact zoe = newContact(QStringLiteral("Zoé")), yann = newContact(QStringLiteral("Yann")),
                  xavier = newContact(QStringLiteral("Xavier"));
    // The two books start with no contact in common and the relay starts empty, so each pass has a
    // known set of uploads and downloads.
    DeviceBook a = bookOf(first, {zoe, yann});
    DeviceBook b = bookOf(second, {xavier});

    auto report = runTask(a.sync().run(onFirst()));
    // Uploads follow the order of the device's own book.
    EXPECT_EQ(report.uploaded, (std::vector<QUuid>{zoe.id, yann.id}));
    EXPECT_TRUE(report.merged.empty() && report.skipped.empty());

    report = runTask(b.sync().run(onSecond()));
    EXPECT_EQ(report.uploaded, (std::vector<QUuid>{xavier.id}));
    // Downloads come in the order of the upper-case ids, each merged and saved on its own.
    std::vector<Contact> expected{xavier};
    // The ids are random, so the order of the downloads changes from run to run and the expected
    // list has to be sorted the same way.
    std::vector<Contact> downloaded{zoe, yann};
    std::sort(downloaded.begin(), downloaded.end(),
              [](const Contact& l, const Contact& r) { return uuidText(l.id) < uuidText(r.id); });
    expected.insert(expected.end(), downloaded.begin(), downloaded.end());
    EXPECT_EQ(b.settings.contacts, expected);
    // One save for each downloaded contact; uploading Xavier changes nothing in the settings.
    EXPECT_EQ(b.saves, 2);

    runTask(a.sync().run(onFirst()));
    EXPECT_EQ(a.settings.contacts, (std::vector<Contact>{zoe, yann, xavier}));
    // A contact removed here comes back while the relay still lists it.
    a.settings.contacts.erase(a.settings.contacts.begin());
    report = runTask(a.sync().run(onFirst()));
    EXPECT_EQ(report.merged, (std::vector<QUuid>{zoe.id}));
    // The relay already lists the contacts still in the book, so there is nothing to send.
    EXPECT_TRUE(report.uploaded.empty());
}

TEST_F(AccountContactsTest, ASyncSkipsTheEntriesItCannotOpenOrMergeAndGoesOn)
{
    const Contact zoe = newContact(QStringLiteral("Zoé")), yann = newContact(QStringLiteral("Yann"));
    runTask(onSecond().store(zoe));
    runTask(onSecond().store(yann));
    const AccountContactsClient client = onFirst();
    const QUuid garbled = QUuid::createUuid(), foreign = QUuid::createUuid();
    // Long enough to be a box, but it authenticates under no key.
    plant(garbled, QByteArray(40, 'x'));
    plant(foreign, client.seal(zoe)); // opens under no key but Zoé's
    // Sealed under the key that belongs to this id, so it opens; it is refused because it names
    // the account itself.
    plant(account(), client.seal(Contact{account(), zoe.publicKey, QStringLiteral("moi")}));
    // An unusable local contact is kept here but never uploaded.
    Contact broken = newContact(QStringLiteral("Cassé"));
    broken.publicKey = QStringLiteral("pas une clé");
    DeviceBook book = bookOf(first, {broken});
    // Meanwhile the user adds Yann on this device under another key: the relay's entry then
    // cannot be merged.
    const Contact yannHere{yann.id, DeviceIdentity().publicKeyText(), QStringLiteral("Yann ici")};
    // Called for each contact about to be merged, but acts on Yann alone. In the second pass he is
    // already in the book, so he is not downloaded and this does not act again.
    book.beforeMerge = [&](const Contact& incoming) {
        if (incoming.id == yann.id) book.settings.contacts.push_back(yannHere);
    };

    using Direction = AccountContactsSync::Skipped::Direction;
    // These four are skipped in both passes: neither the relay's entries nor the local contact
    // change in between, and a skipped entry is tried again.
    std::map<QUuid, std::pair<Direction, std::string>> unreadable{
        {broken.id, {Direction::upload, "invalidPublicKey"}},
        {garbled, {Direction::download, "CryptoError.authenticationFailure"}},
        {foreign, {Direction::download, "CryptoError.authenticationFailure"}},
        {account(), {Direction::download, "invalidInvitation"}},
    };
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        const auto report = runTask(book.sync().run(client));
        std::map<QUuid, std::pair<Direction, std::string>> skipped;
        for (const auto& s : report.skipped)
            skipped[s.id] = {s.direction, messagingCase(s.error)};
        auto expected = unreadable;
        // Yann is skipped once. The first pass meets the conflict; in the second the device holds
        // a contact under his id and no longer asks for the relay's.
        if (pass == 0) expected[yann.id] = {Direction::download, "invalidInvitation"};
        EXPECT_EQ(skipped, expected);
        EXPECT_EQ(report.merged, pass == 0 ? std::vector<QUuid>{zoe.id} : std::vector<QUuid>{});
        // The broken contact is refused, and the other contacts in the book have ids the relay
        // already lists.
        EXPECT_TRUE(report.uploaded.empty());
    }
    std::set<QUuid> held;
    for (const auto& c : book.settings.contacts)
        held.insert(c.id);
    // The size and the set are checked together, since the set alone would hide a contact held
    // twice.
    EXPECT_EQ(book.settings.contacts.size(), 3u);
    EXPECT_EQ(held, (std::set<QUuid>{broken.id, zoe.id, yann.id}));
    EXPECT_TRUE(std::find(book.settings.contacts.begin(), book.settings.contacts.end(), yannHere) !=
                book.settings.contacts.end());
}

TEST_F(AccountContactsTest, ASyncStopsOnRelayFailuresAndWhenTheAccountMovesOn)
{
    // A relay without a contact book: nothing else is asked.
    TestRelay bare;
    // A 404 to the listing is reported as a relay that has no contact book, while a 404 to a
    // single entry is a failure.
    bare.on("GET", "/v1/account-contacts", TestRelay::respond(404));
    // The book holds a contact that was never uploaded, so the single request counted below shows
    // that no upload was tried.
    DeviceBook book = bookOf(first, {newContact(QStringLiteral("Zoé"))});
    auto configuration = first;
    configuration.address = bare.address();
    auto report = runTask(book.sync().run(AccountContactsClient(configuration, identity)));
    EXPECT_TRUE(report.relayWithoutContactBook);
    EXPECT_EQ(bare.requests().size(), 1u);

    // A failure of the exchange itself ends the pass with that failure.
    TestRelay failing;
    // The listing must succeed and name an id the empty book lacks; only then does the pass go on
    // to read an entry and meet the 503.
    failing.on("GET", "/v1/account-contacts", [](const HttpRequest& req, HttpResponse& res) {
        res.status = req.has_param("key") ? 503 : 200;
        res.set_content("{\"" + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString() + "\":1}",
                        "application/json");
    });
    configuration.address = failing.address();
    DeviceBook empty = bookOf(first, {});
    // Unlike an entry that cannot be opened, which is skipped, a relay failure while reading one
    // ends the whole pass.
    EXPECT_EQ(failureOf(empty.sync().run(AccountContactsClient(configuration, identity))), "relayStatus(503)");

    // Signed out before the pass: nothing is sent.
    runTask(onSecond().store(newContact(QStringLiteral("Yann"))));
    relay.clearRecords();
    // There would be work in both directions, Yann to download and Zoé to upload, so the absence
    // of requests is due to the sign-out alone. The pass ends with an empty report, not with an
    // error.
    book.signedOut = true;
    report = runTask(book.sync().run(onFirst()));
    EXPECT_TRUE(report.uploaded.empty() && report.merged.empty());
    EXPECT_TRUE(relay.requests().empty());

    // Cancelled: the pass fails with the cancellation.
    book.signedOut = false;
    // Cancelled before the pass starts, so it must fail even though the relay is ready to answer.
    // The type is checked directly because failureOf() would only say "other".
    CancellationSource source;
    source.cancel();
    EXPECT_THROW(runTask(book.sync().run(onFirst(), source.token())), CancelledError);
}
