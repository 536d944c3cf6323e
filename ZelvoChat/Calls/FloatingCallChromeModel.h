#pragma once

// The controls over the floating video of a call: a row in its top right corner (the call's
// options, the video layout, hang-up and close), a size control in its top left, a banner while a
// share reports a problem, and the sharing panel with the windows dropped onto the video (a part
// of its own). The row shows everything while the pointer is over the video or a panel is open;
// otherwise only hang-up and close. A narrow video folds the call's options behind « Options de
// l’appel ».

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <vector>

#include "ZelvoChat/ScreenShare/ScreenShareController.h"

namespace zelvo {

class VideoCallModel;
class VideoCallViewModel;
class ScreenShareControlsModel;
class CallScreenshots;
class FloatingCallSharing;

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
    // The sharing panel's sources and the windows dropped onto the video.
    Q_PROPERTY(zelvo::FloatingCallSharing* sharingPanel READ sharingPanel CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/Calls/FloatingCallSharing.h")
    Q_PROPERTY(QString cameraSwitchTitle READ cameraSwitchTitle NOTIFY changed)
    Q_PROPERTY(bool cameraSwitchEnabled READ cameraSwitchEnabled NOTIFY changed)
    Q_PROPERTY(int noiseReduction READ noiseReduction NOTIFY changed)
    Q_PROPERTY(QStringList noiseReductionTitles READ noiseReductionTitles CONSTANT)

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
    QString cameraSwitchTitle() const;
    bool cameraSwitchEnabled() const { return !(call_.connecting && call_.connecting()); }
    int noiseReduction() const { return call_.noiseReduction ? call_.noiseReduction() : -1; }
    QStringList noiseReductionTitles() const;
    FloatingCallSharing* sharingPanel() const { return sharing_; }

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
    // The floating video closed: the next opening starts afresh.
    Q_INVOKABLE void reset();
    // Something the chrome reads of the call changed.
    void refresh() { Q_EMIT changed(); }

Q_SIGNALS:
    void changed();

private:
    QString floatedShare() const { return call_.floatedShare ? call_.floatedShare() : QString(); }

    ScreenShareController& share_;
    Call call_;
    bool hovered_ = false;
    double videoWidth_ = 0;
    int panel_ = none;
    FloatingCallSharing* sharing_;
};

} // namespace zelvo
