#pragma once

// The bytes the relay's answers hold while they are written, counted for each device and for all
// of them, so that clients that ask and never read cannot take the relay's memory: an answer
// takes its share before it leaves and gives it back once written or once its connection closes.

#include <QUuid>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace parlume::relay {

class AnswerBytes {
public:
    AnswerBytes(std::uint64_t perDevice, std::uint64_t all) : perDevice_(perDevice), all_(all) {}

    // Holds `bytes` for `device` until the returned share goes; null when that would pass either
    // bound (an answer larger than a bound goes only when nothing else is held against it).
    std::shared_ptr<const void> take(const QUuid& device, std::uint64_t bytes)
    {
        std::lock_guard lock(counts_->mutex);
        const auto found = counts_->devices.find(device);
        const std::uint64_t held = found == counts_->devices.end() ? 0 : found->second;
        if ((held > 0 && held + bytes > perDevice_) || (counts_->total > 0 && counts_->total + bytes > all_))
            return nullptr;
        counts_->devices[device] += bytes;
        counts_->total += bytes;
        return std::make_shared<const Share>(counts_, device, bytes);
    }

    std::uint64_t total() const
    {
        std::lock_guard lock(counts_->mutex);
        return counts_->total;
    }

private:
    struct Counts {
        std::mutex mutex;
        std::map<QUuid, std::uint64_t> devices;
        std::uint64_t total = 0;
    };
    // Keeps the counts alive if it outlives this object (an answer still being written).
    struct Share {
        Share(std::shared_ptr<Counts> counts, QUuid device, std::uint64_t bytes)
            : counts(std::move(counts)), device(device), bytes(bytes)
        {}
        ~Share()
        {
            std::lock_guard lock(counts->mutex);
            const auto found = counts->devices.find(device);
            if (found != counts->devices.end() && (found->second -= bytes) == 0) counts->devices.erase(found);
            counts->total -= bytes;
        }
        std::shared_ptr<Counts> counts;
        QUuid device;
        std::uint64_t bytes;
    };
    std::uint64_t perDevice_;
    std::uint64_t all_;
    std::shared_ptr<Counts> counts_ = std::make_shared<Counts>();
};

} // namespace parlume::relay
