/*
 * Checks how an invitation link is parsed, rendered and created, and how relay configurations are
 * made from an address. Small helpers each build one query item and a joiner puts them behind a
 * head, so a table row can spoil one part and leave the others valid. Parsing failures become an
 * optional error case, which lets one loop compare all rows. Rows with two faults fix the order of
 * the checks: form and id first, then relay, key and code. The later tests cover the round trip
 * through a URL and configurations that have no peer yet.
 */
#include <gtest/gtest.h>

#include "ParlumeCore/Build/BuildConstants.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Crypto/DeviceIdentity.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Friends/FriendInvitationLink.h"

#include <QRegularExpression>

using namespace parlume;
using Case = MessagingError::Case;

namespace {

// 32 bytes whose base64 holds "+", "/" and "=", the characters a query could mangle.
const QString inviterKey = QString::fromLatin1(QByteArray(32, '\xfb').toBase64());
// Holds 43 characters, the length a code must have, with "-" and "_" among them. Tests take the
// first 42 and add one character, so the length stays right and only that character can be at
// fault.
const QString secret = QStringLiteral("Abcdefghijklmnopqrstuvwxyz0123456789-_ABCDE");
const QString idText = QStringLiteral("6B1D4C8E-2F3A-4E5B-9C7D-1A2B3C4D5E6F");

// Nothing is escaped here: items reach the parser exactly as given, and a row that wants
// percent-encoding applies it itself. The head is a parameter so that scheme, host, port or slash
// can be spoiled while the query stays valid.
QString link(const QStringList& items, const QString& head = QStringLiteral("parlume://invitation?"))
{
    return head + items.join(QLatin1Char('&'));
}

// Like the three builders after it, has a valid value by default, so a test passes an argument
// just for the item it means to break.
QString relais(const QString& v = QStringLiteral("https://relais.example.org"))
{
    return QStringLiteral("relais=") + v;
}
QString id(const QString& v = idText)
{
    return QStringLiteral("id=") + v;
}
QString code(const QString& v = secret)
{
    return QStringLiteral("code=") + v;
}
QString cle(const QString& v = inviterKey)
{
    return QStringLiteral("cle=") + v;
}
QStringList valid()
{
    return {relais(), id(), code(), cle()};
}

// An empty result means the link was accepted. An exception of another type is not caught here and
// fails the calling test.
std::optional<Case> errorOf(const QString& text)
{
    try {
        FriendInvitationLink::fromURL(text);
    } catch (const MessagingError& error) {
        return error.errorCase();
    }
    return std::nullopt;
}

const char* nameOf(std::optional<Case> c)
{
    return c ? MessagingError::caseName(*c) : "accepted";
}

} // namespace

TEST(FriendInvitationLink, ParsesValidLinksWhateverTheOrderOfTheirItems)
{
    // The one value all rows must equal. The id is held as a UUID, which has no letter case, and
    // the address has no trailing slash, so the rows also prove that both differences disappear
    // while parsing.
    const FriendInvitationLink expected{QStringLiteral("https://relais.example.org"), QUuid::fromString(idText),
                                        inviterKey, secret};
    const struct {
        const char* why;
        QString text;
    } cases[] = {
        {"items in rendering order", link(valid())},
        {"items in reverse order", link({cle(), code(), id(), relais()})},
        {"id in lower case", link({relais(), id(idText.toLower()), code(), cle()})},
        {"relay with a trailing slash",
         link({relais(QStringLiteral("https://relais.example.org/")), id(), code(), cle()})},
        {"percent-encoded key",
         link({relais(), id(), code(), cle(QString::fromLatin1(QUrl::toPercentEncoding(inviterKey)))})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(FriendInvitationLink::fromURL(c.text), expected);
    }
}

TEST(FriendInvitationLink, RefusesEachBrokenLinkWithTheErrorOfItsFirstFailingCheck)
{
    // The base64 text of 31, 32 or 33 bytes is 44 characters long each time, ending in two, one or
    // no "=". These two rows are therefore refused only if the decoded bytes are counted, not the
    // characters.
    const QString key31 = QString::fromLatin1(QByteArray(31, '\x01').toBase64());
    const QString key33 = QString::fromLatin1(QByteArray(33, '\x01').toBase64());
    // Without its "=" the text still carries the same 32 bytes, yet it is refused: the padding
    // belongs to the accepted form.
    QString unpadded = inviterKey;
    unpadded.chop(1);
    const QString https = QStringLiteral("https://relais.example.org");
    // Rows follow the order of the checks. "bad id before a bad relay" has both faults and must
    // give invalidInvitation, so the id is judged before the relay. The row with the relay twice
    // and no id still has four items, so counting them is not enough: each name has to be there.
    const struct {
        const char* why;
        QString text;
        Case expected;
    } cases[] = {
        // The form of the link.
        {"a fifth item", link(valid() << QStringLiteral("x=1")), Case::invalidInvitation},
        {"code without =", link({relais(), id(), QStringLiteral("code"), cle()}), Case::invalidInvitation},
        {"a required item missing, another twice", link({relais(), relais(), code(), cle()}), Case::invalidInvitation},
        {"three items", link({relais(), id(), code()}), Case::invalidInvitation},
        {"no query", QStringLiteral("parlume://invitation"), Case::invalidInvitation},
        {"empty query", QStringLiteral("parlume://invitation?"), Case::invalidInvitation},
        {"id not a UUID", link({relais(), id(QStringLiteral("123")), code(), cle()}), Case::invalidInvitation},
        {"id in braces", link({relais(), id(QStringLiteral("{") + idText + QStringLiteral("}")), code(), cle()}),
         Case::invalidInvitation},
        {"slash before the query", link(valid(), QStringLiteral("parlume://invitation/?")), Case::invalidInvitation},
        {"a port", link(valid(), QStringLiteral("parlume://invitation:8443?")), Case::invalidInvitation},
        {"no host", link(valid(), QStringLiteral("parlume:invitation?")), Case::invalidInvitation},
        {"a user", link(valid(), QStringLiteral("parlume://moi@invitation?")), Case::invalidInvitation},
        {"a fragment", link(valid()) + QStringLiteral("#x"), Case::invalidInvitation},
        {"another scheme", link(valid(), QStringLiteral("https://invitation?")), Case::invalidInvitation},
        {"scheme in capitals", link(valid(), QStringLiteral("Parlume://invitation?")), Case::invalidInvitation},
        {"host in capitals", link(valid(), QStringLiteral("parlume://Invitation?")), Case::invalidInvitation},
        {"another host", link(valid(), QStringLiteral("parlume://associer?")), Case::invalidInvitation},
        {"bad id before a bad relay", link({relais(QStringLiteral("ftp://x")), id(QStringLiteral("x")), code(), cle()}),
         Case::invalidInvitation},
        // The relay, taken exactly as written.
        {"empty relay", link({relais(QString()), id(), code(), cle()}), Case::invalidServer},
        {"relay without scheme", link({relais(QStringLiteral("relais.example.org")), id(), code(), cle()}),
         Case::invalidServer},
        {"plain http relay", link({relais(QStringLiteral("http://relais.example.org")), id(), code(), cle()}),
         Case::invalidServer},
        {"bad relay before a bad key", link({relais(QStringLiteral("ftp://x")), id(), code(), cle(QString())}),
         Case::invalidServer},
        // The key.
        {"empty key", link({relais(), id(), code(), cle(QString())}), Case::invalidPublicKey},
        {"unpadded key", link({relais(), id(), code(), cle(unpadded)}), Case::invalidPublicKey},
        {"31-byte key", link({relais(https), id(), code(), cle(key31)}), Case::invalidPublicKey},
        {"33-byte key", link({relais(https), id(), code(), cle(key33)}), Case::invalidPublicKey},
        {"bad key before a bad code", link({relais(), id(), code(QString()), cle(QString())}), Case::invalidPublicKey},
        // The code.
        {"empty code", link({relais(), id(), code(QString()), cle()}), Case::invalidConfiguration},
        {"42-character code", link({relais(), id(), code(secret.left(42)), cle()}), Case::invalidConfiguration},
        {"44-character code", link({relais(), id(), code(secret + QLatin1Char('A')), cle()}),
         Case::invalidConfiguration},
        {"code with +", link({relais(), id(), code(secret.left(42) + QLatin1Char('+')), cle()}),
         Case::invalidConfiguration},
        {"code with /", link({relais(), id(), code(secret.left(42) + QLatin1Char('/')), cle()}),
         Case::invalidConfiguration},
        {"code with =", link({relais(), id(), code(secret.left(42) + QLatin1Char('=')), cle()}),
         Case::invalidConfiguration},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(nameOf(errorOf(c.text)), MessagingError::caseName(c.expected))
            << c.why << ": " << c.text.toStdString();
    }
}

// The address of a parsed link can differ from the text inside it: the development relay comes out
// as the default one. Compare addresses after parsing, not as raw text.
TEST(FriendInvitationLink, TheRelayRuleRewritesTheDevelopmentRelay)
{
    const auto parsed = FriendInvitationLink::fromURL(
        link({relais(QString::fromLatin1(build::developmentRelayAddress)), id(), code(), cle()}));
    EXPECT_EQ(parsed.address, QString::fromLatin1(build::defaultRelayAddress));
}

TEST(FriendInvitationLink, AMadeLinkRendersAndParsesBackToTheSameFields)
{
    const DeviceIdentity identity;
    // Runs with a generated key and with the fixed one, whose "+", "/" and "=" have to survive the
    // trip in both directions.
    for (const QString& key : {identity.publicKeyText(), inviterKey}) {
        const auto made = FriendInvitationLink::create(QStringLiteral("https://relais.example.org:8443/"), key);
        // Creation drops the trailing slash but keeps the port, so 8443 also shows in the rendered
        // link.
        EXPECT_EQ(made.address, QStringLiteral("https://relais.example.org:8443"));
        EXPECT_EQ(made.inviterKey, key);
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]{43}$")).match(made.secret).hasMatch())
            << made.secret.toStdString();

        const QUrl url = made.url();
        const QString text = url.toString(QUrl::FullyEncoded);
        EXPECT_TRUE(text.startsWith(QStringLiteral("parlume://invitation?relais=https://relais.example.org:8443&id=") +
                                    uuidText(made.id) + QStringLiteral("&code=") + made.secret +
                                    QStringLiteral("&cle=")))
            << text.toStdString();
        EXPECT_EQ(FriendInvitationLink::fromURL(text), made);
        EXPECT_EQ(FriendInvitationLink::fromURL(url), made);
    }
    // The "+" of a key is written as it is.
    const auto made = FriendInvitationLink::create(QStringLiteral("https://relais.example.org"), inviterKey);
    // The fixed key starts with "+/v7", the base64 of three 0xfb bytes. Form-style queries read
    // "+" as a space, so the parser has to take it literally.
    EXPECT_TRUE(made.url().toString(QUrl::FullyEncoded).contains(QStringLiteral("cle=+/v7")));
}

TEST(FriendInvitationLink, CreationChecksTheRelayAndTheKeyAndDrawsFreshSecrets)
{
    auto caseOf = [](const QString& address, const QString& key) -> std::optional<Case> {
        try {
            FriendInvitationLink::create(address, key);
        } catch (const MessagingError& error) {
            return error.errorCase();
        }
        return std::nullopt;
    };
    EXPECT_EQ(caseOf(QStringLiteral("relais.example.org"), inviterKey), Case::invalidServer);
    EXPECT_EQ(caseOf(QStringLiteral("https://relais.example.org"), inviterKey.left(43)), Case::invalidPublicKey);
    // The key is not trimmed, so one leading space is enough to refuse it.
    EXPECT_EQ(caseOf(QStringLiteral("https://relais.example.org"), QStringLiteral(" ") + inviterKey),
              Case::invalidPublicKey);

    const auto a = FriendInvitationLink::create(QStringLiteral("https://relais.example.org"), inviterKey);
    const auto b = FriendInvitationLink::create(QStringLiteral("https://relais.example.org"), inviterKey);
    // Same relay and same key twice, yet both values must differ: neither may be derived from the
    // inputs alone.
    EXPECT_NE(a.id, b.id);
    EXPECT_NE(a.secret, b.secret);
}

TEST(FreshRelayConfiguration, HasANewDeviceAndTokenAndNoPeer)
{
    const auto a = freshRelayConfiguration(QStringLiteral("https://relais.example.org"));
    const auto b = freshRelayConfiguration(QStringLiteral("https://relais.example.org"));
    EXPECT_NE(a.deviceID, b.deviceID);
    EXPECT_NE(a.token, b.token);
    for (const auto& configuration : {a, b}) {
        EXPECT_EQ(configuration.address, QStringLiteral("https://relais.example.org"));
        EXPECT_EQ(configuration.deviceID, configuration.deviceID.toUpper());
        EXPECT_TRUE(parseUuidStrict(QStringView(configuration.deviceID)).has_value());
        EXPECT_EQ(configuration.token.size(), 43);
        EXPECT_FALSE(configuration.token.contains(QLatin1Char('+')) || configuration.token.contains(QLatin1Char('/')) ||
                     configuration.token.contains(QLatin1Char('=')));
        // A new configuration knows no friend, so the three peer fields are empty texts, which
        // RelayConnection must still accept.
        EXPECT_TRUE(configuration.peerID.isEmpty() && configuration.peerKey.isEmpty() &&
                    configuration.peerName.isEmpty());
        EXPECT_NO_THROW(RelayConnection{configuration});
    }
    // Taken as given, unchecked.
    EXPECT_EQ(freshRelayConfiguration(QStringLiteral("pas une adresse")).address, QStringLiteral("pas une adresse"));

    EXPECT_EQ(defaultRelayConfiguration().address, QString::fromLatin1(build::defaultRelayAddress));
    // A configuration made from a link takes the address as it is after parsing, with any
    // rewriting done there.
    const auto parsed = FriendInvitationLink::fromURL(link(valid()));
    EXPECT_EQ(parsed.makeRelayConfiguration().address, parsed.address);
}

TEST(FreshRelayConfiguration, NormalisesATypedAddress)
{
    EXPECT_EQ(freshRelayConfigurationNormalizing(QStringLiteral("  relais.example.org \n")).address,
              QStringLiteral("https://relais.example.org"));
    EXPECT_EQ(freshRelayConfigurationNormalizing(QStringLiteral("http://127.0.0.1:8765")).address,
              QStringLiteral("http://127.0.0.1:8765"));
    // Written out because the error's case is checked as well; ADD_FAILURE makes the test fail
    // when nothing is thrown.
    try {
        freshRelayConfigurationNormalizing(QStringLiteral("http://relais.example.org"));
        ADD_FAILURE() << "plain http is only for the loopback address";
    } catch (const MessagingError& error) {
        EXPECT_TRUE(error.is(Case::invalidServer));
    }
}
