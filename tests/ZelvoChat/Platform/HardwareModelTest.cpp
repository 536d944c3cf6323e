/*
 * Lays small files under a temporary root and compares the model text read from them with the
 * expected one, so the result never depends on the machine running the test. The firmware's vendor
 * and product are joined and win over the device tree, which counts only when they give nothing.
 */
#include <gtest/gtest.h>

#include "ZelvoChat/Platform/HardwareModel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>
#include <map>

using zelvo::readHardwareModel;

namespace {

TEST(HardwareModel, ReadsTheFirmwareNamesElseTheDeviceTree)
{
    struct Row {
        const char* name;
        std::map<QString, QByteArray> files;
        std::optional<QString> expected;
    };
    const QString vendor = QStringLiteral("sys/class/dmi/id/sys_vendor");
    const QString product = QStringLiteral("sys/class/dmi/id/product_name");
    const QString tree = QStringLiteral("proc/device-tree/model");
    // The device tree row holds 30 characters and two NUL bytes, 32 in all, and both NULs must go.
    // A vendor of just a newline counts as empty, so no leading space stays before "Precision
    // 5570".
    const std::vector<Row> rows = {
        {"firmware names",
         {{vendor, "LENOVO\n"}, {product, "20XW\n"}, {tree, "ignored"}},
         QStringLiteral("LENOVO 20XW")},
        {"product alone", {{vendor, "\n"}, {product, "Precision 5570\n"}}, QStringLiteral("Precision 5570")},
        {"device tree",
         {{tree, QByteArray("Raspberry Pi 4 Model B Rev 1.4\0", 32)}},
         QStringLiteral("Raspberry Pi 4 Model B Rev 1.4")},
        {"not UTF-8",
         {{product, "Mod\xff"
                    "ele"}},
         QStringLiteral("Mod\uFFFDele")},
        {"nothing readable", {}, std::nullopt},
        {"only empty files", {{vendor, ""}, {tree, QByteArray("\0", 1)}}, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir root;
        for (const auto& [path, bytes] : row.files) {
            const QString file = root.filePath(path);
            QDir().mkpath(QFileInfo(file).path());
            QFile out(file);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(bytes);
        }
        EXPECT_EQ(readHardwareModel(root.path()), row.expected);
    }
}

TEST(HardwareModel, IsReadOnce)
{
    // Addresses are compared, not texts: two equal strings read separately would fail.
    EXPECT_EQ(&zelvo::macHardwareModel(), &zelvo::macHardwareModel());
}

} // namespace
