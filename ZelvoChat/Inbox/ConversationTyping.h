#pragma once

// The typing line under the transcript of the open conversation. It shows who is typing there
// and, once they stop, keeps the last sentence a moment (invisible) so that the capsule fades out
// with its text rather than emptying first.

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <optional>

#include "ParlumeCore/Async/Cancellation.h"

namespace parlume {
class ContinuousClock;
} // namespace parlume

namespace zelvo {

class RelayEvents;

class ConversationTyping : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the conversation's pane")
    // The sentence of who types now; empty when nobody does.
    Q_PROPERTY(QString text READ text NOTIFY changed)
    // What the capsule says: the sentence, else the last one while it fades out; empty: no capsule.
    Q_PROPERTY(QString label READ label NOTIFY changed)
    // Somebody types: the capsule shows at full opacity (and is announced).
    Q_PROPERTY(bool typing READ typing NOTIFY changed)

public:
    using Name = std::function<std::optional<QString>(const QUuid&)>;
    // How long the last sentence stays once typing stopped.
    static constexpr std::chrono::milliseconds hold{180};

    // Reads `events`' typing phrases; the hold runs on `clock`; `name` names the participants.
    ConversationTyping(RelayEvents& events, parlume::ContinuousClock& clock, Name name, QObject* parent = nullptr);
    ~ConversationTyping() override;

    // The open conversation; none shows nothing.
    void setChat(std::optional<QUuid> chat);

    QString text() const { return text_.value_or(QString()); }
    QString label() const { return text_ ? *text_ : reserved_.value_or(QString()); }
    bool typing() const { return text_.has_value(); }

Q_SIGNALS:
    void changed();

private:
    void update();
    QCoro::Task<void> release(parlume::CancellationToken token);

    RelayEvents& events_;
    parlume::ContinuousClock& clock_;
    Name name_;
    std::optional<QUuid> chat_;
    std::optional<QString> text_;
    std::optional<QString> reserved_;
    // The wait before the reserved sentence goes; cancelled when the text changes again.
    std::optional<parlume::CancellationSource> releasing_;
    parlume::CancellationSource lifetime_;
};

} // namespace zelvo
