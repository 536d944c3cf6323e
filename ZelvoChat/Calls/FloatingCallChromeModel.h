#pragma once

// The controls over the floating video of a call: a row in its top right corner (the call's
// options, the video layout, hang-up and close), a size control in its top left, a banner while a
// share reports a problem and the highlight while a window is dragged onto it. The row shows
// everything while the pointer is over the video or a panel is open; otherwise only hang-up and
// close. A narrow video folds the call's options behind « Options de l’appel ». A window listed in
// the sharing panel and dropped onto the video is shared, but only a row dragged from this very
// list: a drop of the same type from another program shares nothing.

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ParlumeCore/Async/Cancellation.h"
#include "ZelvoChat/ScreenShare/ScreenShareController.h"

namespace zelvo {

class VideoCallModel;
class VideoCallViewModel;
class ScreenShareControlsModel;
class CallScreenshots;
class FloatingDesktopWindowDrop;

// One window the sharing panel offers to drag onto the video.
class FloatingWindowRow {
    Q_GADGET
    QML_VALUE_TYPE(floatingWindowRow)
    Q_PROPERTY(QString id MEMBER id CONSTANT)
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString application MEMBER application CONSTANT)
    // What the row's drag carries under `FloatingCallChromeModel::windowMimeType`: the record of
    // its window, in the one form every reader of the type expects.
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

class FloatingCallChromeModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with the call shell's model")
    Q_PROPERTY(bool hovered READ hovered WRITE setHovered NOTIFY changed)
    Q_PROPERTY(double videoWidth READ videoWidth WRITE setVideoWidth NOTIFY changed)
    Q_PROPERTY(int panel READ panel NOTIFY changed)
    Q_PROPERTY(bool controlsShown READ controlsShown NOTIFY changed)
    Q_PROPERTY(bool showsOptionsButton READ showsOptionsButton NOTIFY changed)
    Q_PROPERTY(bool showsBackButton READ showsBackButton NOTIFY changed)
    Q_PROPERTY(int sizeControl READ sizeControl NOTIFY changed)
    Q_PROPERTY(bool showsScreenshot READ showsScreenshot NOTIFY changed)
    Q_PROPERTY(bool screenshotEnabled READ screenshotEnabled NOTIFY changed)
    Q_PROPERTY(bool showsBanner READ showsBanner NOTIFY changed)
    Q_PROPERTY(QString bannerText READ bannerText NOTIFY changed)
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
    Q_PROPERTY(QString cameraSwitchTitle READ cameraSwitchTitle NOTIFY changed)
    Q_PROPERTY(bool cameraSwitchEnabled READ cameraSwitchEnabled NOTIFY changed)
    Q_PROPERTY(int noiseReduction READ noiseReduction NOTIFY changed)
    Q_PROPERTY(QStringList noiseReductionTitles READ noiseReductionTitles CONSTANT)
    Q_PROPERTY(QString windowMimeType READ windowMimeType CONSTANT)
    // The sharing panel's sources, titled as the call room's screen-share menu titles them.
    Q_PROPERTY(zelvo::ShareSourceTitles sourceTitles READ sourceTitles CONSTANT)

public:
    // The option panels; `none` while no panel is open.
    enum Panel {
        none = -1,
        more,
        layout,
        participants,
        camera,
        audio,
        sharing,
        // The same for the view: QML reads an enumerator only by a capitalised name.
        NoPanel = none,
        MorePanel = more,
        LayoutPanel = layout,
        ParticipantsPanel = participants,
        CameraPanel = camera,
        AudioPanel = audio,
        SharingPanel = sharing,
    };
    Q_ENUM(Panel)
    // What the top left corner holds.
    enum SizeControl {
        resizeHandle,
        portraitToggle,
        noSizeControl,
        ResizeHandle = resizeHandle,
        PortraitToggle = portraitToggle,
        NoSizeControl = noSizeControl,
    };
    Q_ENUM(SizeControl)

    // Below this width the options fold behind « Options de l’appel ».
    static constexpr double wideRowWidth = 560;
    static inline const QString listingFailedText = QStringLiteral(
        "Autorise l’enregistrement de l’écran dans les réglages du système ou utilise le sélecteur système.");

    // What the chrome reads of the call and does in it; each left empty does nothing.
    struct Call {
        std::function<std::shared_ptr<ScreenShareRoom>()> room;
        // The windows to offer; none: the share controller's listing.
        std::function<QCoro::Task<std::vector<ScreenShareController::WindowChoice>>()> listWindows;
        std::function<bool()> cameraOn;
        std::function<bool()> connecting;
        std::function<void()> toggleCamera;
        std::function<void()> showMicrophoneEffects;
        std::function<int()> noiseReduction;
        std::function<void(int)> setNoiseReduction;
        // The room identity of the shared screen the video floats; empty: none.
        std::function<QString()> floatedShare;
        std::function<bool()> capturing;
        std::function<void(QString)> capture;
        // The video docks as a portrait strip; `floatedShare` gives it its expand toggle.
        std::function<bool()> docked;
    };

    FloatingCallChromeModel(ScreenShareController& share, Call call, QObject* parent = nullptr);
    ~FloatingCallChromeModel() override;
    // The chrome of the call shell's floating video.
    static FloatingCallChromeModel* forShell(VideoCallViewModel& shell, VideoCallModel& video,
                                             ScreenShareControlsModel& controls, ScreenShareController& share,
                                             CallScreenshots& screenshots);

    bool hovered() const { return hovered_; }
    void setHovered(bool hovered);
    double videoWidth() const { return videoWidth_; }
    void setVideoWidth(double width);
    int panel() const { return panel_; }
    bool controlsShown() const { return hovered_ || panel_ != none; }
    bool showsOptionsButton() const { return videoWidth_ < wideRowWidth; }
    bool showsBackButton() const;
    int sizeControl() const;
    bool showsScreenshot() const { return !floatedShare().isEmpty(); }
    bool screenshotEnabled() const;
    bool showsBanner() const;
    QString bannerText() const { return share_.error().value_or(QString()); }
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
    QString cameraSwitchTitle() const;
    bool cameraSwitchEnabled() const { return !(call_.connecting && call_.connecting()); }
    int noiseReduction() const { return call_.noiseReduction ? call_.noiseReduction() : -1; }
    QStringList noiseReductionTitles() const;
    QString windowMimeType() const;
    ShareSourceTitles sourceTitles() const;

    // « Options de l’appel »: the menu of all options, or closed when it shows.
    Q_INVOKABLE void toggleOptions() { togglePanel(more); }
    // A panel button of the row: its panel, or closed when it shows.
    Q_INVOKABLE void togglePanel(int panel);
    // An entry of the options menu, « Toutes les options » among them.
    Q_INVOKABLE void showPanel(int panel);
    // The panel's popup closed itself (a click outside).
    Q_INVOKABLE void panelDismissed();
    Q_INVOKABLE void showMicrophoneEffects();
    Q_INVOKABLE void toggleCamera();
    Q_INVOKABLE void chooseNoiseReduction(int level);
    Q_INVOKABLE void takeScreenshot();
    Q_INVOKABLE void dismissBanner() { share_.setError(std::nullopt); }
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
    // The floating video closed: the next opening starts afresh.
    Q_INVOKABLE void reset();
    // Something the chrome reads of the call changed.
    void refresh() { Q_EMIT changed(); }

Q_SIGNALS:
    void changed();

private:
    QString floatedShare() const { return call_.floatedShare ? call_.floatedShare() : QString(); }
    QCoro::Task<void> runListing(parlume::CancellationToken token);

    ScreenShareController& share_;
    Call call_;
    bool hovered_ = false;
    double videoWidth_ = 0;
    int panel_ = none;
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
