#pragma once

// The notes the people of a call share, as the workspace shows them over its content. The call
// fills in their text and whether they are open; the views that can show them register as hosts,
// and only one presents them at a time: the host of highest priority, the first of equals.

#include <QObject>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

namespace zelvo {

class CallSharedNotes : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Held by the call model")
    // Written by the people of the call: shown as plain text.
    Q_PROPERTY(QString text READ text NOTIFY changed)
    // The notes are open in the call; closed, no host shows them.
    Q_PROPERTY(bool open READ open NOTIFY changed)

public:
    using QObject::QObject;

    QString text() const { return text_; }
    void setText(const QString& text);
    bool open() const { return open_; }
    void setOpen(bool open);

    // A host that may show the notes; registering again changes its priority.
    void registerHost(const QUuid& host, int priority);
    void unregisterHost(const QUuid& host);
    // The host that shows the notes; none without a host.
    std::optional<QUuid> presentingHost() const;

Q_SIGNALS:
    void changed();
    void hostsChanged();

private:
    struct Host {
        QUuid id;
        int priority = 0;
    };

    QString text_;
    bool open_ = false;
    // In the order they registered.
    std::vector<Host> hosts_;
};

} // namespace zelvo
