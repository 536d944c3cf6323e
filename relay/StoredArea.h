#pragma once

// What an area of the relay gives StoredState to keep its records across restarts: its rows (a key
// inside the area, the area's own encoding of one record) and the way back from them.

#include <string>

namespace parlume::testing {

class RowSink {
public:
    virtual ~RowSink() = default;
    // The row as it is now; a row given unchanged is not written again.
    virtual void put(const std::string& key, std::string value) = 0;
    virtual void erase(const std::string& key) = 0;
};

class StoredArea {
public:
    virtual ~StoredArea() = default;

    // The rows that may have changed since the last call. An area that gives every row each time
    // (small ones) has the rows it no longer gives removed; one that gives only what a request
    // touched (givesEveryRow() false) erases its removed rows itself.
    virtual void rows(RowSink& sink) = 0;
    virtual bool givesEveryRow() const { return true; }
    // Forgets every kept record, before the rows are read back.
    virtual void clearRows() = 0;
    // Takes one row back; throws on a row it cannot read (the caller names the row).
    virtual void restoreRow(const std::string& key, const std::string& value) = 0;
    // Every row is back.
    virtual void restored() {}
};

} // namespace parlume::testing
