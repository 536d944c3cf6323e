#pragma once

// Where the relay keeps its state between runs: rows, each named by the area that owns it and a
// key inside that area, holding the area's own encoding of one record. The routes never see it:
// the areas hand their rows to StoredState, which writes each request's changes here in one go.
// Only SQLite is built (SqliteRelayStore); a server database would implement the same few calls.

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace parlume::testing {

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
};

class RelayStore {
public:
    virtual ~RelayStore() = default;

    // Every row, area by area.
    virtual void forEachRow(const std::function<void(const StoredRow&)>& each) = 0;
    // Applies every change or none; throws StoreUnavailable when the store refuses the change.
    virtual void apply(const std::vector<RowChange>& changes) = 0;
};

} // namespace parlume::testing
