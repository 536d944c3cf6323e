#pragma once

// The red outlines around the shared windows and the stop-sharing tab on their left edge, as the
// overlay windows draw them: the outlines follow their windows (the window list polled every
// 0.18 s, or the capture's own reports where the windows are not known by number), the tab slides
// along the edge and a click on it stops the share. Neither X11 nor the portal can keep an overlay
// out of a capture: a screen share draws no outline, and its tab shows in the shared picture. The
// pointer frame is where the shared source lies, for the remote pointers.

#include <QList>
#include <QObject>
#include <QRectF>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/ContinuousClock.h"
#include "ZelvoChat/Platform/ScreenCapture.h"
#include "ZelvoChat/ScreenShare/ScreenShareGeometry.h"

namespace zelvo {

class SharedSourceOutlines : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the screen-share controller")
    Q_PROPERTY(QList<QRectF> frames READ frames NOTIFY changed)
    Q_PROPERTY(bool tabShown READ tabShown NOTIFY changed)
    Q_PROPERTY(QRectF tabFrame READ tabFrame NOTIFY changed)
    Q_PROPERTY(bool tabRoundsLeft READ tabRoundsLeft NOTIFY changed)
    Q_PROPERTY(bool tabDraggable READ tabDraggable NOTIFY changed)
    Q_PROPERTY(QString tabTitle READ tabTitle CONSTANT)
    Q_PROPERTY(QString tabHelp READ tabHelp CONSTANT)

public:
    using Screens = std::function<std::vector<TabScreen>()>;
    using WindowFrame = std::function<std::optional<QRectF>(std::uint32_t)>;
    struct Entry {
        std::uint32_t number = 0;
        QRectF frame;
    };

    SharedSourceOutlines(parlume::ContinuousClock& clock, Screens screens, WindowFrame windowFrame,
                         QObject* parent = nullptr);
    ~SharedSourceOutlines() override;

    // Starts over for a share of `content`; `stopSharing` is what the tab's click does.
    void show(const ScreenContent& content, std::optional<std::uint32_t> window, std::function<void()> stopSharing);
    void hide();
    void update(const std::vector<Entry>& entries);
    // The screens changed: the tab goes where its source now is.
    void placeTab();

    QList<QRectF> frames() const;
    bool tabShown() const { return tab_.has_value(); }
    QRectF tabFrame() const { return tab_ ? tab_->frame : QRectF(); }
    bool tabRoundsLeft() const { return tab_ && tab_->roundsLeft; }
    bool tabDraggable() const { return tab_ && tab_->draggable(); }
    QString tabTitle() const { return QStringLiteral("Arrêter le partage"); }
    QString tabHelp() const
    {
        return QStringLiteral("Cliquer pour arrêter le partage. Faire glisser pour déplacer la languette.");
    }
    bool usesFrameBounds() const { return usesFrameBounds_; }
    const std::optional<QRectF>& pointerFrame() const { return pointerFrame_; }
    void setPointerFrame(std::optional<QRectF> frame) { pointerFrame_ = frame; }

    // The tab's drag: its wanted centre.
    Q_INVOKABLE void moveTab(double centreY);
    Q_INVOKABLE void requestStop();

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> poll(std::vector<std::uint32_t> windows, parlume::CancellationToken token);
    std::vector<Entry> listed(const std::vector<std::uint32_t>& windows) const;
    std::optional<StopTabGeometry> geometry() const;

    parlume::ContinuousClock& clock_;
    Screens screens_;
    WindowFrame windowFrame_;
    std::map<std::uint32_t, QRectF> panels_;
    std::optional<parlume::CancellationSource> refresh_;
    std::function<void()> stopSharing_;
    std::optional<QString> tabDisplay_;
    std::optional<QRectF> tabSource_;
    bool tabFollowsWindow_ = false;
    double tabPosition_ = 1.0;
    std::optional<StopTabGeometry> tab_;
    bool usesFrameBounds_ = false;
    std::optional<QRectF> pointerFrame_;
    bool pointerTracksWindow_ = false;
    parlume::CancellationSource lifetime_;
};

} // namespace zelvo
