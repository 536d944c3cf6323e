#pragma once

// « Renommer cette webcam… » and « Renommer ce micro… » of the calls pane: the device each would
// rename (the chosen one, else the default), and the rename box while it shows, with the device's
// own name as its message and the draft, saved as the user's name of the device or put back to
// the device's own.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace parlume {
class SettingsStore;
} // namespace parlume

namespace zelvo {

enum class CallDeviceMedia;

class CallDeviceRename : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with the calls pane")
    // "Renommer cette webcam…" and "Renommer ce micro…" have a device to rename.
    Q_PROPERTY(bool canRenameCamera READ canRenameCamera NOTIFY devicesChanged)
    Q_PROPERTY(bool canRenameMicrophone READ canRenameMicrophone NOTIFY devicesChanged)
    // The rename box: while it shows, the device's own name (its message) and the draft.
    Q_PROPERTY(bool renaming READ renaming NOTIFY changed)
    Q_PROPERTY(QString systemName READ systemName NOTIFY changed)
    Q_PROPERTY(QString draft READ draft WRITE setDraft NOTIFY changed)

public:
    // A device to rename: its id, its kind and the name the machine gives it.
    struct Device {
        QString id;
        CallDeviceMedia media;
        QString name;
    };
    // Each says the device its button renames now; none: nothing to rename.
    struct Targets {
        std::function<std::optional<Device>()> camera;
        std::function<std::optional<Device>()> microphone;
    };
    CallDeviceRename(parlume::SettingsStore& store, Targets targets, QObject* parent = nullptr);
    ~CallDeviceRename() override;

    bool canRenameCamera() const { return targets_.camera().has_value(); }
    bool canRenameMicrophone() const { return targets_.microphone().has_value(); }
    Q_INVOKABLE void beginCameraRename();
    Q_INVOKABLE void beginMicrophoneRename();
    bool renaming() const { return renamed_.has_value(); }
    QString systemName() const { return renamed_ ? renamed_->name : QString(); }
    QString draft() const { return draft_; }
    void setDraft(const QString& draft);
    // "Enregistrer", "Nom d’origine", "Annuler".
    Q_INVOKABLE void save();
    Q_INVOKABLE void restoreOriginalName();
    Q_INVOKABLE void cancel();

Q_SIGNALS:
    // The devices listed or the choices changed: the buttons may rename another device, or none.
    void devicesChanged();
    void changed();

private:
    void begin(Device device);

    parlume::SettingsStore& store_;
    Targets targets_;
    std::optional<Device> renamed_;
    QString draft_;
};

} // namespace zelvo
