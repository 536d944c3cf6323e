#pragma once

// While the floating video is expanded it stands above every window, the system's panels and task
// bars too: a press on one of them (to switch to another application) would land on the video or
// show its choice under it. This watcher tells while such a press lasts, so that the video steps
// below the other windows until the button is released, and comes back on top then. It follows
// the presses of the whole desktop only while its owner asks (the video expanded), and ends a press
// by whichever of the desktop's release, a release in this application and a check of the button
// comes first, once.

#include <QObject>
#include <QPointF>
#include <QRectF>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/ContinuousClock.h"
#include "ZelvoChat/Platform/DesktopWindowList.h"

namespace zelvo {

// Whether a press at `point` is one on the system's panel or task bar, for which the expanded
// floating video steps below the other windows: one outside the screen's visible frame (where a
// panel stands), or one within 160 points of its bottom, left or right edge on a dock window.
// `onDockWindow` (a question to the window server) is asked only for a press in those strips.
struct DockScreen {
    QRectF frame;
    QRectF visible;
};
inline constexpr double dockEdgeStrip = 160;
bool dockPressCounts(QPointF point, const std::vector<DockScreen>& screens, const std::function<bool()>& onDockWindow);

class FloatingDockPress : public QObject {
    Q_OBJECT

public:
    // How often a press's button is checked, for a release nobody reported.
    static constexpr std::chrono::milliseconds releaseCheck{16};
    using Screens = std::function<std::vector<DockScreen>()>;

    FloatingDockPress(std::shared_ptr<DesktopWindowList> desktop, Screens screens, parlume::ContinuousClock& clock,
                      QObject* parent = nullptr);
    ~FloatingDockPress() override;

    bool watching() const { return watch_ != nullptr; }
    bool pressed() const { return check_.has_value(); }
    // Follows the desktop's presses (the video expanded); an installed watch stays.
    void start();
    // Forgets the watch and any press, without telling: the owner sets its own state after.
    void stop();

    void mouseDown(QPointF point);
    void mouseUp();

Q_SIGNALS:
    // A press on a panel began (true) or ended (false).
    void pressChanged(bool pressed);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool onDockWindow(QPointF point) const;
    void begin();
    void end();
    void released();
    QCoro::Task<void> checking(parlume::CancellationToken token);

    std::shared_ptr<DesktopWindowList> desktop_;
    Screens screens_;
    parlume::ContinuousClock& clock_;
    std::unique_ptr<QObject> watch_;
    std::optional<parlume::CancellationSource> check_;
};

} // namespace zelvo
