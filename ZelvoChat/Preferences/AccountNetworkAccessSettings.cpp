/*
 * Keeps the user's edits to the account's address list apart from the list the relay last gave.
 * restricted_ and addresses_ hold the edits, saved_ holds the relay's list, and canSave() compares
 * them. Loading and saving both go through exchange(): a success replaces edits and saved list
 * through show(), a failure leaves them alone, and finish() then publishes the result. Hiding the
 * pane drops saved_, so nothing can be saved again until a fresh answer has come.
 */
#include "ZelvoChat/Preferences/AccountNetworkAccessSettings.h"

#include <QRegularExpression>

#include <algorithm>

#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Devices/AccountDevicesClient.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"

namespace zelvo {

std::vector<QString> networkAddressesFromText(const QString& text)
{
    // A run of separators counts as one cut: "a, b,,c" gives a, b and c. The Unicode option lets
    // \s match spaces beyond ASCII, such as a no-break space pasted with an address.
    static const QRegularExpression separators(QStringLiteral("[\\s,]+"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    std::vector<QString> addresses;
    for (const QString& part : text.split(separators, Qt::SkipEmptyParts))
        addresses.push_back(part);
    return addresses;
}

AccountNetworkAccessSettings::AccountNetworkAccessSettings(ConversationDirectory* directory, QObject* parent)
    : QObject(parent), directory_(directory),
      loading_([this](parlume::RelayConfiguration configuration, parlume::CancellationToken token) {
          return load(std::move(configuration), token);
      })
{
    if (directory_) connect(directory_, &ConversationDirectory::settingsChanged, this, [this] { follow(); });
}

// loading_ covers the reads that follow() and reload() start, lifetime_ covers saves.
AccountNetworkAccessSettings::~AccountNetworkAccessSettings()
{
    loading_.cancel();
    lifetime_.cancel();
}

std::optional<parlume::RelayConfiguration> AccountNetworkAccessSettings::configuration() const
{
    if (!directory_ || !directory_->context().settings()) return std::nullopt;
    return directory_->context().settings()->relayConfiguration();
}

void AccountNetworkAccessSettings::setActive(bool active)
{
    if (active == active_) return;
    active_ = active;
    follow();
    Q_EMIT changed();
}

void AccountNetworkAccessSettings::follow()
{
    const std::optional<parlume::RelayConfiguration> settings = configuration();
    if (active_ && settings) {
        loading_.update(*settings);
    } else {
        // Read afresh at the next showing: another device of the account may change it meanwhile.
        loading_.cancel();
        saved_.reset();
        // A cancelled exchange() leaves by exception and never reaches finish(), so the busy state
        // of a stopped load has to be cleared here.
        busy_ = false;
    }
    Q_EMIT changed();
}

void AccountNetworkAccessSettings::reload()
{
    const std::optional<parlume::RelayConfiguration> settings = configuration();
    if (busy_ || !settings) return;
    // Asked again even for the same settings: the first answer may have been a failure.
    loading_.cancel();
    loading_.update(*settings);
}

// Addresses are compared as text, so the same address written another way counts as not yet
// listed.
bool AccountNetworkAccessSettings::canAddCurrentAddress() const
{
    if (currentAddress_.isEmpty()) return false;
    const std::vector<QString> typed = networkAddressesFromText(addresses_);
    return std::find(typed.begin(), typed.end(), currentAddress_) == typed.end();
}

void AccountNetworkAccessSettings::addCurrentAddress()
{
    if (!canAddCurrentAddress()) return;
    std::vector<QString> typed = networkAddressesFromText(addresses_);
    typed.push_back(currentAddress_);
    // The text is rebuilt from its pieces, so "a, b" becomes three lines: a, b and the current
    // address.
    setAddressesText(QStringList(typed.begin(), typed.end()).join(QLatin1Char('\n')));
}

bool AccountNetworkAccessSettings::canSave() const
{
    if (!saved_ || busy_) return false;
    // With the restriction off, saving means lifting it, which makes sense only if the relay still
    // keeps addresses.
    if (!restricted_) return !saved_->empty();
    const std::vector<QString> typed = networkAddressesFromText(addresses_);
    // An empty list is refused here because sending one would lift the restriction while the
    // switch says it is on. Order counts as a difference: with a and b saved, "b, a" can be saved
    // and "a, b" cannot.
    return !typed.empty() && typed != *saved_;
}

// The typed addresses are left alone, so switching the restriction off and on again brings back
// the same text.
void AccountNetworkAccessSettings::setRestricted(bool on)
{
    if (on == restricted_) return;
    restricted_ = on;
    Q_EMIT changed();
}

void AccountNetworkAccessSettings::setAddressesText(const QString& text)
{
    if (text == addresses_) return;
    addresses_ = text;
    Q_EMIT changed();
}

// An empty list means no restriction, so the switch follows from the list. Without a current
// address the empty string makes canAddCurrentAddress() false. Callers must follow with finish(),
// which sends the signal.
void AccountNetworkAccessSettings::show(const std::vector<QString>& addresses, const std::optional<QString>& current)
{
    saved_ = addresses;
    restricted_ = !addresses.empty();
    addresses_ = QStringList(addresses.begin(), addresses.end()).join(QLatin1Char('\n'));
    currentAddress_ = current.value_or(QString());
}

void AccountNetworkAccessSettings::finish(QString notice, bool failed)
{
    busy_ = false;
    notice_ = std::move(notice);
    failed_ = failed;
    Q_EMIT changed();
}

QCoro::Task<void> AccountNetworkAccessSettings::load(parlume::RelayConfiguration configuration,
                                                     parlume::CancellationToken token)
{
    co_await exchange(std::move(configuration), std::nullopt, token);
}

QCoro::Task<void> AccountNetworkAccessSettings::saveNow()
{
    const std::optional<parlume::RelayConfiguration> settings = configuration();
    if (!settings || !canSave()) co_return;
    // An empty vector and no vector differ: exchange() takes the first as a save that lifts the
    // restriction and the second as a plain read.
    co_await exchange(*settings, restricted_ ? networkAddressesFromText(addresses_) : std::vector<QString>{},
                      lifetime_.token());
}

QCoro::Task<void> AccountNetworkAccessSettings::exchange(parlume::RelayConfiguration configuration,
                                                         std::optional<std::vector<QString>> addresses,
                                                         parlume::CancellationToken token)
{
    // Noted now because addresses is moved into the request below, while the choice of text
    // depends on it afterwards.
    const bool saving = addresses.has_value();
    busy_ = true;
    notice_.clear();
    Q_EMIT changed();
    std::optional<parlume::AccountNetworkAccess> access;
    QString failure;
    try {
        auto asking =
            parlume::AccountDevicesClient{std::move(configuration)}.networkAccess(std::move(addresses), token);
        access = co_await std::move(asking);
    } catch (const parlume::CancelledError&) {
        // A newer load, or the pane gone: whoever cancelled says what shows.
        throw;
    } catch (const parlume::MessagingError& error) {
        failure = error.isRelayStatus(409)   ? ownAddressMissingText
                  : error.isRelayStatus(400) ? invalidListText
                                             : error.description();
    } catch (...) {
        failure = saving ? saveFailedText : loadFailedText;
    }
    // No answer here means one of the handlers above has set the failure text, since cancellation
    // has already left by exception.
    if (!access) {
        // What was typed stays, to correct or save again.
        finish(failure, true);
        co_return;
    }
    show(access->addresses, access->currentIP);
    finish(saving ? savedText : QString(), false);
}

} // namespace zelvo

#include "moc_AccountNetworkAccessSettings.cpp"
