#pragma once

// The sharing panel of the floating video of a call, and the windows dropped onto the video: the
// sources a share may start from (with the sound choice), the listing of the desktop's windows
// whose rows are dragged onto the video, and the highlight while a window hangs over it. Only a
// row dragged from this very list is shared: a drop of the same type from another program shares
// nothing; a window of another application dragged by its title band is shared while no share
// runs. Owned by the chrome of the floating video, whose changes it tells with its own.

#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ParlumeCore/Async/Cancellation.h"
#include "ZelvoChat/ScreenShare/ScreenShareController.h"

namespace zelvo {

class FloatingCallChromeModel;
class FloatingDesktopWindowDrop;

// One window the sharing panel offers to drag onto the video.
class FloatingWindowRow {
    Q_GADGET
    QML_VALUE_TYPE(floatingWindowRow)
    Q_PROPERTY(QString id MEMBER id CONSTANT)
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString application MEMBER application CONSTANT)
    // What the row's drag carries under `FloatingCallSharing::windowMimeType`: the record of its
    // window, in the one form every reader of the type expects.
    Q_PROPERTY(QString payload MEMBER payload CONSTANT)

public:
    QString id;
    QString title;
    QString application;
    QString payload;
    bool operator==(const FloatingWindowRow&) const = default;
};

// The titles of the sources a share may start from.
struct ShareSourceTitles {
    Q_GADGET
    QML_VALUE_TYPE(shareSourceTitles)
    Q_PROPERTY(QString window MEMBER window CONSTANT)
    Q_PROPERTY(QString application MEMBER application CONSTANT)
    Q_PROPERTY(QString display MEMBER display CONSTANT)
    Q_PROPERTY(QString audio MEMBER audio CONSTANT)

public:
    QString window;
    QString application;
    QString display;
    QString audio;
};

class FloatingCallSharing : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the chrome of the floating video")
    Q_PROPERTY(bool showsShareSources READ showsShareSources NOTIFY changed)
    Q_PROPERTY(bool withAudio READ withAudio WRITE setWithAudio NOTIFY changed)
    // The room lets us send a share's sound.
    Q_PROPERTY(bool canShareAudio READ canShareAudio NOTIFY changed)
    Q_PROPERTY(bool offersApplications READ offersApplications CONSTANT)
    // « Glisser une fenêtre dans la vidéo flottante »: where the desktop's windows can be listed.
    Q_PROPERTY(bool offersWindowList READ offersWindowList CONSTANT)
    Q_PROPERTY(bool windowsListed READ windowsListed NOTIFY changed)
    Q_PROPERTY(QList<zelvo::FloatingWindowRow> windows READ windows NOTIFY changed)
    Q_PROPERTY(QString windowsError READ windowsError NOTIFY changed)
    Q_PROPERTY(bool windowDropTargeted READ windowDropTargeted WRITE setWindowDropTargeted NOTIFY changed)
    Q_PROPERTY(bool desktopDropTargeted READ desktopDropTargeted WRITE setDesktopDropTargeted NOTIFY changed)
    Q_PROPERTY(bool showsDropHighlight READ showsDropHighlight NOTIFY changed)
    Q_PROPERTY(QString windowMimeType READ windowMimeType CONSTANT)
    // The sharing panel's sources, titled as the call room's screen-share menu titles them.
    Q_PROPERTY(zelvo::ShareSourceTitles sourceTitles READ sourceTitles CONSTANT)

public:
    static inline const QString listingFailedText = QStringLiteral(
        "Autorise l’enregistrement de l’écran dans les réglages du système ou utilise le sélecteur système.");

    using Room = std::function<std::shared_ptr<ScreenShareRoom>()>;
    using ListWindows = std::function<QCoro::Task<std::vector<ScreenShareController::WindowChoice>>()>;

    // `room` is the call's room to share into; `listWindows` the windows to offer (none: the
    // share controller's listing). A share started closes the chrome's panel.
    FloatingCallSharing(ScreenShareController& share, Room room, ListWindows listWindows,
                        FloatingCallChromeModel& chrome);
    ~FloatingCallSharing() override;

    bool showsShareSources() const { return share_.state() == ScreenShareController::State::idle; }
    bool withAudio() const { return withAudio_; }
    void setWithAudio(bool withAudio);
    bool canShareAudio() const;
    bool offersApplications() const { return share_.offersApplications(); }
    bool offersWindowList() const { return share_.knowsWindows(); }
    bool windowsListed() const { return windows_.has_value(); }
    QList<FloatingWindowRow> windows() const;
    QString windowsError() const { return windowsError_.value_or(QString()); }
    bool windowDropTargeted() const { return windowDropTargeted_; }
    void setWindowDropTargeted(bool targeted);
    bool desktopDropTargeted() const { return desktopDropTargeted_; }
    void setDesktopDropTargeted(bool targeted);
    bool showsDropHighlight() const { return windowDropTargeted_ || desktopDropTargeted_; }
    QString windowMimeType() const;
    ShareSourceTitles sourceTitles() const;

    // A source of the sharing panel: 0 a window, 1 an application, 2 the whole screen.
    Q_INVOKABLE void chooseSource(int kind);
    // « Glisser une fenêtre dans la vidéo flottante ».
    Q_INVOKABLE void listWindows();
    // A listed window dropped onto the video: `payload` the dragged record, `fromHere` whether
    // the drag started in this application. True when a share started.
    Q_INVOKABLE bool dropWindow(const QString& payload, bool fromHere);
    // The watcher of other applications' windows dropped onto the video, armed while a share
    // can start (with the room and the sound choice of the moment) and disarmed otherwise.
    void setDesktopDrop(FloatingDesktopWindowDrop* drop);
    FloatingDesktopWindowDrop* desktopDrop() const { return desktopDrop_; }
    // Installs or withdraws the drop's action for the share's state and the sound choice now.
    void armDesktopDrop();
    // The floating video closed: no listing, no sound chosen, no highlight. True when any was
    // there; the chrome tells the change.
    bool reset();

Q_SIGNALS:
    void changed();

private:
    std::shared_ptr<ScreenShareRoom> room() const { return room_ ? room_() : nullptr; }
    QCoro::Task<void> runListing(parlume::CancellationToken token);

    ScreenShareController& share_;
    Room room_;
    ListWindows listWindows_;
    FloatingCallChromeModel& chrome_;
    bool withAudio_ = false;
    bool windowDropTargeted_ = false;
    bool desktopDropTargeted_ = false;
    std::optional<std::vector<ScreenShareController::WindowChoice>> windows_;
    std::optional<QString> windowsError_;
    // The listing under way; a new one cancels it, so that an older list never replaces a newer.
    std::optional<parlume::CancellationSource> listing_;
    FloatingDesktopWindowDrop* desktopDrop_ = nullptr;
    // The share's state at the last arming: the drop is armed again only when it changes.
    std::optional<ScreenShareController::State> armedFor_;
};

} // namespace zelvo
