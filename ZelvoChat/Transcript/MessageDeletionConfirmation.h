#pragma once

// The confirmation a deletion for everyone of this account's own messages waits for: the
// messages it would delete (an album's photos together), the question it asks, and the answer.
// The pane that asks says how the messages are deleted.

#include <QObject>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <vector>

namespace zelvo {

class MessageDeletionConfirmation : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the conversation pane")
    Q_PROPERTY(bool confirming READ confirming NOTIFY changed)
    Q_PROPERTY(QString question READ question CONSTANT)

public:
    // Deletes the messages for everyone; false when it cannot now, and the question stays.
    using Delete = std::function<bool(std::vector<QUuid> messages)>;
    static inline const QString questionText = QStringLiteral("Supprimer ce message pour tout le monde ?");

    explicit MessageDeletionConfirmation(Delete remove, QObject* parent = nullptr)
        : QObject(parent), remove_(std::move(remove))
    {}

    // Asks whether to delete these messages, in their order.
    void ask(std::vector<QUuid> messages);
    bool confirming() const { return !messages_.empty(); }
    // The messages the confirmation would delete, in their order.
    const std::vector<QUuid>& messages() const { return messages_; }
    QString question() const { return questionText; }
    Q_INVOKABLE void confirm();
    Q_INVOKABLE void cancel();

Q_SIGNALS:
    void changed();

private:
    Delete remove_;
    std::vector<QUuid> messages_;
};

} // namespace zelvo
