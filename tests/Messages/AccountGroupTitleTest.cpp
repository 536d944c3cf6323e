/*
 * Checks which titles an account may give a group for itself, and that a sealed title opens again
 * only under the conditions it was sealed with. sealedTitle makes a packet whose sender and
 * recipient are the same device; the tests then change one field or argument and look at the
 * error. A wrong revision, sender, author or recipient gives a MessagingError, while a wrong group
 * shows up only as a failure to decrypt.
 */
#include "ParlumeCore/Messages/AccountGroupTitle.h"
#include "ParlumeCore/Codec/Json.h"

#include "support/CryptoExpectations.h"
#include "support/MessagingErrorExpectations.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace parlume;
using namespace parlume::testing;

namespace {

const QUuid groupId = QUuid::fromString(u"11111111-2222-4333-8444-555555555555");

// The title as a device of the account seals it: to itself, purpose accountTitle.
AccountGroupTitle sealedTitle(const TestDevice& device, const QByteArray& value, std::int64_t revision = 1)
{
    return {revision,
            GroupPacket::seal(value, groupId, QUuid::createUuid(), device.id, device.id,
                              device.identity.publicKeyText(), GroupPacket::Purpose::accountTitle, device.identity)};
}

} // namespace

TEST(AccountGroupTitle, ValidTitles)
{
    struct Row {
        const char* what;
        std::optional<QString> title;
        bool valid;
    };
    // The limit is 120 UTF-8 bytes, not characters: 60 times é (U+00E9, two bytes) is 120, and one
    // more letter makes 121 with only 61 characters. Outer white space is refused rather than
    // trimmed, and having no title is valid while an empty one is not.
    const std::vector<Row> rows = {
        {"absent", std::nullopt, true},
        {"empty", QString(), false},
        {"120 bytes", QString(60, QChar(0x00E9)), true},
        {"121 bytes", QString(60, QChar(0x00E9)) + u'a', false},
        {"leading space", QStringLiteral(" Famille"), false},
        {"trailing line feed", QStringLiteral("Famille\n"), false},
        {"inner spaces", QStringLiteral("La  famille"), true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(AccountGroupTitle::isValidTitle(row.title), row.valid);
    }
    // A cleared title is the empty object and reads back as no title.
    EXPECT_EQ(encodeJson(AccountGroupTitle::Value{}), "{}");
    EXPECT_EQ(decodeJson<AccountGroupTitle::Value>("{}"), AccountGroupTitle::Value{});
}

TEST(AccountGroupTitle, OpensOnlyWhatThisDeviceSealedForItself)
{
    const TestDevice self = odile();
    const TestDevice other = bastien();
    EXPECT_EQ(sealedTitle(self, R"({"title":"Famille"})").openTitle(groupId, self.id, self.identity),
              QStringLiteral("Famille"));
    EXPECT_EQ(sealedTitle(self, "{}").openTitle(groupId, self.id, self.identity), std::nullopt);

    struct Row {
        const char* what;
        std::function<void(AccountGroupTitle&)> change;
        MessagingError::Case expected;
    };
    const std::vector<Row> rows = {
        {"revision 0", [](AccountGroupTitle& t) { t.revision = 0; }, MessagingError::Case::invalidResponse},
        {"no packet", [](AccountGroupTitle& t) { t.packet.reset(); }, MessagingError::Case::invalidResponse},
        {"another sender", [&](AccountGroupTitle& t) { t.packet->sender = other.id; },
         MessagingError::Case::invalidResponse},
        {"forwarded", [&](AccountGroupTitle& t) { t.packet->forwardedFrom = other.id; },
         MessagingError::Case::invalidResponse},
        {"another recipient", [&](AccountGroupTitle& t) { t.packet->recipient = other.id; },
         MessagingError::Case::unexpectedParticipants},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        AccountGroupTitle title = sealedTitle(self, R"({"title":"Famille"})");
        row.change(title);
        expectMessagingError(row.expected, [&] { title.openTitle(groupId, self.id, self.identity); });
    }
    // Decrypting is not enough: the title inside must be valid too, and this one ends in a space.
    expectMessagingError(MessagingError::Case::invalidResponse, [&] {
        sealedTitle(self, R"({"title":"Famille "})").openTitle(groupId, self.id, self.identity);
    });
    // Another group's title does not open here.
    expectCryptoError(CryptoError::Kind::authenticationFailure, [&] {
        // The group id is bound into the box and not found out by a comparison beforehand, so a
        // different one makes the decryption itself fail.
        sealedTitle(self, R"({"title":"Famille"})").openTitle(QUuid::createUuid(), self.id, self.identity);
    });
    // A number where the title's text belongs fails in the JSON decoding, after the box has
    // opened.
    EXPECT_THROW(sealedTitle(self, R"({"title":3})").openTitle(groupId, self.id, self.identity), DecodingError);
}
