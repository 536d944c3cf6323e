#pragma once

// « Répondre » of one request this account is asked to call back: the popover that names the
// caller and the urgency, asks « Vers quand peux-tu rappeler ? » and offers the estimates, « Je ne
// sais pas », the buttons that call the caller back at once, and « Personnalisé… », which turns it
// into a date and time picker of its own (a day, an hour and a minute column) held between the
// moment it opened and seven days later. An answer goes through the call-back requests' runner;
// the popover closes only when the relay took it, and stays as it was otherwise.

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <optional>

#include "ParlumeCore/Account/ConversationSettings.h"
#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Calls/CallbackRequest.h"
#include "ZelvoChat/Banners/DirectoryCallbacks.h"
#include "ZelvoChat/Profiles/AvatarPicture.h"

namespace zelvo {

class CallbackRequestsModel;
class ConversationDirectory;
class VideoCallModel;

// One estimate of the grid: its label and its wire value, which ends its accessibility identifier.
struct CallbackEstimateChoice {
    Q_GADGET
    QML_VALUE_TYPE(callbackEstimateChoice)
    Q_PROPERTY(QString label MEMBER label)
    Q_PROPERTY(QString wire MEMBER wire)

public:
    QString label;
    QString wire;

    bool operator==(const CallbackEstimateChoice&) const = default;
};

class CallbackResponseModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with the view that shows the request")
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(bool showing READ showing NOTIFY changed)
    // The picker shows in place of the estimates.
    Q_PROPERTY(bool custom READ custom NOTIFY changed)
    Q_PROPERTY(QString callerName READ callerName NOTIFY changed)
    Q_PROPERTY(zelvo::AvatarPicture callerPicture READ callerPicture NOTIFY changed)
    Q_PROPERTY(QString urgencyWord READ urgencyWord NOTIFY changed)
    Q_PROPERTY(QColor urgencyColour READ urgencyColour NOTIFY changed)
    Q_PROPERTY(QList<zelvo::CallbackEstimateChoice> estimates READ estimates CONSTANT)
    // An operation of the call-back requests runs: no answer can be started.
    Q_PROPERTY(bool working READ working NOTIFY changed)
    Q_PROPERTY(bool callsEnabled READ callsEnabled NOTIFY changed)
    // The picker's columns: the days from the opening day to seven days later, the hours, the
    // minutes; the picked time is always within the bounds.
    Q_PROPERTY(QStringList days READ days NOTIFY changed)
    Q_PROPERTY(int dayIndex READ dayIndex WRITE setDayIndex NOTIFY changed)
    Q_PROPERTY(int hour READ hour WRITE setHour NOTIFY changed)
    Q_PROPERTY(int minute READ minute WRITE setMinute NOTIFY changed)

public:
    // How long ahead a custom time may be.
    static constexpr std::int64_t horizonSeconds = 604'800;

    struct Environment {
        // The date (UTC); the system's when empty.
        std::function<QDateTime()> currentDate;
        // Where days and hours are read; the machine's when invalid.
        QTimeZone zone;
        // How the workspace places a direct call; through the call model when empty.
        std::function<void(const parlume::ConversationSettings::Contact&, bool camera)> startCall;
    };

    CallbackResponseModel(CallbackRequestsModel& requests, ConversationDirectory& directory, VideoCallModel* video,
                          Environment environment, QObject* parent = nullptr);
    ~CallbackResponseModel() override;

    // The request answered; none hides the button.
    void setRequest(std::optional<parlume::CallbackRequest> request);
    const std::optional<parlume::CallbackRequest>& request() const { return request_; }

    bool shown() const { return request_.has_value(); }
    bool showing() const { return showing_; }
    bool custom() const { return custom_; }
    QString callerName() const;
    AvatarPicture callerPicture() const;
    QString urgencyWord() const;
    QColor urgencyColour() const;
    QList<CallbackEstimateChoice> estimates() const;
    bool working() const;
    bool callsEnabled() const;

    // The picked time and the bounds the picker took when it opened.
    const QDateTime& picked() const { return picked_; }
    const QDateTime& earliest() const { return earliest_; }
    const QDateTime& latest() const { return latest_; }
    QStringList days() const;
    int dayIndex() const;
    int hour() const;
    int minute() const;
    void setDayIndex(int index);
    void setHour(int hour);
    void setMinute(int minute);

    // « Répondre »: the popover opens on the estimates.
    Q_INVOKABLE void open();
    // The close button, a dismissal.
    Q_INVOKABLE void close();
    // An estimate of the grid by its wire value: « Personnalisé… » opens the picker an hour ahead;
    // any other answers at once.
    Q_INVOKABLE void choose(const QString& wire);
    Q_INVOKABLE void answerUnknown();
    // « Retour ».
    Q_INVOKABLE void back();
    // « Envoyer l’heure »: a time that has passed meanwhile is sent as now.
    Q_INVOKABLE void sendTime();
    // A call button: the popover closes, then the call starts.
    Q_INVOKABLE void call(bool camera);

    // Answers; true when the relay took it (the popover then closed).
    QCoro::Task<bool> answer(parlume::CallbackEstimate estimate, std::optional<QDateTime> eta);

Q_SIGNALS:
    void changed();

private:
    QDateTime now() const;
    QTimeZone zone() const;
    void pick(const QDate& day, int hour, int minute);
    void setShowing(bool showing);

    parlume::CancellationSource lifetime_;
    CallbackRequestsModel& requests_;
    ConversationDirectory& directory_;
    DirectoryCallbacks people_;
    VideoCallModel* video_;
    Environment environment_;
    std::optional<parlume::CallbackRequest> request_;
    bool showing_ = false;
    bool custom_ = false;
    QDateTime picked_;
    QDateTime earliest_;
    QDateTime latest_;
};

} // namespace zelvo
