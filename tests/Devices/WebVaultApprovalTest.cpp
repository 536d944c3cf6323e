#include <gtest/gtest.h>

#include "ParlumeCore/Devices/WebVaultApproval.h"

#include <QCryptographicHash>

#include "ParlumeCore/Build/BuildConstants.h"
#include "ParlumeCore/Devices/AccountDevicesClient.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/MessagingErrorExpectations.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"
#include "support/WebVaultBrowser.h"

using namespace parlume;
using namespace parlume::testing;

namespace {

using Case = WebVaultApprovalError::Case;

const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'767'225'600'000, Qt::UTC);
const QString loopbackPage = QStringLiteral("http://127.0.0.1:5173");

RelayConfiguration accountAt(const QString& address)
{
    return alice().configuration(address);
}

WebVaultApproval::Request requestFor(const RelayConfiguration& configuration, const QString& origin)
{
    return {
        .id = QUuid::fromString(QStringLiteral("11111111-2222-4333-8444-555555555555")),
        .account = QUuid::fromString(configuration.deviceID),
        .installation = QUuid::fromString(QStringLiteral("aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee")),
        .origin = origin,
        .browserKey = bob().identity.publicKeyText(),
        .expires = now.toMSecsSinceEpoch() + 60'000,
    };
}

QString codeOf(const QByteArray& payload)
{
    return WebVaultApproval::codePrefix +
           QString::fromLatin1(payload.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString codeOf(const WebVaultApproval::Request& request)
{
    return codeOf(dumpJson(Json(request)));
}

template <typename F>
void expectRefusal(Case expected, F attempt)
{
    try {
        attempt();
        ADD_FAILURE() << "no refusal";
    } catch (const WebVaultApprovalError& error) {
        EXPECT_EQ(error.errorCase(), expected) << error.what();
    }
}

const RelayConfiguration loopbackAccount = accountAt(QStringLiteral("http://127.0.0.1:8765"));

TEST(WebVaultCode, ReadsWhatTheBrowserWroteAndRefusesEveryOtherForm)
{
    const auto request = requestFor(loopbackAccount, loopbackPage);
    const QByteArray payload = dumpJson(Json(request));
    const QString code = codeOf(payload);
    ASSERT_TRUE(code.contains(u'-') || code.contains(u'_'));
    QString plain = code.mid(WebVaultApproval::codePrefix.size());
    plain.replace(u'-', u'+').replace(u'_', u'/');
    plain.prepend(WebVaultApproval::codePrefix);
    QString spaced = code;
    spaced.insert(WebVaultApproval::codePrefix.size() + 5, u' ');

    const std::vector<std::pair<const char*, QString>> read = {
        {"as written", code},
        {"spaces and a line break around", QStringLiteral("  ") + code + QStringLiteral(" \n")},
        {"with + and /", plain},
    };
    for (const auto& [name, text] : read) {
        SCOPED_TRACE(name);
        const WebVaultApproval approval(text, loopbackPage, loopbackAccount, now);
        EXPECT_EQ(approval.installation(), request.installation);
        EXPECT_EQ(approval.origin(), loopbackPage);
        EXPECT_EQ(approval.request(), request);
        EXPECT_EQ(approval.comparisonCode(),
                  WebVaultApproval::comparisonCodeOf(QCryptographicHash::hash(payload, QCryptographicHash::Sha256)));
    }

    // A payload whose last base64 character carries bits the bytes do not use.
    QString strayBits = codeOf(QByteArray("{}x"));
    strayBits.chop(1);
    strayBits.append(u'z');
    // Trailing spaces keep the JSON valid and bring it to a length whose base64 is padded.
    QByteArray padded = dumpJson(Json(request));
    while (padded.size() % 3 != 2)
        padded += ' ';
    const std::vector<std::pair<const char*, QString>> refused = {
        {"empty", QString()},
        {"a space inside", spaced},
        {"another prefix", QStringLiteral("zelvochat-web-lock:") + code.mid(WebVaultApproval::codePrefix.size())},
        {"its own padding", codeOf(padded) + u'='},
        {"stray bits", strayBits},
        {"not JSON", codeOf(QByteArray("not json"))},
        {"a list", codeOf(QByteArray("[1,2]"))},
        {"no expiry", codeOf(QByteArray(R"({"id":"11111111-2222-4333-8444-555555555555"})"))},
    };
    for (const auto& [name, text] : refused) {
        SCOPED_TRACE(name);
        expectRefusal(Case::invalidCode, [&] { WebVaultApproval(text, loopbackPage, loopbackAccount, now); });
    }
}

TEST(WebVaultCode, AcceptsAThousandAndTwentyFourBytesAndNoMore)
{
    auto request = requestFor(loopbackAccount, loopbackPage);
    // Unknown keys are ignored: one long enough brings the code to the size wanted.
    const auto codeOfSize = [&](qsizetype size) {
        for (int filler = 0; filler < 2000; ++filler) {
            Json j = Json(request);
            j["padding"] = std::string(std::size_t(filler), 'x');
            const QString code = codeOf(dumpJson(j));
            if (code.toUtf8().size() == size) return code;
        }
        return QString();
    };
    for (const auto& [size, readable] : std::vector<std::pair<qsizetype, bool>>{{1024, true}, {1025, false}}) {
        SCOPED_TRACE(size);
        const QString code = codeOfSize(size);
        ASSERT_FALSE(code.isEmpty());
        if (readable)
            EXPECT_NO_THROW(WebVaultApproval(code, loopbackPage, loopbackAccount, now));
        else
            expectRefusal(Case::invalidCode, [&] { WebVaultApproval(code, loopbackPage, loopbackAccount, now); });
    }
}

TEST(WebVaultCode, TheBrowserKeyIsThirtyTwoBytesInPaddedStandardBase64)
{
    const QString key = DeviceIdentity().publicKeyText();
    QString unpadded = key;
    unpadded.remove(u'=');
    const std::vector<std::pair<const char*, QString>> refused = {
        {"no padding", unpadded},
        {"31 bytes", QString::fromLatin1(QByteArray(31, 'k').toBase64())},
        {"33 bytes", QString::fromLatin1(QByteArray(33, 'k').toBase64())},
        {"url alphabet", QString::fromLatin1(QByteArray(32, char(0xfb)).toBase64(QByteArray::Base64UrlEncoding))},
    };
    for (const auto& [name, browserKey] : refused) {
        SCOPED_TRACE(name);
        auto request = requestFor(loopbackAccount, loopbackPage);
        request.browserKey = browserKey;
        expectRefusal(Case::invalidCode,
                      [&] { WebVaultApproval(codeOf(request), loopbackPage, loopbackAccount, now); });
    }
}

TEST(WebVaultCode, TheOriginRule)
{
    struct Row {
        const char* relay;
        const char* origin;
        bool allowed;
    };
    const std::vector<Row> rows = {
        {"http://127.0.0.1:8765", "http://127.0.0.1:5173", true},
        {"http://127.0.0.1:8765", "http://127.0.0.1:8765", true},
        {"http://127.0.0.1:8765", "http://127.0.0.1:05173", false},
        {"http://127.0.0.1:8765", "http://127.0.0.1:5173/", false},
        {"http://127.0.0.1:8765", "http://127.0.0.1", false},
        {"http://127.0.0.1:8765", "http://localhost:5173", false},
        {"http://127.0.0.1:8765", "https://127.0.0.1:5173", false},
        {"http://127.0.0.1:8765", "http://127.0.0.1:65536", false},
        {"http://127.0.0.1", "http://127.0.0.1:5173", false},
        {"https://relay.example", "https://relay.example", true},
        {"https://relay.example", "https://relay.example/", false},
        {"https://relay.example", "https://relay.example:443", false},
        {"https://relay.example", "https://vault.example", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.relay) + " " + row.origin);
        const RelayConfiguration configuration = accountAt(QString::fromLatin1(row.relay));
        const QString origin = QString::fromLatin1(row.origin);
        EXPECT_EQ(WebVaultApproval::originIsAllowed(origin, RelayConnection(configuration)), row.allowed);
        const QString code = codeOf(requestFor(configuration, origin));
        if (row.allowed)
            EXPECT_NO_THROW(WebVaultApproval(code, origin, configuration, now));
        else
            expectRefusal(Case::wrongOrigin, [&] { WebVaultApproval(code, origin, configuration, now); });
    }
}

TEST(WebVaultCode, TheRequestMustBeForThisPageThisAccountAndFresh)
{
    const std::int64_t nowMs = now.toMSecsSinceEpoch();
    struct Row {
        const char* name;
        std::function<void(WebVaultApproval::Request&)> change;
        std::optional<Case> refusal;
    };
    const std::vector<Row> rows = {
        {"another page", [](auto& r) { r.origin = QStringLiteral("http://127.0.0.1:5174"); }, Case::wrongOrigin},
        {"another account", [](auto& r) { r.account = bob().id; }, Case::wrongAccount},
        {"ends now", [&](auto& r) { r.expires = nowMs; }, Case::expired},
        {"ends in two minutes", [&](auto& r) { r.expires = nowMs + 120'000; }, std::nullopt},
        {"ends a millisecond later", [&](auto& r) { r.expires = nowMs + 120'001; }, Case::expired},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto request = requestFor(loopbackAccount, loopbackPage);
        row.change(request);
        const QString code = codeOf(request);
        if (row.refusal)
            expectRefusal(*row.refusal, [&] { WebVaultApproval(code, loopbackPage, loopbackAccount, now); });
        else
            EXPECT_NO_THROW(WebVaultApproval(code, loopbackPage, loopbackAccount, now));
    }
    // The configuration's own fault comes before anything about the code.
    RelayConfiguration broken = loopbackAccount;
    broken.deviceID = QStringLiteral("not-a-uuid");
    expectMessagingError(MessagingError::Case::invalidConfiguration,
                         [&] { WebVaultApproval(QString(), loopbackPage, broken, now); });
}

TEST(WebVaultCode, TheComparisonCodeKeepsItsLeadingZeros)
{
    const auto digest = [](std::initializer_list<unsigned char> head) {
        QByteArray bytes(32, '\0');
        int i = 0;
        for (unsigned char b : head)
            bytes[i++] = char(b);
        return bytes;
    };
    EXPECT_EQ(WebVaultApproval::comparisonCodeOf(digest({0, 0, 0, 7})), QStringLiteral("000007"));
    EXPECT_EQ(WebVaultApproval::comparisonCodeOf(digest({0xff, 0xff, 0xff, 0xff})), QStringLiteral("967295"));
}

TEST(WebVaultCode, ABrowserDeviceIsNamedByThirtyTwoLowerCaseDigits)
{
    const QUuid installation = QUuid::fromString(QStringLiteral("aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee"));
    struct Row {
        const char* platform;
        const char* id;
        bool browser;
    };
    const std::vector<Row> rows = {
        {"web", "aaaaaaaabbbb4ccc8dddeeeeeeeeeeee", true},      {"web", "AAAAAAAABBBB4CCC8DDDEEEEEEEEEEEE", false},
        {"web", "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee", false}, {"web", "aaaaaaaabbbb4ccc8dddeeeeeeeeeeeg", false},
        {"linux", "aaaaaaaabbbb4ccc8dddeeeeeeeeeeee", false},   {nullptr, "aaaaaaaabbbb4ccc8dddeeeeeeeeeeee", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        AccountDevice device;
        device.id = QString::fromLatin1(row.id);
        if (row.platform) device.platform = QString::fromLatin1(row.platform);
        EXPECT_EQ(webVaultInstallation(device), row.browser ? std::optional(installation) : std::nullopt);
    }
}

// ----- Sending ----------------------------------------------------------------------------------

TEST(WebVaultApprovalBody, TheAdditionalDataByteForByte)
{
    WebVaultApproval::Request request = requestFor(loopbackAccount, QStringLiteral("https://relay.example/x"));
    request.id = QUuid::fromString(QStringLiteral("0a0b0c0d-1111-4222-8333-444455556666"));
    request.expires = 1'767'225'660'000;
    const QByteArray expected =
        "fr.parlume.group-packet.v1|0A0B0C0D-1111-4222-8333-444455556666|0A0B0C0D-1111-4222-8333-444455556666|"
        "A11CE000-3C1D-4B8A-A6F2-1D2E3F405161|AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE|"
        "fr.parlume.web-vault-unlock.v1|[\"https://relay.example/x\",1767225660000]";
    EXPECT_EQ(WebVaultApproval::additionalData(request, alice().id), expected);
}

TEST(WebVaultApprovalBody, RefusedBeforeSealing)
{
    const auto approval =
        WebVaultApproval(codeOf(requestFor(loopbackAccount, loopbackPage)), loopbackPage, loopbackAccount, now);
    const DeviceIdentity identity = alice().identity;
    const RelayConnection relay(loopbackAccount);
    struct Row {
        const char* name;
        QByteArray secret;
        QDateTime at;
        RelayConfiguration configuration;
        Case refusal;
    };
    const std::vector<Row> rows = {
        {"31 bytes", QByteArray(31, 's'), now, loopbackAccount, Case::invalidSecret},
        {"33 bytes", QByteArray(33, 's'), now, loopbackAccount, Case::invalidSecret},
        {"after the expiry", QByteArray(32, 's'), now.addSecs(61), loopbackAccount, Case::expired},
        {"another device id", QByteArray(32, 's'), now, bob().configuration(loopbackAccount.address),
         Case::wrongAccount},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        expectRefusal(row.refusal,
                      [&] { approval.approvalBody(row.secret, identity, RelayConnection(row.configuration), row.at); });
    }
}

// Through the relay program's routes, a browser stand-in enrolled in the account.
struct WebVaultThroughRelay : ::testing::Test {
    TestRelay relay;
    RelayConfiguration account = alice().configuration(relay.address());
    WebVaultBrowser browser;

    WebVaultThroughRelay()
    {
        relay.addDevice(account);
        relay.addDevice(bob().configuration(relay.address()));
        runTask(browser.enrol(account, QStringLiteral("Firefox")));
    }
};

TEST_F(WebVaultThroughRelay, TheBrowserOpensTheKeyItWasSent)
{
    const QString page = QStringLiteral("http://127.0.0.1:5173");
    const WebVaultBrowser::Code code = browser.makeCode(account, page, now);
    const WebVaultApproval approval(code.text, page, account, now);
    EXPECT_EQ(approval.comparisonCode(), code.comparisonCode);

    const auto devices = runTask(AccountDevicesClient{account}.devices());
    const auto found = std::find_if(devices.begin(), devices.end(),
                                    [&](const AccountDevice& d) { return webVaultInstallation(d).has_value(); });
    ASSERT_NE(found, devices.end());
    EXPECT_EQ(webVaultInstallation(*found), browser.installation());
    EXPECT_EQ(found->name, QStringLiteral("Firefox"));

    const QByteArray secret(32, char(0x5a));
    runTask(approval.approve(secret, alice().identity, account, now));
    EXPECT_EQ(runTask(browser.fetchKey(code, alice().identity.publicKeyText())), secret);
}

TEST_F(WebVaultThroughRelay, SendsNothingOnceTheRelayChangedOrTheRequestExpired)
{
    const QString page = QStringLiteral("http://127.0.0.1:5173");
    const WebVaultBrowser::Code code = browser.makeCode(account, page, now);
    const WebVaultApproval approval(code.text, page, account, now);
    RelayConfiguration moved = account;
    moved.address = QStringLiteral("https://relay.example");
    expectRefusal(Case::wrongOrigin,
                  [&] { runTask(approval.approve(QByteArray(32, 's'), alice().identity, moved, now)); });
    expectRefusal(Case::expired,
                  [&] { runTask(approval.approve(QByteArray(32, 's'), alice().identity, account, now.addSecs(600))); });
    // Nothing reached the browser.
    expectRelayStatus(404, [&] { runTask(browser.fetchKey(code, alice().identity.publicKeyText())); });
}

TEST_F(WebVaultThroughRelay, TheFeatureCheckAsksOnlyAnHttpsRelay)
{
    // A loopback development relay never gets an origin here, and is not asked.
    EXPECT_EQ(runTask(WebVaultApproval::webOrigin(account)), std::nullopt);
    for (const auto& request : relay.requests())
        EXPECT_NE(request.path, "/v1/features");
}

} // namespace

namespace {

TEST(WebVaultFeatures, OnlyWebVaultTrueGivesTheOrigin)
{
    const QString base = QStringLiteral("https://relay.example");
    const std::vector<std::pair<const char*, std::optional<QString>>> answers = {
        {R"({"webVault":true,"calls":false})", base},
        {R"({"webVault":false})", std::nullopt},
        {R"({})", std::nullopt},
        {R"({"calls":true})", std::nullopt},
    };
    for (const auto& [answer, origin] : answers) {
        SCOPED_TRACE(answer);
        EXPECT_EQ(WebVaultApproval::webOriginIn(QByteArray(answer), base), origin);
    }
    for (const char* answer : {"[true]", "\"webVault\"", "not json", R"({"webVault":"yes"})"}) {
        SCOPED_TRACE(answer);
        EXPECT_THROW(WebVaultApproval::webOriginIn(QByteArray(answer), base), DecodingError);
    }
}

} // namespace
