#pragma once

// The picture of a window for docs/screenshots/: drawn once it stopped changing, saved where
// ZELVO_SCREENSHOT_DIR says (a temporary folder when it says nothing).

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QQuickWindow>
#include <QRectF>
#include <QScreen>
#include <QString>

#include "support/TaskRunner.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace parlume::testing {

inline void saveWindowScreenshot(QQuickWindow& window, const QString& name)
{
    QDir folder(qEnvironmentVariable("ZELVO_SCREENSHOT_DIR", QDir::temp().filePath(QStringLiteral("zelvo-shots"))));
    folder.mkpath(QStringLiteral("."));
    QImage picture = window.grabWindow();
    ASSERT_TRUE(processEventsUntil([&] { return std::exchange(picture, window.grabWindow()) == picture; }));
    EXPECT_TRUE(picture.save(folder.filePath(name)));
}

// The picture of a window at this very moment, for what keeps moving (an effect playing): taken
// once, without waiting for it to settle.
// With `area` (in the window's coordinates), only that part of it.
inline void saveWindowScreenshotNow(QQuickWindow& window, const QString& name, const QRectF& area = {})
{
    QDir folder(qEnvironmentVariable("ZELVO_SCREENSHOT_DIR", QDir::temp().filePath(QStringLiteral("zelvo-shots"))));
    folder.mkpath(QStringLiteral("."));
    QImage picture = window.grabWindow();
    if (!area.isEmpty()) {
        const qreal ratio = picture.width() / qreal(window.width());
        picture = picture.copy(QRectF(area.topLeft() * ratio, area.size() * ratio).toAlignedRect());
    }
    EXPECT_TRUE(picture.save(folder.filePath(name)));
}

// The picture of `windows` as they stand on their screen, the later ones over the earlier, on the
// screen's own size: a window above another (the floating video over the workspace) as the user
// sees it. Each window draws its picture again, as saveWindowScreenshot does, rather than reading
// the display's copy, which holds only what each window had swapped when it was read: a video's
// pictures that came meanwhile are not in it yet.
inline void saveScreenScreenshot(const std::vector<QQuickWindow*>& windows, const QString& name)
{
    ASSERT_FALSE(windows.empty());
    QDir folder(qEnvironmentVariable("ZELVO_SCREENSHOT_DIR", QDir::temp().filePath(QStringLiteral("zelvo-shots"))));
    folder.mkpath(QStringLiteral("."));
    const QRect screen = windows.front()->screen()->geometry();
    QImage picture(screen.size(), QImage::Format_RGB32);
    picture.fill(QColor(0x3a, 0x3f, 0x47));
    QPainter painter(&picture);
    for (QQuickWindow* window : windows) {
        QImage drawn = window->grabWindow();
        ASSERT_TRUE(processEventsUntil([&] { return std::exchange(drawn, window->grabWindow()) == drawn; }));
        painter.drawImage(window->geometry().topLeft() - screen.topLeft(), drawn);
    }
    painter.end();
    EXPECT_TRUE(picture.save(folder.filePath(name)));
}

} // namespace parlume::testing
