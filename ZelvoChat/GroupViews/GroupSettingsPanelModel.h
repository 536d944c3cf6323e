#pragma once

// The settings of a group conversation as the workspace shows them: the group management panel,
// plus the group's message lifetime, read from the relay each time the panel is shown and sent
// when the user picks another. Until it has been read the lifetime shows as unknown ("—") and
// cannot be changed; a failure of either call shows in the alert "Durée des messages". Its
// « Sécurité de la conversation » row shows the group's level, assessed again every minute while
// it is on screen, and opens the members' identities.

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Messages/MessageLifetime.h"
#include "ParlumeCore/Security/ConversationSecurity.h"
#include "ZelvoChat/GroupViews/GroupManagementModel.h"

namespace zelvo {

class ConversationDirectory;
class ConversationSecurityControl;
class ConversationSecurityWatch;
class ConversationSoundsSectionModel;
class ConversationNotificationSettingsModel;
class ConversationOrganizationSettingsModel;

class GroupSettingsPanelModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the workspace for each opening of a group's settings")
    Q_PROPERTY(zelvo::GroupManagementModel* management READ management CONSTANT)
    // The group's own ring and message sound; none without the conversations' sound settings.
    Q_PROPERTY(zelvo::ConversationSoundsSectionModel* sounds READ sounds CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/Sounds/ConversationSoundsSectionModel.h")
    Q_PROPERTY(bool showsAlert READ showsAlert NOTIFY changed)
    Q_PROPERTY(QString alertText READ alertText NOTIFY changed)
    Q_PROPERTY(zelvo::ConversationSecurityControl* security READ security CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/Security/ConversationSecurityControl.h")
    // « Notifications et sons » and « Organisation »: the models a direct conversation's settings
    // use, over the group's id.
    Q_PROPERTY(zelvo::ConversationNotificationSettingsModel* notifications READ notifications CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/ChatPresentation/ConversationNotificationSettingsModel.h")
    Q_PROPERTY(zelvo::ConversationOrganizationSettingsModel* organization READ organization CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/ChatPresentation/ConversationOrganizationSettingsModel.h")

public:
    static inline const QString alertTitle = QStringLiteral("Durée des messages");

    // Starts reading the lifetime at once. `advisoryCatalog`: what the level rates systems
    // against; none: the protocol library's own.
    GroupSettingsPanelModel(ConversationDirectory& directory, QUuid group, GroupManagementModel::Host host,
                            const std::optional<parlume::ConversationSecurity::Catalog>* advisoryCatalog = nullptr,
                            QObject* parent = nullptr);
    ~GroupSettingsPanelModel() override;

    GroupManagementModel* management() const { return management_; }
    ConversationSecurityControl* security() const { return security_; }
    ConversationSoundsSectionModel* sounds() const { return sounds_; }
    ConversationNotificationSettingsModel* notifications() const { return notifications_; }
    ConversationOrganizationSettingsModel* organization() const { return organization_; }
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
    void assessSecurity();

    ConversationDirectory& directory_;
    QUuid group_;
    GroupManagementModel* management_;
    const std::optional<parlume::ConversationSecurity::Catalog>* advisoryCatalog_;
    std::function<QDateTime()> currentDate_;
    ConversationSecurityControl* security_;
    std::unique_ptr<ConversationSecurityWatch> securityWatch_;
    ConversationSoundsSectionModel* sounds_ = nullptr;
    ConversationNotificationSettingsModel* notifications_;
    ConversationOrganizationSettingsModel* organization_;
    std::optional<parlume::MessageLifetime> lifetime_;
    bool updating_ = false;
    std::optional<QString> error_;
    // Every coroutine of the object takes its token; the destructor cancels it first.
    parlume::CancellationSource cancellation_;
};

} // namespace zelvo
