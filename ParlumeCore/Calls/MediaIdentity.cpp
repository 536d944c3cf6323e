/*
 * Joins the two UUID texts, call first, hashes them with SHA-256 and keeps half the digest as 32
 * hexadecimal digits.
 */
#include "ParlumeCore/Calls/MediaIdentity.h"

#include "ParlumeCore/Codec/Json.h"

#include <QCryptographicHash>

namespace parlume {

QString mediaIdentity(const QUuid& call, const QUuid& account)
{
    const QString text = uuidText(call) + u':' + uuidText(account);
    const QByteArray digest = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.first(16).toHex());
}

} // namespace parlume
