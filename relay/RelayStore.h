#pragma once

// Where the relay keeps its state between runs: rows, each named by the area that owns it and a
// key inside that area, holding the area's own encoding of one record. The routes never see it:
// the areas hand their rows to StoredState, which writes the changes of the requests that came
// together here in one go.
// Only SQLite is built (SqliteRelayStore); a server database would implement the same few calls.

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace parlume::relay {

// The store could not take a change (full disk, I/O error): nothing of it was applied.
class StoreUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct StoredRow {
    std::int64_t id = 0; // names the row in messages, so nothing of its content is ever quoted
    std::string area;
    std::string key;
    std::string value;
};

// A row written (value) or removed (no value).
struct RowChange {
    std::string area;
    std::string key;
    std::optional<std::string> value;
    // Written once, never changed nor removed, and looked up only when memory cannot answer (the id
    // of each message): kept apart from the other rows, in the order written (see forEachAppended()).
    bool appended = false;
};

class RelayStore {
public:
    virtual ~RelayStore() = default;

    // Where the rows are (a file's path), to name in what the relay says.
    virtual std::string where() const = 0;

    // Every row, area by area, then every appended row in the order written.
    virtual void forEachRow(const std::function<void(const StoredRow&)>& each) = 0;
    // The rows of `area` whose keys lie from `from` up to `to` (excluded; empty: no end), in key
    // order: a start reads the small rows and leaves the big ones until they are asked for.
    virtual void forEachRow(const std::string& area, const std::string& from, const std::string& to,
                            const std::function<void(const StoredRow&)>& each) = 0;
    // Whether `area` holds a row under `key`: one seek, for the lookups requests make side by side
    // before they take the relay's lock.
    virtual bool has(const std::string& area, const std::string& key) = 0;
    // The row of `area` with the greatest key from `from` up to `to` (excluded; not empty): one seek.
    virtual std::optional<StoredRow> lastRow(const std::string& area, const std::string& from,
                                             const std::string& to) = 0;
    // The appended rows (RowChange::appended) of `area` whose keys lie from `from` up to `to`
    // (excluded; empty: no end), in the order written. They are kept in that order and in no other:
    // each one written lands beside the one before, where rows kept in key order would have each
    // of these, whose keys are random, touch a page of its own, and every commit write those pages.
    virtual void forEachAppended(const std::string& area, const std::string& from, const std::string& to,
                                 const std::function<void(const StoredRow&)>& each) = 0;
    // Whether `area` holds an appended row under `key`: reads them all.
    virtual bool hasAppended(const std::string& area, const std::string& key) = 0;
    // The areas that have rows, and one row of each (to name it).
    virtual std::vector<StoredRow> areas() = 0;
    // Applies every change or none, visible at once to what is read next and, once it returns,
    // kept however the process or the machine ends (on the disk, synced); throws StoreUnavailable
    // when the store refuses the change or cannot sync it. Returns where the change stands in the
    // store's order.
    virtual std::uint64_t apply(const std::vector<RowChange>& changes) = 0;
};

} // namespace parlume::relay
