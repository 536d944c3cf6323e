#pragma once

// The picture of a window for docs/screenshots/: drawn once it stopped changing, saved where
// ZELVO_SCREENSHOT_DIR says (a temporary folder when it says nothing).

#include <QDir>
#include <QImage>
#include <QQuickWindow>
#include <QString>

#include "support/TaskRunner.h"

#include <gtest/gtest.h>

#include <utility>

namespace parlume::testing {

inline void saveWindowScreenshot(QQuickWindow& window, const QString& name)
{
    QDir folder(qEnvironmentVariable("ZELVO_SCREENSHOT_DIR", QDir::temp().filePath(QStringLiteral("zelvo-shots"))));
    folder.mkpath(QStringLiteral("."));
    QImage picture = window.grabWindow();
    ASSERT_TRUE(processEventsUntil([&] { return std::exchange(picture, window.grabWindow()) == picture; }));
    EXPECT_TRUE(picture.save(folder.filePath(name)));
}

} // namespace parlume::testing
