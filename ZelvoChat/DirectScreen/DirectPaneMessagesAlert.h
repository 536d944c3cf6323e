#pragma once

// The « Messages » alert of the direct pane: the last failure of a timer change, a lifetime change
// or a deletion in the open conversation, shown until the user acknowledges it. Owned by the pane,
// which hands it the conversation open. GUI thread.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace zelvo {

class ConversationModel;

class DirectPaneMessagesAlert : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the direct pane")
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(QString title READ title CONSTANT)

public:
    static inline const QString titleText = QStringLiteral("Messages");

    explicit DirectPaneMessagesAlert(QObject* parent = nullptr) : QObject(parent) {}

    // The conversation open in the pane (none: nothing); the alert follows its failures.
    void setConversation(ConversationModel* model);

    bool shown() const { return !text().isEmpty(); }
    QString text() const;
    QString title() const { return titleText; }
    // « OK », Escape or a click outside: the failure is acknowledged.
    Q_INVOKABLE void acknowledge();

Q_SIGNALS:
    void changed();

private:
    QPointer<ConversationModel> model_;
};

} // namespace zelvo
