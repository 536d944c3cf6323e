#pragma once

// The card of a second call that arrives during a call: the caller, and the choices offered on
// its pages (answer after holding or leaving the current call, refuse, or add the caller to the
// call directly or by asking its administrator; for a video call, with or without the camera).
// Every choice ends in the call model's waiting-call action; every decision is here, the tiles'
// captions, long titles, symbols and colours too.

#include <QColor>
#include <QEasingCurve>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include "ZelvoChat/Calls/VideoCallModel.h"
#include "ZelvoChat/Profiles/AvatarPicture.h"

namespace zelvo {

// One choice tile of the card: its caption under the symbol, the long title that is its tooltip
// and what assistive tools read, the symbol's ink on the plate's fill.
struct WaitingCallTile {
    Q_GADGET
    QML_VALUE_TYPE(waitingCallTile)
    Q_PROPERTY(int choice MEMBER choice)
    Q_PROPERTY(QString caption MEMBER caption)
    Q_PROPERTY(QString longTitle MEMBER longTitle)
    Q_PROPERTY(QString symbol MEMBER symbol)
    Q_PROPERTY(QColor ink MEMBER ink)
    Q_PROPERTY(QColor fill MEMBER fill)
    Q_PROPERTY(bool enabled MEMBER enabled)

public:
    // A `WaitingCallChoicesModel::Choice`.
    int choice = 0;
    QString caption;
    QString longTitle;
    // A symbol of the application's set.
    QString symbol;
    QColor ink;
    QColor fill;
    bool enabled = true;

    bool operator==(const WaitingCallTile&) const = default;
};

class WaitingCallChoicesModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with the call shell's model")
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    // The caller's picture: the initials of the call's title.
    Q_PROPERTY(zelvo::AvatarPicture avatar READ avatar NOTIFY changed)
    // The tiles of the page shown, in their order.
    Q_PROPERTY(QList<zelvo::WaitingCallTile> tiles READ tiles NOTIFY changed)
    Q_PROPERTY(bool showsActions READ showsActions NOTIFY changed)
    Q_PROPERTY(bool showsAddPage READ showsAddPage NOTIFY changed)
    Q_PROPERTY(bool showsCameraPage READ showsCameraPage NOTIFY changed)
    Q_PROPERTY(bool enabled READ enabled NOTIFY changed)
    // The card comes in from 12 points higher at 96 %, springing into place, unless the desktop
    // asks for less motion; `entranceCurve` runs over `entranceDuration` milliseconds.
    Q_PROPERTY(bool animatesEntrance READ animatesEntrance NOTIFY changed)
    Q_PROPERTY(QEasingCurve entranceCurve READ entranceCurve CONSTANT)
    Q_PROPERTY(int entranceDuration READ entranceDuration CONSTANT)

public:
    enum class Page {
        actions,
        add,
        cameraForHold,
        cameraForReplace,
    };
    enum class Choice {
        add,
        hold,
        replace,
        decline,
        back,
        inviteDirectly,
        askHost,
        withCamera,
        withoutCamera,
    };
    Q_ENUM(Choice)

    // The tiles' colours.
    static const QColor green;
    static const QColor orange;
    static const QColor red;
    static const QColor cyan;
    static const QColor dim;

    explicit WaitingCallChoicesModel(VideoCallModel& video, QObject* parent = nullptr);

    bool shown() const { return call_.has_value(); }
    QString title() const { return call_ ? call_->title : QString(); }
    QString subtitle() const;
    AvatarPicture avatar() const;
    Page page() const { return page_; }
    QList<WaitingCallTile> tiles() const;
    bool showsActions() const { return page_ == Page::actions; }
    bool showsAddPage() const { return page_ == Page::add; }
    bool showsCameraPage() const { return page_ == Page::cameraForHold || page_ == Page::cameraForReplace; }
    bool enabled() const { return !video_.context().handlingWaitingCall; }
    bool showsAdd() const { return canInviteDirectly() || needsHostApproval(); }
    bool addEnabled() const { return call_ && !video_.context().proposedCalls.contains(call_->id); }
    // No call waits on hold yet and the current call can be joined again afterwards.
    bool holdEnabled() const;
    bool canInviteDirectly() const;
    bool needsHostApproval() const;
    bool animatesEntrance() const { return !reduceMotion_; }
    void setReduceMotion(bool reduce);
    // A spring of 0.42 s response damped to 0.76 of critical, from 0 to 1.
    static QEasingCurve entranceCurve();
    static int entranceDuration() { return 650; }

    // A tile pressed: a `Choice`; a tile not on the page shown, or off, does nothing.
    Q_INVOKABLE void choose(int choice);

Q_SIGNALS:
    void changed();

private:
    void refresh();
    void perform(VideoCallModel::WaitingAction action, bool camera);
    void show(Page page);

    VideoCallModel& video_;
    std::optional<VideoCallModel::WaitingCall> call_;
    Page page_ = Page::actions;
    bool proposed_ = false;
    bool reduceMotion_ = false;
};

} // namespace zelvo
