#include "support/SecretStoreContract.h"

#include <gtest/gtest.h>

#include <QUuid>

namespace parlume::testing {

using zelvo::SecretStore;

namespace {

QByteArray everyByte(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 256) & 0xff);
    return bytes;
}

QCoro::Task<void> secondSaveLeavesOneItem(SecretStore& store, QString service)
{
    co_await store.save(service, QStringLiteral("identity"), QByteArray("first"));
    co_await store.save(service, QStringLiteral("identity"), QByteArray("second"));
    const auto value = co_await store.read(service, QStringLiteral("identity"));
    const auto names = co_await store.names(service);
    EXPECT_EQ(value, QByteArray("second"));
    EXPECT_EQ(names, QStringList{QStringLiteral("identity")});
}

QCoro::Task<void> missingItemsAreNoFailure(SecretStore& store, QString service)
{
    const auto missing = co_await store.read(service, QStringLiteral("configuration"));
    EXPECT_EQ(missing, std::nullopt);
    co_await store.remove(service, QStringLiteral("configuration"));
    co_await store.removeAll(service);
    const auto names = co_await store.names(service);
    EXPECT_TRUE(names.isEmpty());
    // A name of one service is not found under another.
    co_await store.save(service, QStringLiteral("identity"), QByteArray("key"));
    const auto elsewhere = co_await store.read(service + QStringLiteral(".other"), QStringLiteral("identity"));
    EXPECT_EQ(elsewhere, std::nullopt);
}

QCoro::Task<void> addReportsTheDuplicate(SecretStore& store, QString service)
{
    const QString name = QStringLiteral("offline-history-v1-0123");
    const auto first = co_await store.add(service, name, QByteArray("winner"));
    const auto second = co_await store.add(service, name, QByteArray("loser"));
    const auto value = co_await store.read(service, name);
    const auto names = co_await store.names(service);
    EXPECT_EQ(first, SecretStore::AddResult::added);
    EXPECT_EQ(second, SecretStore::AddResult::duplicate);
    EXPECT_EQ(value, QByteArray("winner"));
    EXPECT_EQ(names, QStringList{name});
}

QCoro::Task<void> removingOneServiceSparesAnother(SecretStore& store, QString service)
{
    const QString other = service + QStringLiteral(".other");
    co_await store.save(service, QStringLiteral("a"), QByteArray("1"));
    co_await store.save(service, QStringLiteral("b"), QByteArray("2"));
    co_await store.save(other, QStringLiteral("a"), QByteArray("3"));
    co_await store.remove(service, QStringLiteral("b"));
    const auto removed = co_await store.read(service, QStringLiteral("b"));
    const auto kept = co_await store.read(service, QStringLiteral("a"));
    EXPECT_EQ(removed, std::nullopt);
    EXPECT_EQ(kept, QByteArray("1"));
    co_await store.removeAll(service);
    const auto gone = co_await store.read(service, QStringLiteral("a"));
    const auto spared = co_await store.read(other, QStringLiteral("a"));
    EXPECT_EQ(gone, std::nullopt);
    EXPECT_EQ(spared, QByteArray("3"));
    co_await store.removeAll(other);
}

QCoro::Task<void> binaryValuesOf64KiB(SecretStore& store, QString service)
{
    const QByteArray saved = everyByte(64 * 1024);
    const QByteArray added = everyByte(64 * 1024 - 1).prepend('\0');
    co_await store.save(service, QStringLiteral("saved"), saved);
    const auto result = co_await store.add(service, QStringLiteral("added"), added);
    const auto savedBack = co_await store.read(service, QStringLiteral("saved"));
    const auto addedBack = co_await store.read(service, QStringLiteral("added"));
    EXPECT_EQ(result, SecretStore::AddResult::added);
    EXPECT_EQ(savedBack, saved);
    EXPECT_EQ(addedBack, added);
}

} // namespace

const std::vector<SecretStoreContractCase>& secretStoreContractCases()
{
    static const std::vector<SecretStoreContractCase> cases = {
        {"SecondSaveLeavesOneItem", secondSaveLeavesOneItem},
        {"MissingItemsAreNoFailure", missingItemsAreNoFailure},
        {"AddReportsTheDuplicate", addReportsTheDuplicate},
        {"RemovingOneServiceSparesAnother", removingOneServiceSparesAnother},
        {"BinaryValuesOf64KiB", binaryValuesOf64KiB},
    };
    return cases;
}

QString freshContractService(const std::string& caseName)
{
    return QStringLiteral("fr.parlume.tests.%1.%2")
        .arg(QString::fromStdString(caseName), QUuid::createUuid().toString(QUuid::WithoutBraces));
}

} // namespace parlume::testing
