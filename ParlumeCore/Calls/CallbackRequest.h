#pragma once

// A call-me-back request between two people: who asks, who is asked, how urgent it is and until
// when it stands.

#include <QUuid>

#include <cstdint>

namespace parlume {

enum class CallbackUrgency {
    occasion,
    soon,
    urgent,
};

struct CallbackRequest {
    QUuid id;
    QUuid caller;
    QUuid callee;
    CallbackUrgency urgency = CallbackUrgency::occasion;
    // Whole seconds since 1970.
    std::int64_t expiresAt = 0;

    bool operator==(const CallbackRequest&) const = default;
};

} // namespace parlume
