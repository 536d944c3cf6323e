#pragma once

#include "relay/RelayStore.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace parlume::testing {

// The relay's rows in one SQLite database file: write-ahead log, each apply() one transaction,
// the schema's version in "PRAGMA user_version" and brought up to date when the file is opened.
// A transaction is appended to the log without waiting for the disk; makeDurable() syncs the log,
// once for every transaction committed meanwhile, so that requests answered together wait for one
// sync rather than one each. The file is created readable by its owner alone. ":memory:" keeps the
// rows in memory, for tests.
class SqliteRelayStore : public RelayStore {
public:
    // The version of the schema this build writes.
    static constexpr int schemaVersion = 1;

    // Throws std::runtime_error when the file cannot be opened, is no database of this relay, or
    // was written by a newer one.
    explicit SqliteRelayStore(const std::string& path);
    ~SqliteRelayStore() override;
    SqliteRelayStore(const SqliteRelayStore&) = delete;
    SqliteRelayStore& operator=(const SqliteRelayStore&) = delete;

    void forEachRow(const std::function<void(const StoredRow&)>& each) override;
    std::uint64_t apply(const std::vector<RowChange>& changes) override;
    void makeDurable(std::uint64_t position) override;

    // Whether the file at `path` starts as an SQLite database does.
    static bool isDatabase(const std::string& path);

private:
    void execute(const char* sql);
    void migrate();
    sqlite3_stmt* prepare(const char* sql);

    std::string path_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* upsert_ = nullptr;
    sqlite3_stmt* remove_ = nullptr;

    // The log, for the syncs; -1 in memory.
    int log_ = -1;
    std::atomic<std::uint64_t> committed_ = 0;
    std::mutex syncing_;
    std::condition_variable synced_;
    std::uint64_t durable_ = 0;
    bool syncRunning_ = false;
};

} // namespace parlume::testing
