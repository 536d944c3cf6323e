#pragma once

// The workspace layout: the preferences in place of the detail column, or the detail column with
// the pane of the selected conversation (direct, group or unavailable), the empty placeholder and
// the side panel over the pane. It reads the root's decisions and hands the layout one property
// per thing it shows; without an account directory it shows nothing.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace parlume {
class SettingsStore;
}

namespace zelvo {

class ConversationList;
class ConversationViewModel;
class PreferencesModel;

class DesktopWorkspaceModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with the workspace window's model")
    Q_PROPERTY(bool showsPreferences READ showsPreferences NOTIFY changed)
    Q_PROPERTY(bool showsDetailColumn READ showsDetailColumn NOTIFY changed)
    // The pane stays under an open panel, invisible and out of reach, so it keeps its state.
    Q_PROPERTY(bool showsPane READ showsPane NOTIFY changed)
    Q_PROPERTY(bool paneCovered READ paneCovered NOTIFY changed)
    // Which pane the selected conversation gets.
    Q_PROPERTY(bool showsConversation READ showsConversation NOTIFY changed)
    Q_PROPERTY(bool showsGroupConversation READ showsGroupConversation NOTIFY changed)
    Q_PROPERTY(bool showsUnavailableConversation READ showsUnavailableConversation NOTIFY changed)
    Q_PROPERTY(QString unavailableTitle READ unavailableTitle NOTIFY changed)
    Q_PROPERTY(bool showsPlaceholder READ showsPlaceholder NOTIFY changed)
    Q_PROPERTY(QString emptyConversationQuote READ emptyConversationQuote CONSTANT)
    Q_PROPERTY(bool showsSidePanel READ showsSidePanel NOTIFY changed)
    Q_PROPERTY(QString panelBackTitle READ panelBackTitle NOTIFY changed)
    Q_PROPERTY(bool showsDirectSettings READ showsDirectSettings NOTIFY changed)
    Q_PROPERTY(QString directSettingsName READ directSettingsName NOTIFY changed)
    Q_PROPERTY(zelvo::ConversationViewModel* conversation READ conversation CONSTANT)
    Q_PROPERTY(zelvo::PreferencesModel* preferences READ preferences CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/Workspace/ConversationViewModel.h")
    Q_MOC_INCLUDE("ZelvoChat/Workspace/PreferencesModel.h")

public:
    // Everything the layout shows besides its two models.
    struct Shown {
        bool showsPreferences = false;
        bool showsDetailColumn = false;
        bool showsPane = false;
        bool paneCovered = false;
        bool showsConversation = false;
        bool showsGroupConversation = false;
        bool showsUnavailableConversation = false;
        QString unavailableTitle;
        bool showsPlaceholder = false;
        bool showsSidePanel = false;
        QString panelBackTitle;
        bool showsDirectSettings = false;
        QString directSettingsName;

        bool operator==(const Shown&) const = default;
    };

    // `root` is none when the application runs without an account directory.
    DesktopWorkspaceModel(ConversationList* root, parlume::SettingsStore& store, QObject* parent = nullptr);
    ~DesktopWorkspaceModel() override;

    const Shown& shown() const { return shown_; }
    bool showsPreferences() const { return shown_.showsPreferences; }
    bool showsDetailColumn() const { return shown_.showsDetailColumn; }
    bool showsPane() const { return shown_.showsPane; }
    bool paneCovered() const { return shown_.paneCovered; }
    bool showsConversation() const { return shown_.showsConversation; }
    bool showsGroupConversation() const { return shown_.showsGroupConversation; }
    bool showsUnavailableConversation() const { return shown_.showsUnavailableConversation; }
    QString unavailableTitle() const { return shown_.unavailableTitle; }
    bool showsPlaceholder() const { return shown_.showsPlaceholder; }
    QString emptyConversationQuote() const;
    bool showsSidePanel() const { return shown_.showsSidePanel; }
    QString panelBackTitle() const { return shown_.panelBackTitle; }
    bool showsDirectSettings() const { return shown_.showsDirectSettings; }
    QString directSettingsName() const { return shown_.directSettingsName; }
    ConversationViewModel* conversation() const { return conversation_; }
    PreferencesModel* preferences() const { return preferences_; }

    // The side panel's back button.
    Q_INVOKABLE void panelBack();

Q_SIGNALS:
    void changed();

private:
    void refresh();

    ConversationList* root_;
    ConversationViewModel* conversation_;
    PreferencesModel* preferences_;
    Shown shown_;
};

} // namespace zelvo
