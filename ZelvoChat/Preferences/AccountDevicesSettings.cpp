/*
 * Turns the devices the relay lists for an account into display rows and runs the requests that
 * report, rename, suspend or revoke them. The directory supplies the account: its settingsChanged
 * signal and setActive() both lead to follow(), which starts or stops the automatic load. That
 * load, refresh() and the button requests share busy_, and a request that ends uncancelled clears
 * it through end(). A failed request sets error_ and leaves devices_ in place. After a wait, the
 * coroutines that use members check their token first, because the destructor cancels both token
 * sources.
 */
#include "ZelvoChat/Preferences/AccountDevicesSettings.h"

#include <QCoroDBusPendingCall>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QLocale>
#include <QSysInfo>

#include <algorithm>

#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Async/LocalZone.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Devices/WebVaultApproval.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Directory/RelayErrorMessage.h"
#include "ZelvoChat/Platform/SecretStore.h"
#include "ZelvoChat/Preferences/AccountPanePreferences.h"
#include "ZelvoChat/WebVault/WebVaultKeychain.h"

namespace zelvo {

namespace {

constexpr qsizetype longestName = 80;

// A missing platform and an unknown one both give "devices", so a platform this code does not list
// still gets a usable kind. AccountDevicesClient::platform is the value load() reports for this
// computer, which is why it counts as a computer beside "mac".
QString kindOf(const std::optional<QString>& platform)
{
    if (!platform) return QStringLiteral("devices");
    if (*platform == QLatin1String("mac") || *platform == parlume::AccountDevicesClient::platform)
        return QStringLiteral("computer");
    if (*platform == QLatin1String("ios")) return QStringLiteral("phone");
    if (*platform == QLatin1String("web")) return QStringLiteral("browser");
    return QStringLiteral("devices");
}

} // namespace

// Fields set in the initializer are always filled; system and activity stay empty unless the
// device carries a client report. The time comes from the caller, so one list can be dated against
// a single instant.
AccountDeviceRow accountDeviceRow(const parlume::AccountDevice& device, const QDateTime& now)
{
    AccountDeviceRow row{.id = device.id,
                         .name = device.displayName(),
                         .kind = kindOf(device.platform),
                         .current = device.current,
                         .suspended = device.suspended.value_or(false),
                         .customName = device.customName.value_or(QString())};
    // Suspension is tested first, so a device that is both suspended and current reads « Accès
    // suspendu ». The last case tells apart devices with the same name: an id ending in "00ab12cd"
    // shows "AB12CD", and an id shorter than six characters shows whole.
    if (row.suspended)
        row.status = QStringLiteral("Accès suspendu");
    else if (device.current)
        row.status = QStringLiteral("Cet appareil");
    else
        row.status = QStringLiteral("Identifiant · ") + device.id.right(6).toUpper();
    // With system "Linux" and version "1.4" the row reads "Linux · ZelvoChat 1.4"; without a
    // system it reads "ZelvoChat 1.4".
    if (device.client) {
        const QString version = QStringLiteral("ZelvoChat ") + device.client->version;
        const std::optional<QString> system = device.client->systemDescription();
        row.system = system ? *system + QStringLiteral(" · ") + version : version;
        if (const std::optional<QDateTime> reported = device.client->reportedDate(now))
            row.activity = QStringLiteral("Dernière activité signalée ") +
                           QLocale().toString(parlume::inLocalZone(*reported), QLocale::ShortFormat);
    }
    return row;
}

// Eighty emoji outside the basic plane take 160 code units in a QString and still pass, while 81
// plain letters do not. Spaces at either end count too, since nothing is trimmed here.
bool acceptsAccountDeviceName(const QString& typed)
{
    // Scalar values, not code units: an emoji outside the basic plane counts once.
    return typed.toUcs4().size() <= longestName;
}

// Works on its own locals alone, so it stays valid if the settings object that asked for the name
// goes away while the bus has not answered yet.
QCoro::Task<std::optional<QString>> desktopComputerName()
{
    // Properties.Get takes the interface name and then the property name, so the two arguments
    // must stay in this order.
    QDBusMessage asking = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.hostname1"), QStringLiteral("/org/freedesktop/hostname1"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    asking << QStringLiteral("org.freedesktop.hostname1") << QStringLiteral("PrettyHostname");
    // A desktop without the service (a container, no system bus) answers with an error at once or
    // never: either way the host name stands in.
    const QDBusConnection bus = QDBusConnection::systemBus();
    if (bus.isConnected()) {
        // The timeout is in milliseconds. When it passes, the call finishes with an error reply,
        // so the type check below covers a silent service as well as a refusal.
        QDBusPendingCall call = bus.asyncCall(asking, 2000);
        co_await call;
        const QDBusMessage answer = call.reply();
        if (answer.type() == QDBusMessage::ReplyMessage && !answer.arguments().isEmpty()) {
            // Get wraps its result in a D-Bus variant, which has to be opened before the string
            // can be read. A name made only of spaces trims to nothing and falls through to the
            // host name.
            const QString pretty = answer.arguments().constFirst().value<QDBusVariant>().variant().toString().trimmed();
            if (!pretty.isEmpty()) co_return pretty;
        }
    }
    const QString host = QSysInfo::machineHostName().trimmed();
    if (host.isEmpty()) co_return std::nullopt;
    co_return host;
}

// Starts no load by itself: active_ is false until setActive(true). The automatic load passes true
// for report, unlike refresh(), which passes false.
AccountDevicesSettings::AccountDevicesSettings(Environment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment)),
      loading_([this](parlume::RelayConfiguration configuration, parlume::CancellationToken token) {
          return load(std::move(configuration), true, token);
      })
{
    // Both functions are filled in here because load() and rows() call them without a check, and
    // calling an empty std::function throws.
    if (!environment_.computerName) environment_.computerName = &desktopComputerName;
    if (!environment_.currentDate) environment_.currentDate = &QDateTime::currentDateTimeUtc;
    if (environment_.directory)
        connect(environment_.directory, &ConversationDirectory::settingsChanged, this, [this] { follow(); });
}

// loading_ covers the automatic load and lifetime_ covers refresh() and the button requests. Both
// must be cancelled, or a coroutine resumed later would go on to use members that no longer exist.
AccountDevicesSettings::~AccountDevicesSettings()
{
    loading_.cancel();
    lifetime_.cancel();
}

// Needs an identity as well as settings. Callers take an empty result to mean there is no account,
// and start no request.
std::optional<parlume::RelayConfiguration> AccountDevicesSettings::configuration() const
{
    ConversationDirectory* directory = environment_.directory;
    if (!directory || !directory->context().identity() || !directory->context().settings()) return std::nullopt;
    return directory->context().settings()->relayConfiguration();
}

QList<AccountDeviceRow> AccountDevicesSettings::rows() const
{
    QList<AccountDeviceRow> rows;
    if (!devices_) return rows;
    // Read once before the loop, so the rows of one list are all judged against the same moment.
    const QDateTime now = environment_.currentDate();
    for (const parlume::AccountDevice& device : *devices_)
        rows.append(accountDeviceRow(device, now));
    return rows;
}

// A repeated value returns early, since the account pane passes its state on at each of its own
// updates. active_ has to be set before follow(), which reads it.
void AccountDevicesSettings::setActive(bool active)
{
    if (active == active_) return;
    active_ = active;
    follow();
    Q_EMIT changed();
}

void AccountDevicesSettings::follow()
{
    const std::optional<parlume::RelayConfiguration> settings = configuration();
    if (active_ && settings) {
        loading_.update(*settings);
        return;
    }
    // Hiding the section stops the load but keeps devices_ while the account remains, so the last
    // list is there when the section shows again. Only the loss of the account clears it.
    loading_.cancel();
    if (!settings && (devices_ || !error_.isEmpty())) {
        // Another account's devices are none of this one's.
        devices_.reset();
        error_.clear();
        Q_EMIT changed();
    }
}

// A caller that gets true owns the busy state and must reach end() unless its token is cancelled;
// otherwise later requests would be refused. Nothing suspends between the test and the assignment,
// so two requests cannot both get through.
bool AccountDevicesSettings::begin()
{
    if (busy_ || !configuration()) return false;
    busy_ = true;
    error_.clear();
    Q_EMIT changed();
    return true;
}

// Sorting happens before storing, so rows() can follow the stored order. No signal is sent here:
// the caller's end() announces the list.
void AccountDevicesSettings::show(std::vector<parlume::AccountDevice> devices)
{
    sortCurrentDeviceFirst(devices);
    devices_ = std::move(devices);
}

// Rethrows to pick the sentence by exception type. The pointer must not be null, which holds
// because callers come here only after a catch block has filled it. If the account has gone
// meanwhile, relayErrorMessage() gets an empty address.
void AccountDevicesSettings::fail(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const parlume::MessagingError& error) {
        error_ = error.description();
    } catch (const SecretStoreError& error) {
        error_ = error.description();
    } catch (...) {
        const std::optional<parlume::RelayConfiguration> settings = configuration();
        error_ = relayErrorMessage(failure, settings ? settings->address : QString());
    }
}

void AccountDevicesSettings::end()
{
    busy_ = false;
    Q_EMIT changed();
}

void AccountDevicesSettings::settle(std::optional<std::vector<parlume::AccountDevice>> devices,
                                    std::exception_ptr failure)
{
    if (devices)
        show(std::move(*devices));
    else
        fail(failure);
    // One changed() announces the new list or the error together with the end of the busy state.
    end();
}

QCoro::Task<void> AccountDevicesSettings::load(parlume::RelayConfiguration configuration, bool report,
                                               parlume::CancellationToken token)
{
    // The automatic load of a section shown while a button's request runs waits for none: its
    // answer is as fresh as that request's.
    busy_ = true;
    error_.clear();
    Q_EMIT changed();
    std::optional<std::vector<parlume::AccountDevice>> devices;
    std::exception_ptr failure;
    try {
        const parlume::AccountDevicesClient client{std::move(configuration)};
        if (report) {
            auto naming = environment_.computerName();
            const std::optional<QString> name = co_await parlume::guarded(token, std::move(naming));
            // The report is itself answered by the device list, so no second request is needed to
            // show it.
            auto reporting = client.report(parlume::AccountDevicesClient::platform, name, token);
            devices = co_await std::move(reporting);
        } else {
            auto listing = client.devices(token);
            devices = co_await std::move(listing);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Cancelled, the object may be gone (its destructor cancels): nothing of it is touched. A load
    // put off while it stays is followed by the next one, which ends the busy state.
    if (token.isCancelled()) co_return;
    settle(std::move(devices), failure);
}

void AccountDevicesSettings::refresh()
{
    const std::optional<parlume::RelayConfiguration> settings = configuration();
    if (busy_ || !settings) return;
    // Runs under lifetime_ and not loading_, so hiding the section does not stop a refresh the
    // user asked for.
    parlume::detach(load(*settings, false, lifetime_.token()));
}

// The function is taken by value and kept in the coroutine's frame, so the id and name captured by
// the callers' lambdas last until the answer comes.
QCoro::Task<void> AccountDevicesSettings::changeList(
    std::function<QCoro::Task<std::vector<parlume::AccountDevice>>(const parlume::AccountDevicesClient&,
                                                                   parlume::CancellationToken)>
        change)
{
    if (!begin()) co_return;
    const parlume::CancellationToken token = lifetime_.token();
    std::optional<std::vector<parlume::AccountDevice>> devices;
    std::exception_ptr failure;
    try {
        const parlume::AccountDevicesClient client{*configuration()};
        auto asking = change(client, token);
        devices = co_await std::move(asking);
    } catch (...) {
        failure = std::current_exception();
    }
    if (token.isCancelled()) co_return;
    settle(std::move(devices), failure);
}

// The length is checked on the text as typed and the trimming comes after, so 79 letters followed
// by two spaces are refused. A refusal returns quietly, without touching busy_ or error_.
QCoro::Task<void> AccountDevicesSettings::renameNow(QString id, QString typed)
{
    if (!acceptsAccountDeviceName(typed)) co_return;
    // An empty name is sent as such: the device's own name shows again.
    const QString name = typed.trimmed();
    co_await changeList([id, name](const parlume::AccountDevicesClient& client, parlume::CancellationToken token) {
        return client.rename(id, name, std::move(token));
    });
}

QCoro::Task<void> AccountDevicesSettings::setSuspendedNow(QString id, bool suspended)
{
    co_await changeList([id, suspended](const parlume::AccountDevicesClient& client, parlume::CancellationToken token) {
        return client.setSuspended(suspended, id, std::move(token));
    });
}

// Does not use changeList(), because the removal is not answered by a list: the entry is erased
// here instead.
QCoro::Task<void> AccountDevicesSettings::revokeNow(QString id)
{
    if (!begin()) co_return;
    const parlume::CancellationToken token = lifetime_.token();
    // Copied before the first wait, so the key removal further down uses the configuration the
    // request was sent with, even if the account's settings change in between.
    const parlume::RelayConfiguration settings = *configuration();
    std::optional<parlume::AccountDevice> revoked;
    // The device is copied out because its entry is erased before forgetBrowserKey() needs it. An
    // id that is not in the list is still sent to the relay, but then no key is looked for.
    if (devices_) {
        const auto found = std::find_if(devices_->begin(), devices_->end(),
                                        [&](const parlume::AccountDevice& device) { return device.id == id; });
        if (found != devices_->end()) revoked = *found;
    }
    std::exception_ptr failure;
    try {
        auto removing = parlume::AccountDevicesClient{settings}.remove(id, token);
        co_await std::move(removing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (token.isCancelled()) co_return;
    if (failure) {
        fail(failure);
        end();
        co_return;
    }
    // The others are as they were: no need to ask again.
    if (devices_) std::erase_if(*devices_, [&](const parlume::AccountDevice& device) { return device.id == id; });
    // Sent before the key removal so that the row disappears at once; busy_ stays set until end().
    Q_EMIT changed();
    if (revoked) {
        try {
            co_await forgetBrowserKey(settings, *revoked);
        } catch (...) {
            // The device stays revoked and out of the list; the key's failure is what shows.
            if (token.isCancelled()) co_return;
            fail(std::current_exception());
        }
    }
    if (token.isCancelled()) co_return;
    end();
}

// The reference parameters point into the frame of revokeNow(), which waits for this to finish.
// Without a secret store, an installation for the device or a valid deviceID, it returns having
// done nothing.
QCoro::Task<void> AccountDevicesSettings::forgetBrowserKey(const parlume::RelayConfiguration& configuration,
                                                           const parlume::AccountDevice& revoked)
{
    const std::optional<QUuid> installation = parlume::webVaultInstallation(revoked);
    const std::optional<QUuid> account = parlume::parseUuidStrict(configuration.deviceID);
    if (!secrets_ || !installation || !account) co_return;
    // A browser that never had a key from this device leaves nothing to remove: no failure.
    co_await WebVaultKeychain(*secrets_).remove(*account, *installation);
}

// renameNow() takes its strings by value, so the copies in its frame outlast the references given
// here. The same holds for the two calls below.
void AccountDevicesSettings::rename(const QString& id, const QString& typed)
{
    parlume::detach(renameNow(id, typed));
}

void AccountDevicesSettings::setSuspended(const QString& id, bool suspended)
{
    parlume::detach(setSuspendedNow(id, suspended));
}

void AccountDevicesSettings::revoke(const QString& id)
{
    parlume::detach(revokeNow(id));
}

} // namespace zelvo

#include "moc_AccountDevicesSettings.cpp"
