#pragma once

// Sharing another application's window by dropping it onto the floating video: the user grabs the
// window by its title band, drags it over the floating video and lets go; the window is shared and
// put back where it stood before the drag. This watcher follows the presses anywhere on screen
// (positions and buttons only, nothing else of them, and only while a drop can be accepted),
// recognises a title-band drag of a foreign window, tells while the window hangs over the video
// and, on release there, hands the window and its owner to the acceptance action with the
// operation that moves it back. Everything it knows of the desktop comes through
// `DesktopWindowList`, which the platform gives and tests fake.

#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/ContinuousClock.h"
#include "ZelvoChat/Platform/DesktopWindowList.h"

namespace zelvo {

class FloatingDesktopWindowDrop : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool targeted READ targeted NOTIFY targetedChanged)

public:
    // A window small enough to be a tooltip or a handle is no window to share.
    static constexpr double minimumWidth = 80;
    static constexpr double minimumHeight = 60;
    // The title band: the top third of a window, at most this high.
    static constexpr double titleBand = 52;
    // A move shorter than this is no drag; a window farther than this from the pointer's path
    // did not follow it.
    static constexpr double minimumMove = 12;
    static constexpr double followSlack = 40;
    static constexpr double sizeSlack = 2;
    static constexpr std::chrono::milliseconds pollInterval{80};
    static constexpr std::chrono::milliseconds restoreInterval{45};
    static constexpr int restoreAttempts = 4;
    static inline const QString restoreFailedText = QStringLiteral("Impossible de remettre la fenêtre à sa place.");

    using Restore = std::function<QCoro::Task<std::optional<QString>>()>;
    // The window's number, its owner and the operation that puts it back; true when shared.
    using Accept = std::function<bool(std::uint32_t, std::int64_t, Restore)>;
    // The floating video's frame while it is shown.
    using Panel = std::function<std::optional<QRectF>()>;

    FloatingDesktopWindowDrop(std::shared_ptr<DesktopWindowList> desktop, parlume::ContinuousClock& clock,
                              std::int64_t ownProcess, QObject* parent = nullptr);
    ~FloatingDesktopWindowDrop() override;

    bool targeted() const { return targeted_; }
    bool dragging() const { return drag_.has_value(); }
    bool accepts() const { return static_cast<bool>(accept_); }
    // Whether presses need watching at all: a desktop to watch, a panel to drop on and an action
    // to take. The desktop's press watch lives exactly as long.
    bool watches() const { return desktop_ && panel_ && accept_; }

    void attach(Panel panel);
    // Forgets the panel, the action and any drag.
    void detach();
    // None: drags are not followed at all.
    void setAccept(Accept accept);
    void endDrag();

    // A left press and release anywhere on the desktop.
    void mouseDown(QPointF point);
    void mouseUp(QPointF point);
    // What the poll does while a drag is followed: the highlight, or the release nobody reported.
    void poll();

    // Puts `window` (as found at the drop) back with its top left corner at `corner`.
    static QCoro::Task<std::optional<QString>> restore(std::shared_ptr<DesktopWindowList> desktop,
                                                       DesktopWindowList::Entry window, QPointF corner,
                                                       parlume::ContinuousClock& clock,
                                                       parlume::CancellationToken token = {});

Q_SIGNALS:
    void targetedChanged();
    // Whether presses need watching changed (see `watches`).
    void watchingChanged();

private:
    struct Drag {
        DesktopWindowList::Entry window;
        QPointF origin;
    };
    std::optional<DesktopWindowList::Entry> dropTarget(QPointF point) const;
    void release(QPointF point);
    void setTargeted(bool targeted);
    // Starts or ends the desktop's press watch after a change of `watches`.
    void watchingMayChange(bool watched);
    QCoro::Task<void> polling(parlume::CancellationToken token);

    std::shared_ptr<DesktopWindowList> desktop_;
    parlume::ContinuousClock& clock_;
    std::int64_t ownProcess_;
    Panel panel_;
    Accept accept_;
    std::optional<Drag> drag_;
    std::optional<parlume::CancellationSource> polling_;
    std::unique_ptr<QObject> pressWatch_;
    bool targeted_ = false;
};

} // namespace zelvo
