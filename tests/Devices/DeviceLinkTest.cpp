#include <gtest/gtest.h>

#include "ParlumeCore/Devices/DeviceLink.h"

#include "ParlumeCore/Crypto/DeviceIdentity.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "relay/AccountRoutes.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/MessagingErrorExpectations.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

using namespace parlume;
using namespace parlume::testing;
using Case = MessagingError::Case;

namespace {

DeviceLink sampleLink(const QString& address)
{
    DeviceLink link;
    link.id = QUuid::fromString(QStringLiteral("3F2504E0-4F89-41D3-9A0C-0305E82C3301"));
    link.secret = QStringLiteral("secret+/=&code");
    link.address = address;
    link.primaryKey = DeviceIdentity().publicKeyText();
    return link;
}

TEST(DeviceLink, WritesAndReadsItsText)
{
    const DeviceLink link = sampleLink(QStringLiteral("https://relais.parlume.fr"));
    const QUrl url = link.url();
    EXPECT_TRUE(url.toString().startsWith(QStringLiteral("parlume://associer?id=3F2504E0-4F89-41D3-9A0C-0305E82C3301"
                                                         "&relais=https://relais.parlume.fr&code=")));
    EXPECT_EQ(DeviceLink::fromURL(url), link);
    EXPECT_EQ(DeviceLink::fromURL(url.toString(QUrl::FullyEncoded)), link);
}

TEST(DeviceLink, RefusesMalformedTexts)
{
    const QString key = DeviceIdentity().publicKeyText();
    const QString valid = sampleLink(QStringLiteral("https://relais.parlume.fr")).url().toString(QUrl::FullyEncoded);
    const QString id = QStringLiteral("id=3F2504E0-4F89-41D3-9A0C-0305E82C3301");
    struct Row {
        const char* name;
        QString text;
        Case expected;
    };
    const std::vector<Row> rows = {
        {"fifth item", valid + QStringLiteral("&x=1"), Case::invalidInvitation},
        {"scheme case", QStringLiteral("Parlume") + valid.mid(7), Case::invalidInvitation},
        {"other host", QString(valid).replace(QStringLiteral("associer"), QStringLiteral("invitation")),
         Case::invalidInvitation},
        {"id twice, no key",
         QStringLiteral("parlume://associer?") + id + QStringLiteral("&") + id +
             QStringLiteral("&relais=https://relais.parlume.fr&code=c"),
         Case::invalidInvitation},
        {"id not a UUID", QStringLiteral("parlume://associer?id=42&relais=https://relais.parlume.fr&code=c&cle=") + key,
         Case::invalidInvitation},
        {"relay refused before the key",
         QStringLiteral("parlume://associer?") + id + QStringLiteral("&relais=http://example.org&code=c&cle=short"),
         Case::invalidServer},
        {"key of 31 bytes",
         QStringLiteral("parlume://associer?") + id + QStringLiteral("&relais=https://relais.parlume.fr&code=c&cle=") +
             encodeBase64(QByteArray(31, 'k')),
         Case::invalidPublicKey},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        expectMessagingError(row.expected, [&] { DeviceLink::fromURL(row.text); });
    }
}

TEST(DeviceLink, FinishCarriesOnlyActionIdAndSecret)
{
    TestRelay relay;
    DeviceLink link = sampleLink(relay.address());
    link.secret = QStringLiteral("linkSecret");
    const QUuid owner = alice().id;
    relay.account().openLink(link.id, link.secret.toStdString(), owner);
    const RelayConfiguration joining = link.makeRelayConfiguration();

    const auto status = runTask(link.send(DeviceLink::Action::finish, joining));
    EXPECT_EQ(status.finished, true);
    EXPECT_FALSE(status.owner);
    const auto body = nlohmann::json::parse(relay.requests().back().body);
    EXPECT_EQ(body,
              (nlohmann::json{
                  {"action", "finish"}, {"id", "3F2504E0-4F89-41D3-9A0C-0305E82C3301"}, {"secret", "linkSecret"}}));
    // Finished: the link is gone for any later command.
    expectRelayStatus(410, [&] { runTask(link.send(DeviceLink::Action::finish, joining)); });

    // Another relay than the link's: nothing is sent.
    relay.clearRecords();
    RelayConfiguration elsewhere = joining;
    elsewhere.address = QStringLiteral("http://127.0.0.1:1");
    expectMessagingError(Case::invitationRelayMismatch,
                         [&] { runTask(link.send(DeviceLink::Action::finish, elsewhere)); });
    EXPECT_TRUE(relay.requests().empty());
}

} // namespace
