#include "relay/SqliteRelayStore.h"
#include "relay/RelayLog.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <utility>
#include <vector>

namespace parlume::relay {

namespace {

// Each step brings the schema from the version of its index to the next one; a database is
// brought up to date step by step, each step in the transaction that records its version.
const char* const rangeSql =
    "SELECT id, area, key, value FROM rows WHERE area = ?1 AND key >= ?2 AND key < ?3 ORDER BY key";
const char* const rangeToEndSql = "SELECT id, area, key, value FROM rows WHERE area = ?1 AND key >= ?2 ORDER BY key";
const char* const hasSql = "SELECT 1 FROM rows WHERE area = ?1 AND key = ?2";
const char* const lastSql =
    "SELECT id, area, key, value FROM rows WHERE area = ?1 AND key >= ?2 AND key < ?3 ORDER BY key DESC LIMIT 1";
const char* const appendedSql =
    "SELECT id, area, key, value FROM appended WHERE area = ?1 AND key >= ?2 AND key < ?3 ORDER BY id";
const char* const appendedToEndSql =
    "SELECT id, area, key, value FROM appended WHERE area = ?1 AND key >= ?2 ORDER BY id";
const char* const hasAppendedSql = "SELECT 1 FROM appended WHERE area = ?1 AND key = ?2 LIMIT 1";

const char* const migrations[] = {
    // 0 -> 1: one table of rows, unique by area and key.
    ("CREATE TABLE rows (id INTEGER PRIMARY KEY, area TEXT NOT NULL, key TEXT NOT NULL, value BLOB NOT NULL,"
     " UNIQUE (area, key))"),
    // 1 -> 2: the rows written once and never changed, in the order written and by no index (the
    // relay moves those it kept among the others when it starts).
    "CREATE TABLE appended (id INTEGER PRIMARY KEY, area TEXT NOT NULL, key TEXT NOT NULL, value BLOB NOT NULL)",
    // 2 -> 3: the tables stay as they are. A conversation's row may now hold older counters than
    // its last message row, which a relay of schema 2 would take for damage: it is told instead
    // that a newer relay wrote the file.
    "SELECT 1",
};
static_assert(std::size(migrations) == SqliteRelayStore::schemaVersion);

// Creates the file readable by its owner alone before SQLite opens it (SQLite gives its journal
// files the mode of the database), and takes that mode back from a file that had a wider one.
void makePrivate(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
    const bool privateMode = ::fchmod(fd, 0600) == 0;
    ::close(fd);
    if (!privateMode) throw std::runtime_error("cannot make " + path + " private: " + std::strerror(errno));
}

struct Statement {
    sqlite3_stmt* statement;
    ~Statement() { sqlite3_reset(statement); }
};

} // namespace

// The statements of the reads a request makes when it needs rows, prepared once on a connection.
struct SqliteRelayStore::Reads {
    sqlite3_stmt* range = nullptr;
    sqlite3_stmt* rangeToEnd = nullptr;
    sqlite3_stmt* has = nullptr;
    sqlite3_stmt* last = nullptr;
    sqlite3_stmt* appended = nullptr;
    sqlite3_stmt* appendedToEnd = nullptr;
    sqlite3_stmt* hasAppended = nullptr;
    void prepare(SqliteRelayStore& store, sqlite3* connection)
    {
        range = store.prepare(rangeSql, connection);
        rangeToEnd = store.prepare(rangeToEndSql, connection);
        has = store.prepare(hasSql, connection);
        last = store.prepare(lastSql, connection);
        appended = store.prepare(appendedSql, connection);
        appendedToEnd = store.prepare(appendedToEndSql, connection);
        hasAppended = store.prepare(hasAppendedSql, connection);
    }
    // Before their connection closes.
    void finalize()
    {
        for (auto* statement : {&range, &rangeToEnd, &has, &last, &appended, &appendedToEnd, &hasAppended})
            sqlite3_finalize(std::exchange(*statement, nullptr));
    }
};

struct SqliteRelayStore::RangeReader {
    sqlite3* db = nullptr;
    Reads reads;
    ~RangeReader()
    {
        reads.finalize();
        sqlite3_close(db);
    }
};

void SqliteRelayStore::ReaderBack::operator()(RangeReader* reader) const
{
    std::lock_guard lock(store->rangeReadersMutex_);
    store->rangeReaders_.emplace_back(reader);
}

SqliteRelayStore::BorrowedReader SqliteRelayStore::takeRangeReader()
{
    {
        std::lock_guard lock(rangeReadersMutex_);
        if (!rangeReaders_.empty()) {
            BorrowedReader reader(rangeReaders_.back().release(), ReaderBack{this});
            rangeReaders_.pop_back();
            return reader;
        }
    }
    // One that cannot be opened is closed again, not kept.
    auto reader = std::make_unique<RangeReader>();
    reader->db = openConnection(SQLITE_OPEN_READWRITE);
    reader->reads.prepare(*this, reader->db);
    return BorrowedReader(reader.release(), ReaderBack{this});
}

bool SqliteRelayStore::isDatabase(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    char header[16] = {};
    if (!file.read(header, sizeof header)) return false;
    return std::memcmp(header, "SQLite format 3", 16) == 0;
}

SqliteRelayStore::SqliteRelayStore(const std::string& path) : SqliteRelayStore(path, Settings{}) {}

SqliteRelayStore::SqliteRelayStore(const std::string& path, Settings settings)
    : path_(path), settings_(std::move(settings))
{
    if (settings_.vfs.empty()) settings_.vfs = "unix-excl";
    const bool inFile = path != ":memory:";
    if (inFile) makePrivate(path);
    try {
        // Only this connection writes: the others read, and copy the log back.
        db_ = openConnection(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        // Another process that has the database open (another relay given the same file) holds it
        // for as long as it runs: the first statement says so soon, rather than after a wait.
        sqlite3_busy_timeout(db_, 100);
        // A commit writes each page it changed to the log whole, and a post changes a few pages by
        // a few hundred bytes each: pages of half SQLite's usual size leave each commit a third
        // less to write. SQLite takes the size only before the file's first table.
        execute(("PRAGMA page_size = " + std::to_string(pageBytes)).c_str());
        // The write-ahead log lets a commit append instead of rewriting pages in place, and a
        // crash at any point leaves the last committed transaction.
        if (inFile && sqlite3_exec(db_, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr) != SQLITE_OK) {
            if ((sqlite3_extended_errcode(db_) & 0xff) == SQLITE_BUSY)
                throw std::runtime_error("" + path + " is in use by another process");
            throw std::runtime_error("" + path + ": " + sqlite3_errmsg(db_));
        }
        sqlite3_busy_timeout(db_, 5000);
        // FULL: every commit syncs the log before it returns, so an answer never promises what a
        // power cut could take back.
        execute("PRAGMA synchronous = FULL");
        execute(("PRAGMA journal_size_limit = " + std::to_string(logLimitBytes)).c_str());
        migrate();
        upsert_ = prepare("INSERT INTO rows (area, key, value) VALUES (?1, ?2, ?3)"
                          " ON CONFLICT (area, key) DO UPDATE SET value = excluded.value");
        remove_ = prepare("DELETE FROM rows WHERE area = ?1 AND key = ?2");
        append_ = prepare("INSERT INTO appended (area, key, value) VALUES (?1, ?2, ?3)");
        begin_ = prepare("BEGIN IMMEDIATE");
        commit_ = prepare("COMMIT");
        reader_ = inFile ? openConnection(SQLITE_OPEN_READWRITE) : db_;
        if (reader_ == db_) {
            // In a file, the reads of a key range take connections of their own (RangeReader).
            memoryReads_ = std::make_unique<Reads>();
            memoryReads_->prepare(*this, reader_);
        }
        if (inFile) {
            // Checkpoints leave the committing connection: SQLite would otherwise run one inside
            // the commit that crosses its threshold, syncing the database while the request waits.
            checkpointer_ = openConnection(SQLITE_OPEN_READWRITE);
            // A connection reads the file only at its first statement: until then it does not know
            // the database keeps a log, and a checkpoint on it copies nothing and says so with no
            // error.
            if (sqlite3_exec(checkpointer_, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr) !=
                SQLITE_OK)
                throw std::runtime_error("cannot open " + path + ": " + sqlite3_errmsg(checkpointer_));
            sqlite3_exec(checkpointer_, ("PRAGMA journal_size_limit = " + std::to_string(logLimitBytes)).c_str(),
                         nullptr, nullptr, nullptr);
            // A hook of its own replaces SQLite's automatic checkpoints.
            sqlite3_wal_hook(
                db_,
                [](void* store, sqlite3*, const char*, int pages) {
                    static_cast<SqliteRelayStore*>(store)->logPages_ = pages;
                    return SQLITE_OK;
                },
                this);
            checkpoints_ = std::thread([this] { checkpointBehind(); });
        }
    } catch (...) {
        sqlite3_finalize(upsert_);
        sqlite3_finalize(remove_);
        sqlite3_finalize(append_);
        sqlite3_finalize(begin_);
        sqlite3_finalize(commit_);
        if (memoryReads_) memoryReads_->finalize();
        sqlite3_close(checkpointer_);
        if (reader_ != db_) sqlite3_close(reader_);
        sqlite3_close(db_);
        throw;
    }
}

sqlite3* SqliteRelayStore::openConnection(int flags)
{
    sqlite3* connection = nullptr;
    const int opened = sqlite3_open_v2(path_.c_str(), &connection, flags | SQLITE_OPEN_NOMUTEX, settings_.vfs.c_str());
    if (opened != SQLITE_OK) {
        const std::string error = connection ? sqlite3_errmsg(connection) : sqlite3_errstr(opened);
        sqlite3_close(connection);
        throw std::runtime_error("cannot open " + path_ + ": " + error);
    }
    sqlite3_extended_result_codes(connection, 1);
    sqlite3_busy_timeout(connection, 5000);
    return connection;
}

SqliteRelayStore::~SqliteRelayStore()
{
    if (checkpoints_.joinable()) {
        {
            std::lock_guard lock(checkpointing_);
            stopping_ = true;
        }
        committedMore_.notify_one();
        checkpoints_.join();
    }
    rangeReaders_.clear();
    sqlite3_close(checkpointer_);
    sqlite3_finalize(upsert_);
    sqlite3_finalize(remove_);
    sqlite3_finalize(append_);
    sqlite3_finalize(begin_);
    sqlite3_finalize(commit_);
    if (memoryReads_) memoryReads_->finalize();
    if (reader_ != db_) sqlite3_close(reader_);
    sqlite3_close(db_);
}

void SqliteRelayStore::execute(const char* sql)
{
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        throw std::runtime_error("" + path_ + ": " + sqlite3_errmsg(db_));
}

sqlite3_stmt* SqliteRelayStore::prepare(const char* sql, sqlite3* connection)
{
    if (!connection) connection = db_;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v3(connection, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK)
        throw std::runtime_error("" + path_ + ": " + sqlite3_errmsg(connection));
    return statement;
}

std::unique_lock<std::recursive_mutex> SqliteRelayStore::lockReader()
{
    return std::unique_lock(reader_ == db_ ? connection_ : reading_);
}

void SqliteRelayStore::migrate()
{
    sqlite3_stmt* read = prepare("PRAGMA user_version");
    int version = -1;
    if (sqlite3_step(read) == SQLITE_ROW) version = sqlite3_column_int(read, 0);
    sqlite3_finalize(read);
    if (version < 0) throw std::runtime_error("" + path_ + " is not a database of this relay");
    if (version > schemaVersion)
        throw std::runtime_error("" + path_ + " was written by a newer relay (schema " + std::to_string(version) + ")");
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

void SqliteRelayStore::readRows(sqlite3* connection, sqlite3_stmt* statement,
                                const std::function<void(const StoredRow&)>& each)
{
    StoredRow row;
    int step;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
        row.id = sqlite3_column_int64(statement, 0);
        const auto column = [&](int i, std::string& into) {
            const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, i));
            into.assign(bytes ? bytes : "", std::size_t(sqlite3_column_bytes(statement, i)));
        };
        column(1, row.area);
        column(2, row.key);
        column(3, row.value);
        each(row);
    }
    if (step != SQLITE_DONE) throw std::runtime_error("cannot read " + path_ + ": " + sqlite3_errmsg(connection));
}

void SqliteRelayStore::forEachRow(const std::function<void(const StoredRow&)>& each)
{
    const auto reading = lockReader();
    for (const char* sql : {"SELECT id, area, key, value FROM rows ORDER BY area, key",
                            "SELECT id, area, key, value FROM appended ORDER BY id"}) {
        sqlite3_stmt* statement = prepare(sql, reader_);
        try {
            readRows(reader_, statement, each);
        } catch (...) {
            sqlite3_finalize(statement);
            throw;
        }
        sqlite3_finalize(statement);
    }
}

void SqliteRelayStore::withReads(const std::function<void(sqlite3* connection, Reads& reads)>& read)
{
    if (reader_ == db_) {
        const auto reading = lockReader();
        return read(reader_, *memoryReads_);
    }
    const auto reader = takeRangeReader();
    read(reader->db, reader->reads);
}

void SqliteRelayStore::readRange(sqlite3* connection, sqlite3_stmt* statement, const std::string& area,
                                 const std::string& from, const std::string& to,
                                 const std::function<void(const StoredRow&)>& each)
{
    Statement bound{statement};
    sqlite3_bind_text(statement, 1, area.data(), int(area.size()), SQLITE_STATIC);
    sqlite3_bind_text(statement, 2, from.data(), int(from.size()), SQLITE_STATIC);
    if (!to.empty()) sqlite3_bind_text(statement, 3, to.data(), int(to.size()), SQLITE_STATIC);
    readRows(connection, statement, each);
}

bool SqliteRelayStore::holds(sqlite3* connection, sqlite3_stmt* statement, const std::string& area,
                             const std::string& key)
{
    Statement bound{statement};
    sqlite3_bind_text(statement, 1, area.data(), int(area.size()), SQLITE_STATIC);
    sqlite3_bind_text(statement, 2, key.data(), int(key.size()), SQLITE_STATIC);
    const int step = sqlite3_step(statement);
    if (step != SQLITE_ROW && step != SQLITE_DONE)
        throw std::runtime_error("cannot read " + path_ + ": " + sqlite3_errmsg(connection));
    return step == SQLITE_ROW;
}

void SqliteRelayStore::forEachRow(const std::string& area, const std::string& from, const std::string& to,
                                  const std::function<void(const StoredRow&)>& each)
{
    withReads([&](sqlite3* connection, Reads& reads) {
        readRange(connection, to.empty() ? reads.rangeToEnd : reads.range, area, from, to, each);
    });
}

void SqliteRelayStore::forEachAppended(const std::string& area, const std::string& from, const std::string& to,
                                       const std::function<void(const StoredRow&)>& each)
{
    withReads([&](sqlite3* connection, Reads& reads) {
        readRange(connection, to.empty() ? reads.appendedToEnd : reads.appended, area, from, to, each);
    });
}

bool SqliteRelayStore::has(const std::string& area, const std::string& key)
{
    bool found = false;
    withReads([&](sqlite3* connection, Reads& reads) { found = holds(connection, reads.has, area, key); });
    return found;
}

std::optional<StoredRow> SqliteRelayStore::lastRow(const std::string& area, const std::string& from,
                                                   const std::string& to)
{
    std::optional<StoredRow> last;
    withReads([&](sqlite3* connection, Reads& reads) {
        readRange(connection, reads.last, area, from, to, [&](const StoredRow& row) { last = row; });
    });
    return last;
}

bool SqliteRelayStore::hasAppended(const std::string& area, const std::string& key)
{
    bool found = false;
    withReads([&](sqlite3* connection, Reads& reads) { found = holds(connection, reads.hasAppended, area, key); });
    return found;
}

std::vector<StoredRow> SqliteRelayStore::areas()
{
    const auto reading = lockReader();
    // One seek in the index per area, however many rows each holds.
    sqlite3_stmt* next = prepare("SELECT id, area FROM rows WHERE area > ?1 ORDER BY area LIMIT 1", reader_);
    std::vector<StoredRow> found;
    std::string after;
    for (;;) {
        sqlite3_bind_text(next, 1, after.data(), int(after.size()), SQLITE_TRANSIENT);
        const int step = sqlite3_step(next);
        if (step != SQLITE_ROW) {
            sqlite3_finalize(next);
            if (step != SQLITE_DONE) throw std::runtime_error("cannot read " + path_ + ": " + sqlite3_errmsg(db_));
            return found;
        }
        StoredRow row;
        row.id = sqlite3_column_int64(next, 0);
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(next, 1));
        row.area.assign(bytes ? bytes : "", std::size_t(sqlite3_column_bytes(next, 1)));
        after = row.area;
        found.push_back(std::move(row));
        sqlite3_reset(next);
    }
}

std::uint64_t SqliteRelayStore::apply(const std::vector<RowChange>& changes)
{
    std::lock_guard connection(connection_);
    if (changes.empty()) {
        std::lock_guard lock(checkpointing_);
        return committed_;
    }
    // A log the checkpointing thread did not keep up with (commits back to back on a loaded
    // machine) is copied back here, between two commits, so that the next commit starts it over:
    // it never grows far past its stated length.
    if (logPages_ >= restartPages + restartPages / 2) {
        int logged = 0, copied = 0;
        if (sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logged, &copied) == SQLITE_OK)
            copiedPages_ = copied;
    }
    const auto failed = [&]() -> std::string { return sqlite3_errmsg(db_); };
    // The error is read before the statement is reset.
    const auto run = [&](sqlite3_stmt* statement) {
        Statement bound{statement};
        if (sqlite3_step(statement) != SQLITE_DONE) throw StoreUnavailable("cannot write " + path_ + ": " + failed());
    };
    run(begin_);
    try {
        for (const auto& change : changes) {
            sqlite3_stmt* statement = !change.value ? remove_ : change.appended ? append_ : upsert_;
            Statement bound{statement};
            // Bound, never spliced into the text of a statement: keys and values come from requests.
            sqlite3_bind_text(statement, 1, change.area.data(), int(change.area.size()), SQLITE_STATIC);
            sqlite3_bind_text(statement, 2, change.key.data(), int(change.key.size()), SQLITE_STATIC);
            if (change.value)
                sqlite3_bind_blob64(statement, 3, change.value->data(), change.value->size(), SQLITE_STATIC);
            if (sqlite3_step(statement) != SQLITE_DONE)
                throw StoreUnavailable("cannot write " + path_ + ": " + failed());
        }
        run(commit_);
    } catch (...) {
        // After a failed step or commit SQLite may have rolled back already; this one then fails
        // harmlessly.
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    std::uint64_t position;
    {
        std::lock_guard lock(checkpointing_);
        position = ++committed_;
    }
    // Woken only when there is a copy to make: every commit's wake-up would cost it a system call.
    if (uncopiedPages() >= checkpointPages) committedMore_.notify_one();
    return position;
}

int SqliteRelayStore::uncopiedPages() const
{
    // A log shorter than at the last copy has started over since.
    const int logged = logPages_;
    const int copied = copiedPages_;
    return logged < copied ? logged : logged - copied;
}

void SqliteRelayStore::checkpointBehind()
{
    std::unique_lock lock(checkpointing_);
    for (;;) {
        std::uint64_t seen = committed_;
        const auto due = [&] { return stopping_ || uncopiedPages() >= checkpointPages; };
        const bool long_ = committedMore_.wait_for(lock, settings_.idleCheckpoint, due);
        if (stopping_) return;
        if (long_) {
            lock.unlock();
            checkpointIfLong();
            lock.lock();
            continue;
        }
        // Nothing committed for idleCheckpoint, and something since the log was last emptied.
        if (committed_ == seen && committed_ != emptiedAt_) {
            lock.unlock();
            checkpointWhole();
            lock.lock();
        }
    }
}

void SqliteRelayStore::checkpointIfLong()
{
    // A log shorter than at the last copy has started over since.
    if (logPages_ < copiedPages_) copiedPages_ = 0;
    if (logPages_ - copiedPages_ < checkpointPages) return;
    // Passive: it copies what no reader still needs and never holds up a commit; what it cannot
    // copy yet stays in the log for the next one. A failure (full disk) leaves the log as it was,
    // and the next sync tries again.
    const auto checkpoint = [&] {
        int logged = 0, copied = 0;
        const int copy = sqlite3_wal_checkpoint_v2(checkpointer_, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logged, &copied);
        const bool done = copy == SQLITE_OK;
        // Busy is no failure: a commit was writing the log's header as the copy read it (the copy
        // does not wait for commits), and the copy after the next sync takes it up.
        if (!done && copy != SQLITE_BUSY)
            qCWarning(relayLog).noquote() << "cannot copy the log of" << QString::fromStdString(path_)
                                          << "back:" << sqlite3_errmsg(checkpointer_);
        if (done) copiedPages_ = copied;
        return done && copied == logged;
    };
    if (!checkpoint() || logPages_ < restartPages) return;
    // SQLite writes the log from its start again only at a commit that finds all of it copied back.
    // While commits keep coming, one always lands between a copy and the next commit, and the log
    // would grow for as long as they come. Between two commits, the pages written since the last
    // copy are copied too, and the next commit starts the log over (unless a reader still reads an
    // older state: then at a later copy). That copy holds every commit up: the copies before it,
    // while commits go on, each take what came during the one before, fewer pages each time, until
    // only a few are left for it.
    for (int round = 0; round < catchUpRounds && logPages_ - copiedPages_ > catchUpPages; ++round) {
        if (!checkpoint()) return;
    }
    std::lock_guard connection(connection_);
    checkpoint();
}

void SqliteRelayStore::checkpointWhole()
{
    // Under the committing connection's lock, so no commit comes between the copy and the log's
    // emptying; nothing else writes while the store is idle, and a commit that comes waits for a
    // copy of what little the log holds.
    std::lock_guard connection(connection_);
    std::uint64_t at;
    {
        std::lock_guard lock(checkpointing_);
        at = committed_;
    }
    int logged = 0, copied = 0;
    const int copy = sqlite3_wal_checkpoint_v2(checkpointer_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, &logged, &copied);
    if (copy != SQLITE_OK) {
        // A reader still reading an older state keeps its part of the log: the next idle time
        // tries again. A failure of the disk is said; the log stays as it was.
        if ((copy & 0xff) != SQLITE_BUSY)
            qCWarning(relayLog).noquote() << "cannot copy the log of" << QString::fromStdString(path_)
                                          << "back:" << sqlite3_errmsg(checkpointer_);
        return;
    }
    copiedPages_ = 0;
    logPages_ = 0;
    std::lock_guard lock(checkpointing_);
    emptiedAt_ = at;
}

} // namespace parlume::relay
