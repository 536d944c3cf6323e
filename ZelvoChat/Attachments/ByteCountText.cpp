#include "ZelvoChat/Attachments/ByteCountText.h"

#include <QLocale>

#include <cmath>

namespace zelvo {

namespace {

// The number and its unit stay on one line.
constexpr QChar noBreak(0x00A0);

QString withUnit(double value, int decimals, const char* unit)
{
    static const QLocale french(QLocale::French, QLocale::France);
    const double scale = std::pow(10.0, decimals);
    const double rounded = std::round(value * scale) / scale;
    QString number = french.toString(rounded, 'f', decimals);
    if (decimals > 0) {
        // "1,50" reads "1,5" and "2,00" reads "2".
        while (number.endsWith(QLatin1Char('0')))
            number.chop(1);
        if (number.endsWith(french.decimalPoint())) number.chop(french.decimalPoint().size());
    }
    return number + noBreak + QLatin1StringView(unit);
}

} // namespace

QString byteCountText(std::int64_t bytes)
{
    if (bytes < 0) bytes = 0;
    if (bytes < 1000)
        return QString::number(bytes) + noBreak + (bytes > 1 ? QStringLiteral("octets") : QStringLiteral("octet"));
    // A value that rounds up to the next unit is written in it: 999,999 bytes are "1 Mo".
    if (bytes < 999'500) return withUnit(double(bytes) / 1e3, 0, "ko");
    if (bytes < 999'950'000) return withUnit(double(bytes) / 1e6, 1, "Mo");
    return withUnit(double(bytes) / 1e9, 2, "Go");
}

} // namespace zelvo
