#pragma once

// The X display's pointer driven as a device drives it (the server's test extension, through
// xdotool): the window manager and every application see real presses and moves, as when the
// user drags another program's window by its title bar. And that program's window as the desktop
// lists it, frame included.

#include <QPointF>
#include <QProcess>
#include <QStringList>

#include <optional>

#include "ZelvoChat/Platform/DesktopWindowList.h"

namespace parlume::testing {

inline bool sendPointer(const QStringList& arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

inline bool movePointer(QPointF point)
{
    return sendPointer(
        {QStringLiteral("mousemove"), QString::number(qRound(point.x())), QString::number(qRound(point.y()))});
}

inline bool pressPointer()
{
    return sendPointer({QStringLiteral("mousedown"), QStringLiteral("1")});
}

inline bool releasePointer()
{
    return sendPointer({QStringLiteral("mouseup"), QStringLiteral("1")});
}

// From `from` to `to` in `steps` moves, as a hand carries it: a window manager follows a drag
// move by move.
inline bool carryPointer(QPointF from, QPointF to, int steps = 10)
{
    for (int step = 1; step <= steps; ++step)
        if (!movePointer(from + (to - from) * step / double(steps))) return false;
    return true;
}

// The ordinary window of the process `owner` on the desktop, as the window manager holds it.
inline std::optional<zelvo::DesktopWindowList::Entry> windowOfProcess(const zelvo::DesktopWindowList& desktop,
                                                                      qint64 owner)
{
    for (const zelvo::DesktopWindowList::Entry& window : desktop.stacking())
        if (window.owner == owner && window.normal) return window;
    return std::nullopt;
}

// The point of `window`'s title bar where a user grabs it.
inline QPointF titleBarOf(const zelvo::DesktopWindowList::Entry& window)
{
    return {window.bounds.center().x(), window.bounds.top() + 8};
}

} // namespace parlume::testing
