#pragma once

// The card of a second call that arrives during a call: the caller, and the choices offered on
// its pages (answer after holding or leaving the current call, refuse, or add the caller to the
// call directly or by asking its administrator; for a video call, with or without the camera).
// Every choice ends in the call model's waiting-call action; every decision is here.

#include <QObject>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include "ZelvoChat/Calls/VideoCallModel.h"

namespace zelvo {

class WaitingCallChoicesModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with the call shell's model")
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(bool showsActions READ showsActions NOTIFY changed)
    Q_PROPERTY(bool showsAddPage READ showsAddPage NOTIFY changed)
    Q_PROPERTY(bool showsCameraPage READ showsCameraPage NOTIFY changed)
    Q_PROPERTY(bool enabled READ enabled NOTIFY changed)
    Q_PROPERTY(bool showsAdd READ showsAdd NOTIFY changed)
    Q_PROPERTY(bool addEnabled READ addEnabled NOTIFY changed)
    Q_PROPERTY(bool holdEnabled READ holdEnabled NOTIFY changed)
    Q_PROPERTY(bool canInviteDirectly READ canInviteDirectly NOTIFY changed)
    Q_PROPERTY(bool needsHostApproval READ needsHostApproval NOTIFY changed)
    // The card comes in from a little higher and smaller, unless the desktop asks for less motion.
    Q_PROPERTY(bool animatesEntrance READ animatesEntrance NOTIFY changed)

public:
    enum class Page {
        actions,
        add,
        cameraForHold,
        cameraForReplace,
    };

    explicit WaitingCallChoicesModel(VideoCallModel& video, QObject* parent = nullptr);

    bool shown() const { return call_.has_value(); }
    QString title() const { return call_ ? call_->title : QString(); }
    QString subtitle() const;
    Page page() const { return page_; }
    bool showsActions() const { return page_ == Page::actions; }
    bool showsAddPage() const { return page_ == Page::add; }
    bool showsCameraPage() const { return page_ == Page::cameraForHold || page_ == Page::cameraForReplace; }
    bool enabled() const { return !video_.handlingWaitingCall(); }
    bool showsAdd() const { return canInviteDirectly() || needsHostApproval(); }
    bool addEnabled() const { return call_ && !video_.proposedCalls().contains(call_->id); }
    bool holdEnabled() const;
    bool canInviteDirectly() const;
    bool needsHostApproval() const;
    bool animatesEntrance() const { return !reduceMotion_; }
    void setReduceMotion(bool reduce);

    // The tiles of the pages.
    Q_INVOKABLE void showAdd();
    Q_INVOKABLE void back();
    Q_INVOKABLE void holdAndAnswer();
    Q_INVOKABLE void replaceAndAnswer();
    Q_INVOKABLE void decline();
    Q_INVOKABLE void inviteDirectly();
    Q_INVOKABLE void askHost();
    // On a camera page: carries out its action with or without the camera.
    Q_INVOKABLE void answerWithCamera(bool camera);

Q_SIGNALS:
    void changed();

private:
    void refresh();
    void perform(VideoCallModel::WaitingAction action, bool camera);

    VideoCallModel& video_;
    std::optional<VideoCallModel::WaitingCall> call_;
    Page page_ = Page::actions;
    bool reduceMotion_ = false;
};

} // namespace zelvo
