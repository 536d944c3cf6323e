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

} // namespace
