#include "relay/StoredState.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <set>
#include <stdexcept>
#include <string_view>

namespace parlume::testing {

namespace {

const std::string settingsArea = "settings";

// A row's digest, to tell whether a row given again differs from the stored one without keeping
// a second copy of every record in memory. 64 bits of one hash mixed with the length and a second
// hash of its own: two different rows of one key colliding is beyond any relay's lifetime.
std::uint64_t digestOf(std::string_view value)
{
    std::uint64_t fnv = 14695981039346656037ull;
    for (const unsigned char c : value)
        fnv = (fnv ^ c) * 1099511628211ull;
    return std::hash<std::string_view>{}(value) ^ (fnv * 0x9e3779b97f4a7c15ull) ^ value.size();
}

std::string unreadable(const StoredRow& row)
{
    // What the decoder says may quote the row: sealed bodies, digests. The row's number is enough
    // to find it.
    return "relay: row " + std::to_string(row.id) + " (" + row.area + ") of the state cannot be read";
}

// The first key past every key that starts with `prefix` (empty: no end).
std::string pastPrefix(std::string prefix)
{
    while (!prefix.empty() && static_cast<unsigned char>(prefix.back()) == 0xff)
        prefix.pop_back();
    if (!prefix.empty()) ++prefix.back();
    return prefix;
}

} // namespace

class StoredState::Source : public RowSource {
public:
    Source(RelayStore& store, Area& area) : store_(store), area_(area) {}

    void read(const std::string& prefix,
              const std::function<void(const std::string& key, const std::string& value)>& each) override
    {
        store_.forEachRow(area_.name, prefix, pastPrefix(prefix), [&](const StoredRow& row) {
            try {
                each(row.key, row.value);
            } catch (const std::exception&) {
                throw UnreadableRow(unreadable(row));
            }
            area_.digests[row.key] = digestOf(row.value);
        });
    }

    bool has(const std::string& key) override
    {
        bool found = false;
        store_.forEachRow(area_.name, key, pastPrefix(key), [&](const StoredRow& row) { found |= row.key == key; });
        return found;
    }

private:
    RelayStore& store_;
    Area& area_;
};

class StoredState::Sink : public RowSink {
public:
    Sink(Area& area, std::vector<RowChange>& changes) : area_(area), changes_(changes) {}

    void put(const std::string& key, std::string value) override
    {
        given_.insert(key);
        const std::uint64_t digest = digestOf(value);
        const auto found = area_.digests.find(key);
        if (found != area_.digests.end() && found->second == digest) return;
        digests_.emplace_back(key, digest);
        changes_.push_back({area_.name, key, std::move(value)});
    }

    void erase(const std::string& key) override
    {
        given_.insert(key);
        if (!area_.digests.contains(key)) return;
        digests_.emplace_back(key, std::nullopt);
        changes_.push_back({area_.name, key, std::nullopt});
    }

    // The rows an area that gives every row did not give are gone.
    void eraseUngiven()
    {
        for (const auto& [key, digest] : area_.digests) {
            if (!given_.contains(key)) {
                digests_.emplace_back(key, std::nullopt);
                changes_.push_back({area_.name, key, std::nullopt});
            }
        }
    }

    // The store took the changes: its digests follow.
    void keep()
    {
        for (auto& [key, digest] : digests_) {
            if (digest)
                area_.digests[key] = *digest;
            else
                area_.digests.erase(key);
        }
    }

private:
    Area& area_;
    std::vector<RowChange>& changes_;
    std::set<std::string> given_;
    std::vector<std::pair<std::string, std::optional<std::uint64_t>>> digests_;
};

StoredState::StoredState(std::unique_ptr<RelayStore> store) : store_(std::move(store)) {}

StoredState::~StoredState() = default;

void StoredState::add(const std::string& name, StoredArea& area)
{
    auto& added = areas_.emplace_back(Area{name, &area, {}, nullptr});
    added.source = std::make_unique<Source>(*store_, added);
    area.setSource(added.source.get());
}

void StoredState::load()
{
    readBack();
}

void StoredState::readBack()
{
    for (auto& area : areas_) {
        area.area->clearRows();
        area.digests.clear();
    }
    settings_.clear();
    std::set<std::string> known{settingsArea};
    for (const auto& area : areas_)
        known.insert(area.name);
    for (const auto& first : store_->areas()) {
        if (!known.contains(first.area))
            throw std::runtime_error("relay: row " + std::to_string(first.id) + " of the state belongs to no area");
    }
    store_->forEachRow(settingsArea, {}, {}, [&](const StoredRow& row) { settings_[row.key] = row.value; });
    for (auto& area : areas_) {
        // The rows between the lazy prefixes, in key order.
        auto lazy = area.area->lazyPrefixes();
        std::sort(lazy.begin(), lazy.end());
        std::string from;
        const auto readUpTo = [&](const std::string& to) {
            if (!to.empty() && from >= to) return;
            store_->forEachRow(area.name, from, to, [&](const StoredRow& row) {
                try {
                    area.area->restoreRow(row.key, row.value);
                } catch (const std::exception&) {
                    throw std::runtime_error(unreadable(row));
                }
                area.digests[row.key] = digestOf(row.value);
            });
        };
        for (const auto& prefix : lazy) {
            readUpTo(prefix);
            from = std::max(from, pastPrefix(prefix));
        }
        readUpTo({});
    }
    for (auto& area : areas_) {
        try {
            area.area->restored();
        } catch (const UnreadableRow&) {
            throw;
        } catch (const std::exception&) {
            throw std::runtime_error("relay: the rows of " + area.name + " in the state do not agree");
        }
    }
}

bool StoredState::commit()
{
    std::vector<RowChange> changes;
    std::vector<std::unique_ptr<Sink>> sinks;
    try {
        for (auto& area : areas_) {
            if (!area.area->changedSinceRows()) continue;
            auto& sink = *sinks.emplace_back(std::make_unique<Sink>(area, changes));
            area.area->rows(sink);
            if (area.area->givesEveryRow()) sink.eraseUngiven();
        }
        for (const auto& [key, value] : pendingSettings_)
            changes.push_back({settingsArea, key, value});
        committed_ = store_->apply(changes);
    } catch (const std::exception& error) {
        // The store refused the change, or a record could not be encoded (text that is not UTF-8
        // cannot be written as JSON): either way nothing of it is kept, and memory follows.
        std::fprintf(stderr, "relay: a change was not kept: %s\n",
                     dynamic_cast<const StoreUnavailable*>(&error) ? error.what() : "it cannot be encoded");
        pendingSettings_.clear();
        try {
            readBack();
        } catch (const std::exception& unreadable) {
            // Memory holds a change the store never took and the store cannot be read back: going
            // on would answer from a state that is nowhere kept.
            std::fprintf(stderr, "%s\n", unreadable.what());
            std::terminate();
        }
        return false;
    }
    for (auto& sink : sinks)
        sink->keep();
    for (auto& [key, value] : pendingSettings_)
        settings_[key] = std::move(value);
    pendingSettings_.clear();
    return true;
}

bool StoredState::settle()
{
    try {
        store_->makeDurable(committed_);
        return true;
    } catch (const StoreUnavailable& error) {
        std::fprintf(stderr, "relay: a change may not outlive a crash: %s\n", error.what());
        return false;
    }
}

std::optional<std::string> StoredState::setting(const std::string& key) const
{
    const auto found = settings_.find(key);
    if (found == settings_.end()) return std::nullopt;
    return found->second;
}

void StoredState::setSetting(const std::string& key, std::string value)
{
    pendingSettings_[key] = std::move(value);
}

} // namespace parlume::testing
