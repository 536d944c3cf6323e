#include "Codec/Json.h"
#include "Groups/GroupChat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace parlume;

namespace {

const QUuid groupId = QUuid::fromString(u"11111111-2222-4333-8444-555555555555");
const QUuid ownerId = QUuid::fromString(u"6F9A4E52-3C1D-4B8A-A6F2-1D2E3F405161");
const QUuid memberId = QUuid::fromString(u"A1B2C3D4-E5F6-4789-9ABC-DEF012345678");
const QUuid authorId = QUuid::fromString(u"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");

const char* const packetJson = R"({"id":"0C5AD0B6-7B0E-4F4B-9E0C-5F0F8C5B2A11",
    "sender":"6F9A4E52-3C1D-4B8A-A6F2-1D2E3F405161","recipient":"A1B2C3D4-E5F6-4789-9ABC-DEF012345678",
    "box":{"encapsulatedKey":"AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQE=","ciphertext":"AgICAgICAgICAgICAgICAgI="}})";

} // namespace

TEST(GroupChat, JsonKeepsTheMembersInOrderAndLookupTakesTheFirst)
{
    const GroupChat group{groupId, ownerId, QString::fromUtf8("Équipe"),
                          {{memberId, QStringLiteral("Bastien"), QStringLiteral("a2V5LWI=")},
                           {ownerId, QStringLiteral("Odile"), QStringLiteral("a2V5LW8=")},
                           {memberId, QStringLiteral("Doublon"), QStringLiteral("a2V5LWQ=")}}};
    const Json json = Codec<GroupChat>::encode(group);
    EXPECT_EQ(json.at("id"), Json("11111111-2222-4333-8444-555555555555"));
    EXPECT_EQ(json.at("members").at(0), Json::parse(R"({"id":"A1B2C3D4-E5F6-4789-9ABC-DEF012345678",
        "name":"Bastien","key":"a2V5LWI="})"));
    EXPECT_EQ(decodeJson<GroupChat>(encodeJson(group)), group);

    EXPECT_EQ(group.member(memberId)->name, QStringLiteral("Bastien"));
    EXPECT_EQ(group.member(ownerId)->key, QStringLiteral("a2V5LW8="));
    EXPECT_FALSE(group.member(authorId).has_value());

    // An empty name is a name; every key of a member is required.
    EXPECT_EQ(Codec<GroupChat::Member>::decode(Json::parse(
                  R"({"id":"a1b2c3d4-e5f6-4789-9abc-def012345678","name":"","key":"a2V5"})")),
              (GroupChat::Member{memberId, QString(), QStringLiteral("a2V5")}));
    for (const char* key : {"id", "name", "key"}) {
        SCOPED_TRACE(key);
        Json member = json.at("members").at(0);
        member.erase(key);
        EXPECT_THROW(Codec<GroupChat::Member>::decode(member), DecodingError);
    }
    Json noMembers = json;
    noMembers.erase("members");
    EXPECT_THROW(Codec<GroupChat>::decode(noMembers), DecodingError);
}

TEST(GroupMessage, ReadingAndAuthorship)
{
    const Json packet = Json::parse(packetJson);
    Json forwarded = packet;
    forwarded["forwardedFrom"] = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";

    struct Row {
        const char* what;
        Json json;
        std::optional<QUuid> author;
        bool fromHistory;
    };
    const std::vector<Row> rows = {
        {"without packet", {{"id", "0C5AD0B6-7B0E-4F4B-9E0C-5F0F8C5B2A11"}, {"sequence", 4}, {"sentAt", 1767225600}},
         std::nullopt, false},
        {"own post", {{"id", "0C5AD0B6-7B0E-4F4B-9E0C-5F0F8C5B2A11"}, {"sequence", 5}, {"sentAt", 1767225600},
                      {"packet", packet}, {"change", 9}, {"expiresAt", 1767229200}},
         ownerId, false},
        {"re-sealed from history", {{"id", "0C5AD0B6-7B0E-4F4B-9E0C-5F0F8C5B2A11"}, {"sequence", 6},
                                    {"sentAt", 1767225600}, {"packet", forwarded}, {"change", nullptr}},
         authorId, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const auto message = Codec<GroupMessage>::decode(row.json);
        EXPECT_EQ(message.sequence, row.json.at("sequence").get<std::int64_t>());
        EXPECT_EQ(message.packet.has_value(), row.json.contains("packet"));
        EXPECT_EQ(message.author(), row.author);
        EXPECT_EQ(message.isFromHistory(), row.fromHistory);
    }
    const auto changed = Codec<GroupMessage>::decode(rows[1].json);
    EXPECT_EQ(changed.change, 9);
    EXPECT_EQ(changed.expiresAt, 1767229200);
    EXPECT_FALSE(Codec<GroupMessage>::decode(rows[2].json).change.has_value());

    for (const char* key : {"id", "sequence", "sentAt"}) {
        SCOPED_TRACE(key);
        Json missing = rows[1].json;
        missing.erase(key);
        EXPECT_THROW(Codec<GroupMessage>::decode(missing), DecodingError);
    }
    Json fractional = rows[1].json;
    fractional["sentAt"] = 1767225600.5;
    EXPECT_THROW(Codec<GroupMessage>::decode(fractional), DecodingError);
}
