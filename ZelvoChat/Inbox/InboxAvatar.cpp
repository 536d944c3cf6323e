#include "ZelvoChat/Inbox/InboxAvatar.h"

#include <QHashFunctions>

#include <array>

namespace zelvo {

QString avatarInitials(const QString& name)
{
    QString initials;
    for (const QString& word : name.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QChar first = word.front();
        if (!first.isLetterOrNumber()) continue;
        initials += first.toUpper();
        if (initials.size() == 2) break;
    }
    return initials.isEmpty() ? QStringLiteral("?") : initials;
}

QColor avatarColor(const QUuid& id)
{
    static const std::array<QColor, 8> colors{
        QColor(0x2f, 0x6f, 0x5e), QColor(0x8a, 0x32, 0x37), QColor(0xa6, 0x77, 0x30), QColor(0x26, 0x57, 0x45),
        QColor(0x3b, 0x5b, 0x92), QColor(0x7b, 0x2e, 0x5f), QColor(0x5a, 0x6b, 0x2c), QColor(0x00, 0x5b, 0x6b)};
    return colors[qHash(id, 0) % colors.size()];
}

} // namespace zelvo
