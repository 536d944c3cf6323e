#include <gtest/gtest.h>

#include "ZelvoChat/Platform/linux/SecretServiceStore.h"

#include "support/QtPrinters.h"
#include "support/TaskRunner.h"

using namespace parlume::testing;

namespace {

// Two profiles on one keyring are two devices: each sees and removes only its own items, and the
// default profile sees none of a named one's. Run through run-with-keyring.sh.
TEST(SecretProfilesTest, EachProfileSeesOnlyItsOwnItems)
{
    const QString service = QStringLiteral("fr.parlume.zelvochat.tests.profiles");
    zelvo::SecretServiceStore store;

    zelvo::SecretServiceStore::setProfile({});
    runTask(store.save(service, QStringLiteral("identity"), "default key"));
    zelvo::SecretServiceStore::setProfile(QStringLiteral("atelier"));
    EXPECT_EQ(runTask(store.read(service, QStringLiteral("identity"))), std::nullopt);
    runTask(store.save(service, QStringLiteral("identity"), "atelier key"));
    runTask(store.save(service, QStringLiteral("configuration"), "atelier settings"));
    EXPECT_EQ(runTask(store.read(service, QStringLiteral("identity"))), QByteArray("atelier key"));
    EXPECT_EQ(runTask(store.names(service)).size(), 2);

    zelvo::SecretServiceStore::setProfile({});
    EXPECT_EQ(runTask(store.read(service, QStringLiteral("identity"))), QByteArray("default key"));
    EXPECT_EQ(runTask(store.names(service)), QStringList{QStringLiteral("identity")});
    runTask(store.removeAll(service));

    zelvo::SecretServiceStore::setProfile(QStringLiteral("atelier"));
    EXPECT_EQ(runTask(store.read(service, QStringLiteral("identity"))), QByteArray("atelier key"));
    runTask(store.removeAll(service));
    EXPECT_TRUE(runTask(store.names(service)).isEmpty());
    zelvo::SecretServiceStore::setProfile({});
}

// A save replaces only the saving profile's own item: the default profile's attributes are a
// subset of a named profile's, so a store call matching on them would take over the other item.
TEST(SecretProfilesTest, ASaveLeavesTheOtherProfilesItem)
{
    const QString service = QStringLiteral("fr.parlume.zelvochat.tests.profiles.save");
    const QString name = QStringLiteral("configuration");
    zelvo::SecretServiceStore store;

    zelvo::SecretServiceStore::setProfile(QStringLiteral("carole"));
    runTask(store.save(service, name, "carole settings"));
    zelvo::SecretServiceStore::setProfile({});
    runTask(store.save(service, name, "default settings"));
    runTask(store.save(service, name, "default settings, again"));
    EXPECT_EQ(runTask(store.read(service, name)), QByteArray("default settings, again"));
    EXPECT_EQ(runTask(store.names(service)), QStringList{name});

    zelvo::SecretServiceStore::setProfile(QStringLiteral("carole"));
    EXPECT_EQ(runTask(store.read(service, name)), QByteArray("carole settings"));
    runTask(store.save(service, name, "carole settings, again"));
    EXPECT_EQ(runTask(store.read(service, name)), QByteArray("carole settings, again"));
    EXPECT_EQ(runTask(store.names(service)), QStringList{name});
    runTask(store.removeAll(service));

    zelvo::SecretServiceStore::setProfile({});
    EXPECT_EQ(runTask(store.read(service, name)), QByteArray("default settings, again"));
    runTask(store.removeAll(service));
}

} // namespace
