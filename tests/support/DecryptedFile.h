#pragma once

// A large decrypted attachment as the downloads leave it on disk: `size` bytes of a pattern that no
// shift of a part matches, written at `path`. Gives the bytes written (empty when it could not).

#include <QByteArray>
#include <QFile>
#include <QString>

namespace parlume::testing {

inline QByteArray decryptedFile(const QString& path, qsizetype size)
{
    QByteArray content(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < content.size(); ++i)
        content[i] = char(i * 7 % 251);
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(content) != content.size()) return {};
    return content;
}

} // namespace parlume::testing
