#pragma once

#include "relay/RelayStore.h"
#include "relay/RequestKeeper.h"
#include "relay/StoredArea.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace parlume::relay {

// The relay's areas kept in a RelayStore: read back when the relay starts (but for the rows an area
// reads when it needs them), and after each request the rows that request changed written before it
// is answered. Rows are compared with what the store holds (by digest), so a request that changed
// nothing writes nothing; the rows an area reads when it needs them are not, as it gives those only
// when they change. The changes of requests that come while the store writes are written
// together, in one transaction, once it is done (RequestKeeper): by the thread of the request that
// finds nothing being written, or else by a thread of the store's own, so that no thread that serves
// requests waits for more than one commit. Each request's rows are taken as it is staged and encoded
// on its own thread while the commit before is written, so the writer only writes. When the store refuses a commit,
// that commit and every one staged after it are lost together, and the areas are read back from the
// store, so memory never holds what was not kept.
class StoredState : public RequestKeeper {
public:
    // Outlives the areas it was given: they read their lazy rows through it. `relayLock` is the
    // lock the areas are used under.
    StoredState(std::unique_ptr<RelayStore> store, std::mutex& relayLock);
    ~StoredState() override;

    void add(const std::string& name, StoredArea& area);
    // Reads every row into its area, but for those under the area's lazy prefixes. Throws
    // std::runtime_error naming a row it cannot read (its number and area, never its content).
    void load();
    // Writes what changed at once: false when the store could not take it, and then every area
    // holds again what the store holds. Under the relay's lock, with no request in progress (an
    // import).
    bool commit();

    // Small values of the store itself (what was imported), written with the next commit.
    std::optional<std::string> setting(const std::string& key) const;
    void setSetting(const std::string& key, std::string value);

    // RequestKeeper
    std::uint64_t stage() override;
    std::uint64_t pending() override;
    Outcome whenKept(std::uint64_t ticket, std::function<void(bool kept)> done) override;
    bool waitKept(std::uint64_t ticket) override;
    void commitStaged() override;
    // Writes what is staged, tells who waits for it, and stops the thread that writes: before
    // what the waiters' answers use goes away.
    void stopWriting();

private:
    class Sink;
    class Source;
    struct Area {
        std::string name;
        StoredArea* area;
        // Each stored row's digest, of the rows read so far (and of those staged since), but for
        // those compared with nothing.
        std::unordered_map<std::string, std::uint64_t> digests;
        std::vector<std::string> uncompared; // the area's prefixes of those
        std::vector<std::string> appended;   // and of the rows among them the store keeps apart
        bool isUncompared(const std::string& key) const;
        bool isAppended(const std::string& key) const;
        std::unique_ptr<Source> source;
    };
    using Done = std::vector<std::pair<std::function<void(bool)>, bool>>;
    // A row of a commit whose value is encoded when the commit is written.
    struct Encoder {
        std::size_t change; // its index among the commit's changes
        std::function<std::string()> encode;
    };
    // Gives the encoded rows their values; throws on one that cannot be encoded.
    static void encode(std::vector<RowChange>& changes, std::vector<Encoder>& encoders);
    void readBack();
    // What the areas changed since the last call, as rows; false (and said on stderr) when a record
    // cannot be encoded.
    bool changedRows(std::vector<RowChange>& changes, std::vector<Encoder>& encoders);
    // Under committing_: the commit being staged, opened when none is.
    std::uint64_t openCommit();
    // Under committing_: the changes join the commit being staged (opening one when none is).
    void addToOpen(std::vector<RowChange>& changes, std::vector<Encoder>& encoders);
    // Under committing_, as the commit being staged is taken to be written: gathers the changes
    // of the requests staged without them, under the relay's lock (letting committing_ go until it
    // has it). False when they cannot be encoded: then every commit not kept yet is lost, as in
    // loseStaged().
    bool gatherOpen(std::unique_lock<std::mutex>& lock, Done& done);
    bool isKept(std::uint64_t ticket) const; // under committing_
    // Under the relay's lock and committing_, no commit being written: every commit not kept yet
    // is lost, and the areas are read back.
    void loseStaged(Done& done);
    // The waiters of the commits settled up to now, taken to be told outside the locks.
    void takeSettled(Done& done);
    static void tell(Done& done);
    // The thread that writes the staged commits, one after the other, and tells who waits for them.
    void write();
    // Under committing_, nothing being written: writes the commit being staged (letting the lock go
    // meanwhile) and takes the waiters it settles.
    void writeOpen(std::unique_lock<std::mutex>& lock, Done& done);
    // Under committing_, while another thread writes: encodes the rows of the commit being staged
    // outside the lock (letting it go meanwhile), so that requests encode side by side and the
    // commit's writer only writes.
    void encodeOpen(std::unique_lock<std::mutex>& lock);

    std::unique_ptr<RelayStore> store_;
    std::mutex& relayLock_;
    std::deque<Area> areas_;  // a deque: each area's source keeps its address
    std::vector<Sink> sinks_; // changedRows()'s, under the relay's lock
    std::map<std::string, std::string> settings_;
    std::map<std::string, std::string> pendingSettings_;
    std::atomic<std::uint64_t> committed_ = 0; // the store's position of the last commit kept

    // The commits: numbered in the order they are staged, written in that order.
    mutable std::mutex committing_; // what follows
    std::condition_variable settledChanged_;
    std::vector<RowChange> open_; // the changes of the commit being staged (number openTicket_)
    std::vector<Encoder> openEncoders_;
    std::uint64_t openTicket_ = 0;
    // Requests were staged into that commit after one whose rows could not be encoded: their
    // changes are in the areas, to be gathered (and lost) when it is taken.
    bool ungathered_ = false;
    // A request's rows could not be encoded while a commit was written: what is staged after that
    // commit is lost when the writer takes the next one.
    bool unencodable_ = false;
    std::uint64_t lastTicket_ = 0;                              // the latest commit staged
    std::uint64_t settled_ = 0;                                 // every commit up to it is kept or lost
    std::vector<std::pair<std::uint64_t, std::uint64_t>> lost_; // ranges of lost commits
    bool writerIdle_ = false;                                   // the writer waits for something staged
    bool stopping_ = false;
    bool writing_ = false;     // a thread writes a commit now
    std::size_t encoding_ = 0; // threads encoding rows of the commit being staged (encodeOpen)
    bool takingOpen_ = false;  // a writer waits for them to take that commit: no more start
    std::condition_variable encoded_;
    bool refused_ = false; // the store refused the one it took; the areas are still to be read back
    std::multimap<std::uint64_t, std::function<void(bool)>> waiters_;
    Done toTell_; // settled, to be told by the writer
    // Settled by the writer and not told yet: it tells them, and so do the requests that come
    // meanwhile (takeAnswers(), up to `count` of them).
    std::deque<std::pair<std::function<void(bool)>, bool>> answers_;
    void takeAnswers(Done& done, std::size_t count);
    std::condition_variable staged_;
    std::thread writer_; // last: it starts once the rest is made
};

} // namespace parlume::relay
