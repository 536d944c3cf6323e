#include "relay/PageBudget.h"

#include "ParlumeCore/Codec/Json.h"

namespace parlume::relay {

bool PageBudget::take(nlohmann::json& list, nlohmann::json record, std::optional<std::size_t> records)
{
    if (list.size() >= records.value_or(records_)) {
        cut_ = true;
        return false;
    }
    if (bytes_ != std::numeric_limits<std::uint64_t>::max()) {
        // The record as it is written in the answer, and the comma before it.
        const std::uint64_t size = writtenJsonSize(record) + 1;
        if (any_ && used_ + size > bytes_) {
            cut_ = true;
            return false;
        }
        used_ += size;
    }
    any_ = true;
    list.push_back(std::move(record));
    return true;
}

} // namespace parlume::relay
