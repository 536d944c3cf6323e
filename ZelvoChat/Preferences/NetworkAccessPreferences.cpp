/*
 * Reads the account's allowed addresses from the relay, holds the form while it is edited, and
 * sends the list back. follow() reacts to the pane showing or hiding and to changed settings, and
 * starts or cancels load() through loading_; saveNow() sends the edited list. An accepted answer
 * goes through show(), which replaces the form, then finish(); a failure goes to finish() alone
 * and leaves the form as it is. saved_ stays empty until the relay has answered, and saveNow()
 * sends nothing without it, so a list that was never read is not overwritten.
 */
#include "ZelvoChat/Preferences/NetworkAccessPreferences.h"

#include <QRegularExpression>

#include <algorithm>

#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Devices/AccountDevicesClient.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"

namespace zelvo {

std::vector<QString> networkAddressesFromText(const QString& text)
{
    // A run of separators counts as one, so "a, b;a" gives a and b. Parts are compared as text:
    // two spellings of one address both stay, and nothing here checks that a part is an address.
    static const QRegularExpression separators(QStringLiteral("[\\s,;]+"));
    std::vector<QString> addresses;
    for (const QString& part : text.split(separators, Qt::SkipEmptyParts)) {
        if (std::find(addresses.begin(), addresses.end(), part) == addresses.end()) addresses.push_back(part);
    }
    return addresses;
}

NetworkAccessPreferences::NetworkAccessPreferences(ConversationDirectory* directory, QObject* parent)
    : QObject(parent), directory_(directory),
      loading_([this](parlume::RelayConfiguration configuration, parlume::CancellationToken token) {
          return load(std::move(configuration), token);
      })
{
    if (directory_) connect(directory_, &ConversationDirectory::settingsChanged, this, [this] { follow(); });
}

NetworkAccessPreferences::~NetworkAccessPreferences()
{
    // Cancelled separately because they cover different work: loading_ carries load(), which
    // hiding the pane also stops, while lifetime_ covers the request of saveNow(), which goes on
    // when the pane is hidden.
    loading_.cancel();
    lifetime_.cancel();
}

std::optional<parlume::RelayConfiguration> NetworkAccessPreferences::configuration() const
{
    if (!directory_ || !directory_->settings()) return std::nullopt;
    return directory_->settings()->relayConfiguration();
}

void NetworkAccessPreferences::setActive(bool active)
{
    if (active == active_) return;
    active_ = active;
    follow();
    Q_EMIT changed();
}

void NetworkAccessPreferences::follow()
{
    const std::optional<parlume::RelayConfiguration> settings = configuration();
    if (active_ && settings) {
        loading_.update(*settings);
    } else {
        // Read afresh at the next showing: another device of the account may change it meanwhile.
        loading_.cancel();
        // Without saved_, loaded() turns false and saveNow() does nothing until the relay answers
        // again.
        saved_.reset();
    }
    Q_EMIT changed();
}

void NetworkAccessPreferences::setRestricted(bool on)
{
    if (on == restricted_) return;
    restricted_ = on;
    Q_EMIT changed();
}

void NetworkAccessPreferences::setAddressesText(const QString& text)
{
    if (text == addresses_) return;
    addresses_ = text;
    Q_EMIT changed();
}

// Emits nothing itself: its callers call finish() next, whose changed() announces the form and the
// notice together. An empty list turns the switch off, and a missing current address keeps the
// last one known.
void NetworkAccessPreferences::show(const std::vector<QString>& addresses, const std::optional<QString>& current)
{
    saved_ = addresses;
    restricted_ = !addresses.empty();
    QStringList lines;
    for (const QString& address : addresses)
        lines.append(address);
    addresses_ = lines.join(QLatin1Char('\n'));
    if (current) currentAddress_ = *current;
}

void NetworkAccessPreferences::finish(QString notice, bool failed)
{
    busy_ = false;
    notice_ = std::move(notice);
    failed_ = failed;
    Q_EMIT changed();
}

QCoro::Task<void> NetworkAccessPreferences::load(parlume::RelayConfiguration configuration,
                                                 parlume::CancellationToken token)
{
    std::optional<parlume::AccountNetworkAccess> access;
    try {
        // No list is passed here, which reads the restriction; saveNow() passes one, even an empty
        // one, to store it.
        auto asking = parlume::AccountDevicesClient{std::move(configuration)}.networkAccess(std::nullopt, token);
        access = co_await std::move(asking);
    } catch (const parlume::CancelledError&) {
        // Rethrown ahead of the catch-all, which would otherwise report a cancelled load as a
        // failed one.
        throw;
    } catch (...) {
        access.reset();
    }
    if (token.isCancelled()) co_return;
    if (!access) {
        finish(loadFailedText, true);
        co_return;
    }
    show(access->addresses, access->currentIP);
    finish({}, false);
}

QCoro::Task<void> NetworkAccessPreferences::saveNow()
{
    const std::optional<parlume::RelayConfiguration> settings = configuration();
    if (busy_ || !settings || !saved_) co_return;
    std::vector<QString> addresses;
    if (restricted_) {
        addresses = networkAddressesFromText(addresses_);
        // An empty list lifts the restriction, the opposite of what the switch asks for, so it is
        // refused here before anything is sent. With the switch off, the empty list is sent on
        // purpose, whatever text remains in the field.
        if (addresses.empty()) {
            finish(emptyText, true);
            co_return;
        }
    }
    busy_ = true;
    notice_.clear();
    Q_EMIT changed();
    // The relay judges the list: the addresses' form, how many, and that this device's own is in
    // it (a list without it would shut this device out at once).
    std::optional<parlume::AccountNetworkAccess> access;
    QString failure;
    try {
        auto storing = parlume::AccountDevicesClient{*settings}.networkAccess(addresses, lifetime_.token());
        access = co_await std::move(storing);
    } catch (const parlume::CancelledError&) {
        throw;
    } catch (const parlume::MessagingError& error) {
        failure = error.isRelayStatus(409)   ? ownAddressMissingText
                  : error.isRelayStatus(400) ? invalidListText
                                             : error.description();
    } catch (...) {
        failure = saveFailedText;
    }
    if (!access) {
        // What was typed stays, to correct or save again.
        finish(failure, true);
        co_return;
    }
    // The form takes the list the relay returned rather than the text typed, so it shows what is
    // actually kept.
    show(access->addresses, access->currentIP);
    finish(savedText, false);
}

} // namespace zelvo

#include "moc_NetworkAccessPreferences.cpp"
