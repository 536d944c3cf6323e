#pragma once

// The call-back strip above the workspace: the incoming request the call-back requests chose for
// it ("Alice aimerait être rappelé" on its urgency's colour, with a second line telling when the
// caller will be called back or how urgent it is, and « Ignorer »), and under it a bar with the
// text of the last failed operation until the user closes it. Everything it shows follows the
// shared call-back requests; the names come from the directory.

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include "ParlumeCore/Calls/CallbackRequest.h"
#include "ZelvoChat/Banners/CallbackResponseModel.h"
#include "ZelvoChat/Banners/DirectoryCallbacks.h"

namespace zelvo {

class CallbackRequestsModel;
class ConversationDirectory;
class VideoCallModel;

// The strip's background for an urgency: dark green, amber, red (fully opaque).
QColor callbackAlertColor(parlume::CallbackUrgency urgency);
// The strip's second line: when the caller will be called back, else the urgency's word for
// `soon` and `urgent`; empty for an unanswered `occasion`.
QString callbackAlertDetail(const parlume::CallbackRequest& request, const QDateTime& now);

class CallbackBannerModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with the workspace layout's model")
    Q_PROPERTY(bool showsAlert READ showsAlert NOTIFY changed)
    Q_PROPERTY(QString alertTitle READ alertTitle NOTIFY changed)
    Q_PROPERTY(QString alertDetail READ alertDetail NOTIFY changed)
    Q_PROPERTY(QColor alertColor READ alertColor NOTIFY changed)
    Q_PROPERTY(bool showsFeedback READ showsFeedback NOTIFY changed)
    Q_PROPERTY(QString feedback READ feedback NOTIFY changed)
    // « Répondre » of the request the strip shows.
    Q_PROPERTY(zelvo::CallbackResponseModel* reply READ reply CONSTANT)

public:
    // `video` (none where no call can be placed) and `environment` serve the reply button.
    CallbackBannerModel(CallbackRequestsModel& requests, ConversationDirectory& directory, VideoCallModel* video,
                        CallbackResponseModel::Environment environment, QObject* parent = nullptr);

    bool showsAlert() const { return shown_.has_value(); }
    QString alertTitle() const;
    QString alertDetail() const;
    QColor alertColor() const;
    bool showsFeedback() const;
    QString feedback() const;
    CallbackResponseModel* reply() const { return reply_; }

    // « Ignorer »: this generation of the request is not shown again.
    Q_INVOKABLE void dismiss();
    // « Fermer » on the feedback bar.
    Q_INVOKABLE void closeFeedback();

Q_SIGNALS:
    void changed();

private:
    void refresh();

    CallbackRequestsModel& requests_;
    DirectoryCallbacks people_;
    std::function<QDateTime()> currentDate_;
    std::optional<parlume::CallbackRequest> shown_;
    CallbackResponseModel* reply_;
};

} // namespace zelvo
