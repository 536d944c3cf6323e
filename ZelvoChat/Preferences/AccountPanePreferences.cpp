/*
 * Decides what the account pane can show and whether its web vault entry has an origin to open.
 * Directory changes, showing or hiding the pane and new web vault sources all go through follow(),
 * which updates or cancels the origin lookup, passes the active state to the device list and drops
 * the origin once there is no account. The origin comes from a command-line argument when the
 * relay is a loopback experiment, otherwise from the announced_ callback. An empty origin_ means
 * openWebVaultApproval() does nothing.
 */
#include "ZelvoChat/Preferences/AccountPanePreferences.h"

#include <QUrl>

#include <algorithm>

#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Devices/AccountDevicesClient.h"
#include "ParlumeCore/Devices/WebVaultApproval.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Preferences/AccountDevicesSettings.h"
#include "ZelvoChat/WebVault/WebVaultApprovalView.h"

namespace zelvo {

namespace {

const QString originArgument = QStringLiteral("--experimental-web-vault-origin=");

// QUrl puts the scheme in lower case when it parses, so an address typed with HTTPS in capitals
// passes too.
bool isHttps(const QString& address)
{
    return QUrl(address).scheme() == QLatin1String("https");
}

} // namespace

// The relay's address and the argument's origin must both pass the loopback check, so the argument
// has no effect with any other relay. An argument that fails is skipped and the search goes on;
// the first one that passes is used.
std::optional<QString> experimentalWebVaultOrigin(const QString& relayAddress, const QStringList& arguments)
{
    if (!parlume::WebVaultApproval::isLoopbackExperimentOrigin(relayAddress)) return std::nullopt;
    for (const QString& argument : arguments) {
        if (!argument.startsWith(originArgument)) continue;
        const QString origin = argument.mid(originArgument.size());
        if (parlume::WebVaultApproval::isLoopbackExperimentOrigin(origin)) return origin;
    }
    return std::nullopt;
}

// The partition is stable, so the other devices keep their order: a, b, c with b current becomes
// b, a, c.
void sortCurrentDeviceFirst(std::vector<parlume::AccountDevice>& devices)
{
    std::stable_partition(devices.begin(), devices.end(),
                          [](const parlume::AccountDevice& device) { return device.current; });
}

AccountPanePreferences::AccountPanePreferences(ConversationDirectory* directory, AnnouncedOrigin announced,
                                               QStringList arguments, std::function<void()> openRecoveryKey,
                                               QObject* parent)
    : QObject(parent), directory_(directory), announced_(std::move(announced)), arguments_(std::move(arguments)),
      openRecoveryKey_(std::move(openRecoveryKey)),
      lookup_([this](parlume::RelayConfiguration configuration, parlume::CancellationToken token) {
          return loadWebVaultOrigin(std::move(configuration), token);
      })
{
    // Deleted with this object, its QObject parent. Only the directory is given; the device
    // settings fill in their own name source and clock.
    devices_ = new AccountDevicesSettings({.directory = directory}, this);
    // Recorded before the first follow(), so that changed() reports a real change of face and not
    // the initial one.
    shownFace_ = face();
    if (directory_) connect(directory_, &ConversationDirectory::settingsChanged, this, [this] { follow(); });
}

AccountPanePreferences::~AccountPanePreferences()
{
    lookup_.cancel();
}

// Face::account guarantees a directory, an identity and settings, which is what lets
// configuration() dereference them without testing again.
AccountPanePreferences::Face AccountPanePreferences::face() const
{
    if (!directory_ || !directory_->context().identity()) return Face::needsIdentity;
    if (!directory_->context().settings()) return Face::needsAccount;
    return Face::account;
}

std::optional<parlume::RelayConfiguration> AccountPanePreferences::configuration() const
{
    if (face() != Face::account) return std::nullopt;
    return directory_->context().settings()->relayConfiguration();
}

void AccountPanePreferences::setActive(bool active)
{
    if (active == active_) return;
    active_ = active;
    follow();
    Q_EMIT activeChanged();
}

void AccountPanePreferences::follow()
{
    const Face now = face();
    const std::optional<parlume::RelayConfiguration> settings = configuration();
    // The lookup lives with the linked-devices row: while the pane shows an account.
    if (active_ && settings)
        lookup_.update(*settings);
    else
        lookup_.cancel();
    devices_->setActive(active_);
    if (!settings) setOrigin(std::nullopt);
    // A change of settings that keeps the same face sends nothing here; setOrigin() announces a
    // change of origin by itself.
    if (now != shownFace_) {
        shownFace_ = now;
        Q_EMIT changed();
    }
}

void AccountPanePreferences::setWebVault(WebVaultApprovalView* sheet, AnnouncedOrigin announced, QStringList arguments)
{
    // The old sheet is disconnected first, otherwise a request would open it along with the new
    // one.
    if (webVault_) disconnect(this, &AccountPanePreferences::webVaultApprovalRequested, webVault_, nullptr);
    webVault_ = sheet;
    if (webVault_)
        connect(this, &AccountPanePreferences::webVaultApprovalRequested, webVault_, &WebVaultApprovalView::open);
    Q_EMIT changed();
    announced_ = std::move(announced);
    arguments_ = std::move(arguments);
    // A lookup of the old sources is dropped and asked again with these.
    lookup_.cancel();
    follow();
}

// An equal value returns early, so a repeated lookup with the same result sends no signal.
void AccountPanePreferences::setOrigin(std::optional<QString> origin)
{
    if (origin == origin_) return;
    origin_ = std::move(origin);
    Q_EMIT changed();
}

QCoro::Task<void> AccountPanePreferences::loadWebVaultOrigin(parlume::RelayConfiguration configuration,
                                                             parlume::CancellationToken token)
{
    // Written at once, so an origin of other settings goes as soon as the override does not apply.
    setOrigin(experimentalWebVaultOrigin(configuration.address, arguments_));
    // An origin from the command line wins and ends the lookup. Without one, the relay is asked
    // only when there is a callback to ask with and its address is https.
    if (origin_ || !announced_ || !isHttps(configuration.address)) co_return;
    std::optional<QString> answer;
    try {
        auto asking = announced_(configuration);
        answer = co_await parlume::guarded(token, std::move(asking));
    } catch (const parlume::CancelledError&) {
        throw;
    } catch (...) {
        // A relay that cannot say simply leaves the entry out.
        answer.reset();
    }
    // A cancelled lookup must not write its answer, which belongs to settings or sources that may
    // have been replaced since.
    if (token.isCancelled()) co_return;
    setOrigin(std::move(answer));
}

void AccountPanePreferences::openWebVaultApproval()
{
    if (origin_) Q_EMIT webVaultApprovalRequested(*origin_);
}

// The face is tested at the moment of the call, so a request arriving after the account has gone
// does nothing.
void AccountPanePreferences::openRecoveryKey()
{
    if (openRecoveryKey_ && face() == Face::account) openRecoveryKey_();
}

} // namespace zelvo

#include "moc_AccountPanePreferences.cpp"
