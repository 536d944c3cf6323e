/*
 * Reads the computer's model from small kernel files under a given root, trying the firmware's
 * names first and the device tree after, and keeps the machine's own answer for the process.
 */
#include "ZelvoChat/Platform/HardwareModel.h"

#include <QDir>
#include <QFile>
#include <QStringList>

namespace zelvo {

namespace {

// A small text file of the kernel, without trailing zero bytes or white space.
QString readSystemText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QByteArray bytes = file.read(256);
    // The zeros must go before trimmed(), which strips white space but not zero bytes and would
    // stop at them.
    while (!bytes.isEmpty() && bytes.back() == '\0')
        bytes.chop(1);
    return QString::fromUtf8(bytes).trimmed();
}

} // namespace

std::optional<QString> readHardwareModel(const QString& root)
{
    const QDir base(root);
    QStringList names;
    // One readable name is enough: without a vendor, the product stands alone with no leading
    // space.
    for (const char* file : {"sys/class/dmi/id/sys_vendor", "sys/class/dmi/id/product_name"}) {
        const QString text = readSystemText(base.filePath(QString::fromLatin1(file)));
        if (!text.isEmpty()) names.append(text);
    }
    if (!names.isEmpty()) return names.join(QLatin1Char(' '));
    for (const char* file : {"proc/device-tree/model", "sys/firmware/devicetree/base/model"}) {
        const QString text = readSystemText(base.filePath(QString::fromLatin1(file)));
        if (!text.isEmpty()) return text;
    }
    return std::nullopt;
}

const std::optional<QString>& macHardwareModel()
{
    // A local static is initialised once, even when several threads ask first together.
    static const std::optional<QString> model = readHardwareModel(QStringLiteral("/"));
    return model;
}

} // namespace zelvo
