/*
 * Runs the set-up in a function-local static, so later calls repeat its result.
 */
#include "ParlumeCore/Crypto/OpenSslLifetime.h"

#include <openssl/crypto.h>

namespace parlume::detail {

bool keepOpenSslToTheEnd()
{
    static const bool kept = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;
    return kept;
}

} // namespace parlume::detail
