#pragma once

// The settings panel's entry for the lifetime of a direct conversation's messages: a row with
// "—" that offers nothing until the timer is known, then the lifetime button in its settings face
// (disabled while a change is on its way), and under it the last failure. Shown, it reads the
// timer from the relay; the read stops when the entry goes.

#include "ParlumeCore/Async/Cancellation.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace zelvo {

class ConversationDurationButton;
class ConversationModel;

class DirectConversationDurationSetting : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the conversation's settings")
    Q_PROPERTY(bool known READ known NOTIFY changed)
    Q_PROPERTY(QString title READ title CONSTANT)
    // The row's value: the current lifetime's name, "—" while it is not known.
    Q_PROPERTY(QString value READ value NOTIFY changed)
    Q_PROPERTY(bool enabled READ enabled NOTIFY changed)
    Q_PROPERTY(bool showsError READ showsError NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(zelvo::ConversationDurationButton* button READ button CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/Composer/ConversationDurationButton.h")

public:
    static inline const QString unknownText = QStringLiteral("—");

    explicit DirectConversationDurationSetting(std::shared_ptr<ConversationModel> model, QObject* parent = nullptr);
    ~DirectConversationDurationSetting() override;

    bool known() const;
    QString title() const;
    QString value() const;
    bool enabled() const;
    bool showsError() const { return !error().isEmpty(); }
    QString error() const;
    ConversationDurationButton* button() const { return button_; }

    // The entry shows: the timer is read from the relay, once per showing.
    Q_INVOKABLE void appear();
    // It no longer shows: a read under way stops.
    Q_INVOKABLE void disappear();

Q_SIGNALS:
    void changed();

private:
    void update();

    std::shared_ptr<ConversationModel> model_;
    ConversationDurationButton* button_;
    std::unique_ptr<parlume::CancellationSource> reading_;
    // Cancelled first when the object goes.
    parlume::CancellationSource lifetime_;
};

} // namespace zelvo
