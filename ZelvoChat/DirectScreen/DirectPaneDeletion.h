#pragma once

// The deletion for everyone of the direct pane: the messages chosen (a row's message, or the rest
// of its album), its confirmation « Supprimer ce message pour tout le monde ? », and once
// confirmed their deletion one after another in the conversation they were chosen in. Another
// conversation opened forgets a choice not confirmed. Owned by the pane. GUI thread.

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <vector>

#include "ParlumeCore/Async/Cancellation.h"

namespace zelvo {

class ConversationModel;
class RelayEvents;
class TranscriptPaneModel;

class DirectPaneDeletion : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the direct pane")
    // Messages wait for the user's confirmation of their deletion.
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString action READ action CONSTANT)

public:
    static inline const QString titleText = QStringLiteral("Supprimer ce message pour tout le monde ?");
    static inline const QString actionText = QStringLiteral("Supprimer pour tout le monde");

    DirectPaneDeletion(TranscriptPaneModel& content, RelayEvents& events, QObject* parent = nullptr);
    ~DirectPaneDeletion() override;

    // The conversation open in the pane (none: nothing); another one forgets what was chosen.
    void setConversation(std::shared_ptr<ConversationModel> model);

    bool shown() const { return messages_.has_value(); }
    QString title() const { return titleText; }
    QString action() const { return actionText; }
    const std::optional<std::vector<QUuid>>& messages() const { return messages_; }
    // The message actions ask the confirmation for these messages of the open conversation.
    void ask(std::vector<QUuid> messages);
    // The same for the messages a transcript row shows (an album's photos together), when the
    // row offers deletion: this account's own messages only.
    Q_INVOKABLE void askRow(int row);
    // The confirmation's action deletes what it presented; dismissing it deletes nothing.
    Q_INVOKABLE void confirm();
    Q_INVOKABLE void cancel();
    // Deletes the messages of the open conversation for both sides, one after the other in their
    // order; a failure shows in the pane's « Messages » alert and the next one goes on.
    QCoro::Task<void> deleteForEveryone(std::vector<QUuid> messages);

Q_SIGNALS:
    void changed();

private:
    TranscriptPaneModel& content_;
    RelayEvents& events_;
    std::shared_ptr<ConversationModel> model_;
    std::optional<std::vector<QUuid>> messages_;
    parlume::CancellationSource lifetime_;
};

} // namespace zelvo
