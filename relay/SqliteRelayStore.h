#pragma once

#include "relay/RelayStore.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace parlume::relay {

// The relay's rows in one SQLite database file: write-ahead log, each apply() one transaction, the
// schema's version in "PRAGMA user_version" and brought up to date when the file is opened. The
// rows are in one table unique by area and key, the appended rows in another, by no key. Each
// commit syncs the log before apply() returns (synchronous = FULL): what apply() kept outlives a
// crash of the machine, and the relay answers a change only after that. The requests that come
// while a commit is written and synced go together into the next one (StoredState), so one sync
// carries all of them. A sync that fails fails the commit, which the relay then refuses.
// A thread of the store copies the log back into the database (a checkpoint, on a connection of
// its own) each time the log has grown by checkpointPages, while changes go on; the log starts
// over at the first commit that finds all of it copied, and its file is cut back to
// logLimitBytes then. Once the store has been idle for idleCheckpoint, the log is copied back
// whole and its file emptied, so a large change (an attachment) leaves no long file behind.
// The file is created readable by its owner alone. ":memory:" keeps the rows in memory, for tests.
class SqliteRelayStore : public RelayStore {
public:
    // The version of the schema this build writes.
    static constexpr int schemaVersion = 3;
    // The size of a new file's pages; a file made earlier keeps the size it has.
    static constexpr int pageBytes = 2048;
    // The pages added to the log since it was last copied back into the database, past which it is
    // copied again: SQLite's own default.
    static constexpr int checkpointPages = 1000;
    // The log's length, in pages, past which a copy ends with one that holds the commits up, so that
    // the log starts over (about 8 MB however long the relay runs; 16 MB in a file made with pages
    // of 4 KiB). That copy syncs the database while every request waits, for milliseconds: it comes
    // once in several copies, and the log starts over by itself at any pause in the commits.
    static constexpr int restartPages = 4 * checkpointPages;
    // The pages committed during the last copy, past which it is followed by another one before the
    // copy that holds the commits up (at most catchUpRounds of them, if commits outrun the copies).
    static constexpr int catchUpPages = 32;
    static constexpr int catchUpRounds = 8;
    // What the log's file is cut back to when the log starts over ("PRAGMA journal_size_limit").
    static constexpr std::int64_t logLimitBytes = std::int64_t(8) << 20;

    struct Settings {
        // The SQLite VFS the files are opened through (one that something registered with SQLite
        // under that name); empty: "unix-excl", which lets one process alone open the database
        // (another relay given the same file finds it locked) and keeps the log's index in memory.
        std::string vfs;
        // How long without a commit before the log is copied back whole and its file emptied.
        std::chrono::milliseconds idleCheckpoint{1000};
    };

    // Throws std::runtime_error when the file cannot be opened, is no database of this relay, or
    // was written by a newer one.
    explicit SqliteRelayStore(const std::string& path);
    SqliteRelayStore(const std::string& path, Settings settings);
    ~SqliteRelayStore() override;
    SqliteRelayStore(const SqliteRelayStore&) = delete;
    SqliteRelayStore& operator=(const SqliteRelayStore&) = delete;

    std::string where() const override { return path_; }
    void forEachRow(const std::function<void(const StoredRow&)>& each) override;
    void forEachRow(const std::string& area, const std::string& from, const std::string& to,
                    const std::function<void(const StoredRow&)>& each) override;
    bool has(const std::string& area, const std::string& key) override;
    std::optional<StoredRow> lastRow(const std::string& area, const std::string& from, const std::string& to) override;
    void forEachAppended(const std::string& area, const std::string& from, const std::string& to,
                         const std::function<void(const StoredRow&)>& each) override;
    bool hasAppended(const std::string& area, const std::string& key) override;
    std::vector<StoredRow> areas() override;
    std::uint64_t apply(const std::vector<RowChange>& changes) override;

    // Whether the file at `path` starts as an SQLite database does.
    static bool isDatabase(const std::string& path);

private:
    void execute(const char* sql);
    void migrate();
    sqlite3_stmt* prepare(const char* sql, sqlite3* connection = nullptr);
    void readRows(sqlite3* connection, sqlite3_stmt* statement, const std::function<void(const StoredRow&)>& each);
    struct Reads;
    // Runs `read` on a connection for reads and its statements: in a file, one taken for it alone.
    void withReads(const std::function<void(sqlite3* connection, Reads& reads)>& read);
    void readRange(sqlite3* connection, sqlite3_stmt* statement, const std::string& area, const std::string& from,
                   const std::string& to, const std::function<void(const StoredRow&)>& each);
    bool holds(sqlite3* connection, sqlite3_stmt* statement, const std::string& area, const std::string& key);
    sqlite3* openConnection(int flags);
    // The checkpointing thread.
    void checkpointBehind();
    // The pages of the log that no copy took yet.
    int uncopiedPages() const;
    // Copies the log back into the database when it has grown by checkpointPages, and makes it
    // start over when it is longer than restartPages.
    void checkpointIfLong();
    // Copies all of the log back and empties its file, between two commits.
    void checkpointWhole();

    std::string path_;
    Settings settings_;
    // Each connection is used by one thread at a time. Commits are written outside the relay's
    // lock while a request may read rows it needs under it: in a file, the reads have a connection
    // of their own, which sees every commit kept and never waits for one being written (what is
    // staged and not yet kept is in memory, never read from the store).
    std::recursive_mutex connection_;
    std::recursive_mutex reading_;
    sqlite3* db_ = nullptr;
    sqlite3* reader_ = nullptr; // db_ in memory
    std::unique_lock<std::recursive_mutex> lockReader();
    // In a file, the reads of a key range (what requests read when they need it) each take a
    // connection of their own from these, so that they run side by side.
    struct RangeReader;
    // A reader taken for one read goes back to the idle ones however the read ends.
    struct ReaderBack {
        SqliteRelayStore* store;
        void operator()(RangeReader* reader) const;
    };
    using BorrowedReader = std::unique_ptr<RangeReader, ReaderBack>;
    BorrowedReader takeRangeReader();
    std::mutex rangeReadersMutex_;
    std::vector<std::unique_ptr<RangeReader>> rangeReaders_; // idle
    sqlite3_stmt* upsert_ = nullptr;
    sqlite3_stmt* remove_ = nullptr;
    sqlite3_stmt* append_ = nullptr;
    // A commit's own statements, prepared once like the others.
    sqlite3_stmt* begin_ = nullptr;
    sqlite3_stmt* commit_ = nullptr;
    // In memory only, on db_.
    std::unique_ptr<Reads> memoryReads_;

    // The checkpointing thread's own connection; null in memory.
    sqlite3* checkpointer_ = nullptr;
    // The pages in the log after the last commit.
    std::atomic<int> logPages_ = 0;
    // The pages of the log copied back by the last copy (the checkpointing thread's own).
    std::atomic<int> copiedPages_ = 0;
    std::mutex checkpointing_; // what follows
    std::condition_variable committedMore_;
    std::uint64_t committed_ = 0;
    std::uint64_t emptiedAt_ = 0; // committed_ when the log was last emptied
    bool stopping_ = false;
    std::thread checkpoints_;
};

} // namespace parlume::relay
