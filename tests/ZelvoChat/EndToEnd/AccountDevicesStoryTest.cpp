// Alice's two computers on the relay program, through the application's own QML: the first makes
// the account and keeps its recovery key, the second restores it from another network (it reaches
// the relay from 127.0.0.2). In « Compte et appareils » the first lists itself first and the other
// by the end of its id, renames it « Portable », which the other then shows as its own name,
// suspends it until « Rétablir l’accès », limits the account to its own address (a list without it
// refused), which shuts the other out, lifts the limit, and revokes the other, whose token the relay
// then refuses.

#include <QHostAddress>

#include "support/RelayGate.h"

#include "ZelvoChat/EndToEnd/TwoProfiles.h"

using namespace parlume::testing;
using namespace parlume::testing::endtoend;

namespace {

using AccountDevicesStoryTest = TwoProfiles;

const QString devicesModel = QStringLiteral("workspace.layout.preferences.accountPane.devices");

// « Réglages », then « Compte et appareils ».
void openAccountPane(Application& application)
{
    application.click({QStringLiteral("navigation-settings")});
    application.click({QStringLiteral("preferencesCategory-1")});
}

// Once the relay listed `devices` devices, the pane scrolled until their rows all show.
bool showsDevices(Application& application, int devices)
{
    const Application::Item statuses{QStringLiteral("accountDeviceStatus")};
    if (!application.until([&] { return application.get(devicesModel, "rows").toArray().size() == devices; }))
        return false;
    return application.until([&] {
        if (application.count(statuses) == devices) return true;
        application.act({QStringLiteral("preferencesScroll")}, {{QStringLiteral("wheel"), -120}});
        return false;
    });
}

// What the index-th row shows on its line `name` (« accountDeviceName », « accountDeviceStatus »).
QString rowLine(Application& application, const char* name, int index)
{
    return application.read({QString::fromLatin1(name), std::nullopt, {}, index}, "text").toString();
}

// « Actualiser », and what the section says once the relay answered.
QString refreshed(Application& application)
{
    application.click({QStringLiteral("refreshAccountDevices")});
    EXPECT_TRUE(application.until([&] { return !application.get(devicesModel, "busy").toBool(); }));
    return application.get(devicesModel, "error").toString();
}

TEST_F(AccountDevicesStoryTest, TheOtherComputerIsRenamedSuspendedShutOutByAddressAndRevoked)
{
    Application first(QStringLiteral("alicefirst"), address(), folder.path());
    createAccountFromCards(first, QStringLiteral("Alice"), QStringLiteral("alice_devices"));
    if (HasFatalFailure()) return;
    const QString key = generateRecoveryKey(first);
    ASSERT_FALSE(key.isEmpty());

    // The second computer, on another network: the relay sees it come from 127.0.0.2.
    RelayGate elsewhere{quint16(port)};
    elsewhere.comeFrom(QHostAddress(QStringLiteral("127.0.0.2")));
    Application second(QStringLiteral("alicesecond"), elsewhere.address(), folder.path());
    restoreFromRecoveryKey(second, key);
    if (HasFatalFailure()) return;

    // This computer first, the other by the end of its id, with the other's menu only.
    openAccountPane(first);
    const Application::Item statuses{QStringLiteral("accountDeviceStatus")};
    ASSERT_TRUE(showsDevices(first, 2)) << first.get(devicesModel, "error").toString().toStdString();
    EXPECT_EQ(rowLine(first, "accountDeviceStatus", 0), QStringLiteral("Cet appareil"));
    EXPECT_TRUE(rowLine(first, "accountDeviceStatus", 1).startsWith(QStringLiteral("Identifiant · ")));
    EXPECT_EQ(first.count({QStringLiteral("accountDeviceMenu")}), 1);

    // « Renommer l’appareil » on the other's row: « Portable », which the other shows too.
    first.click({QStringLiteral("renameAccountDevice"), std::nullopt, {}, 1});
    first.type({QStringLiteral("accountDeviceNameField")}, QStringLiteral("Portable"));
    first.click({QStringLiteral("saveAccountDeviceName")});
    ASSERT_TRUE(first.until([&] { return rowLine(first, "accountDeviceName", 1) == QStringLiteral("Portable"); }));
    openAccountPane(second);
    ASSERT_TRUE(showsDevices(second, 2)) << second.get(devicesModel, "error").toString().toStdString();
    EXPECT_EQ(rowLine(second, "accountDeviceName", 0), QStringLiteral("Portable"));

    // Suspended after the confirmation: the other is refused until « Rétablir l’accès ».
    first.click({QStringLiteral("accountDeviceMenu")});
    first.click({QStringLiteral("suspendAccountDevice")});
    first.click({QStringLiteral("confirmSuspendAccountDevice")});
    ASSERT_TRUE(
        first.until([&] { return rowLine(first, "accountDeviceStatus", 1) == QStringLiteral("Accès suspendu"); }));
    EXPECT_EQ(refreshed(second),
              QStringLiteral("L’accès de cet appareil est suspendu. Un autre appareil du compte peut le rétablir."));
    EXPECT_EQ(rowLine(second, "accountDeviceName", 0), QStringLiteral("Portable"))
        << "a refused refresh keeps the list";
    first.click({QStringLiteral("accountDeviceMenu")});
    first.click({QStringLiteral("restoreAccountDevice")});
    ASSERT_TRUE(first.until(
        [&] { return rowLine(first, "accountDeviceStatus", 1).startsWith(QStringLiteral("Identifiant · ")); }));
    EXPECT_EQ(refreshed(second), QString());

    // The account limited to the first computer's address, then the limit lifted.
    const QString access = QStringLiteral("workspace.layout.preferences.networkAccess");
    first.click({QStringLiteral("preferencesCategory-6")});
    ASSERT_TRUE(first.until([&] { return first.get(access, "loaded").toBool(); }));
    first.set(access, "restricted", true);
    // A list without the first computer's own address would shut it out: the relay refuses it.
    first.set(access, "addressesText", QStringLiteral("127.0.0.2"));
    first.click({QStringLiteral("networkAccessSave")});
    ASSERT_TRUE(first.until([&] {
        return first.get(access, "notice").toString() == QStringLiteral("Ajoute ton adresse IP actuelle à la liste.");
    })) << first.get(access, "notice").toString().toStdString();
    // « Ajouter mon IP actuelle » writes the address the relay sees the first computer from.
    first.set(access, "addressesText", QString());
    first.click({QStringLiteral("networkAccessAddCurrent")});
    EXPECT_EQ(first.get(access, "addressesText").toString(), QStringLiteral("127.0.0.1"));
    first.click({QStringLiteral("networkAccessSave")});
    ASSERT_TRUE(first.until([&] {
        return first.get(access, "notice").toString() == QStringLiteral("Réglage enregistré.");
    })) << first.get(access, "notice").toString().toStdString();
    EXPECT_EQ(refreshed(second), QStringLiteral("L’adresse IP de ce réseau n’est pas autorisée pour ce compte."));
    first.set(access, "restricted", false);
    first.click({QStringLiteral("networkAccessSave")});
    ASSERT_TRUE(first.until([&] { return !first.get(access, "busy").toBool(); }));
    EXPECT_EQ(refreshed(second), QString());

    // « Révoquer… »: the other leaves the list, and the relay refuses its token.
    openAccountPane(first);
    ASSERT_TRUE(showsDevices(first, 2));
    first.click({QStringLiteral("accountDeviceMenu")});
    first.click({QStringLiteral("revokeAccountDevice")});
    first.click({QStringLiteral("confirmRevokeAccountDevice")});
    ASSERT_TRUE(first.until([&] { return first.count(statuses) == 1; }));
    EXPECT_EQ(first.get(devicesModel, "error").toString(), QString());
    second.call(devicesModel, "refresh");
    EXPECT_TRUE(second.until([&] {
        return second.get(devicesModel, "error").toString() ==
                   QStringLiteral("Le serveur a refusé le jeton de cet appareil.") ||
               second.get("workspace", "showsOnboarding").toBool();
    })) << second.get(devicesModel, "error").toString().toStdString();
    EXPECT_TRUE(first.running() && second.running());
}

} // namespace
