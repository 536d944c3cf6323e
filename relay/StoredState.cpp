#include "relay/StoredState.h"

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

} // namespace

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

void StoredState::add(const std::string& name, StoredArea& area)
{
    areas_.push_back({name, &area, {}});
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
    store_->forEachRow([&](const StoredRow& row) {
        if (row.area == settingsArea) {
            settings_[row.key] = row.value;
            return;
        }
        for (auto& area : areas_) {
            if (area.name != row.area) continue;
            try {
                area.area->restoreRow(row.key, row.value);
            } catch (const std::exception&) {
                // What the decoder says may quote the row: sealed bodies, digests. The row's
                // number is enough to find it.
                throw std::runtime_error("relay: row " + std::to_string(row.id) + " (" + row.area +
                                         ") of the state cannot be read");
            }
            area.digests[row.key] = digestOf(row.value);
            return;
        }
        throw std::runtime_error("relay: row " + std::to_string(row.id) + " of the state belongs to no area");
    });
    for (auto& area : areas_) {
        try {
            area.area->restored();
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
