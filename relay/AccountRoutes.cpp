/*
 * Serves an account's device list, its network restriction and its recovery backup, and keeps all
 * three across restarts of the relay. The constructor registers the handlers with the core; they
 * and the admission check share three maps: details_ by token digest, networks_ by account and
 * backups_ by owner. The core holds the tokens, so the device list joins its digests with whatever
 * details_ has for them. A handler that alters a map calls markChanged() before it replies. rows()
 * writes the maps out and restoreRow() reads them back row by row, told apart by key prefix.
 */
#include "relay/AccountRoutes.h"

#include "ParlumeCore/Relay/RelayConfiguration.h"
#include "relay/RelayCore.h"
#include "relay/StoredJson.h"

#include <QHostAddress>

#include <algorithm>
#include <set>

namespace parlume::relay {

namespace {

// The id an account device goes by at the relay: drawn from its token's digest, so it needs no
// row of its own, lets no one in and stays the same across restarts.
std::string deviceIdOf(const std::string& digest)
{
    // The first 32 characters of the digest are cut 8-4-4-4-12 into the shape of a UUID:
    // 0123456789abcdef0123456789abcdef becomes 01234567-89ab-cdef-0123-456789abcdef. Another cut
    // would give the devices new ids, and those that clients hold would no longer be found.
    const QUuid id = QUuid::fromString(QString::fromStdString(digest.substr(0, 8) + "-" + digest.substr(8, 4) + "-" +
                                                              digest.substr(12, 4) + "-" + digest.substr(16, 4) + "-" +
                                                              digest.substr(20, 12)));
    return text(id);
}

// The "id" item of a request about one device: a UUID, or a browser's 32 hexadecimal digits.
std::string listedIdParam(const HttpRequest& req)
{
    if (!req.has_param("id")) refuse(400, "missing id");
    const std::string id = req.get_param_value("id");
    // The browser form is tested first and returned as it is, since it is later compared with the
    // stored digits character by character. Capital letters do not pass this test; such an id goes
    // on to uuidParam.
    if (id.size() == 32 &&
        std::all_of(id.begin(), id.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }))
        return id;
    return text(uuidParam(req, "id"));
}

// The most addresses an account's restriction holds.
constexpr std::size_t maximumNetworks = 32;

bool isAddress(const std::string& text)
{
    QHostAddress address;
    return address.setAddress(QString::fromStdString(text));
}

} // namespace

std::string AccountRoutes::listedId(const std::string& digest) const
{
    // A browser goes by its installation; any other device, with details or without, falls back to
    // its digest. Finding a device by id calls this again for the held tokens, so the list and the
    // lookup agree.
    if (const auto found = details_.find(digest); found != details_.end() && found->second.browserInstallation)
        return *found->second.browserInstallation;
    return deviceIdOf(digest);
}

void AccountRoutes::enrolBrowser(const std::string& digest, const QUuid& installation,
                                 const std::optional<std::string>& name)
{
    // The entry is made when the digest is new. For a known one, platform, name and installation
    // are replaced, a missing name clearing the old one, but customName and suspended stay, so
    // enrolling again does not lift a suspension.
    DeviceDetails& details = details_[digest];
    details.platform = "web";
    details.name = name;
    // Id128 writes the digits without braces or hyphens, the form that listedIdParam accepts and
    // browserInstallationOf cuts apart again.
    details.browserInstallation = installation.toString(QUuid::Id128).toLower().toStdString();
    markChanged();
}

std::optional<QUuid> AccountRoutes::browserInstallationOf(const std::string& digest) const
{
    const auto found = details_.find(digest);
    if (found == details_.end() || !found->second.browserInstallation) return std::nullopt;
    const std::string& hex = *found->second.browserInstallation;
    return QUuid::fromString(QString::fromStdString(hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" +
                                                    hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
                                                    hex.substr(20, 12)));
}

AccountRoutes::AccountRoutes(RelayCore& core) : core_(core)
{
    // Each token of an account is one of its devices. The list names the caller's own and the
    // account's first; a device of the account takes another's token back (its own too, unless it
    // is the last: an account with no token could be claimed again as a new device).
    const std::string devices = "/v1/account-devices";
    const auto listOf = [this](const Call& call) {
        const std::optional<std::string> caller = RelayCore::digestOf(call.request);
        const std::optional<std::string> original = core_.originalToken(call.device);
        json list = json::array();
        for (const std::string& digest : core_.tokensOf(call.device)) {
            json device = {{"id", listedId(digest)}, {"current", digest == caller}, {"original", digest == original}};
            if (const auto found = details_.find(digest); found != details_.end()) {
                const DeviceDetails& details = found->second;
                // Only fields that were set go into the answer, so a device never suspended (no
                // key) can be told from one that was restored (false).
                if (details.platform) device["platform"] = *details.platform;
                if (details.name) device["name"] = *details.name;
                if (details.customName) device["customName"] = *details.customName;
                if (details.suspended) device["suspended"] = *details.suspended;
            }
            list.push_back(std::move(device));
        }
        return list;
    };
    // The lambda is copied into the handlers: they run after the constructor has returned, when a
    // reference to the local would dangle.
    core.route("GET", devices, [listOf](Call& call) { call.reply(listOf(call)); });
    core.route("PUT", devices, [this, listOf](Call& call) {
        const json& body = parsedBody(call.request);
        if (!body.is_object()) refuse(400, "not an object");
        std::string digest;
        // The id item decides whose details change. With it the caller sets customName or
        // suspended on a device of its account; without it the caller reports platform and name
        // for itself.
        if (call.request.has_param("id")) {
            const std::string id = listedIdParam(call.request);
            // Only tokens of the caller's account are searched, and by their listed ids, because a
            // digest cannot be worked back from the shorter id drawn from it.
            const std::set<std::string> held = core_.tokensOf(call.device);
            const auto found = std::find_if(held.begin(), held.end(),
                                            [&](const std::string& candidate) { return listedId(candidate) == id; });
            if (found == held.end()) refuse(404, "no such device");
            digest = *found;
            DeviceDetails& details = details_[digest];
            if (body.contains("customName")) details.customName = requiredText(body, "customName");
            if (body.contains("suspended")) {
                if (!body.at("suspended").is_boolean()) refuse(400, "bad suspended");
                details.suspended = body.at("suspended").get<bool>();
            }
        } else {
            const std::optional<std::string> caller = RelayCore::digestOf(call.request);
            if (!caller) refuse(401, "no bearer");
            DeviceDetails& details = details_[*caller];
            details.platform = requiredText(body, "platform");
            if (body.contains("name")) details.name = requiredText(body, "name");
        }
        markChanged();
        call.reply(listOf(call));
    });

    const std::string networks = "/v1/account-networks";
    const auto accessOf = [this](const Call& call) {
        json addresses = json::array();
        if (const auto found = networks_.find(call.device); found != networks_.end()) {
            for (const std::string& address : found->second)
                addresses.push_back(address);
        }
        return json{{"addresses", std::move(addresses)}, {"currentIP", call.request.remoteAddress}};
    };
    // A suspended device is let in again only when another device of the account restores it; an
    // account limited to some addresses is refused from every other, whichever device asks.
    core.admitting([this](const Call& call) {
        // Suspension is looked at before the address, so a suspended device calling from a foreign
        // address is told "device suspended". A request without a digest skips only this first
        // check.
        if (const std::optional<std::string> caller = RelayCore::digestOf(call.request)) {
            if (const auto found = details_.find(*caller);
                found != details_.end() && found->second.suspended.value_or(false))
                refuse(403, "device suspended");
        }
        // No entry and an empty list both mean no restriction. Addresses are compared as text, in
        // the spelling the list holds.
        if (const auto found = networks_.find(call.device);
            found != networks_.end() && !found->second.empty() &&
            std::find(found->second.begin(), found->second.end(), call.request.remoteAddress) == found->second.end())
            refuse(403, "account IP not allowed");
    });
    core.route("GET", networks, [accessOf](Call& call) { call.reply(accessOf(call)); });
    core.route("PUT", networks, [this, accessOf](Call& call) {
        const json& body = parsedBody(call.request);
        if (!body.is_object() || !body.contains("addresses") || !body.at("addresses").is_array())
            refuse(400, "missing addresses");
        std::vector<std::string> addresses;
        // One bad entry refuses the whole list. The addresses are gathered in a local vector and
        // networks_ is touched only after the last check, so a refused request leaves the old
        // restriction standing.
        for (const json& address : body.at("addresses")) {
            if (!address.is_string() || !isAddress(address.get<std::string>())) refuse(400, "bad address");
            addresses.push_back(address.get<std::string>());
        }
        if (addresses.size() > maximumNetworks) refuse(400, "too many addresses");
        // A restriction set from outside itself would shut the account out at once.
        if (!addresses.empty() &&
            std::find(addresses.begin(), addresses.end(), call.request.remoteAddress) == addresses.end())
            refuse(409, "the caller's own address is left out");
        // An empty list is stored as an entry with no addresses, which lifts the restriction just
        // as a missing entry would; rows() leaves it out.
        networks_[call.device] = std::move(addresses);
        markChanged();
        call.reply(accessOf(call));
    });
    core.route("DELETE", devices, [this](Call& call) {
        const std::string id = listedIdParam(call.request);
        const std::set<std::string> held = core_.tokensOf(call.device);
        const auto found =
            std::find_if(held.begin(), held.end(), [&](const std::string& digest) { return listedId(digest) == id; });
        // Another account's device is no more found than one that never was.
        if (found == held.end()) refuse(404, "no such device");
        if (held.size() == 1) refuse(409, "the account's last device");
        // held is a copy, so found still points at the digest after the token is revoked. The
        // details go too, or rows() would keep writing a row for a token that is gone.
        core_.revokeToken(*found);
        details_.erase(*found);
        markChanged();
        call.reply(json::object());
    });

    marksItsChanges();
    const std::string recovery = "/v1/account-recovery";
    core.route("PUT", recovery, [this](Call& call) {
        const json& body = parsedBody(call.request);
        const QUuid owner = requiredUuid(body, "owner");
        // The body names an owner, but it must be the account the request came from, so this route
        // writes only the caller's own entry.
        if (owner != call.device) refuse(403, "not this account");
        const std::string verifier = requiredText(body, "verifier");
        const std::string packet = requiredText(body, "packet");
        if (!body.contains("replacing") || !body.at("replacing").is_boolean()) refuse(400, "missing replacing");
        if (!isValidRelayToken(QString::fromStdString(verifier))) refuse(400, "bad verifier");
        const std::string digest = RelayCore::tokenDigest(verifier);
        // A refresh under the key the backup was made with is the same owner keeping it current;
        // only a backup sealed under another key needs the caller to say it replaces it.
        const auto existing = backups_.find(owner);
        // A first backup is stored whatever "replacing" says. After that, with "replacing" false,
        // the same verifier gives the same digest and the new packet takes the old one's place,
        // while another verifier gets 409; with true, both digest and packet are replaced.
        if (existing != backups_.end() && !body.at("replacing").get<bool>() &&
            !RelayCore::sameDigest(existing->second.verifierDigest, digest))
            refuse(409, "backup made with another key");
        backups_[owner] = {owner, digest, packet};
        markChanged();
        call.reply(json::object());
    });
    const auto backupOfBearer = [this](const Call& call) -> Backup& {
        const std::string digest = RelayCore::tokenDigest(bearerOf(call.request));
        // The bearer names no owner, so the map, keyed by owner, is searched by digest. The
        // returned reference points into backups_ and holds until that entry is erased.
        for (auto& [owner, backup] : backups_) {
            if (RelayCore::sameDigest(backup.verifierDigest, digest)) return backup;
        }
        refuse(401, "unknown verifier");
    };
    // The bearer here is a backup's verifier and not a device's token, so the handler does the
    // checking itself through backupOfBearer and does not use call.device.
    core.route(
        "GET", recovery,
        [backupOfBearer](Call& call) {
            const Backup& backup = backupOfBearer(call);
            call.reply({{"owner", text(backup.owner)}, {"packet", backup.packet}});
        },
        {}, RelayCore::Access::open);
    core.route(
        "POST", recovery,
        [this, backupOfBearer](Call& call) {
            const Backup& backup = backupOfBearer(call);
            const json& body = parsedBody(call.request);
            if (requiredUuid(body, "owner") != backup.owner) refuse(401, "not this backup's account");
            const std::string credential = requiredText(body, "credential");
            if (!isValidRelayToken(QString::fromStdString(credential))) refuse(400, "bad credential");
            // The new token goes to the core alone; none of the three maps changes, so there is no
            // markChanged() here.
            core_.addDevice(credential, backup.owner);
            call.reply(json::object());
        },
        {}, RelayCore::Access::open);
}

// ----- Rows -------------------------------------------------------------------------------------

namespace {

// A device's details as one row: only the fields it has.
json detailsRow(const std::optional<std::string>& platform, const std::optional<std::string>& name,
                const std::optional<std::string>& customName, const std::optional<bool>& suspended,
                const std::optional<std::string>& browserInstallation)
{
    // The fields come one by one because DeviceDetails is private to AccountRoutes and cannot be
    // named out here. Four of the five have the same type, so two swapped at the call would still
    // compile.
    json row = json::object();
    if (platform) row["platform"] = *platform;
    if (name) row["name"] = *name;
    if (customName) row["customName"] = *customName;
    if (suspended) row["suspended"] = *suspended;
    if (browserInstallation) row["browserInstallation"] = *browserInstallation;
    return row;
}

template <typename T>
std::optional<T> optionalField(const json& row, const char* key)
{
    // A missing key means an unset field, the counterpart of detailsRow leaving it out.
    if (!row.contains(key)) return std::nullopt;
    return stored::get<T>(row, key);
}

} // namespace

// A device's suspension and an account's addresses are kept with the rest: a restart of the relay
// must not let a suspended device or another network back in.
void AccountRoutes::rows(RowSink& sink)
{
    for (const auto& [owner, backup] : backups_) {
        sink.put("b/" + text(owner),
                 stored::dump({{"verifierDigest", backup.verifierDigest}, {"packet", backup.packet}}));
    }
    for (const auto& [digest, details] : details_) {
        sink.put("d/" + digest, stored::dump(detailsRow(details.platform, details.name, details.customName,
                                                        details.suspended, details.browserInstallation)));
    }
    for (const auto& [account, addresses] : networks_) {
        if (!addresses.empty()) sink.put("n/" + text(account), stored::dump({{"addresses", addresses}}));
    }
}

void AccountRoutes::clearRows()
{
    backups_.clear();
    details_.clear();
    networks_.clear();
}

void AccountRoutes::restoreRow(const std::string& key, const std::string& value)
{
    if (key.rfind("d/", 0) == 0) {
        const std::string digest = key.substr(2);
        if (!RelayCore::isDigest(digest)) throw DecodingError::invalid("not a digest");
        const json row = stored::parse(value);
        // The values are matched to DeviceDetails by position, so their order has to follow that
        // of its members.
        details_[digest] =
            DeviceDetails{optionalField<std::string>(row, "platform"), optionalField<std::string>(row, "name"),
                          optionalField<std::string>(row, "customName"), optionalField<bool>(row, "suspended"),
                          optionalField<std::string>(row, "browserInstallation")};
        return;
    }
    if (key.rfind("n/", 0) == 0) {
        const json row = stored::parse(value);
        networks_[stored::idOf(key.substr(2))] = stored::get<std::vector<std::string>>(row, "addresses");
        return;
    }
    // A key with none of the three prefixes stops here, before its value is parsed or anything is
    // stored.
    if (key.rfind("b/", 0) != 0) throw DecodingError::invalid("an unknown row");
    const json row = stored::parse(value);
    const QUuid owner = stored::idOf(key.substr(2));
    Backup backup{owner, stored::get<std::string>(row, "verifierDigest"), stored::get<std::string>(row, "packet")};
    if (!RelayCore::isDigest(backup.verifierDigest)) throw DecodingError::invalid("not a digest");
    backups_[owner] = std::move(backup);
}

} // namespace parlume::relay
