#include <gtest/gtest.h>

#include "ParlumeCore/Devices/DevicePairingCode.h"

#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "support/MessagingErrorExpectations.h"

#include <set>

using namespace parlume;

namespace {

TEST(DevicePairingCode, ReadsTypedAndScannedTexts)
{
    struct Row {
        const char* name;
        QString text;
        std::optional<QString> value; // none: refused
    };
    const std::vector<Row> rows = {
        {"lower case, hyphen and spaces", QStringLiteral("abcde-fghjk mnpqr stvwx"),
         QStringLiteral("ABCDEFGHJKMNPQRSTVWX")},
        {"no-break spaces", QStringLiteral("ABCDE\u00A0FGHJK\u00A0MNPQR\u00A0STVWX"),
         QStringLiteral("ABCDEFGHJKMNPQRSTVWX")},
        {"tabs and a line break", QStringLiteral("ABCDE\tFGHJK\tMNPQR\nSTVWX"), QStringLiteral("ABCDEFGHJKMNPQRSTVWX")},
        {"en dash", QStringLiteral("ABCDE\u2013FGHJK\u2013MNPQR\u2013STVWX"), std::nullopt},
        {"19 characters", QStringLiteral("ABCDEFGHJKMNPQRSTVW"), std::nullopt},
        {"21 characters", QStringLiteral("ABCDEFGHJKMNPQRSTVWXY"), std::nullopt},
        {"an I", QStringLiteral("IBCDEFGHJKMNPQRSTVWX"), std::nullopt},
        {"an L", QStringLiteral("LBCDEFGHJKMNPQRSTVWX"), std::nullopt},
        {"an O", QStringLiteral("OBCDEFGHJKMNPQRSTVWX"), std::nullopt},
        {"a U", QStringLiteral("UBCDEFGHJKMNPQRSTVWX"), std::nullopt},
        {"full-width digits", QStringLiteral("\uFF10\uFF11\uFF12\uFF13\uFF14ABCDEFGHJKMNPQR"), std::nullopt},
        {"empty", QString(), std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.value)
            EXPECT_EQ(DevicePairingCode::fromText(row.text).value, *row.value);
        else
            expectMessagingError(MessagingError::Case::invalidInvitation,
                                 [&] { DevicePairingCode::fromText(row.text); });
    }
}

TEST(DevicePairingCode, ShowsFourGroupsAndReadsItsOwnDisplayBack)
{
    const auto code = DevicePairingCode::fromText(QStringLiteral("0123456789ABCDEFGHJK"));
    EXPECT_EQ(code.formatted(), QStringLiteral("01234 56789 ABCDE FGHJK"));
    std::set<QString> drawn;
    for (int i = 0; i < 50; ++i) {
        const auto random = DevicePairingCode::random();
        EXPECT_EQ(DevicePairingCode::fromText(random.formatted()), random);
        drawn.insert(random.value);
    }
    EXPECT_EQ(drawn.size(), 50u);
}

// The values every device must derive alike, whatever build it runs: a change here breaks links
// between devices of different versions.
TEST(DevicePairingCode, DerivesTheSameValuesOnEveryDevice)
{
    const auto code = DevicePairingCode::fromText(QStringLiteral("0123456789ABCDEFGHJK"));
    EXPECT_EQ(code.linkID().toString(QUuid::WithoutBraces).toUpper(),
              QStringLiteral("3456822B-FF00-66AF-48F2-7221ECF96D6F"));
    EXPECT_EQ(code.linkSecret(), QStringLiteral("sxTrq6fUu0KwP88SzBbEBUj4YCvFAUfptoPNxIZfmtk"));
    EXPECT_EQ(code.transferSalt(), QStringLiteral("OC2X5UsdletGNBv3Bl6lNFeYkmR7HO+1ig2eSLoVc+k="));
    EXPECT_EQ(code.authenticationProof(QStringLiteral("message"), true),
              QStringLiteral("g2LpZujP+1aFufNshdU1k5InaBpFhszWOYd3NRAG140="));
    EXPECT_EQ(code.linkSecret().size(), 43);
    EXPECT_EQ(code.transferSalt().size(), 44);

    // One character apart: every value differs.
    const auto other = DevicePairingCode::fromText(QStringLiteral("0123456789ABCDEFGHJM"));
    EXPECT_NE(other.linkID(), code.linkID());
    EXPECT_NE(other.linkSecret(), code.linkSecret());
    EXPECT_NE(other.transferSalt(), code.transferSalt());
    EXPECT_NE(other.authenticationProof(QStringLiteral("message"), true),
              code.authenticationProof(QStringLiteral("message"), true));
}

TEST(DevicePairingCode, AcceptsAProofOnlyForItsRoleMessageAndCode)
{
    const auto code = DevicePairingCode::random();
    const QString key = QStringLiteral("bGluayBrZXkgb2YgdGhlIGV4aXN0aW5nIGRldmljZSE=");
    const QString primary = code.authenticationProof(key, true);
    const QString joining = code.authenticationProof(key, false);
    EXPECT_NE(primary, joining);
    struct Row {
        const char* name;
        std::optional<QString> proof;
        QString message;
        bool primary;
        bool accepted;
    };
    const std::vector<Row> rows = {
        {"creating device's proof as creating", primary, key, true, true},
        {"creating device's proof as joining", primary, key, false, false},
        {"joining device's proof as joining", joining, key, false, true},
        {"joining device's proof as creating", joining, key, true, false},
        {"another message", primary, key + QStringLiteral("x"), true, false},
        {"absent", std::nullopt, key, true, false},
        {"empty", QString(), key, true, false},
        {"not base64", QStringLiteral("*") + primary.mid(1), key, true, false},
        {"another code's proof", DevicePairingCode::random().authenticationProof(key, true), key, true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(code.verifyAuthenticationProof(row.proof, row.message, row.primary), row.accepted);
    }
}

} // namespace
