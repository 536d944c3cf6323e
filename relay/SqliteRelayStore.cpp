#include "relay/SqliteRelayStore.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace parlume::testing {

namespace {

// Each step brings the schema from the version of its index to the next one; a database is
// brought up to date step by step, each step in the transaction that records its version.
const char* const migrations[] = {
    // 0 -> 1: one table of rows, unique by area and key.
    "CREATE TABLE rows (id INTEGER PRIMARY KEY, area TEXT NOT NULL, key TEXT NOT NULL, value BLOB NOT NULL,"
    " UNIQUE (area, key))",
};
static_assert(std::size(migrations) == SqliteRelayStore::schemaVersion);

// Creates the file readable by its owner alone before SQLite opens it (SQLite gives its journal
// files the mode of the database), and takes that mode back from a file that had a wider one.
void makePrivate(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("relay: cannot open " + path + ": " + std::strerror(errno));
    const bool privateMode = ::fchmod(fd, 0600) == 0;
    ::close(fd);
    if (!privateMode) throw std::runtime_error("relay: cannot make " + path + " private: " + std::strerror(errno));
}

struct Statement {
    sqlite3_stmt* statement;
    ~Statement() { sqlite3_reset(statement); }
};

} // namespace

bool SqliteRelayStore::isDatabase(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    char header[16] = {};
    if (!file.read(header, sizeof header)) return false;
    return std::memcmp(header, "SQLite format 3", 16) == 0;
}

SqliteRelayStore::SqliteRelayStore(const std::string& path) : path_(path)
{
    if (path != ":memory:") makePrivate(path);
    const int opened =
        sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (opened != SQLITE_OK) {
        const std::string error = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(opened);
        sqlite3_close(db_);
        throw std::runtime_error("relay: cannot open " + path + ": " + error);
    }
    try {
        sqlite3_extended_result_codes(db_, 1);
        sqlite3_busy_timeout(db_, 5000);
        // The write-ahead log lets a commit append instead of rewriting pages in place, and a
        // crash at any point leaves the last committed transaction. NORMAL leaves the syncing of
        // the log to makeDurable(), which every answer waits for: an answered change outlives a
        // power cut, not only the process (checkpoints still sync the log and the database).
        if (path != ":memory:") execute("PRAGMA journal_mode = WAL");
        execute("PRAGMA synchronous = NORMAL");
        migrate();
        if (path != ":memory:") {
            log_ = ::open((path + "-wal").c_str(), O_RDONLY | O_CLOEXEC);
            if (log_ < 0)
                throw std::runtime_error("relay: cannot open the log of " + path + ": " + std::strerror(errno));
        }
        upsert_ = prepare("INSERT INTO rows (area, key, value) VALUES (?1, ?2, ?3)"
                          " ON CONFLICT (area, key) DO UPDATE SET value = excluded.value");
        remove_ = prepare("DELETE FROM rows WHERE area = ?1 AND key = ?2");
    } catch (...) {
        sqlite3_finalize(upsert_);
        sqlite3_finalize(remove_);
        sqlite3_close(db_);
        if (log_ >= 0) ::close(log_);
        throw;
    }
}

SqliteRelayStore::~SqliteRelayStore()
{
    if (log_ >= 0) ::close(log_);
    sqlite3_finalize(upsert_);
    sqlite3_finalize(remove_);
    sqlite3_close(db_);
}

void SqliteRelayStore::execute(const char* sql)
{
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        throw std::runtime_error("relay: " + path_ + ": " + sqlite3_errmsg(db_));
}

sqlite3_stmt* SqliteRelayStore::prepare(const char* sql)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK)
        throw std::runtime_error("relay: " + path_ + ": " + sqlite3_errmsg(db_));
    return statement;
}

void SqliteRelayStore::migrate()
{
    sqlite3_stmt* read = prepare("PRAGMA user_version");
    int version = -1;
    if (sqlite3_step(read) == SQLITE_ROW) version = sqlite3_column_int(read, 0);
    sqlite3_finalize(read);
    if (version < 0) throw std::runtime_error("relay: " + path_ + " is not a database of this relay");
    if (version > schemaVersion)
        throw std::runtime_error("relay: " + path_ + " was written by a newer relay (schema " +
                                 std::to_string(version) + ")");
    for (; version < schemaVersion; ++version) {
        execute("BEGIN IMMEDIATE");
        try {
            execute(migrations[version]);
            execute(("PRAGMA user_version = " + std::to_string(version + 1)).c_str());
            execute("COMMIT");
        } catch (...) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }
}

void SqliteRelayStore::forEachRow(const std::function<void(const StoredRow&)>& each)
{
    sqlite3_stmt* statement = prepare("SELECT id, area, key, value FROM rows ORDER BY area, key");
    try {
        StoredRow row;
        int step;
        while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
            row.id = sqlite3_column_int64(statement, 0);
            const auto column = [&](int i) {
                const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, i));
                return std::string(bytes ? bytes : "", std::size_t(sqlite3_column_bytes(statement, i)));
            };
            row.area = column(1);
            row.key = column(2);
            row.value = column(3);
            each(row);
        }
        if (step != SQLITE_DONE) throw std::runtime_error("relay: cannot read " + path_ + ": " + sqlite3_errmsg(db_));
    } catch (...) {
        sqlite3_finalize(statement);
        throw;
    }
    sqlite3_finalize(statement);
}

std::uint64_t SqliteRelayStore::apply(const std::vector<RowChange>& changes)
{
    if (changes.empty()) return committed_;
    const auto failed = [&]() -> std::string { return sqlite3_errmsg(db_); };
    if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        throw StoreUnavailable("cannot write " + path_ + ": " + failed());
    try {
        for (const auto& change : changes) {
            sqlite3_stmt* statement = change.value ? upsert_ : remove_;
            Statement bound{statement};
            // Bound, never spliced into the text of a statement: keys and values come from requests.
            sqlite3_bind_text(statement, 1, change.area.data(), int(change.area.size()), SQLITE_STATIC);
            sqlite3_bind_text(statement, 2, change.key.data(), int(change.key.size()), SQLITE_STATIC);
            if (change.value)
                sqlite3_bind_blob64(statement, 3, change.value->data(), change.value->size(), SQLITE_STATIC);
            if (sqlite3_step(statement) != SQLITE_DONE)
                throw StoreUnavailable("cannot write " + path_ + ": " + failed());
        }
        if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
            throw StoreUnavailable("cannot write " + path_ + ": " + failed());
    } catch (...) {
        // After a failed step or commit SQLite may have rolled back already; this one then fails
        // harmlessly.
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    return ++committed_;
}

void SqliteRelayStore::makeDurable(std::uint64_t position)
{
    if (log_ < 0) return;
    std::unique_lock lock(syncing_);
    while (durable_ < position) {
        if (syncRunning_) {
            synced_.wait(lock);
            continue;
        }
        // This caller syncs for every transaction committed so far; the others wait for it.
        syncRunning_ = true;
        const std::uint64_t target = committed_;
        lock.unlock();
        const bool synced = ::fdatasync(log_) == 0;
        const int error = errno;
        lock.lock();
        syncRunning_ = false;
        synced_.notify_all();
        if (!synced) throw StoreUnavailable("cannot sync " + path_ + ": " + std::strerror(error));
        durable_ = std::max(durable_, target);
    }
}

} // namespace parlume::testing
