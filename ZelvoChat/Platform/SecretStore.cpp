/*
 * Overwrites a secret's bytes before letting them go.
 */
#include "ZelvoChat/Platform/SecretStore.h"
#include "ParlumeCore/Crypto/OpenSslLifetime.h"

#include <openssl/crypto.h>

namespace zelvo {

void wipeSecret(QByteArray& bytes)
{
    // data() detaches a shared buffer, so another holder's copy would stay unwiped.
    if (!bytes.isEmpty()) OPENSSL_cleanse(bytes.data(), static_cast<std::size_t>(bytes.size()));
    bytes.clear();
}

} // namespace zelvo
