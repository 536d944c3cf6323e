#pragma once

// The fade of an expiring message: it starts when a tenth of the message's lifetime remains and
// ends at its expiry. A send time later than the expiry (a skewed clock) would make a fade that
// starts after it ends: the lifetime is taken as zero and nothing fades. An album never fades.

#include <QDateTime>

#include <cstdint>
#include <optional>

namespace zelvo {

struct MessageExpiryFade {
    QDateTime fadeStart;
    QDateTime expires;

    bool operator==(const MessageExpiryFade&) const = default;

    static std::optional<MessageExpiryFade> of(std::optional<std::int64_t> sentAt,
                                               const std::optional<QDateTime>& expiresAt, bool album);
    // 1 until the fade starts, 0 from the expiry on, in a straight line between.
    double opacity(const QDateTime& now) const;
};

} // namespace zelvo
