/*
 * Checks ConversationSettings, the stored record of a device's relay account, its contacts and its
 * pending verified invites. The tests cover how it is encoded and decoded, how an older record
 * with a single peer is migrated, and which changes to contacts, relay and invites are accepted.
 * Nothing is sent: the relay is only an address, and its answers are built by helpers. Most
 * changes run through mutation(), which works on a copy, turns the result into a short text and
 * checks that a refused change left no trace. Invites are first stored as pending entries and
 * become contacts only once a status reports them complete.
 */
#include <gtest/gtest.h>

#include "ParlumeCore/Account/ConversationSettings.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Crypto/DeviceIdentity.h"
#include "ParlumeCore/Errors/CryptoError.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Friends/FriendInvitationLink.h"
#include "ParlumeCore/Friends/FriendStatus.h"
#include "support/QtPrinters.h"

#include <QDateTime>

#include <algorithm>
#include <functional>
#include <string>

using namespace parlume;
using Contact = ConversationSettings::Contact;
using Case = MessagingError::Case;
using nlohmann::json;

namespace {

const QString relay = QStringLiteral("https://relais.exemple.fr");
const QString token = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJ0123456");
const QString otherToken = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghij-_01234");
const QUuid device = QUuid::fromString(QStringLiteral("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"));

// What a statement ended with: "ok", a MessagingError case name, "DecodingError <key path>" or
// "CryptoError".
std::string outcome(const std::function<void()>& statement)
{
    // The named error types are caught before std::exception, so the general handler only sees
    // what none of them matched. Its "other: " text equals no expected outcome and shows up as a
    // failed comparison.
    try {
        statement();
    } catch (const MessagingError& error) {
        return MessagingError::caseName(error.errorCase());
    } catch (const DecodingError& error) {
        // The key path may be empty. The text then ends in a space, which is what the rows for
        // documents that are not objects expect.
        return "DecodingError " + error.key();
    } catch (const CryptoError&) {
        return "CryptoError";
    } catch (const std::exception& error) {
        return std::string("other: ") + error.what();
    }
    return "ok";
}

// Runs a mutating operation on a copy and checks that a failure left the settings as they were.
std::string mutation(ConversationSettings& settings, const std::function<void(ConversationSettings&)>& change)
{
    // The change runs on the copy, and the caller's settings take it over only on success. Steps
    // that follow in a test therefore build on accepted changes alone.
    ConversationSettings copy = settings;
    const std::string result = outcome([&] { change(copy); });
    if (result == "ok")
        settings = copy;
    else
        EXPECT_EQ(copy, settings) << "a failed operation changed the settings (" << result << ")";
    return result;
}

// Whole seconds, the unit of addedAt. Tests take it before a call, and some also after it, because
// comparing with a single reading could fail when the second changes in between.
std::int64_t now()
{
    return QDateTime::currentSecsSinceEpoch();
}

// Each call makes a new id and a new key pair, of which only the public half is kept. Two contacts
// from here therefore differ in both, and the verified mark starts absent.
Contact contactWithKey(const QString& name)
{
    return Contact{QUuid::createUuid(), DeviceIdentity().publicKeyText(), name, 1'700'000'000, std::nullopt};
}

// Serves in two directions: as the input from which addContact reads a peer, and as the
// configuration expected back for a migrated contact.
RelayConfiguration peerConfiguration(const Contact& contact)
{
    RelayConfiguration configuration;
    configuration.address = relay;
    configuration.deviceID = uuidText(device);
    configuration.token = token;
    configuration.peerID = uuidText(contact.id);
    configuration.peerKey = contact.publicKey;
    configuration.peerName = contact.name;
    return configuration;
}

ConversationSettings freshSettings()
{
    RelayConfiguration configuration;
    configuration.address = relay;
    // The id goes in as lower case on purpose: the stored form must still equal uuidText(device),
    // which the round-trip test compares.
    configuration.deviceID = uuidText(device).toLower();
    configuration.token = token;
    return ConversationSettings::fromConfiguration(configuration);
}

// By default the invitation is incoming and not yet complete, the state in which verifyInvitation
// accepts it.
FriendInvitation invitationFrom(const Contact& peer, QUuid id, bool complete = false, bool outgoing = false)
{
    FriendInvitation invitation;
    invitation.id = id;
    invitation.peer = uuidText(peer.id);
    invitation.name = peer.name;
    invitation.publicKey = peer.publicKey;
    invitation.complete = complete;
    invitation.outgoing = outgoing;
    return invitation;
}

// The link agrees with the invitation in relay, id and key. Tests for refusals start from it and
// change one of these.
FriendInvitationLink linkFor(const FriendInvitation& invitation)
{
    return FriendInvitationLink{relay, invitation.id, invitation.publicKey, QString()};
}

// The trailing "/" and the lower-case device id differ from the canonical forms, so a migration
// that merely copied the fields would fail the comparisons.
json legacyRecord(const Contact& peer)
{
    return json{{"address", "https://relais.exemple.fr/"},
                {"deviceID", uuidText(device).toLower().toStdString()},
                {"token", token.toStdString()},
                {"peerID", uuidText(peer.id).toStdString()},
                {"peerKey", peer.publicKey.toStdString()},
                {"peerName", peer.name.toStdString()}};
}

ConversationSettings decoded(const json& document)
{
    // Goes through serialized bytes, so the whole decoding path runs, parser included.
    return ConversationSettings::decode(dumpJson(document));
}

} // namespace

// ----- Stored form ----------------------------------------------------------------------------

TEST(ConversationSettingsTest, StoredJsonRoundTripsWithTheInvitesAsAnAlternatingArray)
{
    ConversationSettings settings = freshSettings();
    const Contact alice = contactWithKey(QStringLiteral("Alice"));
    // Bob has no name and no date but carries the mark, while Alice has a name and a date but no
    // mark. Between them the optional fields occur both present and absent.
    Contact bob = contactWithKey(QString());
    bob.addedAt.reset();
    bob.verifiedByInvitation = true;
    settings.contacts = {alice, bob};
    const QUuid invite = QUuid::createUuid();
    const Contact pending{QUuid::createUuid(), DeviceIdentity().publicKeyText(), QStringLiteral("Chloé"), std::nullopt,
                          false};
    settings.verifiedInvites = std::map<QUuid, Contact>{{invite, pending}};

    const json written = json::parse(encodeJson(settings).toStdString());
    EXPECT_EQ(written["address"], relay.toStdString());
    EXPECT_EQ(written["device"], uuidText(device).toStdString());
    // The array holds the invite id and then its contact, not an object keyed by id. The missing
    // date is left out, whereas a mark of false is written, because false and absent are different
    // values.
    const json expectedInvites =
        json::array({uuidText(invite).toStdString(), json{{"id", uuidText(pending.id).toStdString()},
                                                          {"publicKey", pending.publicKey.toStdString()},
                                                          {"name", "Chloé"},
                                                          {"verifiedByInvitation", false}}});
    EXPECT_EQ(written["verifiedInvites"], expectedInvites);
    // Absent optional fields are left out, not written as null.
    EXPECT_FALSE(written["contacts"][1].contains("addedAt"));
    EXPECT_EQ(written["contacts"][0]["addedAt"], 1'700'000'000);

    // Comparing the whole value also covers the fields that were not looked at one by one above.
    EXPECT_EQ(ConversationSettings::decode(encodeJson(settings)), settings);

    // Never used: no key at all, and it reads back absent; used and emptied: an empty array.
    settings.verifiedInvites.reset();
    EXPECT_FALSE(json::parse(encodeJson(settings).toStdString()).contains("verifiedInvites"));
    EXPECT_EQ(ConversationSettings::decode(encodeJson(settings)).verifiedInvites, std::nullopt);
    // Creates an empty map inside the optional, which is a state of its own: it has to survive the
    // round trip and not turn into an absent map.
    settings.verifiedInvites.emplace();
    EXPECT_EQ(json::parse(encodeJson(settings).toStdString())["verifiedInvites"], json::array());
    EXPECT_EQ(ConversationSettings::decode(encodeJson(settings)), settings);
}

TEST(ConversationSettingsTest, TheOlderSinglePeerRecordIsMigratedWithItsPeerAsTheOnlyContact)
{
    const Contact peer = contactWithKey(QStringLiteral("Bérénice"));
    // The older record has no date, so decoding stamps the contact with the current time. The two
    // readings enclose that moment.
    const std::int64_t before = now();
    const ConversationSettings settings = decoded(legacyRecord(peer));
    const std::int64_t after = now();

    // Stored in canonical form, so a later switch to the same relay keeps the local state's names.
    EXPECT_EQ(settings.address, relay);
    EXPECT_EQ(settings.device, device);
    EXPECT_EQ(settings.token, token);
    EXPECT_EQ(settings.verifiedInvites, std::nullopt);
    ASSERT_EQ(settings.contacts.size(), 1u);
    const Contact& migrated = settings.contacts.front();
    EXPECT_EQ(migrated.id, peer.id);
    EXPECT_EQ(migrated.publicKey, peer.publicKey);
    EXPECT_EQ(migrated.name, peer.name);
    // The mark stays absent, since the older record says nothing about how the peer was checked.
    EXPECT_EQ(migrated.verifiedByInvitation, std::nullopt);
    ASSERT_TRUE(migrated.addedAt);
    EXPECT_GE(*migrated.addedAt, before);
    EXPECT_LE(*migrated.addedAt, after);

    // The peer's conversation is configured as it was before the migration.
    RelayConfiguration expected = peerConfiguration(peer);
    EXPECT_EQ(settings.relayConfiguration(migrated), expected);
    // Without its three peer fields the same configuration describes the account alone, which is
    // what the call without a contact must return.
    expected.peerID.clear();
    expected.peerKey.clear();
    expected.peerName.clear();
    EXPECT_EQ(settings.relayConfiguration(), expected);

    // Migrated once, the settings are stored in the new form and read back unchanged.
    EXPECT_EQ(ConversationSettings::decode(encodeJson(settings)), settings);
}

TEST(ConversationSettingsTest, BadDocumentsOfEitherShapeNameTheirKey)
{
    const Contact peer = contactWithKey(QStringLiteral("Alice"));
    const json good = json::parse(encodeJson(freshSettings()).toStdString());
    const json contact = json::parse(encodeJson(peer).toStdString());

    // Both helpers take the document by value, so every row starts from the unchanged original and
    // carries a single kind of damage.
    auto with = [](json document, const std::string& key, json value) {
        document[key] = std::move(value);
        return document;
    };
    auto without = [](json document, const std::string& key) {
        document.erase(key);
        return document;
    };
    json noContactKey = contact;
    noContactKey.erase("publicKey");
    json fractionalDate = contact;
    fractionalDate["addedAt"] = 1.5;

    struct Row {
        const char* what;
        json document;
        std::string expected;
    };
    // The expected text names the exact place of the fault, with array positions counted from 0.
    // The contact without a key is the second of two, hence contacts[1].publicKey; in the
    // alternating invites array the id is at 0 and its contact at 1, hence verifiedInvites[1].id.
    // Older records that decode but break a rule end in a MessagingError case, not in a
    // DecodingError.
    const std::vector<Row> rows = {
        {"settings without address: the older form is not tried", without(without(good, "address"), "device"),
         "DecodingError address"},
        {"settings without contacts", without(good, "contacts"), "DecodingError contacts"},
        {"a null device is not the older form", with(good, "device", nullptr), "DecodingError device"},
        {"device not UUID text", with(good, "device", "0F1E2D3C"), "DecodingError device"},
        {"token not text", with(good, "token", 12), "DecodingError token"},
        {"contact without key", with(good, "contacts", json::array({contact, noContactKey})),
         "DecodingError contacts[1].publicKey"},
        {"fractional date", with(good, "contacts", json::array({fractionalDate})), "DecodingError contacts[0].addedAt"},
        {"invites as an object", with(good, "verifiedInvites", json::object()), "DecodingError verifiedInvites"},
        {"invites of odd length", with(good, "verifiedInvites", json::array({uuidText(peer.id).toStdString()})),
         "DecodingError verifiedInvites"},
        {"invite key not UUID text", with(good, "verifiedInvites", json::array({"invitation", contact})),
         "DecodingError verifiedInvites[0]"},
        {"invite value without id",
         with(good, "verifiedInvites", json::array({uuidText(peer.id).toStdString(), without(contact, "id")})),
         "DecodingError verifiedInvites[1].id"},
        {"older record without peerName", without(legacyRecord(peer), "peerName"), "DecodingError peerName"},
        {"older record with a numeric device id", with(legacyRecord(peer), "deviceID", 7), "DecodingError deviceID"},
        {"older record without address: the settings' own error", without(legacyRecord(peer), "address"),
         "DecodingError address"},
        {"older record whose peer is this device", with(legacyRecord(peer), "peerID", uuidText(device).toStdString()),
         "invalidConfiguration"},
        {"older record with a 31-byte key",
         with(legacyRecord(peer), "peerKey", encodeBase64(QByteArray(31, 'k')).toStdString()), "invalidPublicKey"},
        {"older record on plain http", with(legacyRecord(peer), "address", "http://relais.exemple.fr"),
         "invalidServer"},
        {"older record with a short token", with(legacyRecord(peer), "token", "court"), "invalidConfiguration"},
        {"not an object", json::array(), "DecodingError "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(outcome([&] { decoded(row.document); }), row.expected);
    }
    // Cut-off text cannot be expressed as a json value, so it is passed as bytes. No key was
    // reached, and the path is empty.
    EXPECT_EQ(outcome([] { ConversationSettings::decode(QByteArrayView("{\"address\":")); }), "DecodingError ");
}

TEST(ConversationSettingsTest, DecodingKeepsTheAddressCanonicalOrAsItStands)
{
    json stored = json::parse(encodeJson(freshSettings()).toStdString());
    // The third form lacks a scheme and has white space around it; it still becomes the https
    // address. The ftp address comes back exactly as stored, without an error from decoding.
    const std::vector<std::pair<std::string, QString>> cases = {
        {"https://relais.exemple.fr/", relay},
        {"https://relais.exemple.fr", relay},
        {"  relais.exemple.fr\n", relay},
        // Beyond repair: kept rather than lost; the relay clients refuse it with their own error.
        {"ftp://relais.exemple.fr", QStringLiteral("ftp://relais.exemple.fr")},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        stored["address"] = text;
        EXPECT_EQ(decoded(stored).address, expected);
    }

    // The pending invites of settings stored with a trailing "/" survive a switch to the same relay
    // as the preferences write it.
    stored["address"] = "https://relais.exemple.fr/";
    // An empty array is enough here: it decodes to a map that is present, and after the switch
    // only its presence is checked.
    stored["verifiedInvites"] = json::array();
    ConversationSettings settings = decoded(stored);
    settings.switchRelay(settings.relayConfiguration());
    EXPECT_TRUE(settings.verifiedInvites.has_value());
}

// ----- Contacts -------------------------------------------------------------------------------

TEST(ConversationSettingsTest, AddingAndReplacingContacts)
{
    ConversationSettings settings = freshSettings();
    const Contact alice = contactWithKey(QStringLiteral("Alice"));
    const Contact bob = contactWithKey(QStringLiteral("Bob"));

    // Only a lower bound is needed below: a date copied from the contact helper would be
    // 1,700,000,000 and fall short of it.
    const std::int64_t before = now();
    EXPECT_EQ(mutation(settings, [&](auto& s) { s.addContact(peerConfiguration(alice)); }), "ok");
    EXPECT_EQ(mutation(settings, [&](auto& s) { s.addContact(peerConfiguration(bob)); }), "ok");
    ASSERT_EQ(settings.contacts.size(), 2u);
    EXPECT_EQ(settings.contacts[0].id, alice.id);
    EXPECT_EQ(settings.contacts[0].name, QStringLiteral("Alice"));
    ASSERT_TRUE(settings.contacts[0].addedAt);
    EXPECT_GE(*settings.contacts[0].addedAt, before);
    EXPECT_EQ(settings.contacts[1].id, bob.id);

    // Refusals leave the settings as they were (checked by mutation()).
    RelayConfiguration self = peerConfiguration(alice);
    self.peerID = uuidText(device);
    RelayConfiguration shortKey = peerConfiguration(contactWithKey(QString()));
    // The text is valid Base64, so the refusal comes from the length of the decoded key and not
    // from its encoding.
    shortKey.peerKey = encodeBase64(QByteArray(31, 'k'));
    RelayConfiguration notUuid = peerConfiguration(alice);
    notUuid.peerID = QStringLiteral("alice");
    struct Row {
        const char* what;
        RelayConfiguration configuration;
        std::optional<QUuid> replacing;
        std::string expected;
    };
    // The second row names Alice in the configuration but Bob as the one to replace, so the two
    // ids contradict each other. The held id is refused only because nothing is being replaced;
    // further down the same id is accepted when it replaces itself.
    const std::vector<Row> rows = {
        {"held id", peerConfiguration(alice), std::nullopt, "contactAlreadyExists"},
        {"replaced id differs from the new one", peerConfiguration(alice), bob.id, "invalidConfiguration"},
        {"a third contact", peerConfiguration(contactWithKey(QString())), std::nullopt, "ok"},
        {"peer is this device", self, std::nullopt, "invalidConfiguration"},
        {"peer id not UUID text", notUuid, std::nullopt, "invalidConfiguration"},
        {"31-byte key", shortKey, std::nullopt, "invalidPublicKey"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row works on its own copy, so the contact added by the third row is not there for
        // the rows after it.
        ConversationSettings copy = settings;
        EXPECT_EQ(mutation(copy, [&](auto& s) { s.addContact(row.configuration, row.replacing); }), row.expected);
    }
    // The configuration and the id to replace agree this time, but no such contact is held:
    // replacing does not fall back to adding.
    const Contact stranger = contactWithKey(QString());
    EXPECT_EQ(mutation(settings, [&](auto& s) { s.addContact(peerConfiguration(stranger), stranger.id); }),
              "invalidConfiguration");

    // Replacing: the same place, the same addedAt; the verified mark only while the key stays.
    settings.contacts[0].addedAt = 1'600'000'000;
    settings.contacts[0].verifiedByInvitation = true;
    Contact renamed = alice;
    renamed.name = QStringLiteral("Alice M.");
    EXPECT_EQ(mutation(settings, [&](auto& s) { s.addContact(peerConfiguration(renamed), alice.id); }), "ok");
    EXPECT_EQ(settings.contacts[0],
              (Contact{alice.id, alice.publicKey, QStringLiteral("Alice M."), 1'600'000'000, true}));
    // Only the key differs from the previous step. The mark vouched for the old key, so it must
    // go, and it becomes absent rather than false.
    Contact rekeyed = renamed;
    rekeyed.publicKey = DeviceIdentity().publicKeyText();
    EXPECT_EQ(mutation(settings, [&](auto& s) { s.addContact(peerConfiguration(rekeyed), alice.id); }), "ok");
    EXPECT_EQ(settings.contacts[0],
              (Contact{alice.id, rekeyed.publicKey, QStringLiteral("Alice M."), 1'600'000'000, std::nullopt}));
    EXPECT_EQ(settings.contacts[1].id, bob.id);
}

TEST(ConversationSettingsTest, LinkedContactsArriveAsReceivedAndNeverReplaceAKey)
{
    ConversationSettings settings = freshSettings();
    Contact alice = contactWithKey(QStringLiteral("Alice"));
    // The mark and the date of the contact are taken over as they are, unlike in addContact, which
    // stamps the date itself. The comparison of the whole contact below relies on that.
    alice.verifiedByInvitation = true;
    EXPECT_EQ(mutation(settings, [&](auto& s) { s.addLinkedContact(alice); }), "ok");
    EXPECT_EQ(settings.contacts, std::vector<Contact>{alice});
    // Receiving the same contact twice is accepted and adds nothing, so a repeated delivery does
    // no harm to the list.
    EXPECT_EQ(mutation(settings, [&](auto& s) { s.addLinkedContact(alice); }), "ok");
    EXPECT_EQ(settings.contacts.size(), 1u);

    // This contact has an id already held but another key. Accepting it would swap the key under a
    // known contact, so it is refused even though the key itself is well formed.
    Contact otherKey = alice;
    otherKey.publicKey = DeviceIdentity().publicKeyText();
    Contact self = contactWithKey(QString());
    self.id = device;
    Contact badKey = contactWithKey(QString());
    badKey.publicKey = QStringLiteral("pas une clé");
    EXPECT_EQ(mutation(settings, [&](auto& s) { s.addLinkedContact(otherKey); }), "invalidInvitation");
    // The same rule as in addContact, but reported as invalidInvitation, where addContact gives
    // invalidConfiguration.
    EXPECT_EQ(mutation(settings, [&](auto& s) { s.addLinkedContact(self); }), "invalidInvitation");
    EXPECT_EQ(mutation(settings, [&](auto& s) { s.addLinkedContact(badKey); }), "invalidPublicKey");
}

TEST(ConversationSettingsTest, DisplayNameFallsBackToTheUpperCaseId)
{
    Contact contact = contactWithKey(QString());
    // Built from Qt directly instead of uuidText, so the expected text does not depend on the
    // project's own formatting helper.
    EXPECT_EQ(contact.displayName(), contact.id.toString(QUuid::WithoutBraces).toUpper());
    contact.name = QStringLiteral("Zoé");
    EXPECT_EQ(contact.displayName(), QStringLiteral("Zoé"));
}

// ----- Switching relay ------------------------------------------------------------------------

TEST(ConversationSettingsTest, SwitchingRelayKeepsContactsAndInvitesOnlyForTheSameTextAndDevice)
{
    ConversationSettings base = freshSettings();
    const Contact alice = contactWithKey(QStringLiteral("Alice"));
    base.contacts = {alice};
    // At least one pending entry makes the map present, so losing it in a switch shows in
    // has_value().
    base.storeVerifiedInvite(QUuid::createUuid(), QUuid::createUuid(), DeviceIdentity().publicKeyText(),
                             QStringLiteral("Bob"), std::nullopt);

    auto configuration = [](const QString& address, const QUuid& id, const QString& tokenText) {
        RelayConfiguration c;
        c.address = address;
        c.deviceID = uuidText(id);
        c.token = tokenText;
        return c;
    };
    struct Row {
        const char* what;
        RelayConfiguration target;
        std::string expected;
        bool invitesKept;
    };
    // The address is compared as text, without being made canonical: an added "/" counts as
    // another relay and drops the invites. A new token alone keeps them. Rows that fail expect the
    // invites to be kept, because a refused switch changes nothing. Moving to a device id that is
    // a contact would make this device its own contact, hence the refusal.
    const std::vector<Row> rows = {
        {"same text, same device, new token", configuration(relay, device, otherToken), "ok", true},
        {"a trailing slash is another text", configuration(relay + u'/', device, token), "ok", false},
        {"another device", configuration(relay, QUuid::createUuid(), token), "ok", false},
        {"another relay", configuration(QStringLiteral("https://autre.exemple.fr"), device, token), "ok", false},
        {"the new device is a contact", configuration(relay, alice.id, token), "invalidConfiguration", true},
        {"plain http", configuration(QStringLiteral("http://relais.exemple.fr"), device, token), "invalidServer", true},
        {"bad token", configuration(relay, device, QStringLiteral("court")), "invalidConfiguration", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ConversationSettings settings = base;
        EXPECT_EQ(mutation(settings, [&](auto& s) { s.switchRelay(row.target); }), row.expected);
        EXPECT_EQ(settings.verifiedInvites.has_value(), row.invitesKept);
        // The contacts stay in every row, including a successful move to another relay; only the
        // pending invites depend on the relay and device staying the same.
        EXPECT_EQ(settings.contacts, base.contacts);
        if (row.expected == "ok") {
            // Stored exactly as given: the preferences hand in the canonical text.
            EXPECT_EQ(settings.address, row.target.address);
            EXPECT_EQ(uuidText(settings.device), row.target.deviceID);
            EXPECT_EQ(settings.token, row.target.token);
        }
    }
}

// ----- Verified invites -----------------------------------------------------------------------

TEST(ConversationSettingsTest, IncomingInvitationsAreCheckedAgainstTheirLink)
{
    const Contact inviter = contactWithKey(QStringLiteral("Inès"));
    const FriendInvitation invitation = invitationFrom(inviter, QUuid::createUuid());

    // Each of the three links differs from the invitation in a single field, so every comparison
    // made by verifyInvitation is tested separately.
    FriendInvitationLink otherRelay = linkFor(invitation);
    otherRelay.address = QStringLiteral("https://autre.exemple.fr");
    FriendInvitationLink otherId = linkFor(invitation);
    otherId.id = QUuid::createUuid();
    FriendInvitationLink otherKey = linkFor(invitation);
    otherKey.inviterKey = DeviceIdentity().publicKeyText();
    // The link is built from this same invitation and matches it, which leaves the direction as
    // the only reason for the refusal.
    FriendInvitation outgoing = invitation;
    outgoing.outgoing = true;
    FriendInvitation unclaimed = invitation;
    // An invitation without a peer has nobody to bind the key to, so it cannot become a pending
    // entry.
    unclaimed.peer.clear();

    struct Row {
        const char* what;
        FriendInvitation invitation;
        std::optional<FriendInvitationLink> link;
        std::string expected;
        std::optional<bool> mark;
    };
    // Only a matching link sets the mark. Without one the invitation is still recorded, with the
    // mark absent. In the refused rows the last column is not used.
    const std::vector<Row> rows = {
        {"opened from its link", invitation, linkFor(invitation), "ok", true},
        {"without a link", invitation, std::nullopt, "ok", std::nullopt},
        {"link of another relay", invitation, otherRelay, "invalidInvitation", {}},
        {"link of another invitation", invitation, otherId, "invalidInvitation", {}},
        {"link with another key", invitation, otherKey, "invalidInvitation", {}},
        {"outgoing invitation with a link", outgoing, linkFor(outgoing), "invalidInvitation", {}},
        {"peer not UUID text", unclaimed, std::nullopt, "invalidInvitation", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ConversationSettings settings = freshSettings();
        EXPECT_EQ(mutation(settings, [&](auto& s) { s.verifyInvitation(row.invitation, row.link); }), row.expected);
        // For a refusal, mutation() has already checked that no entry was left behind.
        if (row.expected != "ok") continue;
        ASSERT_TRUE(settings.verifiedInvites);
        // The pending entry carries no date, since addedAt is set when the entry becomes a
        // contact.
        EXPECT_EQ(settings.verifiedInvites->at(invitation.id),
                  (Contact{inviter.id, inviter.publicKey, inviter.name, std::nullopt, row.mark}));
    }
}

TEST(ConversationSettingsTest, PendingEntriesRefuseConflictingKeysAndKeepTheirMark)
{
    ConversationSettings settings = freshSettings();
    const Contact alice = contactWithKey(QStringLiteral("Alice"));
    // With Alice already held, her known key is the one that a new invite for her id has to match.
    settings.contacts = {alice};
    const QUuid request = QUuid::createUuid();
    const FriendSearchResult bob{QUuid::createUuid(), QStringLiteral("bob_42"), DeviceIdentity().publicKeyText(), {}};

    const QString anotherKey = DeviceIdentity().publicKeyText();
    struct Row {
        const char* what;
        QUuid id;
        QUuid peer;
        QString key;
        std::string expected;
    };
    // An invite for someone who is already a contact is allowed as long as it brings the same key.
    // With another key it is refused, although that key is valid for an unknown peer.
    const std::vector<Row> rows = {
        {"this device", QUuid::createUuid(), device, anotherKey, "invalidInvitation"},
        {"a contact with another key", QUuid::createUuid(), alice.id, anotherKey, "invalidInvitation"},
        {"a contact with its own key", QUuid::createUuid(), alice.id, alice.publicKey, "ok"},
        {"not a key", QUuid::createUuid(), QUuid::createUuid(), QStringLiteral("clé"), "invalidPublicKey"},
        {"31 bytes", QUuid::createUuid(), QUuid::createUuid(), encodeBase64(QByteArray(31, 'k')), "invalidPublicKey"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ConversationSettings copy = settings;
        EXPECT_EQ(mutation(copy, [&](auto& s) { s.storeVerifiedInvite(row.id, row.peer, row.key, {}, std::nullopt); }),
                  row.expected);
    }

    // A peer found by search is stored under the request's id, not under the peer's own, and gets
    // no mark, because no link vouched for the key.
    EXPECT_EQ(mutation(settings, [&](auto& s) { s.verifySearchResult(bob, request); }), "ok");
    ASSERT_TRUE(settings.verifiedInvites);
    EXPECT_EQ(settings.verifiedInvites->at(request),
              (Contact{bob.id, bob.publicKey, QStringLiteral("bob_42"), std::nullopt, std::nullopt}));

    // The entry under an id belongs to one peer and one key.
    EXPECT_EQ(mutation(settings, [&](auto& s) { s.storeVerifiedInvite(request, bob.id, anotherKey, {}, {}); }),
              "invalidInvitation");
    EXPECT_EQ(mutation(settings, [&](auto& s) { s.storeVerifiedInvite(request, alice.id, alice.publicKey, {}, {}); }),
              "invalidInvitation");
    // Recorded again without a mark, a verified entry stays verified.
    settings.storeVerifiedInvite(request, bob.id, bob.publicKey, QStringLiteral("Bob"), true);
    settings.storeVerifiedInvite(request, bob.id, bob.publicKey, QStringLiteral("Bob B."), std::nullopt);
    EXPECT_EQ(settings.verifiedInvites->at(request).verifiedByInvitation, true);
    EXPECT_EQ(settings.verifiedInvites->at(request).name, QStringLiteral("Bob B."));

    // Dropped when the relay call fails; the emptied map stays present, a second drop is no error.
    settings.removeVerifiedInvite(request);
    settings.removeVerifiedInvite(request);
    ASSERT_TRUE(settings.verifiedInvites);
    EXPECT_TRUE(settings.verifiedInvites->empty());
    // Dropping from settings that have had no invites must not create the map, or the stored form
    // would gain an empty array.
    ConversationSettings never = freshSettings();
    never.removeVerifiedInvite(request);
    EXPECT_EQ(never.verifiedInvites, std::nullopt);
}

TEST(ConversationSettingsTest, CompletedInvitationsBecomeContactsOnlyForTheSamePeerAndKey)
{
    ConversationSettings settings = freshSettings();
    const Contact held = contactWithKey(QStringLiteral("Déjà là"));
    const Contact searched = contactWithKey(QStringLiteral("Déjà là aussi"));
    // Both contacts are held already and neither has the mark, so any mark found afterwards comes
    // from accepting the invites.
    settings.contacts = {held, searched};
    const Contact fresh = contactWithKey(QStringLiteral("Nouveau"));
    const Contact rekeyed = contactWithKey(QStringLiteral("Autre clé"));
    const Contact waiting = contactWithKey(QStringLiteral("En attente"));

    const QUuid viaLink = QUuid::createUuid(), viaSearch = QUuid::createUuid(), freshID = QUuid::createUuid(),
                rekeyedID = QUuid::createUuid(), waitingID = QUuid::createUuid();
    // Five entries wait: two for held contacts, one marked and one not, and three for peers who
    // are not contacts yet. The held ones are accepted here because their keys match.
    settings.storeVerifiedInvite(viaLink, held.id, held.publicKey, held.name, true);
    settings.storeVerifiedInvite(viaSearch, searched.id, searched.publicKey, searched.name, std::nullopt);
    settings.storeVerifiedInvite(freshID, fresh.id, fresh.publicKey, fresh.name, true);
    settings.storeVerifiedInvite(rekeyedID, rekeyed.id, rekeyed.publicKey, rekeyed.name, std::nullopt);
    settings.storeVerifiedInvite(waitingID, waiting.id, waiting.publicKey, waiting.name, std::nullopt);

    // The relay reports another key for this peer than the one recorded when the invite was
    // stored. The recorded key is the one that counts.
    Contact rekeyedOnRelay = rekeyed;
    rekeyedOnRelay.publicKey = DeviceIdentity().publicKeyText();
    FriendStatus status;
    // Each entry stands for one outcome: not complete, key changed, held and marked, held without
    // a mark, new, and unknown here. Their order differs from that of the contacts, so the result
    // cannot depend on matching positions.
    status.invites = {
        invitationFrom(waiting, waitingID, /*complete=*/false),
        invitationFrom(rekeyedOnRelay, rekeyedID, true),
        invitationFrom(held, viaLink, true),
        invitationFrom(searched, viaSearch, true),
        invitationFrom(fresh, freshID, true),
        invitationFrom(contactWithKey(QString()), QUuid::createUuid(), true), // nothing pending
    };
    const std::int64_t before = now();
    settings.acceptVerifiedInvites(status);

    // The held contact confirmed through a link gains the mark; the one found by search does not.
    ASSERT_EQ(settings.contacts.size(), 3u);
    EXPECT_EQ(settings.contacts[0].verifiedByInvitation, true);
    // Compared as a whole: completing the invitation of a held contact without a mark leaves its
    // name and date alone too.
    EXPECT_EQ(settings.contacts[1], searched);
    // The new contact is appended after the held ones and takes its mark from the pending entry.
    // The date is new, as the entry had none.
    const Contact& added = settings.contacts[2];
    EXPECT_EQ(added.id, fresh.id);
    EXPECT_EQ(added.publicKey, fresh.publicKey);
    EXPECT_EQ(added.verifiedByInvitation, true);
    ASSERT_TRUE(added.addedAt);
    EXPECT_GE(*added.addedAt, before);

    // Another key on the relay, or not complete yet: the entry waits.
    ASSERT_TRUE(settings.verifiedInvites);
    std::vector<QUuid> left;
    // The three accepted entries are gone from the map, so a later status cannot accept them a
    // second time.
    for (const auto& [id, entry] : *settings.verifiedInvites)
        left.push_back(id);
    std::vector<QUuid> expected = {rekeyedID, waitingID};
    // A std::map runs through its keys in ascending order and the ids are random, so the expected
    // list has to be sorted before the comparison.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
}
