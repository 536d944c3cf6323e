#pragma once

// The desktop's screens as the call's satellite windows need them: their stable names and visible
// frames, the screen the application works on, whether motion is reduced and whether a client
// may keep a window above the others and place it. The platform answers; tests give a table.

#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <optional>
#include <vector>

namespace zelvo {

// A connected screen as the call's windows see it.
struct CallScreenInfo {
    QString identifier;
    // The screen less its panels and docks.
    QRectF visible;
    bool operator==(const CallScreenInfo&) const = default;
};

// The stable name of a screen: its maker, model and serial; a monitor that reports no serial adds
// its connector, so that two of one model do not share a name.
QString callScreenIdentifier(const QString& manufacturer, const QString& model, const QString& serial,
                             const QString& connector);
const CallScreenInfo* findCallScreen(const std::vector<CallScreenInfo>& screens, const QString& identifier);

class CallDesktopScreens : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual std::vector<CallScreenInfo> screens() const = 0;
    // The screen of the application's active window, else the main screen.
    virtual std::optional<CallScreenInfo> activeScreen() const = 0;
    virtual bool placesWindows() const = 0;
    // Where the pointer stands on the desktop; none where the platform does not tell.
    virtual std::optional<QPointF> pointerPosition() const { return std::nullopt; }
    // The desktop's choice, followed by the application.
    bool reduceMotion() const { return reduceMotion_; }
    void setReduceMotion(bool reduce) { reduceMotion_ = reduce; }

    // The screen holding most of `frame`, else the active screen.
    std::optional<CallScreenInfo> screenOf(const QRectF& frame) const;

Q_SIGNALS:
    // Screens came, went or changed their size.
    void screensChanged();

private:
    bool reduceMotion_ = false;
};

} // namespace zelvo
