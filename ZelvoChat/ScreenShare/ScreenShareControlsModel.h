#pragma once

// The call room's screen-share control: « Partager l’écran… » while nothing is shared (its menu
// offers a window, an application and the whole screen, and « Partager le son »), a cancel while
// a share is chosen or starts, « Arrêter le partage » while sharing, progress while it stops. Our
// own chooser lists what can be shared where the system has no dialog of its own; a failure's
// text shows by the button until it is dismissed or the menu opens again.

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

#include "ZelvoChat/ScreenShare/ScreenShareController.h"
#include "ZelvoChat/ScreenShare/ScreenShareRoom.h"

namespace zelvo {

// One entry of our own chooser.
class ScreenShareSourceRow {
    Q_GADGET
    QML_VALUE_TYPE(screenShareSourceRow)
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString detail MEMBER detail CONSTANT)

public:
    QString title;
    QString detail;
    bool operator==(const ScreenShareSourceRow&) const = default;
};

class ScreenShareControlsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the call view")
    Q_PROPERTY(bool showsShareButton READ showsShareButton NOTIFY changed)
    Q_PROPERTY(bool showsCancelButton READ showsCancelButton NOTIFY changed)
    Q_PROPERTY(bool showsStopButton READ showsStopButton NOTIFY changed)
    Q_PROPERTY(bool showsProgress READ showsProgress NOTIFY changed)
    Q_PROPERTY(bool buttonEnabled READ buttonEnabled NOTIFY changed)
    Q_PROPERTY(QString buttonTitle READ buttonTitle NOTIFY changed)
    Q_PROPERTY(QString buttonTooltip READ buttonTooltip NOTIFY changed)
    Q_PROPERTY(QString progressLabel READ progressLabel CONSTANT)
    Q_PROPERTY(bool picking READ picking NOTIFY changed)
    Q_PROPERTY(bool withAudio READ withAudio WRITE setWithAudio NOTIFY changed)
    Q_PROPERTY(bool canShareAudio READ canShareAudio NOTIFY changed)
    Q_PROPERTY(bool offersApplications READ offersApplications CONSTANT)
    Q_PROPERTY(bool showsError READ showsError NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool showsSourceChooser READ showsSourceChooser NOTIFY changed)
    Q_PROPERTY(QString chooserTitle READ chooserTitle NOTIFY changed)
    Q_PROPERTY(QList<zelvo::ScreenShareSourceRow> sources READ sources NOTIFY changed)
    Q_PROPERTY(zelvo::SharedSourceOutlines* outlines READ outlines CONSTANT)
    Q_PROPERTY(zelvo::SharedPointerOverlay* pointerOverlay READ pointerOverlay CONSTANT)
    Q_PROPERTY(QString windowTitle READ windowTitle CONSTANT)
    Q_PROPERTY(QString applicationTitle READ applicationTitle CONSTANT)
    Q_PROPERTY(QString applicationHelp READ applicationHelp CONSTANT)
    Q_PROPERTY(QString displayTitle READ displayTitle CONSTANT)
    Q_PROPERTY(QString audioTitle READ audioTitle CONSTANT)

public:
    using Room = std::function<std::shared_ptr<ScreenShareRoom>()>;
    ScreenShareControlsModel(ScreenShareController& controller, Room room, QObject* parent = nullptr);

    bool showsShareButton() const { return state() == ScreenShareController::State::idle; }
    bool showsCancelButton() const
    {
        return state() == ScreenShareController::State::choosing || state() == ScreenShareController::State::starting;
    }
    bool showsStopButton() const { return state() == ScreenShareController::State::sharing; }
    bool showsProgress() const { return state() == ScreenShareController::State::stopping; }
    bool buttonEnabled() const;
    QString buttonTitle() const;
    QString buttonTooltip() const;
    QString progressLabel() const { return QStringLiteral("Arrêt du partage d’écran"); }
    bool picking() const { return picking_; }
    bool withAudio() const { return withAudio_; }
    void setWithAudio(bool withAudio);
    bool canShareAudio() const;
    bool offersApplications() const { return controller_.offersApplications(); }
    bool showsError() const { return showsShareButton() && controller_.error().has_value(); }
    QString errorText() const { return controller_.error().value_or(QString()); }
    bool showsSourceChooser() const { return !controller_.sourceChoices().empty(); }
    QString chooserTitle() const;
    QList<ScreenShareSourceRow> sources() const;
    SharedSourceOutlines* outlines() const { return &controller_.outlines(); }
    SharedPointerOverlay* pointerOverlay() const { return &controller_.pointerOverlay(); }
    // The sources' titles, which the floating video's sharing panel shows too.
    static inline const QString windowText = QStringLiteral("Partager une fenêtre…");
    static inline const QString applicationText = QStringLiteral("Partager une application…");
    static inline const QString displayText = QStringLiteral("Partager l’écran entier…");
    static inline const QString audioText = QStringLiteral("Partager le son");
    QString windowTitle() const { return windowText; }
    QString applicationTitle() const { return applicationText; }
    QString applicationHelp() const
    {
        return QStringLiteral("Inclut les fenêtres secondaires de l’application sélectionnée.");
    }
    QString displayTitle() const { return displayText; }
    QString audioTitle() const { return audioText; }

    // The button: opens the menu while idle, cancels or stops otherwise.
    Q_INVOKABLE void press();
    // The menu closed without a choice.
    Q_INVOKABLE void closeMenu();
    Q_INVOKABLE void chooseWindow() { choose(ScreenShareSource::window); }
    Q_INVOKABLE void chooseApplication() { choose(ScreenShareSource::application); }
    Q_INVOKABLE void chooseDisplay() { choose(ScreenShareSource::display); }
    // Our chooser's entry `index`.
    Q_INVOKABLE void pickSource(int index);
    Q_INVOKABLE void dismissError() { controller_.setError(std::nullopt); }
    // The call's room as the share sees it; none while there is none.
    std::shared_ptr<ScreenShareRoom> room() const { return room_ ? room_() : nullptr; }
    // The call's room changed: connected, gone, or another one.
    void roomChanged() { Q_EMIT changed(); }

Q_SIGNALS:
    void changed();

private:
    ScreenShareController::State state() const { return controller_.state(); }
    void choose(ScreenShareSource kind);

    ScreenShareController& controller_;
    Room room_;
    bool picking_ = false;
    bool withAudio_ = false;
};

} // namespace zelvo
