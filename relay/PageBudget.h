#pragma once

// What one list answer of the relay may still hold. The routes build their lists record by record
// in the order of the reader's cursor and stop at the first record the budget refuses: the reader
// then asks again after the last record it got, and no record is ever passed over.

#include "relay/RelayLimits.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

namespace parlume::relay {

class PageBudget {
public:
    explicit PageBudget(std::uint64_t bytes = limits::pageBytes, std::size_t records = limits::pageRecords)
        : bytes_(bytes), records_(records)
    {}

    // No limit: for lists the relay reads for itself rather than answers.
    static PageBudget whole()
    {
        return PageBudget(std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<std::size_t>::max());
    }

    // Appends `record` to `list` (a JSON array of this answer) unless the list already holds its
    // count (`records` when given, else the budget's) or the answer would pass its bytes. The first
    // record of the whole answer always goes in. False when refused: the caller stops that list.
    bool take(nlohmann::json& list, nlohmann::json record, std::optional<std::size_t> records = std::nullopt);

    // Whether a record was refused: some list of the answer stopped short.
    bool cut() const { return cut_; }

private:
    std::uint64_t bytes_;
    std::size_t records_;
    std::uint64_t used_ = 0;
    bool any_ = false;
    bool cut_ = false;
};

} // namespace parlume::relay
