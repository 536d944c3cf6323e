/*
 * Checks how the relay's answers about friends are decoded from JSON, and how the two devices of
 * an invitation derive a confirmation code to compare. Builders return a complete, valid answer;
 * the decoding tests change or erase single keys and look at whether decoding still succeeds. The
 * code tests need no relay: they fill in both sides of an invitation by hand and compare what each
 * side computes.
 */
#include <gtest/gtest.h>

#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Crypto/DeviceIdentity.h"
#include "ParlumeCore/Friends/FriendStatus.h"

#include <QRegularExpression>

using namespace parlume;
using nlohmann::json;

namespace {

const char* peerText = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";

json invitationJson()
{
    return {{"id", "6b1d4c8e-2f3a-4e5b-9c7d-1a2b3c4d5e6f"},
            {"peer", peerText},
            {"name", "zoe"},
            {"publicKey", "a2V5"},
            {"accepted", false},
            {"complete", false},
            {"outgoing", false}};
}

json statusJson()
{
    return {{"invites", json::array({invitationJson()})},
            {"stopped", json::array({{{"peer", peerText}, {"ownedBlock", true}}})},
            {"canInvite", true}};
}

// Only a DecodingError counts as a refusal. Any other exception leaves the helper and fails the
// test, so a wrong kind of failure is not taken for the expected one.
template <typename T>
bool decodes(const json& j)
{
    try {
        (void)Codec<T>::decode(j);
        return true;
    } catch (const DecodingError&) {
        return false;
    }
}

} // namespace

TEST(FriendStatus, DecodesWithOptionalListsAbsentAndFailsWithoutRequiredOnes)
{
    auto status = Codec<FriendStatus>::decode(statusJson());
    EXPECT_EQ(status.invites.size(), 1u);
    EXPECT_EQ(status.stopped,
              (std::vector<FriendStatus::Stopped>{{QUuid::fromString(QString::fromLatin1(peerText)), true}}));
    EXPECT_TRUE(status.canInvite);
    EXPECT_FALSE(status.pseudo || status.calls || status.callPresenceRecipients || status.externalMediaExclusions);

    json full = statusJson();
    full["pseudo"] = "alice";
    full["calls"] = json::array({{{"peer", peerText},
                                  {"camera", true},
                                  {"with", json::array({{{"peer", peerText}, {"name", "Zoé"}}})},
                                  {"canRequestJoin", true}}});
    full["callPresenceRecipients"] = json::array({peerText});
    // An empty list stays present but empty, unlike the absent one in the first decode, so a
    // caller can tell the two apart.
    full["externalMediaExclusions"] = json::array();
    // Keys the decoder does not know are skipped, so a relay may add fields without making the
    // status unreadable.
    full["someFutureKey"] = {{"x", 1}};
    status = Codec<FriendStatus>::decode(full);
    EXPECT_EQ(status.pseudo, QStringLiteral("alice"));
    ASSERT_TRUE(status.calls && status.calls->size() == 1);
    EXPECT_TRUE(status.calls->front().camera);
    EXPECT_EQ(status.calls->front().with->front().name, QStringLiteral("Zoé"));
    EXPECT_EQ(status.calls->front().canRequestJoin, true);
    EXPECT_FALSE(status.calls->front().joinRequested);
    EXPECT_EQ(status.callPresenceRecipients->size(), 1u);
    EXPECT_TRUE(status.externalMediaExclusions->empty());

    for (const char* key : {"invites", "stopped", "canInvite"}) {
        json missing = statusJson();
        missing.erase(key);
        EXPECT_FALSE(decodes<FriendStatus>(missing)) << key;
    }
    // One broken invitation makes the whole answer unreadable.
    json broken = statusJson();
    // The text "false" is not converted to a boolean.
    broken["invites"][0]["accepted"] = "false";
    EXPECT_FALSE(decodes<FriendStatus>(broken));
}

TEST(FriendStatus, ReadsInvitationsAndSearchResultsWithTheirOptionalKeys)
{
    json unclaimed = invitationJson();
    // An empty peer is accepted, but the loop further down shows that the key itself must be
    // there.
    unclaimed["peer"] = "";
    // A null reads the same as an absent key.
    unclaimed["displayName"] = nullptr;
    unclaimed["unknown"] = 3;
    const auto invitation = Codec<FriendInvitation>::decode(unclaimed);
    EXPECT_TRUE(invitation.peer.isEmpty());
    EXPECT_FALSE(invitation.direct);
    EXPECT_FALSE(invitation.displayName);
    json named = invitationJson();
    named["displayName"] = "Zoé L.";
    named["direct"] = true;
    EXPECT_EQ(Codec<FriendInvitation>::decode(named).displayName, QStringLiteral("Zoé L."));
    EXPECT_EQ(Codec<FriendInvitation>::decode(named).direct, true);
    for (const char* key : {"id", "peer", "name", "publicKey", "accepted", "complete", "outgoing"}) {
        json missing = invitationJson();
        missing.erase(key);
        EXPECT_FALSE(decodes<FriendInvitation>(missing)) << key;
    }

    const json result{{"id", peerText}, {"pseudo", "zoe"}, {"publicKey", "a2V5"}};
    EXPECT_FALSE(Codec<FriendSearchResult>::decode(result).avatar);
    json withAvatar = result;
    withAvatar["avatar"] = "/9j/";
    // The four characters stand for 63, 61, 35 and 63, six bits each, which together make the
    // three bytes ff d8 ff.
    EXPECT_EQ(Codec<FriendSearchResult>::decode(withAvatar).avatar, QByteArray("\xff\xd8\xff", 3));
    // Text that is not base64 fails the whole result instead of leaving the avatar empty.
    withAvatar["avatar"] = "pas du base64";
    EXPECT_FALSE(decodes<FriendSearchResult>(withAvatar));
}

TEST(FriendStatus, AStoppedEntryIsWrittenWithExactlyItsTwoKeys)
{
    // Starts from lower-case text although the written peer must be in capitals. Comparing the
    // whole object also catches an extra key.
    const FriendStatus::Stopped stopped{QUuid::fromString(QString::fromLatin1(peerText).toLower()), false};
    const json written = Codec<FriendStatus::Stopped>::encode(stopped);
    EXPECT_EQ(written, (json{{"peer", peerText}, {"ownedBlock", false}}));
    EXPECT_EQ(Codec<FriendStatus::Stopped>::decode(written), stopped);
}

TEST(FriendInvitationCode, BothSidesOfAnInvitationComputeTheSameCode)
{
    const DeviceIdentity inviter;
    const DeviceIdentity invited;
    FriendInvitation seenByInviter;
    seenByInviter.id = QUuid::createUuid();
    seenByInviter.publicKey = invited.publicKeyText();
    seenByInviter.outgoing = true;
    // Copied so that both sides share the id. Each side stores the other's public key and passes
    // its own to confirmationCode; outgoing tells which of the two belongs to the inviter.
    FriendInvitation seenByInvited = seenByInviter;
    seenByInvited.publicKey = inviter.publicKeyText();
    seenByInvited.outgoing = false;

    const auto code = seenByInviter.confirmationCode(inviter.publicKeyText());
    ASSERT_TRUE(code);
    EXPECT_EQ(seenByInvited.confirmationCode(invited.publicKeyText()), code);
    // Eight groups of four capital hexadecimal digits, 39 characters with the seven spaces.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^([0-9A-F]{4} ){7}[0-9A-F]{4}$")).match(*code).hasMatch())
        << code->toStdString();

    // The direction matters: the same keys in the wrong roles give another code.
    seenByInvited.outgoing = true;
    EXPECT_NE(seenByInvited.confirmationCode(invited.publicKeyText()), code);
    // So does the invitation.
    FriendInvitation other = seenByInviter;
    other.id = QUuid::createUuid();
    EXPECT_NE(other.confirmationCode(inviter.publicKeyText()), code);
}

TEST(FriendInvitationCode, IsNoneForEqualOrMalformedKeys)
{
    const DeviceIdentity device;
    QString unpadded = device.publicKeyText();
    unpadded.chop(1);
    FriendInvitation invitation;
    invitation.id = QUuid::createUuid();
    invitation.publicKey = device.publicKeyText();
    EXPECT_FALSE(invitation.confirmationCode(device.publicKeyText()));
    EXPECT_FALSE(invitation.confirmationCode(unpadded));
    // Now the stored key is the malformed one; just before, it was the key passed in.
    invitation.publicKey = unpadded;
    EXPECT_FALSE(invitation.confirmationCode(DeviceIdentity().publicKeyText()));
    // Proper base64 with its padding, but one byte short of 32, so the decoded length counts too.
    invitation.publicKey = QString::fromLatin1(QByteArray(31, 'k').toBase64());
    EXPECT_FALSE(invitation.confirmationCode(device.publicKeyText()));
}
