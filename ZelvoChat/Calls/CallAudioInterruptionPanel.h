#pragma once

// « On ne t’entend plus »: while this device's microphone no longer reaches the others, a small red
// notice stands at the top of the screen under the pointer, above every window, taking neither the
// focus nor a click, until the sound gets through again. Where a client may not place a window nor
// keep one above the others, the notice stands at the top of the call's own window instead. This
// object keeps whether it shows and where; the views bind to it.

#include <QObject>
#include <QPointF>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace zelvo {

class CallDesktopScreens;

class CallAudioInterruptionPanel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with the call room's windows")
    Q_PROPERTY(bool showing READ showing NOTIFY changed)
    // Where the notice's top edge is centred on the desktop.
    Q_PROPERTY(QPointF topCentre READ topCentre NOTIFY changed)
    // A window of its own above the others; otherwise the notice is part of the call window.
    Q_PROPERTY(bool floats READ floats CONSTANT)

public:
    // Between the top of the screen's visible frame and the notice.
    static constexpr double topMargin = 24;

    explicit CallAudioInterruptionPanel(CallDesktopScreens& screens, QObject* parent = nullptr);

    bool showing() const { return showing_; }
    QPointF topCentre() const { return topCentre_; }
    bool floats() const;
    // How many times the notice came up: each showing is a fresh panel, placed anew.
    int shownCount() const { return shownCount_; }

    // Shows the notice under the pointer as it is now, or hides it. Showing while shown keeps the
    // notice where it stands, even when the pointer went to another screen.
    void update(bool showing);
    // The screens changed while the notice shows: it follows its screen's new frame, and goes
    // under the pointer when its screen went, rather than stand where no screen is.
    void followScreens();

Q_SIGNALS:
    void changed();

private:
    // Under the pointer, else on the active screen.
    void place();

    CallDesktopScreens& screens_;
    bool showing_ = false;
    QPointF topCentre_;
    // The screen the notice stands on; none when there was no screen at all.
    std::optional<QString> screen_;
    int shownCount_ = 0;
};

} // namespace zelvo
