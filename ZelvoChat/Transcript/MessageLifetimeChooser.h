#pragma once

// « Modifier la durée… » of this account's own sent messages, in a direct conversation or a
// group: the lifetimes the composer offers (five), the message's own checked, and the choice given
// to every message of the row (an album's photos in album order). Choosing the lifetime the
// messages have only closes the chooser. The pane that opens it says how the lifetime is applied.

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <vector>

#include "ParlumeCore/Messages/MessageLifetime.h"
#include "ZelvoChat/Composer/ConversationDurationButton.h"

namespace zelvo {

class MessageLifetimeChooser : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the conversation panes")
    Q_PROPERTY(bool choosing READ choosing NOTIFY changed)
    Q_PROPERTY(QList<zelvo::DurationChoiceLabel> choices READ choices NOTIFY changed)
    Q_PROPERTY(QString title READ title CONSTANT)

public:
    using Apply = std::function<void(std::vector<QUuid> messages, parlume::MessageLifetime lifetime)>;
    static inline const QString titleText = QStringLiteral("Modifier la durée…");

    explicit MessageLifetimeChooser(QObject* parent = nullptr) : QObject(parent) {}

    // The lifetime a message was sent with, from its send and expiry times: none when it is not
    // one the chooser names.
    static std::optional<parlume::MessageLifetime> sentLifetime(std::optional<std::int64_t> sentAt,
                                                                const std::optional<QDateTime>& expiresAt);

    // Opens the chooser for these messages, `current` checked; `apply` runs with the choice.
    void open(std::vector<QUuid> messages, std::optional<parlume::MessageLifetime> current, Apply apply);
    bool choosing() const { return !messages_.empty(); }
    const std::vector<QUuid>& messages() const { return messages_; }
    QList<DurationChoiceLabel> choices() const;
    QString title() const { return titleText; }
    Q_INVOKABLE void choose(int choice);
    Q_INVOKABLE void cancel();

Q_SIGNALS:
    void changed();

private:
    std::vector<QUuid> messages_;
    std::optional<parlume::MessageLifetime> current_;
    Apply apply_;
};

} // namespace zelvo
