#pragma once

// The whole life of one screen share at a time: what to share is chosen (in the system's dialog
// where the capture has one, else in our own chooser of windows, applications and screens, or as a
// window dropped onto the call), the capture starts, its frames go through the pipeline into the
// room's "screen_share" track, the sound of the shared application on its sealed data track when
// asked, the outlines and the tab show, and everything is taken down when the share ends, whoever
// ends it: the views, the tab, the capture stopping by itself or the call's end. One start runs
// at a time as a cancellable task; the teardown waits for it before it closes what it made, so
// that nothing a start completed during the stop is left running.

#include <QObject>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/Completion.h"
#include "ParlumeCore/Async/ContinuousClock.h"
#include "ZelvoChat/Platform/ScreenCapture.h"
#include "ZelvoChat/ScreenShare/ScreenShareRoom.h"
#include "ZelvoChat/ScreenShare/SharedPointerOverlay.h"
#include "ZelvoChat/ScreenShare/SharedSourceOutlines.h"

namespace zelvo {

class ScreenShareFrames;

class ScreenShareController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the call's composition")

public:
    enum class State {
        idle,
        choosing,
        starting,
        sharing,
        stopping,
    };
    Q_ENUM(State)

    // A window offered for sharing, valid until the next list or the next share.
    struct WindowChoice {
        QUuid id;
        QString title;
        QString application;
    };
    // An entry of our own chooser.
    struct SourceChoice {
        QUuid id;
        QString title;
        QString detail;
    };

    ScreenShareController(ScreenCapture& capture, parlume::ContinuousClock& clock,
                          SharedSourceOutlines::Screens screens, QObject* parent = nullptr);
    ~ScreenShareController() override;

    State state() const { return state_; }
    const std::optional<QString>& error() const { return error_; }
    void setError(std::optional<QString> error);
    bool includesAudio() const { return includesAudio_; }
    std::optional<ScreenShareSource> source() const { return source_; }
    SharedSourceOutlines& outlines() { return *outlines_; }
    // The others' pointers over the shared source, hidden whenever the share stops.
    SharedPointerOverlay& pointerOverlay() { return *pointerOverlay_; }
    bool offersApplications() const { return capture_.offersApplications(); }
    // The desktop's windows can be listed (not under Wayland).
    bool knowsWindows() const { return capture_.knowsWindows(); }
    // While choosing in our own chooser: its entries.
    const std::vector<SourceChoice>& sourceChoices() const { return sourceChoices_; }

    // Opens the chooser for a source of `kind`; nothing unless idle with `room` connected.
    void choose(ScreenShareSource kind, const std::shared_ptr<ScreenShareRoom>& room, bool includesAudio);
    // Our own chooser's choice; ignored unless choosing and the entry is one of its.
    void pick(const QUuid& choice);
    // The windows that can be shared, sorted by title as people read them; empty while a share
    // runs or starts. Throws what the window list throws.
    QCoro::Task<std::vector<WindowChoice>> windowChoices();
    // Shares a window of the last list; false when it is not one.
    bool share(const QUuid& choice, const std::shared_ptr<ScreenShareRoom>& room, bool includesAudio);
    // Shares the window `number` of `processID`, after `prepare` (whose notice is shown once the
    // share runs). False when nothing starts.
    using Preparation = std::function<QCoro::Task<std::optional<QString>>()>;
    bool share(std::uint32_t number, std::int64_t processID, const std::shared_ptr<ScreenShareRoom>& room,
               bool includesAudio, Preparation prepare = {});
    // Ends the share; nothing while idle or stopping.
    void stop();
    // Resolved once the state is idle again (at once when it is).
    QCoro::Task<void> stopped();

    static QString permissionText();

Q_SIGNALS:
    void changed();

private:
    struct Capture;
    class Sink;
    void setState(State state);
    QCoro::Task<void> runStart(ScreenContent content, std::optional<std::uint32_t> window, Preparation prepare,
                               parlume::CancellationToken token);
    QCoro::Task<void> start(ScreenContent content, std::optional<std::uint32_t> window,
                            parlume::CancellationToken token);
    QCoro::Task<void> choosing(ScreenShareSource kind, parlume::CancellationToken token);
    QCoro::Task<void> listSources(ScreenShareSource kind, parlume::CancellationToken token);
    void failed(const std::exception_ptr& failure, const parlume::CancellationToken& token);
    QCoro::Task<void> tearDown(std::shared_ptr<Capture> capture, std::optional<parlume::Completion<>> startEnded);
    void beginStart(ScreenContent content, std::optional<std::uint32_t> window, Preparation prepare);

    ScreenCapture& capture_;
    parlume::ContinuousClock& clock_;
    State state_ = State::idle;
    std::optional<QString> error_;
    bool includesAudio_ = false;
    std::weak_ptr<ScreenShareRoom> room_;
    std::optional<parlume::CancellationSource> task_;
    std::optional<parlume::Completion<>> taskEnded_;
    std::shared_ptr<Capture> current_;
    std::optional<ScreenShareSource> source_;
    SharedSourceOutlines* outlines_;
    std::map<QUuid, ShareableWindow> dragWindows_;
    std::vector<SourceChoice> sourceChoices_;
    std::map<QUuid, ScreenContent> sourceContents_;
    SharedPointerOverlay* pointerOverlay_;
    std::vector<parlume::Completion<>> idleWaiters_;
    parlume::CancellationSource lifetime_;
};

} // namespace zelvo
