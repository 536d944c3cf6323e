#pragma once

// The settings of a group conversation as the workspace shows them: the group management panel,
// plus the group's message lifetime, read from the relay each time the panel is shown and sent
// when the user picks another. Until it has been read the lifetime shows as unknown ("—") and
// cannot be changed; a failure of either call shows in the alert "Durée des messages".

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Messages/MessageLifetime.h"
#include "ZelvoChat/GroupViews/GroupManagementModel.h"

namespace zelvo {

class ConversationDirectory;

class GroupSettingsPanelModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the workspace for each opening of a group's settings")
    Q_PROPERTY(zelvo::GroupManagementModel* management READ management CONSTANT)
    Q_PROPERTY(bool showsAlert READ showsAlert NOTIFY changed)
    Q_PROPERTY(QString alertText READ alertText NOTIFY changed)

public:
    static inline const QString alertTitle = QStringLiteral("Durée des messages");

    // Starts reading the lifetime at once.
    GroupSettingsPanelModel(ConversationDirectory& directory, QUuid group, GroupManagementModel::Host host,
                            QObject* parent = nullptr);
    ~GroupSettingsPanelModel() override;

    GroupManagementModel* management() const { return management_; }
    const std::optional<parlume::MessageLifetime>& lifetime() const { return lifetime_; }
    bool updating() const { return updating_; }
    bool showsAlert() const { return error_.has_value(); }
    QString alertText() const { return error_.value_or(QString()); }
    Q_INVOKABLE void dismissAlert();

    // Sends the lifetime: nothing while another change runs or the lifetime is unknown.
    QCoro::Task<void> changeNow(parlume::MessageLifetime chosen);

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> loadNow();
    void publish();

    ConversationDirectory& directory_;
    QUuid group_;
    GroupManagementModel* management_;
    std::optional<parlume::MessageLifetime> lifetime_;
    bool updating_ = false;
    std::optional<QString> error_;
    // Every coroutine of the object takes its token; the destructor cancels it first.
    parlume::CancellationSource cancellation_;
};

} // namespace zelvo
