// The first run of two devices of one person on the relay program, through the application's own
// QML: the first creates the account from the welcome cards with a photo and keeps its recovery
// key; the second, fresh, restores the account from that key and writes a styled status the first
// then draws as it was written; a third joins with a pairing code from the first's preferences. Once the account takes the first device's token back, the first
// offers to try again or to set itself up anew.

#include <QUrl>

#include <algorithm>

#include "ParlumeCore/Devices/AccountDevicesClient.h"
#include "ParlumeCore/Devices/AccountRecoveryKey.h"

#include "ZelvoChat/EndToEnd/TwoProfiles.h"

using namespace parlume::testing;
using namespace parlume::testing::endtoend;

namespace {

using FirstRunTest = TwoProfiles;

TEST_F(FirstRunTest, ANewAccountKeepsItsRecoveryKeyAndAFreshDeviceRestoresIt)
{
    Application first(QStringLiteral("firstdevice"), address(), folder.path());
    // « Créer un compte »: a name, an @ as typed, and a photo from a file.
    createAccountFromCards(first, QStringLiteral("Alice Martin"), QStringLiteral("@Alice_FR"));
    if (HasFatalFailure()) return;
    // The @ as the relay checked it: trimmed of its « @ » and in lower case.
    EXPECT_TRUE(first.until([&] {
        return first.get("directory", "ownPseudo").toString() == QStringLiteral("alice_fr");
    })) << first.get("directory", "ownPseudo").toString().toStdString();

    // The recovery key sheet opens by itself; « Générer une clé », then « Générer ».
    const QString key = generateRecoveryKey(first);
    ASSERT_FALSE(key.isEmpty());
    EXPECT_TRUE(key.startsWith(QStringLiteral("ZC1-")));

    // A fresh device: « J’ai déjà un compte » and the key.
    Application second(QStringLiteral("seconddevice"), address(), folder.path());
    restoreFromRecoveryKey(second, key);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(
        second.until([&] { return second.get("directory", "ownPseudo").toString() == QStringLiteral("alice_fr"); }));
    EXPECT_TRUE(second.until([&] { return !second.get("workspace", "showsOnboarding").toBool(); }));

    // The second device writes a bold red status in the card's form; the first draws it with the
    // same runs on its own card, from the relay.
    second.click({QStringLiteral("editOwnStatus")});
    second.type({QStringLiteral("statusField")}, QStringLiteral("Au soleil"));
    second.press({QStringLiteral("statusField")}, QStringLiteral("Ctrl+A"));
    second.click({QStringLiteral("formatBold")});
    second.click({QStringLiteral("statusInkMenu")});
    second.click({QString(), QStringLiteral("Rouge")});
    second.click({QStringLiteral("statusSave")});
    const Application::Item card{QStringLiteral("ownStatus")};
    QJsonArray written;
    ASSERT_TRUE(second.until([&] {
        written = second.read(card, "drawnFormats").toArray();
        return written.size() == 2;
    }));
    const QJsonObject run = written.at(1).toObject();
    EXPECT_EQ(run.value(QStringLiteral("start")).toInt(), 0);
    EXPECT_EQ(run.value(QStringLiteral("length")).toInt(), 9);
    EXPECT_TRUE(run.value(QStringLiteral("bold")).toBool());
    EXPECT_NE(run.value(QStringLiteral("color")), written.at(0).toObject().value(QStringLiteral("color")));
    QJsonArray shownFirst;
    EXPECT_TRUE(first.until([&] {
        shownFirst = first.read(card, "drawnFormats").toArray();
        return shownFirst == written;
    })) << QJsonDocument(shownFirst).toJson().toStdString();

    // A third computer joins with a pairing code: the first opens « Associer un autre appareil… » from
    // the rail's « Réglages », the new one types the code shown there, the first confirms once the
    // new one's proof checked, and both sheets read « Appareil associé ».
    Application joining(QStringLiteral("joiningdevice"), address(), folder.path());
    ASSERT_TRUE(joining.connect());
    ASSERT_TRUE(joining.until([&] { return !joining.get("onboarding", "loading").toBool(); }));
    first.click({QStringLiteral("navigation-settings")});
    first.click({QStringLiteral("preferencesCategory-1")});
    first.click({QStringLiteral("deviceLinkButton")});
    const Application::Item shownCode{QStringLiteral("deviceLinkCode")};
    QString pairing;
    ASSERT_TRUE(first.until([&] {
        pairing = first.read(shownCode, "text").toString();
        return pairing.size() == 23;
    })) << first.get("deviceLink", "error").toString().toStdString();
    joining.click({QStringLiteral("existingAccountCard")});
    joining.click({QStringLiteral("associateButton")});
    joining.type({QStringLiteral("deviceLinkInput")}, pairing);
    joining.click({QStringLiteral("deviceLinkJoin")});
    ASSERT_TRUE(joining.until([&] { return joining.get("deviceLink", "verified").toBool(); }))
        << joining.get("deviceLink", "error").toString().toStdString();
    ASSERT_TRUE(first.until([&] { return first.get("deviceLink.body", "canConfirm").toBool(); }));
    first.click({QStringLiteral("deviceLinkConfirm")});
    const Application::Item linked{QStringLiteral("deviceLinkCompleted")};
    ASSERT_TRUE(joining.until([&] {
        return joining.read(linked, "text").toString() == QStringLiteral("Appareil associé");
    })) << joining.get("deviceLink", "error").toString().toStdString();
    ASSERT_TRUE(
        first.until([&] { return first.read(linked, "text").toString() == QStringLiteral("Appareil associé"); }));
    EXPECT_TRUE(
        joining.until([&] { return joining.get("directory", "ownPseudo").toString() == QStringLiteral("alice_fr"); }));
    first.click({QStringLiteral("deviceLinkClose")});

    // Another device of the account, let in with the recovery key, takes the first device's token
    // back at the relay: the first device learns it is refused, and offers to try again or to set
    // itself up anew; the second goes on.
    const auto recovery = parlume::AccountRecoveryKey::fromText(key);
    const auto backup = runTask(recovery.fetchBackup(address()));
    const parlume::RelayConfiguration third{.address = address(),
                                            .deviceID = parlume::uuidText(backup.owner),
                                            .token = QStringLiteral("thirdDeviceToken_NNNNNNNNNNNNNNNNNNNNNNNNNN")};
    runTask(recovery.registerCredential(third));
    const parlume::AccountDevicesClient devices{third};
    const auto listed = runTask(devices.devices());
    ASSERT_EQ(listed.size(), 4u);
    const auto original =
        std::find_if(listed.begin(), listed.end(), [](const auto& device) { return device.original; });
    ASSERT_NE(original, listed.end());
    runTask(devices.remove(original->id));
    ASSERT_TRUE(first.until([&] { return first.get("workspace", "showsOnboarding").toBool(); }));
    EXPECT_EQ(first.read({QStringLiteral("retryButton")}, "text").toString(), QStringLiteral("↻ Réessayer"));
    EXPECT_EQ(first.read({QStringLiteral("reconfigureButton")}, "text").toString(),
              QStringLiteral("Reconfigurer cet appareil…"));
    EXPECT_EQ(first.get("onboarding", "message").toString(),
              QStringLiteral("Le relais répond, mais l’accès enregistré sur cet appareil est refusé."));
    // Trying again is refused again; setting the device up anew brings back the welcome cards.
    first.click({QStringLiteral("retryButton")});
    ASSERT_TRUE(first.until([&] { return !first.get("onboarding", "working").toBool(); }));
    EXPECT_EQ(first.get("onboarding", "error").toString(),
              QStringLiteral("Le relais répond, mais l’accès enregistré sur cet appareil est refusé."));
    first.click({QStringLiteral("reconfigureButton")});
    first.click({QStringLiteral("reconfigureConfirm")});
    EXPECT_TRUE(first.until([&] { return first.read({QStringLiteral("createAccountCard")}, "visible").toBool(); }));
    EXPECT_FALSE(second.get("workspace", "showsOnboarding").toBool());
}

} // namespace
