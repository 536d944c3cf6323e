// The kept local zone follows the system's: each way of setting the zone (the link replaced, the
// named file rewritten, a file that did not exist) has the watch read the zone again.

#include "ZelvoChat/Platform/linux/SystemZoneWatch.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include "ParlumeCore/Async/LocalZone.h"

#include "support/ScopedLocalZone.h"

using parlume::LocalZone;

namespace {

void write(const QString& path, const QByteArray& content)
{
    // The file closes when the function returns, so the content is written out before the caller's
    // next step.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// One way of setting the zone, run only once the watch is in place.
struct ZoneChange {
    const char* name;
    // Changes the watched files in `folder` the way a system sets its zone.
    std::function<void(const QDir& folder)> change;
};

} // namespace

TEST(SystemZoneWatch, EachWayOfSettingTheSystemsZoneIsFollowed)
{
    const ZoneChange changes[] = {
        {"the link replaced by a new one",
         [](const QDir& folder) {
             write(folder.filePath("localtime.new"), "zone");
             // Creating a link fails where a file already stands, so the old one goes first. For a
             // moment the path doesn't exist, and the watch has to live through that.
             ASSERT_TRUE(QFile::remove(folder.filePath("localtime")));
             ASSERT_TRUE(QFile::link(folder.filePath("localtime.new"), folder.filePath("localtime")));
         }},
        {"the named file rewritten in place", [](const QDir& folder) { write(folder.filePath("timezone"), "b"); }},
        {"a file that was missing", [](const QDir& folder) { write(folder.filePath("TZ"), "c"); }},
    };
    // Paired with the changes by index, so both arrays need the same length.
    const QByteArray zones[] = {"Asia/Tokyo", "America/Sao_Paulo", "Pacific/Auckland"};
    for (std::size_t i = 0; i < std::size(changes); ++i) {
        SCOPED_TRACE(changes[i].name);
        QTemporaryDir temporary;
        const QDir folder(temporary.path());
        write(folder.filePath("localtime"), "a");
        // TZ is left out on purpose: the third change creates it, though the watch is given its
        // path from the start.
        write(folder.filePath("timezone"), "a");
        parlume::testing::ScopedLocalZone zone;
        zelvo::SystemZoneWatch watch({folder.filePath("localtime"), folder.filePath("timezone"), folder.filePath("TZ")},
                                     nullptr);
        const QByteArray before = LocalZone::instance().zone().id();

        // Changes the system's answer without touching a watched file, so the kept zone must stay
        // as it was.
        zone.setSystemZone(zones[i]);
        EXPECT_EQ(LocalZone::instance().zone().id(), before) << "kept until the system says it changed";
        // Set up before the change, so that no signal is missed.
        QSignalSpy changed(&LocalZone::instance(), &LocalZone::changed);
        changes[i].change(folder);
        // wait() sees only signals that arrive after it is called, so one already counted has to
        // be accepted first.
        ASSERT_TRUE(changed.count() > 0 || changed.wait(5000));
        EXPECT_EQ(LocalZone::instance().zone().id(), zones[i]);
        // Only the resulting zone is compared; the date is arbitrary.
        EXPECT_EQ(parlume::inLocalZone(QDateTime(QDate(2026, 1, 1), QTime(0, 0), QTimeZone::utc())).timeZone().id(),
                  zones[i]);
    }
}
