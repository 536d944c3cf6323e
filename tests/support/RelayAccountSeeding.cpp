/*
 * Works directly on the state of a live relay's core and routes. Whatever touches their maps holds
 * the core's mutex, and readers return copies, so a result stays valid after the lock is gone.
 * Both ways of opening a link end in putLink, and expireLink and linkFinished later find that link
 * by the same id.
 */
#include "support/RelayAccountSeeding.h"

#include "relay/DeviceLinkRoutes.h"
#include "relay/MuteRoutes.h"
#include "relay/RelayCore.h"

#include <mutex>
#include <stdexcept>

namespace parlume::relay {

void RelayAccountSeeding::addDevice(const RelayConfiguration& configuration)
{
    const auto device = parseUuidStrict(QStringView(configuration.deviceID));
    // Thrown before the lock is taken, so a bad id leaves the relay unchanged.
    if (!device) throw std::invalid_argument("a device needs a UUID");
    std::lock_guard lock(relay_.core_->mutex);
    relay_.core_->addDevice(configuration.token.toStdString(), *device);
}

std::size_t RelayAccountSeeding::openConnections() const
{
    return relay_.server_->openConnections();
}

std::optional<AccountRoutes::Backup> RelayAccountSeeding::backup(const QUuid& owner) const
{
    const AccountRoutes& account = *relay_.account_;
    std::lock_guard lock(account.core_.mutex);
    const auto found = account.backups_.find(owner);
    if (found == account.backups_.end()) return std::nullopt;
    return found->second;
}

std::map<std::string, std::int64_t> RelayAccountSeeding::mutes(const QUuid& account) const
{
    const MuteRoutes& mutes = *relay_.mutes_;
    std::lock_guard lock(mutes.core_.mutex);
    const auto found = mutes.mutes_.find(account);
    // An account without an entry gives an empty map, so it looks the same as one whose mutes are
    // all gone.
    return found == mutes.mutes_.end() ? std::map<std::string, std::int64_t>{} : found->second;
}

void RelayAccountSeeding::openLink(const QUuid& id, const std::string& secret, const QUuid& owner)
{
    putLink(id, secret, owner, {});
}

void RelayAccountSeeding::openTextLink(const QUuid& id, const std::string& secret, const QUuid& owner,
                                       const std::string& primaryKey, const std::string& sixDigits)
{
    putLink(id, secret, owner, TextLink{primaryKey, sixDigits});
}

void RelayAccountSeeding::putLink(const QUuid& id, const std::string& secret, const QUuid& owner,
                                  const std::optional<TextLink>& text)
{
    DeviceLinkRoutes& links = *relay_.deviceLinks_;
    std::lock_guard lock(links.core_.mutex);
    DeviceLinkRoutes::Link link;
    // Only digests of the secret and the six digits are stored, so the test has to keep the plain
    // values to present them later.
    link.secretDigest = RelayCore::tokenDigest(secret);
    link.owner = owner;
    link.created = links.core_.now;
    if (text) {
        link.primaryKey = text->primaryKey;
        link.codeDigest = RelayCore::tokenDigest(text->sixDigits);
    } else {
        // Without a link text the link skips the claim and the confirmation, and has neither a
        // primary key nor a code digest.
        link.approved = true;
    }
    // Assigning by id replaces an earlier link with the same id, including its flags.
    links.links_[id] = std::move(link);
}

void RelayAccountSeeding::expireLink(const QUuid& id)
{
    DeviceLinkRoutes& links = *relay_.deviceLinks_;
    std::lock_guard lock(links.core_.mutex);
    // The entry is marked and not erased, so its id still differs from one that was never opened.
    links.links_[id].ended = true;
}

bool RelayAccountSeeding::linkFinished(const QUuid& id) const
{
    const DeviceLinkRoutes& links = *relay_.deviceLinks_;
    std::lock_guard lock(links.core_.mutex);
    const auto found = links.links_.find(id);
    // An unknown id reads as not finished.
    return found != links.links_.end() && found->second.finished;
}

} // namespace parlume::relay
