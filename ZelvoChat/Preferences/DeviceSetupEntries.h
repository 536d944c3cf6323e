#pragma once

// The preferences' entries that set this device up: « Configuration du relais… » (the relay
// set-up form on the account's relay settings, or the relay address sheet of a device without an
// account), « Configurer un appareil manuellement… » and « Associer un autre appareil… ». Each is
// offered by how far the device is set up, and follows the account.

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace parlume {
class SettingsStore;
} // namespace parlume

namespace zelvo {

class ConversationDirectory;
class EnrollmentRelaySheet;
class SetupView;

class DeviceSetupEntries : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the preferences model")
    // "Configuration du relais…" is offered once this device has its identity; the form, while open.
    Q_PROPERTY(bool offersRelaySetup READ offersRelaySetup NOTIFY changed)
    Q_PROPERTY(zelvo::SetupView* relaySetup READ relaySetup NOTIFY changed)
    Q_MOC_INCLUDE("ZelvoChat/Setup/SetupView.h")
    // The relay address sheet of a device without an account.
    Q_PROPERTY(zelvo::EnrollmentRelaySheet* enrollmentRelay READ enrollmentRelay CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/Preferences/EnrollmentRelaySheet.h")
    // « Associer un appareil… »: only a device that holds the account hands it on.
    Q_PROPERTY(bool offersDeviceLink READ offersDeviceLink NOTIFY changed)

public:
    // Without a directory nothing is offered; `openDeviceLink` opens the device-linking sheet.
    DeviceSetupEntries(parlume::SettingsStore& store, ConversationDirectory* directory,
                       std::function<void()> openDeviceLink, QObject* parent = nullptr);
    ~DeviceSetupEntries() override;

    bool offersRelaySetup() const;
    SetupView* relaySetup() const;
    // "Configuration du relais…": the relay set-up form on the account's relay settings (relay
    // address, this device's id and token), saved by pointing the account at them; without an
    // account, the relay address sheet on the stored enrolment address. Nothing without this
    // device's identity, or while the form is open.
    Q_INVOKABLE void openRelaySetup();
    // "Configurer un appareil manuellement…" of a device with an identity and no account: the form
    // of a first configuration by hand (the loopback relay as address), saved as this device's
    // account.
    Q_INVOKABLE void configureDeviceManually();
    EnrollmentRelaySheet* enrollmentRelay() const { return enrollmentRelay_; }

    bool offersDeviceLink() const;
    Q_INVOKABLE void openDeviceLink();

Q_SIGNALS:
    void changed();

private:
    void openSetup(bool firstConfiguration);

    ConversationDirectory* directory_ = nullptr;
    std::function<void()> openDeviceLink_;
    EnrollmentRelaySheet* enrollmentRelay_ = nullptr;
    // Owned by this object; deleted from the event loop once it closes (it may close from inside
    // its own save).
    QPointer<SetupView> relaySetup_;
};

} // namespace zelvo
