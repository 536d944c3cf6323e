/*
 * Compares byte ranges through CRYPTO_memcmp, whose running time does not depend on where the
 * first difference lies; texts are compared as UTF-8.
 */
#include "ParlumeCore/Crypto/ConstantTime.h"

#include <openssl/crypto.h>

namespace parlume {

bool constantTimeEqual(QByteArrayView a, QByteArrayView b)
{
    if (a.size() != b.size()) return false;
    if (a.isEmpty()) return true;
    return CRYPTO_memcmp(a.data(), b.data(), size_t(a.size())) == 0;
}

bool constantTimeEqual(const QString& a, const QString& b)
{
    // The temporary byte arrays live until the comparison returns, so the views into them stay
    // valid.
    return constantTimeEqual(QByteArrayView(a.toUtf8()), QByteArrayView(b.toUtf8()));
}

} // namespace parlume
