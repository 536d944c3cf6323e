#pragma once

// What an area of the relay gives StoredState to keep its records across restarts: its rows (a key
// inside the area, the area's own encoding of one record) and the way back from them.

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace parlume::relay {

class RowSink {
public:
    virtual ~RowSink() = default;
    // The row as it is now; a row given unchanged is not written again.
    virtual void put(std::string key, std::string value) = 0;
    // The row as `encode` gives it, for a row that is new or surely changed (it is written
    // whatever it holds): the encoding may run later, outside the relay's lock, so `encode` holds
    // copies of what it encodes and throws, as put()'s caller would, on what cannot be encoded.
    virtual void putEncoded(std::string key, std::function<std::string()> encode) { put(std::move(key), encode()); }
    virtual void erase(const std::string& key) = 0;
};

// A stored row an area could not read: names the row by its number and area, never quotes it.
class UnreadableRow : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The rows an area leaves in the store until it needs them.
class RowSource {
public:
    virtual ~RowSource() = default;
    // Gives `each` every row of the area whose key starts with `prefix`, in key order; throws
    // UnreadableRow when `each` throws on one.
    virtual void read(const std::string& prefix,
                      const std::function<void(const std::string& key, const std::string& value)>& each) = 0;
    // Gives `each` the row of the area with the greatest key that starts with `prefix`, if there is
    // one (one seek; not of the appended rows); throws UnreadableRow when `each` throws on it.
    virtual void readLast(const std::string& prefix,
                          const std::function<void(const std::string& key, const std::string& value)>& each) = 0;
    // Whether the store holds a row of the area under `key`.
    virtual bool has(const std::string& key) = 0;
    // Gives `each` the key of every row of the area that starts with `prefix`, on a thread of the
    // store's own, then `done(true)` (`done(false)` when they could not all be read). The rows are
    // not taken as read. The thread ends before the store does; only the first call reads.
    virtual void readKeysAside(const std::string& prefix, std::function<void(const std::string& key)> each,
                               std::function<void(bool complete)> done) = 0;
};

class StoredArea {
public:
    virtual ~StoredArea() = default;

    // The rows that may have changed since the last call. An area that gives every row each time
    // (small ones) has the rows it no longer gives removed; one that gives only what a request
    // touched (givesEveryRow() false) erases its removed rows itself.
    virtual void rows(RowSink& sink) = 0;
    virtual bool givesEveryRow() const { return true; }
    // Whether a record may have changed since rows() was last called (or the rows were read back):
    // an area that knows none did is not asked for its rows, which spares a relay with many
    // records the writing out of each of them with every request. An area that marks each change
    // of its records is asked only after one; any other, each time.
    bool changedSinceRows() const { return !marksChanges_ || changed_; }
    // StoredState took the rows, or read them back.
    void rowsTaken() { changed_ = false; }
    // Forgets every kept record, before the rows are read back.
    virtual void clearRows() = 0;
    // Takes one row back; throws on a row it cannot read (the caller names the row).
    virtual void restoreRow(const std::string& key, const std::string& value) = 0;
    // Every row is back.
    virtual void restored() {}

    // The key prefixes of the rows not read at the start (nor by restoreRow()): the area reads
    // them from `source` when it first needs them. None by default.
    virtual std::vector<std::string> lazyPrefixes() const { return {}; }
    // The key prefixes of the rows compared with nothing: each one given is written, each one
    // erased is deleted, and memory keeps no digest of them, which would grow with every row the
    // store holds. For the many rows (messages, receipts, ids, numbers) each written once and
    // changed or erased only now and then, which the area gives only then. The lazy rows by default.
    virtual std::vector<std::string> uncomparedPrefixes() const { return lazyPrefixes(); }
    // The key prefixes, among the uncompared ones, of the rows each written once and never changed
    // nor erased, which the area reads all together and rarely looks up one by one: the store keeps
    // them apart, in the order written (RelayStore::forEachAppended()). RowSource reads and looks
    // them up there. None by default.
    virtual std::vector<std::string> appendedPrefixes() const { return {}; }
    virtual void setSource(RowSource* source) { (void)source; }

protected:
    // For the constructor of an area that calls markChanged() with each change of its records.
    void marksItsChanges() { marksChanges_ = true; }
    void markChanged() { changed_ = true; }

private:
    bool marksChanges_ = false;
    bool changed_ = false;
};

} // namespace parlume::relay
