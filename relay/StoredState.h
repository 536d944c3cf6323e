#pragma once

#include "relay/RelayStore.h"
#include "relay/StoredArea.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace parlume::testing {

// The relay's areas kept in a RelayStore: read back when the relay starts (but for the rows an area
// reads when it needs them), and after each request
// the rows that request changed written in one transaction, before it is answered. Rows are
// compared with what the store holds (by digest), so a request that changed nothing writes
// nothing. When the store refuses a change the areas are read back from it, so memory never holds
// what was not kept. Used under the relay's lock.
class StoredState {
public:
    // Outlives the areas it was given: they read their lazy rows through it.
    explicit StoredState(std::unique_ptr<RelayStore> store);
    ~StoredState();

    void add(const std::string& name, StoredArea& area);
    // Reads every row into its area, but for those under the area's lazy prefixes. Throws
    // std::runtime_error naming a row it cannot read (its number and area, never its content).
    void load();
    // Writes what changed since the last commit: false when the store could not take it, and then
    // every area holds again what the store holds. Under the relay's lock.
    bool commit();
    // Returns once what was committed so far outlives a crash of the machine (false when it could
    // not be made to). What commit() kept outlives the process already: an import waits for this
    // before its file is renamed away.
    bool settle();

    // Small values of the store itself (what was imported), written with the next commit.
    std::optional<std::string> setting(const std::string& key) const;
    void setSetting(const std::string& key, std::string value);

private:
    class Sink;
    class Source;
    struct Area {
        std::string name;
        StoredArea* area;
        // Each stored row's digest, of the rows read so far.
        std::unordered_map<std::string, std::uint64_t> digests;
        std::unique_ptr<Source> source;
    };
    void readBack();

    std::unique_ptr<RelayStore> store_;
    std::deque<Area> areas_; // a deque: each area's source keeps its address
    std::map<std::string, std::string> settings_;
    std::map<std::string, std::string> pendingSettings_;
    std::atomic<std::uint64_t> committed_ = 0;
};

} // namespace parlume::testing
