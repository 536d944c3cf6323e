/*
 * Checks how a relay address typed by hand becomes the one form used for connecting, and what a
 * connection demands beyond it. Normalising trims the text, adds https when there is no scheme,
 * drops the final slash and rewrites one development address to the default; whatever breaks the
 * rules throws invalidServer. The alias, private network and connection checks build on that form.
 * The operator's addresses are taken from the build constants, so the expectations follow the
 * values of the build.
 */
#include <gtest/gtest.h>

#include "ParlumeCore/Build/BuildConstants.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Relay/PrivateNetworkRelay.h"
#include "ParlumeCore/Relay/RelayConfiguration.h"

using namespace parlume;

namespace {
const QString defaultAddress = QString::fromLatin1(build::defaultRelayAddress);
const QString devHost = QString::fromLatin1(build::developmentRelayHost);
const QString devAddress = QString::fromLatin1(build::developmentRelayAddress);
// Exactly 43 characters, made of letters, digits, '-' and '_'. The bad tokens below are cut from
// it, so each one breaks a single rule.
const QString goodToken = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJ-_01234");
const QString goodDevice = QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301");

// Passes only when a MessagingError with the invalidServer case is thrown. ADD_FAILURE records the
// failure without throwing, so the handler does not swallow it, and an exception of another type
// leaves the function and fails the test.
void expectInvalidServer(const QString& input)
{
    try {
        normalizedRelayAddress(input);
        ADD_FAILURE() << "accepted: " << input.toStdString();
    } catch (const MessagingError& e) {
        EXPECT_EQ(e.errorCase(), MessagingError::Case::invalidServer) << input.toStdString();
    }
}
} // namespace

TEST(RelayAddress, NormalisesTypedAddresses)
{
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("127.0.0.1:8765"), QStringLiteral("https://127.0.0.1:8765")},
        {QStringLiteral("  http://127.0.0.1:8765/ \n"), QStringLiteral("http://127.0.0.1:8765")},
        {QStringLiteral("relais.example.org"), QStringLiteral("https://relais.example.org")},
        {QStringLiteral("https://relais.example.org:8443/"), QStringLiteral("https://relais.example.org:8443")},
        {QStringLiteral("https://") + devHost.toUpper() + QStringLiteral(":8443"), defaultAddress},
        {devHost + QStringLiteral(":8443"), defaultAddress},
        {QStringLiteral("https://") + devHost + QStringLiteral(":443"),
         QStringLiteral("https://") + devHost + QStringLiteral(":443")},
        {devHost, QStringLiteral("https://") + devHost},
    };
    for (const auto& [typed, expected] : cases) {
        EXPECT_EQ(normalizedRelayAddress(typed), expected) << typed.toStdString();
        // Normalising again changes nothing.
        EXPECT_EQ(normalizedRelayAddress(expected), expected) << expected.toStdString();
    }
    // The base URL is built from the normalised address, so the slash typed at the end does not
    // reach it.
    EXPECT_FALSE(relayBaseURL(QStringLiteral("https://relais.example.org/")).toString().endsWith(QLatin1Char('/')));
}

TEST(RelayAddress, RefusesAddressesThatBreakTheRules)
{
    for (const char* bad : {
             "http://localhost:8765",
             "http://relais.example.org",
             "ftp://relais.example.org",
             "ws://127.0.0.1:8765",
             "HTTPS://relais.example.org",
             "https://relais.example.org/relay",
             "https://127.0.0.1:8765?",
             "http://127.0.0.1:8765?a=1",
             "https://127.0.0.1:8765#top",
             "https://user@relais.example.org",
             "https://user:pw@relais.example.org",
             "http://127.000.000.001:8765",
             "https://",
             "",
             "   ",
             "https://exa mple.org",
             "https://relais.example.org:99999",
         }) {
        expectInvalidServer(QString::fromUtf8(bad));
    }
    // normalizedRelayAddress would add https to this same text, but relayBaseURL expects the
    // scheme to be there already.
    EXPECT_THROW(relayBaseURL(QStringLiteral("127.0.0.1:8765")), MessagingError); // no scheme
}

TEST(RelayAddress, AliasAndPrivateMesh)
{
    // The slash shows that the address is normalised before it is compared with the default.
    EXPECT_EQ(relayAddressAlias(defaultAddress + QStringLiteral("/")), devAddress);
    EXPECT_EQ(relayAddressAlias(devAddress), devAddress); // rewritten to the default, so aliased back
    const QString loopback = QStringLiteral("  http://127.0.0.1:8765/  ");
    // An address without an alias comes back exactly as given, spaces and slash included, and not
    // in its normalised form.
    EXPECT_EQ(relayAddressAlias(loopback), loopback);
    // This address is refused by normalisation, yet asking for its alias returns it unchanged and
    // does not throw.
    EXPECT_EQ(relayAddressAlias(QStringLiteral("http://localhost")), QStringLiteral("http://localhost"));

    const QString suffix = QStringLiteral(".maille.example");
    // The host is compared without regard to case and must end with the suffix, so
    // maille.example.org does not match. An address that cannot be normalised, such as the empty
    // one, gives false and not an exception.
    for (const auto& [address, expected] : std::vector<std::pair<QString, bool>>{
             {QStringLiteral("relais-perso.MAILLE.example"), true},
             {QStringLiteral("https://relais-perso.maille.example:8443/"), true},
             {QStringLiteral("relais.example.org"), false},
             {QStringLiteral("maille.example.org"), false},
             {QStringLiteral("http://nope.maille.example"), false}, // http off loopback does not normalise
             {QString(), false},
         }) {
        EXPECT_EQ(isPrivateNetworkRelay(address, suffix), expected) << address.toStdString();
    }
    // No suffix names no network, and the build names none unless it is told to.
    EXPECT_FALSE(isPrivateNetworkRelay(QStringLiteral("relais-perso.maille.example"), QString()));
    // The expected value follows the build: with an empty suffix the address is a bare host name
    // and the answer must be false.
    EXPECT_EQ(isPrivateMeshRelayAddress(QStringLiteral("relais-perso") + QLatin1String(build::privateMeshDomainSuffix)),
              !QLatin1String(build::privateMeshDomainSuffix).isEmpty());
    EXPECT_FALSE(isPrivateMeshRelayAddress(devHost + QStringLiteral(":8443"))); // rewritten to the operator's relay
}

TEST(RelayConnection, ChecksAddressThenDeviceThenToken)
{
    // The slash at the end of the address is deliberate: the base checked below has to come out
    // without it.
    RelayConfiguration config{QStringLiteral("http://127.0.0.1:8765/"), goodDevice, goodToken, {}, {}, {}};
    const RelayConnection connection(config);
    EXPECT_EQ(connection.base, QUrl(QStringLiteral("http://127.0.0.1:8765")));
    EXPECT_EQ(connection.device, QUuid::fromString(goodDevice));
    // The device id is accepted in upper case and parses to the same QUuid.
    EXPECT_EQ(RelayConnection({config.address, goodDevice.toUpper(), goodToken, {}, {}, {}}).device, connection.device);

    struct Case {
        const char* name;
        RelayConfiguration config;
        MessagingError::Case expected;
    };
    // 43 characters as a QString but 44 bytes in UTF-8, so counting characters alone would let it
    // through.
    const QString twoByte = goodToken.left(42) + QStringLiteral("é");
    // The first row breaks both address and device, and invalidServer shows that the address is
    // judged first. QUuid would parse an id in braces, so that refusal needs a stricter check than
    // parsing. The characters '+', '/' and '=' belong to ordinary base64 but not to its unpadded
    // URL-safe form, and those tokens still have 43 characters, so the alphabet alone rejects
    // them.
    const Case cases[] = {
        {"bad address and bad device",
         {QStringLiteral("http://localhost"), QStringLiteral("nope"), goodToken},
         MessagingError::Case::invalidServer},
        {"device with braces",
         {config.address, QLatin1Char('{') + goodDevice + QLatin1Char('}'), goodToken},
         MessagingError::Case::invalidConfiguration},
        {"device not hex",
         {config.address, QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c330g"), goodToken},
         MessagingError::Case::invalidConfiguration},
        {"empty device", {config.address, QString(), goodToken}, MessagingError::Case::invalidConfiguration},
        {"token with +",
         {config.address, goodDevice, goodToken.left(42) + QLatin1Char('+')},
         MessagingError::Case::invalidConfiguration},
        {"token with /",
         {config.address, goodDevice, goodToken.left(42) + QLatin1Char('/')},
         MessagingError::Case::invalidConfiguration},
        {"token with =",
         {config.address, goodDevice, goodToken.left(42) + QLatin1Char('=')},
         MessagingError::Case::invalidConfiguration},
        {"token of 42", {config.address, goodDevice, goodToken.left(42)}, MessagingError::Case::invalidConfiguration},
        {"token of 44",
         {config.address, goodDevice, goodToken + QLatin1Char('A')},
         MessagingError::Case::invalidConfiguration},
        {"42 ASCII plus a two-byte character",
         {config.address, goodDevice, twoByte},
         MessagingError::Case::invalidConfiguration},
    };
    for (const auto& c : cases) {
        try {
            // Constructing the connection performs all the checks, so the temporary is dropped at
            // once.
            RelayConnection{c.config};
            ADD_FAILURE() << c.name;
        } catch (const MessagingError& e) {
            EXPECT_EQ(e.errorCase(), c.expected) << c.name;
        }
    }
}

TEST(RelayConfiguration, DefaultsToTheLoopbackRelay)
{
    const RelayConfiguration config;
    EXPECT_EQ(config.address, QStringLiteral("http://127.0.0.1:8765"));
    EXPECT_TRUE(config.deviceID.isEmpty() && config.token.isEmpty() && config.peerID.isEmpty() &&
                config.peerKey.isEmpty() && config.peerName.isEmpty());
    // Only the peer's name differs here, so the comparison of configurations has to take that
    // field into account.
    EXPECT_NE(config, (RelayConfiguration{config.address, {}, {}, {}, {}, QStringLiteral("Zoé")}));
}
