/*
 * Decides which device set-up entries are offered and opens what they lead to, going by the
 * account's identity and settings. With an identity but no settings, the relay entry opens the
 * enrollment sheet and manual configuration opens the form for a first set-up; with settings, the
 * relay entry opens the form filled from them. At most one form is held at a time, in relaySetup_,
 * until it is dismissed. Its save goes through a coroutine to the stored account.
 */
#include "ZelvoChat/Preferences/DeviceSetupEntries.h"

#include <QQmlEngine>

#include "ParlumeCore/Async/Cancellation.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Preferences/EnrollmentRelaySheet.h"
#include "ZelvoChat/Setup/SetupView.h"

namespace zelvo {

namespace {

// The relay set-up form's save: a first configuration of this device, or the account pointed at
// other relay settings. A plain function, so the coroutine keeps its own copies.
QCoro::Task<void> saveRelaySettings(QPointer<ConversationDirectory> directory,
                                    parlume::RelayConfiguration configuration, bool firstConfiguration)
{
    // If the directory has gone by the time of the save, the QPointer is null and the save ends as
    // cancelled.
    if (!directory) throw parlume::CancelledError();
    if (firstConfiguration)
        co_await directory->storedAccount().configureManually(std::move(configuration));
    else
        co_await directory->storedAccount().changeRelay(std::move(configuration));
}

} // namespace

DeviceSetupEntries::DeviceSetupEntries(parlume::SettingsStore& store, ConversationDirectory* directory,
                                       std::function<void()> openDeviceLink, QObject* parent)
    : QObject(parent), directory_(directory), openDeviceLink_(std::move(openDeviceLink)),
      enrollmentRelay_(new EnrollmentRelaySheet(store, this))
{
    // The entries follow the account.
    if (directory_) connect(directory_, &ConversationDirectory::settingsChanged, this, &DeviceSetupEntries::changed);
}

DeviceSetupEntries::~DeviceSetupEntries() = default;

bool DeviceSetupEntries::offersRelaySetup() const
{
    return directory_ && directory_->context().identity().has_value();
}

bool DeviceSetupEntries::offersDeviceLink() const
{
    return directory_ && directory_->context().settings().has_value() && openDeviceLink_;
}

void DeviceSetupEntries::openDeviceLink()
{
    if (!offersDeviceLink()) return;
    openDeviceLink_();
}

SetupView* DeviceSetupEntries::relaySetup() const
{
    return relaySetup_.data();
}

void DeviceSetupEntries::openRelaySetup()
{
    if (!offersRelaySetup() || relaySetup_) return;
    if (!directory_->context().settings()) {
        enrollmentRelay_->open();
        return;
    }
    openSetup(false);
}

void DeviceSetupEntries::configureDeviceManually()
{
    // The opposite case to the form openRelaySetup() shows: this one needs an identity and no
    // settings yet, so it does nothing once the device is configured.
    if (!offersRelaySetup() || directory_->context().settings()) return;
    openSetup(true);
}

void DeviceSetupEntries::openSetup(bool firstConfiguration)
{
    if (relaySetup_) return;
    ConversationDirectory& owner = *directory_;
    const auto& identity = owner.context().identity();
    if (!identity) return;
    QPointer<ConversationDirectory> directory(&owner);
    parlume::RelayConfiguration draft;
    SetupView::Mode mode = SetupView::Mode::initial();
    if (!firstConfiguration) {
        const auto& settings = owner.context().settings();
        if (!settings) return;
        mode = SetupView::Mode::device();
        const parlume::RelayConfiguration account = settings->relayConfiguration();
        draft.address = account.address;
        draft.deviceID = account.deviceID;
        draft.token = account.token;
    } else {
        // A first configuration has no account to copy from, so only the address is filled in.
        draft.address = QStringLiteral("http://127.0.0.1:8765");
    }
    // The callback captures the guarded directory pointer and the flag, not this object.
    SetupView::Save save = [directory, firstConfiguration](parlume::RelayConfiguration configuration) {
        return saveRelaySettings(directory, std::move(configuration), firstConfiguration);
    };
    relaySetup_ = new SetupView(mode, draft, identity->publicKeyText(), std::move(save), this);
    QQmlEngine::setObjectOwnership(relaySetup_, QQmlEngine::CppOwnership);
    connect(relaySetup_, &SetupView::dismissed, this, [this] {
        if (!relaySetup_) return;
        // The form is the sender here, so it is deleted later and not inside its own signal.
        // Clearing the pointer at once lets a form be opened again before that deletion happens.
        relaySetup_->deleteLater();
        relaySetup_ = nullptr;
        Q_EMIT changed();
    });
    Q_EMIT changed();
}

} // namespace zelvo

#include "moc_DeviceSetupEntries.cpp"
