#pragma once

#include <QString>
#include <QUrl>

namespace zelvo {

// The application's drawing of a symbol: "pin.slash" is ":/zelvochat/icons/pin-slash.svg". Empty
// for no symbol.
inline QUrl symbolIcon(const QString& symbol)
{
    if (symbol.isEmpty()) return {};
    return QUrl(
        QStringLiteral("qrc:/zelvochat/icons/%1.svg").arg(QString(symbol).replace(QLatin1Char('.'), QLatin1Char('-'))));
}

} // namespace zelvo
