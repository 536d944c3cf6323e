#pragma once

// Hooks for tests only: a sender setup with a chosen ephemeral key (to reproduce published
// vectors) and a way to move a context's sequence number. Production code never includes this
// header: a chosen ephemeral key breaks every guarantee of the scheme.

#include "ParlumeCore/Crypto/Hpke.h"

namespace parlume::hpke {

namespace testonly {
SenderSetup setupBaseS(const PublicKey& recipient, const PreparedInfo& info, const PrivateKey& ephemeral);
SenderSetup setupAuthS(const PublicKey& recipient, const PreparedInfo& info, const PrivateKey& sender,
                       const PrivateKey& ephemeral);
} // namespace testonly

struct ContextTestAccess {
    static void setSequenceNumber(Context& context, std::uint64_t sequence) { context.sequence_ = sequence; }
};

} // namespace parlume::hpke
