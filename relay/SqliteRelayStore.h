#pragma once

#include "relay/RelayStore.h"

#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace parlume::testing {

// The relay's rows in one SQLite database file: write-ahead log, each apply() one transaction
// synced before it returns, the schema's version in "PRAGMA user_version" and brought up to date
// when the file is opened. The file is created readable by its owner alone. ":memory:" keeps the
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
    void apply(const std::vector<RowChange>& changes) override;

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
};

} // namespace parlume::testing
