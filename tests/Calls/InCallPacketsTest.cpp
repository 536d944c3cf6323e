// The small packets of a call's data channel, notes-export permissions and remote pointers, as a
// receiver accepts or refuses them, and where an in-call screenshot goes.

#include <gtest/gtest.h>

#include "ParlumeCore/Calls/CallNotesExportControl.h"
#include "ParlumeCore/Calls/ScreenCaptureRouting.h"
#include "ParlumeCore/Calls/ScreenPointerPacket.h"

#include <cmath>
#include <limits>

using namespace parlume;

TEST(ScreenPointerPacket, TheChecksOnBothSides)
{
    // U+00E9 takes two bytes in UTF-8, so 64 characters make 128 bytes and are accepted, while the
    // row that adds one 'x' has 65 characters and 129 bytes and is refused. The limit is counted
    // in bytes; a limit of 128 characters would let both through.
    const QString accented = QString(64, QChar(0x00E9)); // 128 UTF-8 bytes
    // NaN compares false with everything, so a range check written as "x < 0 or x > 1" would let
    // it pass. Its row requires the refusal.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        QString screen;
        double x;
        double y;
        // No sender and an empty sender differ: nullopt is accepted, a present but empty string is
        // refused.
        std::optional<QString> sender;
        bool valid;
    };
    const Case cases[] = {
        {"the corner x = 1, y = 0", QStringLiteral("écran"), 1, 0, std::nullopt, true},
        {"x = 1.0000001", QStringLiteral("écran"), 1.0000001, 0, std::nullopt, false},
        {"a negative y", QStringLiteral("écran"), 0.5, -0.1, std::nullopt, false},
        {"NaN", QStringLiteral("écran"), nan, 0.5, std::nullopt, false},
        {"an empty sender", QStringLiteral("écran"), 0.5, 0.5, QString(), false},
        {"a screen of 128 bytes with accents", accented, 0.5, 0.5, QStringLiteral("a"), true},
        {"a screen of 129 bytes", accented + QLatin1Char('x'), 0.5, 0.5, std::nullopt, false},
        {"an empty screen", QString(), 0.5, 0.5, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This is the sending side, where make answers nullopt instead of building a packet out of
        // bad values. The raw packet below is filled field by field, without make, so that the
        // receiving side gets the very values make refused.
        const auto built = ScreenPointerPacket::make(c.screen, c.x, c.y, false, c.sender);
        EXPECT_EQ(built.has_value(), c.valid);
        // The same values read from a payload pass or fail alike.
        ScreenPointerPacket raw{c.screen, std::isnan(c.x) ? 0.5 : c.x, c.y, false, c.sender};
        // JSON has no number for NaN, so that row is checked through make alone.
        if (!std::isnan(c.x)) EXPECT_EQ(ScreenPointerPacket::fromData(encodeJson(raw)).has_value(), c.valid);
    }
    // The bare word NaN is not JSON, so this payload is refused without a range check having to
    // catch it.
    EXPECT_FALSE(ScreenPointerPacket::fromData(R"({"screen":"a","x":NaN,"y":0,"hidden":false})"));
    EXPECT_FALSE(ScreenPointerPacket::fromData(R"({"screen":"a","x":0.5,"y":0.5})")) << "hidden is required";
    EXPECT_FALSE(ScreenPointerPacket::fromData("pas du JSON"));
}

TEST(ScreenPointerPacket, PayloadsOverFiveHundredAndTwelveBytesAreNotRead)
{
    // Fills the sender with 'p' until the payload has exactly the size asked for: 54 bytes of head
    // and 2 of tail leave 457 for a size of 513. The size must be at least 56, or the result is
    // longer than asked.
    const auto payload = [](qsizetype size) {
        QByteArray head = R"({"screen":"s","x":0.5,"y":0.5,"hidden":true,"sender":")";
        const QByteArray tail = R"("})";
        return head + QByteArray(size - head.size() - tail.size(), 'p') + tail;
    };
    // A 512-byte one is read (its sender is too long for a packet, so a shorter one is used to
    // show it passes); a 513-byte one is refused before reading.
    QByteArray fits = R"({"screen":"s","x":0.5,"y":0.5,"hidden":true})";
    // JSON allows blanks after the value, so 468 of them bring the 44 bytes to 512 without
    // changing what is read.
    fits.append(QByteArray(512 - fits.size(), ' '));
    ASSERT_EQ(fits.size(), 512);
    EXPECT_TRUE(ScreenPointerPacket::fromData(fits));
    // One more blank leaves the content as it was, so the refusal can come only from the length.
    QByteArray over = fits + ' ';
    EXPECT_FALSE(ScreenPointerPacket::fromData(over));
    EXPECT_FALSE(ScreenPointerPacket::fromData(payload(513)));
}

TEST(CallNotesExportControl, WhoAcceptsAControl)
{
    const QString room = QStringLiteral("salle-1");
    const QString me = QStringLiteral("moi");
    using Kind = CallNotesExportControl::Kind;
    struct Case {
        const char* name;
        CallNotesExportControl control;
        bool accepted;
    };
    const QUuid request = QUuid::createUuid();
    CallNotesExportControl second = CallNotesExportControl::make(room, Kind::allow, request, me);
    // make takes no version, so it is changed afterwards. The row then differs from the accepted
    // allow in v alone.
    second.v = 2;
    // An allow or a deny counts for the identity it names, whereas allowEveryone must name the
    // star: addressed to this receiver by name, it is refused.
    const Case cases[] = {
        {"an allow for me", CallNotesExportControl::make(room, Kind::allow, request, me), true},
        {"a deny for someone else", CallNotesExportControl::make(room, Kind::deny, request, QStringLiteral("toi")),
         false},
        {"allowEveryone to the star",
         CallNotesExportControl::make(room, Kind::allowEveryone, request, QStringLiteral("*")), true},
        {"allowEveryone to me by name", CallNotesExportControl::make(room, Kind::allowEveryone, request, me), false},
        {"another call's room", CallNotesExportControl::make(QStringLiteral("salle-2"), Kind::request, request, me),
         false},
        {"v = 2", second, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.control.isValid(room, me), c.accepted);
        // The refused rows make the round trip too. Decoding therefore says nothing about
        // validity, and a receiver has to call isValid with its own room and identity.
        EXPECT_EQ(decodeJson<CallNotesExportControl>(encodeJson(c.control)), c.control);
    }
    EXPECT_TRUE(
        CallNotesExportControl::make(room, Kind::allowEveryone, request, QStringLiteral("*")).isValid(room, QString()))
        << "the star needs no identity";
    // Here the target and the receiver's identity are both empty, hence equal. The control is
    // still refused, or a receiver without an identity would take one addressed to nobody.
    EXPECT_FALSE(CallNotesExportControl::make(room, Kind::request, request, QString()).isValid(room, QString()));
    // The control with v = 2 decodes in the table above, so the exception can come only from the
    // unknown kind.
    nlohmann::json unknown = Codec<CallNotesExportControl>::encode(second);
    unknown["kind"] = "allowAll";
    EXPECT_THROW(Codec<CallNotesExportControl>::decode(unknown), DecodingError);
}

TEST(ScreenCaptureRouting, TheGroupOnlyWhenAllOfItIsInTheCall)
{
    const QUuid me = QUuid::createUuid();
    const QUuid other = QUuid::createUuid();
    const QUuid group = QUuid::createUuid();
    const QUuid fallback = QUuid::createUuid();
    struct Case {
        const char* name;
        // nullopt stands for members that are not known, which leads to the fallback even with two
        // people in the call.
        std::optional<std::set<QUuid>> members;
        std::set<QUuid> participants;
        std::optional<QUuid> destination;
    };
    // With members {me, other} and participants {me}, other is missing, so the capture goes to the
    // fallback. A group of one goes there as well, although its whole membership is in the call.
    const Case cases[] = {
        {"a group of two, both in the call", std::set{me, other}, {me, other}, group},
        {"the other member absent", std::set{me, other}, {me}, fallback},
        {"a group of one", std::set{me}, {me}, fallback},
        {"no member set", std::nullopt, {me, other}, fallback},
        {"this account not a member", std::set{other, QUuid::createUuid()}, {me, other}, fallback},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ScreenCaptureRouting::destination(group, fallback, c.members, c.participants, me), c.destination);
    }
    // The group of one is turned away again, and with no fallback given there is no destination at
    // all.
    EXPECT_FALSE(ScreenCaptureRouting::destination(group, std::nullopt, std::set{me}, {me}, me));
}
