#pragma once

// The group panels of the side panel: the new chat panel while the side panel holds it, the
// settings of a group while it holds those, and the appearance page of a conversation, direct or
// group, while it holds that. A model is made fresh each time its panel opens (so
// the panel starts from its initial state) and goes when the panel closes.

#include <QObject>
#include <QPointer>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include "ZelvoChat/ChatAppearance/ConversationAppearanceModel.h"
#include "ZelvoChat/GroupViews/GroupSettingsPanelModel.h"
#include "ZelvoChat/GroupViews/NewChatModel.h"

namespace zelvo {

class ConversationList;

class GroupPanelsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with the workspace layout's model")
    // Null while its panel is not shown.
    Q_PROPERTY(zelvo::NewChatModel* newChat READ newChat NOTIFY changed)
    Q_PROPERTY(zelvo::GroupSettingsPanelModel* groupSettings READ groupSettings NOTIFY changed)
    Q_PROPERTY(zelvo::ConversationAppearanceModel* appearance READ appearance NOTIFY changed)

public:
    explicit GroupPanelsModel(ConversationList& root, QObject* parent = nullptr);
    ~GroupPanelsModel() override;

    NewChatModel* newChat() const { return newChat_; }
    GroupSettingsPanelModel* groupSettings() const { return groupSettings_; }
    ConversationAppearanceModel* appearance() const { return appearance_; }
    // The group's settings in the side panel, on its members' identities.
    void openSecurity(const QUuid& group);

Q_SIGNALS:
    void changed();

private:
    void follow();

    ConversationList& root_;
    QPointer<NewChatModel> newChat_;
    QPointer<GroupSettingsPanelModel> groupSettings_;
    std::optional<QUuid> settingsGroup_;
    QPointer<ConversationAppearanceModel> appearance_;
    std::optional<QUuid> appearanceChat_;
};

} // namespace zelvo
