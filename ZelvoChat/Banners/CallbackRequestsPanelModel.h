#pragma once

// The popover of the rail's « Demandes de rappel »: « À rappeler », the standing requests others
// sent this account (each with « Répondre », the call buttons and « Fait »), and « Mes demandes »,
// the standing requests it sent (each with its urgency and « Annuler »); « Aucune demande de
// rappel active. » when there are none. Each list shows at most three rows' height and scrolls
// beyond. Everything follows the shared call-back requests; the names come from the directory.
// Withdrawing a sent request and changing its urgency go through SentCallbackRequests, as on the
// conversation's card.

#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <functional>
#include <optional>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Calls/CallbackRequest.h"
#include "ZelvoChat/Banners/CallbackResponseModel.h"
#include "ZelvoChat/Banners/DirectoryCallbacks.h"
#include "ZelvoChat/Profiles/AvatarPicture.h"

namespace zelvo {

// One request of the panel, received or sent.
struct CallbackPanelRow {
    Q_GADGET
    QML_VALUE_TYPE(callbackPanelRow)
    Q_PROPERTY(QString id MEMBER id)
    // The other party: the caller of a received request, the callee of a sent one.
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(zelvo::AvatarPicture picture MEMBER picture)
    Q_PROPERTY(int urgency MEMBER urgency)
    Q_PROPERTY(QString urgencyWord MEMBER urgencyWord)
    Q_PROPERTY(QColor urgencyColour MEMBER urgencyColour)
    Q_PROPERTY(QString date MEMBER date)
    Q_PROPERTY(QString dateLabel MEMBER dateLabel)
    // When the callee said they will call back; empty before an answer.
    Q_PROPERTY(QString callBackTime MEMBER callBackTime)
    // « Fait »'s accessible name.
    Q_PROPERTY(QString doneLabel MEMBER doneLabel)

public:
    QString id;
    QString name;
    AvatarPicture picture;
    int urgency = 0;
    QString urgencyWord;
    QColor urgencyColour;
    QString date;
    QString dateLabel;
    QString callBackTime;
    QString doneLabel;

    bool operator==(const CallbackPanelRow&) const = default;
};

class CallbackRequestsPanelModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with the rail")
    Q_PROPERTY(QList<zelvo::CallbackPanelRow> incoming READ incoming NOTIFY changed)
    Q_PROPERTY(QList<zelvo::CallbackPanelRow> outgoing READ outgoing NOTIFY changed)
    Q_PROPERTY(bool showsEmpty READ showsEmpty NOTIFY changed)
    Q_PROPERTY(bool showsDivider READ showsDivider NOTIFY changed)
    // « À rappeler » shows its rows.
    Q_PROPERTY(bool expanded READ expanded NOTIFY changed)
    Q_PROPERTY(double inboxHeight READ inboxHeight NOTIFY changed)
    Q_PROPERTY(double sentHeight READ sentHeight NOTIFY changed)
    Q_PROPERTY(bool working READ working NOTIFY changed)
    // The desktop asks for less motion: the urgent rows do not pulse.
    Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY changed)
    // « Répondre » of the row last pressed.
    Q_PROPERTY(zelvo::CallbackResponseModel* reply READ reply CONSTANT)

public:
    static constexpr double inboxRowHeight = 86;
    static constexpr double sentRowHeight = 90;

    struct Environment {
        CallbackResponseModel::Environment reply;
        // Opens the conversation with that account (the host closes the popover first).
        std::function<void(const QUuid&)> select;
    };

    CallbackRequestsPanelModel(CallbackRequestsModel& requests, ConversationDirectory& directory, VideoCallModel* video,
                               Environment environment, QObject* parent = nullptr);
    ~CallbackRequestsPanelModel() override;

    QList<CallbackPanelRow> incoming() const;
    QList<CallbackPanelRow> outgoing() const;
    bool showsEmpty() const;
    bool showsDivider() const;
    bool expanded() const { return expanded_; }
    double inboxHeight() const;
    double sentHeight() const;
    bool working() const;
    bool reduceMotion() const { return reduceMotion_; }
    void setReduceMotion(bool reduce);
    CallbackResponseModel* reply() const { return reply_; }

    // The popover opens: « À rappeler » expanded again.
    Q_INVOKABLE void reset();
    Q_INVOKABLE void toggleExpanded();
    // A received row's name: its conversation opens and the strip shows the request.
    Q_INVOKABLE void selectIncoming(const QString& id);
    // A sent row's name: its conversation opens.
    Q_INVOKABLE void selectOutgoing(const QString& id);
    Q_INVOKABLE void answer(const QString& id);
    Q_INVOKABLE void call(const QString& id, bool camera);
    Q_INVOKABLE void complete(const QString& id) { parlume::detach(completeNow(id)); }

    QCoro::Task<void> completeNow(QString id);

Q_SIGNALS:
    void changed();

private:
    CallbackPanelRow rowOf(const parlume::CallbackRequest& request, const QUuid& party) const;
    std::optional<parlume::CallbackRequest> incomingRequest(const QString& id) const;
    std::optional<parlume::CallbackRequest> outgoingRequest(const QString& id) const;
    QDateTime now() const;

    parlume::CancellationSource lifetime_;
    CallbackRequestsModel& requests_;
    DirectoryCallbacks people_;
    Environment environment_;
    CallbackResponseModel* reply_;
    // The rows as last made: made again on the first read after a change, not on every binding
    // that reads them.
    mutable std::optional<QList<CallbackPanelRow>> incoming_;
    mutable std::optional<QList<CallbackPanelRow>> outgoing_;
    bool expanded_ = true;
    bool reduceMotion_ = false;
};

} // namespace zelvo
