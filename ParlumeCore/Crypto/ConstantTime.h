#pragma once

// Comparing secrets and the digests that vouch for keys without letting the time taken tell how
// many leading bytes matched.

#include <QByteArrayView>
#include <QString>

namespace parlume {

// Equal lengths and equal bytes; the time depends on the length alone.
bool constantTimeEqual(QByteArrayView a, QByteArrayView b);
// The same over the texts' UTF-8 bytes.
bool constantTimeEqual(const QString& a, const QString& b);

} // namespace parlume
