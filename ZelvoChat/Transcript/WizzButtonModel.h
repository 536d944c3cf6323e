#pragma once

// The wizz button of a conversation's header: one wizz at a time, then 15 s of cool-down on the
// continuous clock, ended at once by moving to another conversation. A failed send shows its
// error and leaves the button usable; a sent one plays the wizz sound here too, but shakes only
// the receiver's window.

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/ContinuousClock.h"

namespace zelvo {

class WizzButtonModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the conversation's model")
    Q_PROPERTY(bool canSend READ canSend NOTIFY changed)
    Q_PROPERTY(bool showsError READ showsError NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)

public:
    // Sends one wizz to the conversation; throws what failed.
    using Send = std::function<QCoro::Task<void>()>;

    static constexpr auto coolDown = std::chrono::seconds(15);

    explicit WizzButtonModel(parlume::ContinuousClock& clock, QObject* parent = nullptr);
    ~WizzButtonModel() override;

    // The conversation the button belongs to, whether the header allows a wizz there now, and how
    // it sends one. Another conversation ends the cool-down; what is in flight stays.
    void setConversation(const QUuid& chat, bool enabled, Send send);
    // What a sent wizz does here: the shared wizz sound, unannounced, unless replaced.
    void setPlayed(std::function<void()> played) { played_ = std::move(played); }

    bool canSend() const { return enabled_ && !pending_ && !cooling_; }
    bool pending() const { return pending_; }
    bool cooling() const { return cooling_; }
    bool showsError() const { return error_.has_value(); }
    QString errorText() const { return error_.value_or(QString()); }

    // The button's click; ignored unless it can send.
    Q_INVOKABLE void trigger();
    // The error alert went away.
    Q_INVOKABLE void dismissError();

Q_SIGNALS:
    void changed();

private:
    static QCoro::Task<void> runSend(WizzButtonModel* model, Send send, parlume::CancellationToken token);
    static QCoro::Task<void> runCoolDown(WizzButtonModel* model, parlume::ContinuousClock& clock,
                                         parlume::CancellationToken token);
    void setCooling(bool cooling);

    parlume::ContinuousClock& clock_;
    parlume::CancellationSource lifetime_;
    std::unique_ptr<parlume::CancellationSource> coolDown_;
    std::optional<QUuid> chat_;
    bool enabled_ = false;
    Send send_;
    std::function<void()> played_;
    bool pending_ = false;
    bool cooling_ = false;
    std::optional<QString> error_;
};

} // namespace zelvo
