#pragma once

// The strip above the call while other calls need the user: a participant proposes to add a
// waiting caller, someone asks to join, a call is on hold, or the last waiting-call action left a
// message. Its rows answer through the call model; every decision is here.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "ParlumeCore/Async/Cancellation.h"
#include "ZelvoChat/Calls/CallGuestRowsModel.h"

namespace zelvo {

class VideoCallModel;

class WaitingCallBarModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with the call shell's model")
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(zelvo::CallGuestRowsModel* proposals READ proposals CONSTANT)
    Q_PROPERTY(zelvo::CallGuestRowsModel* requests READ requests CONSTANT)
    Q_PROPERTY(bool menusEnabled READ menusEnabled NOTIFY changed)
    Q_PROPERTY(bool showsHeldCall READ showsHeldCall NOTIFY changed)
    Q_PROPERTY(QString heldCallText READ heldCallText NOTIFY changed)
    Q_PROPERTY(bool showsFeedback READ showsFeedback NOTIFY changed)
    Q_PROPERTY(QString feedback READ feedback NOTIFY changed)

public:
    explicit WaitingCallBarModel(VideoCallModel& video, QObject* parent = nullptr);
    ~WaitingCallBarModel() override;

    bool shown() const { return shown_; }
    CallGuestRowsModel* proposals() { return &proposals_; }
    CallGuestRowsModel* requests() { return &requests_; }
    bool menusEnabled() const { return menusEnabled_; }
    bool showsHeldCall() const { return !heldCallText_.isEmpty(); }
    QString heldCallText() const { return heldCallText_; }
    bool showsFeedback() const { return !feedback_.isEmpty(); }
    QString feedback() const { return feedback_; }

    // The request or proposal of a row's key, answered.
    Q_INVOKABLE void answerRequest(const QString& key, bool accept);
    Q_INVOKABLE void answerProposal(const QString& key, bool accept);

Q_SIGNALS:
    void changed();

private:
    void refresh();

    VideoCallModel& video_;
    CallGuestRowsModel proposals_;
    CallGuestRowsModel requests_;
    bool shown_ = false;
    bool menusEnabled_ = true;
    QString heldCallText_;
    QString feedback_;
};

} // namespace zelvo
