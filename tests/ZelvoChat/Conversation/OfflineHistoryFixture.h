#pragma once

// An offline history over a temporary folder laid out as the real one (".../OfflineHistory/" and
// the key name), with its clock and current date under the test's control: the date follows the
// manual clock, plus an offset a test may move on its own (the wall clock set forward).

#include "ZelvoChat/Conversation/OfflineHistory.h"
#include "ZelvoChat/Conversation/OfflineHistoryJournal.h"

#include "ParlumeCore/Archive/OfflineArchive.h"
#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Codec/Json.h"
#include "support/QtPrinters.h"
#include "support/TaskRunner.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace zelvo::testing {

using namespace parlume;
using namespace parlume::testing;
using Row = OfflineHistory::Row;
using Change = OfflineHistory::Change;
using Thread = OfflineHistory::Thread;
using Checkpoint = OfflineHistory::Checkpoint;

inline const QDateTime epoch(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
inline const QUuid peer = QUuid::fromString(u"6F9A4E52-3C1D-4B8A-A6F2-1D2E3F405161");
inline const QUuid self = QUuid::fromString(u"A1B2C3D4-E5F6-4789-9ABC-DEF012345678");

// Message and conversation ids that read well in failures: 00000000-0000-4000-8000-00000000000n.
inline QUuid uuid(int n)
{
    return QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

inline Row row(const QUuid& id, std::int64_t sequence, std::optional<QDateTime> expiresAt = std::nullopt,
               const QString& text = QStringLiteral("Bonjour"), const QUuid& author = peer,
               std::optional<std::int64_t> sentAt = 1767225000)
{
    return Row{ConversationMessage{id, sequence, std::nullopt, author, MessageContent::make(text), author == self,
                                   sentAt, std::move(expiresAt)},
               std::nullopt, false};
}

inline RelayConfiguration defaultAccount()
{
    RelayConfiguration account;
    account.address = QStringLiteral("https://relais.parlume.fr");
    account.deviceID = uuidText(self);
    account.token = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJ0123456");
    return account;
}

class OfflineHistoryFixture : public ::testing::Test {
protected:
    OfflineHistoryFixture() : keyName(OfflineHistory::keyName(account, identity)), history(open()) {}
    // A sweep the expiry task started may still run, and it reads this fixture's date.
    ~OfflineHistoryFixture() override
    {
        drainEvents();
        processEventsUntil([this] { return !history || !history->isBusy(); });
    }

    QDateTime date() const
    {
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - start);
        return epoch.addMSecs(elapsed.count() + dateOffset.count());
    }

    QString folderOf(const QString& name) const { return root.path() + QStringLiteral("/OfflineHistory/") + name; }
    QString folder() const { return folderOf(keyName); }

    std::shared_ptr<OfflineHistory> open(std::optional<QString> name = std::nullopt,
                                         std::optional<QString> at = std::nullopt)
    {
        const QString used = name.value_or(keyName);
        return OfflineHistory::create(account, used, key, at.value_or(folderOf(used)),
                                      {&clock, [this] { return date(); }});
    }

    template <typename T>
    T run(QCoro::Task<T> task)
    {
        return runTask(std::move(task));
    }

    // The thread as it lies on disk (its record and the journal after it), past any cache.
    std::optional<Thread> stored(const QUuid& thread) const
    {
        auto read = zelvo::readJournaledThread(OfflineArchive(folder(), key), uuidText(thread));
        return read ? std::optional(std::move(read->thread)) : std::nullopt;
    }
    // Writes a thread record directly, as an earlier run would have left it: no journal after it.
    void put(const Thread& thread, const QUuid& id) const
    {
        const OfflineArchive archive(folder(), key);
        archive.writeJson(encodeThread(thread), uuidText(id));
        for (const QString& name : archive.recordNames())
            if (zelvo::journalEntry(uuidText(id), name)) archive.remove(name);
    }

    bool recordExists(const QString& name) const { return QFileInfo::exists(folder() + QLatin1Char('/') + name); }
    std::optional<QUuid> token(const QUuid& thread) { return valueOf(run(history->state()).threadRevisions, thread); }

    template <typename Map>
    static std::optional<typename Map::mapped_type> valueOf(const Map& map, const typename Map::key_type& key)
    {
        const auto it = map.find(key);
        return it == map.end() ? std::nullopt : std::optional<typename Map::mapped_type>(it->second);
    }

    bool store(const QUuid& thread, std::vector<Row> rows, std::vector<Change> changes = {},
               OfflineHistory::StoreOptions options = {})
    {
        return run(history->store(thread, std::move(rows), std::move(changes), std::move(options)));
    }

    QTemporaryDir root;
    ManualClock clock;
    const ContinuousClock::Instant start = clock.now();
    std::chrono::milliseconds dateOffset{0};
    RelayConfiguration account = defaultAccount();
    DeviceIdentity identity;
    QByteArray key = QByteArray(32, 'k');
    QString keyName;
    std::shared_ptr<OfflineHistory> history;
};

} // namespace zelvo::testing
