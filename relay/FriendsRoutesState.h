#pragma once

// The state of the friends routes, under the relay's lock: the accounts, the invitations and the
// stopped pairs, with the commands that change them. Apart from the routes so that what the tests
// seed without a request (tests/support/RelaySeeding.h) reaches the same records.

#include <QUuid>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "relay/FriendsRoutes.h"
#include "relay/GroupRoutes.h"
#include "relay/RelayCore.h"
#include "relay/StoredJson.h"

namespace parlume::relay {

namespace friendsParts {

// A UUID as the friends paths take it, in either case: from a text, or from any JSON value (the
// core's, null for anything but a UUID's text).
using relay::uuidOf;
inline std::optional<QUuid> uuidOf(const std::string& text)
{
    return parseUuidStrict(std::string_view(text));
}

inline void answer(Call& call, int status, const json& body = json::object())
{
    call.reply(body, status);
}

inline std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace friendsParts

struct FriendsRoutes::State {
    struct Account {
        std::string publicKey;
        std::optional<std::string> pseudo;
        json profile = json::object();     // the fields the owner saved
        std::optional<std::string> avatar; // base64
        std::int64_t revision = 1;
        std::set<QUuid> focusRecipients;
        std::optional<std::int64_t> focusUntil;
        std::optional<std::int64_t> carPlayUntil;
        std::set<QUuid> callPresenceRecipients;
        std::set<QUuid> externalMediaExclusions;
        std::optional<json> override;
        std::map<std::string, std::string> contacts;
        std::map<std::string, std::pair<std::int64_t, std::string>> sounds;
    };

    struct Invitation {
        QUuid id;
        QUuid owner;
        std::string ownerName;
        std::string ownerKey;
        std::optional<std::string> secretDigest; // the invitation's secret is kept only as a digest
        std::optional<QUuid> claimant;
        std::string claimantName;
        std::string claimantKey;
        bool direct = false;
        bool claimantAccepted = false;
    };

    RelayCore& core;
    std::map<QUuid, Account> accounts;
    std::vector<Invitation> invitations;
    // (account, peer) -> ownedBlock. A removal stops both sides without a block; a block stops
    // both sides and marks the blocker's own. Only a block keeps the two apart: a removed pair may
    // find and invite each other again, and a new friendship clears what the removal left.
    std::map<std::pair<QUuid, QUuid>, bool> stopped;
    std::int64_t soundRevision = 0;

    // Who holds each pseudonym: a registration checks its own without going through every account.
    std::unordered_map<std::string, QUuid> pseudoHolders;

    // What changed since the rows were last given: the accounts by id, and the three shared rows.
    std::set<QUuid> changedAccounts;
    bool invitationsChanged = false;
    bool stoppedChanged = false;
    bool soundRevisionChanged = false;

    explicit State(RelayCore& core) : core(core) {}
    FriendsRoutes::ActiveCalls activeCalls;

    // The account's record, made empty for an id not seen before (a new record to keep).
    Account& record(QUuid id)
    {
        const auto [it, made] = accounts.try_emplace(id);
        if (made) changedAccounts.insert(id);
        return it->second;
    }
    // The account's record, to be changed: its row is written again.
    Account& changing(QUuid id)
    {
        changedAccounts.insert(id);
        return accounts[id];
    }

    // Gives account `id` (its record `a`) the pseudonym, or none, and lets go of the one it held.
    void setPseudo(QUuid id, Account& a, std::optional<std::string> pseudo)
    {
        if (a.pseudo) {
            const auto held = pseudoHolders.find(*a.pseudo);
            if (held != pseudoHolders.end() && held->second == id) pseudoHolders.erase(held);
        }
        a.pseudo = std::move(pseudo);
        if (a.pseudo) pseudoHolders[*a.pseudo] = id;
    }

    // An account and its friends: who sees a change of its profile.
    std::vector<QUuid> circle(QUuid account) const
    {
        // Through the accepted invitations, not every account against every invitation.
        std::set<QUuid> others;
        for (const Invitation& i : invitations) {
            if (!i.claimant || !i.claimantAccepted) continue;
            const QUuid other = i.owner == account ? *i.claimant : *i.claimant == account ? i.owner : QUuid();
            if (other.isNull() || other == account || !accounts.contains(other)) continue;
            if (!stopped.contains({account, other}) && !stopped.contains({other, account})) others.insert(other);
        }
        std::vector<QUuid> out{account};
        out.insert(out.end(), others.begin(), others.end());
        return out;
    }

    // Either side blocked the other.
    bool blocked(QUuid a, QUuid b) const
    {
        for (const auto& pair : {std::pair{a, b}, std::pair{b, a}}) {
            if (const auto it = stopped.find(pair); it != stopped.end() && it->second) return true;
        }
        return false;
    }

    bool friends(QUuid a, QUuid b) const
    {
        if (stopped.contains({a, b}) || stopped.contains({b, a})) return false;
        return std::any_of(invitations.begin(), invitations.end(), [&](const Invitation& i) {
            return i.claimant && i.claimantAccepted &&
                   ((i.owner == a && *i.claimant == b) || (i.owner == b && *i.claimant == a));
        });
    }

    // Two active members of a group see each other's profiles through it, friends or not; a
    // stopped relationship stops that too.
    bool groupMates(QUuid a, QUuid b, const std::optional<QUuid>& group) const
    {
        if (!group || !core.areas.groups || stopped.contains({a, b}) || stopped.contains({b, a})) return false;
        const auto& groups = core.areas.groups->state().groups;
        const auto found = groups.find(*group);
        if (found == groups.end()) return false;
        const auto& active = found->second.active;
        return std::find(active.begin(), active.end(), a) != active.end() &&
               std::find(active.begin(), active.end(), b) != active.end();
    }

    // A request or a claimed invitation between the two that is not answered yet, either way.
    bool waiting(QUuid a, QUuid b) const
    {
        return std::any_of(invitations.begin(), invitations.end(), [&](const Invitation& i) {
            return i.claimant && !i.claimantAccepted &&
                   ((i.owner == a && *i.claimant == b) || (i.owner == b && *i.claimant == a));
        });
    }

    // A change of the account's profile: a new revision, announced to the account and its friends.
    void touch(QUuid account)
    {
        ++changing(account).revision;
        core.announce(circle(account), {"profiles"});
    }

    // The profile of `account` as `viewer` may see it.
    json profileFor(QUuid account, QUuid viewer)
    {
        Account& a = record(account);
        if (a.override) return *a.override;
        json p = a.profile;
        if (a.pseudo) p["pseudo"] = *a.pseudo;
        if (a.avatar) p["avatar"] = *a.avatar;
        const bool own = account == viewer;
        if (own || a.focusRecipients.contains(viewer)) {
            if (a.focusUntil) p["focusUntil"] = *a.focusUntil;
            if (a.carPlayUntil) p["carPlayUntil"] = *a.carPlayUntil;
        }
        if (own) {
            json recipients = json::array();
            for (const auto& r : a.focusRecipients)
                recipients.push_back(text(r));
            p["focusRecipients"] = recipients;
        } else {
            if (a.externalMediaExclusions.contains(viewer)) p.erase("externalMedia");
            if (!p.value("shareGender", false)) p.erase("gender");
        }
        return p;
    }

    json invitationFor(const Invitation& i, QUuid viewer)
    {
        const bool outgoing = i.owner == viewer;
        const bool complete = i.claimant && i.claimantAccepted;
        json j{{"id", text(i.id)}, {"outgoing", outgoing}, {"complete", complete}, {"direct", i.direct}};
        if (outgoing) {
            j["peer"] = i.claimant ? text(*i.claimant) : "";
            j["name"] = i.claimantName;
            j["publicKey"] = i.claimantKey;
            j["accepted"] = true;
        } else {
            j["peer"] = text(i.owner);
            j["name"] = i.ownerName;
            j["publicKey"] = i.ownerKey;
            j["accepted"] = i.claimantAccepted;
            if (const auto& p = record(i.owner).profile; p.contains("displayName")) j["displayName"] = p["displayName"];
        }
        return j;
    }

    json status(QUuid device)
    {
        json invites = json::array();
        for (const auto& i : invitations) {
            if (i.owner == device || (i.claimant && *i.claimant == device)) invites.push_back(invitationFor(i, device));
        }
        json stops = json::array();
        for (const auto& [pair, owned] : stopped) {
            if (pair.first == device) stops.push_back({{"peer", text(pair.second)}, {"ownedBlock", owned}});
        }
        const Account& a = record(device);
        json call = json::array(), hidden = json::array();
        for (const auto& r : a.callPresenceRecipients)
            call.push_back(text(r));
        for (const auto& r : a.externalMediaExclusions)
            hidden.push_back(text(r));
        json s{{"invites", invites},
               {"stopped", stops},
               {"canInvite", true},
               {"callPresenceRecipients", call},
               {"externalMediaExclusions", hidden}};
        if (a.pseudo) s["pseudo"] = *a.pseudo;
        if (activeCalls) {
            json calls = activeCalls(device, [&](QUuid other) { return friends(device, other); });
            if (!calls.empty()) s["calls"] = calls;
        }
        return s;
    }

    // The device of an unknown token whose request is the claim of an open invitation with its
    // secret, for a device id the relay does not know yet.
    std::optional<QUuid> admitByClaim(const HttpRequest& req, const json& c)
    {
        const std::string authorization = req.get_header_value("Authorization");
        const std::string prefix = "Bearer ";
        if (!c.is_object() || c.value("action", "") != "claim" || authorization.rfind(prefix, 0) != 0) return {};
        const std::string token = authorization.substr(prefix.size());
        const auto id = friendsParts::uuidOf(c.value("id", ""));
        const auto claimant = friendsParts::uuidOf(c.value("deviceID", ""));
        if (token.empty() || !id || !claimant || core.devices().contains(*claimant)) return {};
        const auto it =
            std::find_if(invitations.begin(), invitations.end(), [&](const Invitation& i) { return i.id == *id; });
        if (it == invitations.end() || it->claimant || !it->secretDigest ||
            !RelayCore::sameDigest(*it->secretDigest, RelayCore::tokenDigest(c.value("secret", ""))))
            return {};
        core.addDevice(token, *claimant);
        return claimant;
    }

    // A new installation registers with the credentials it made for itself: an unknown, well-formed
    // token whose registration names a device the relay does not know yet. It is let in only when
    // the registration succeeds, and a device id the relay knows is never taken over by a new token.
    std::optional<std::pair<std::string, QUuid>> newcomer(const HttpRequest& req, const json& c)
    {
        const std::string authorization = req.get_header_value("Authorization");
        const std::string prefix = "Bearer ";
        if (!c.is_object() || c.value("action", "") != "register" || authorization.rfind(prefix, 0) != 0) return {};
        const std::string token = authorization.substr(prefix.size());
        const auto device = friendsParts::uuidOf(c.value("deviceID", ""));
        if (!isValidRelayToken(QString::fromStdString(token)) || !device || core.devices().contains(*device)) return {};
        return std::pair{token, *device};
    }

    json searchResult(QUuid id)
    {
        const Account& a = record(id);
        json r{{"id", text(id)}, {"pseudo", *a.pseudo}, {"publicKey", a.publicKey}};
        if (a.avatar) r["avatar"] = *a.avatar;
        return r;
    }

    // The devices a friends command changes something for: the two sides of an invitation or of a
    // relationship; none for a search.
    std::vector<QUuid> concerned(QUuid device, const json& c) const
    {
        const std::string action = c.value("action", "");
        const auto id = friendsParts::uuidOf(c.value("id", json()));
        if (action == "create") return {device};
        if (action == "request") {
            const auto target = friendsParts::uuidOf(c.value("deviceID", json()));
            return target ? std::vector<QUuid>{device, *target} : std::vector<QUuid>{device};
        }
        if (action == "claim" || action == "accept" || action == "decline") {
            for (const auto& i : invitations) {
                if (id && i.id == *id) return {device, i.owner};
            }
            return {device};
        }
        if (action == "register") return {device};
        if (id && (action == "remove" || action == "block" || action == "unblock" || action == "share-call-presence" ||
                   action == "share-external-media"))
            return {device, *id};
        return {};
    }

    void command(QUuid device, const json& c, Call& call)
    {
        const std::string action = c.value("action", "");
        const auto id = friendsParts::uuidOf(c.value("id", ""));
        auto find = [&](QUuid invitation) {
            return std::find_if(invitations.begin(), invitations.end(),
                                [&](const Invitation& i) { return i.id == invitation; });
        };
        auto between = [&](QUuid a, QUuid b) {
            std::erase_if(invitations, [&](const Invitation& i) {
                return i.claimant && ((i.owner == a && *i.claimant == b) || (i.owner == b && *i.claimant == a));
            });
        };

        // Every command but these changes the invitations or the stopped pairs, or may.
        if (action != "search" && action != "suggest" && action != "register" && action.rfind("share-", 0) != 0)
            invitationsChanged = stoppedChanged = true;

        if (action == "create") {
            if (!id || find(*id) != invitations.end()) return friendsParts::answer(call, 409);
            invitations.push_back({*id, device, c.value("name", ""), c.value("publicKey", ""),
                                   RelayCore::tokenDigest(c.value("secret", "")), std::nullopt, "", "", false, false});
            return friendsParts::answer(call, 200);
        }
        if (action == "claim") {
            const auto it = id ? find(*id) : invitations.end();
            if (it == invitations.end()) return friendsParts::answer(call, 404);
            if (it->claimant) return friendsParts::answer(call, 410);
            if (!it->secretDigest ||
                !RelayCore::sameDigest(*it->secretDigest, RelayCore::tokenDigest(c.value("secret", ""))) ||
                friendsParts::uuidOf(c.value("deviceID", "")) != device)
                return friendsParts::answer(call, 403);
            if (c.value("inviterKey", "") != it->ownerKey || it->owner == device)
                return friendsParts::answer(call, 409);
            if (blocked(device, it->owner)) return friendsParts::answer(call, 403);
            it->claimant = device;
            it->claimantName = c.value("name", "");
            it->claimantKey = c.value("publicKey", "");
            return friendsParts::answer(call, 200);
        }
        if (action == "request") {
            const auto target = friendsParts::uuidOf(c.value("deviceID", ""));
            if (!id || !target || !accounts.contains(*target) || !record(*target).pseudo)
                return friendsParts::answer(call, 404);
            if (record(*target).publicKey != c.value("publicKey", "")) return friendsParts::answer(call, 409);
            if (find(*id) != invitations.end() || *target == device) return friendsParts::answer(call, 409);
            if (blocked(device, *target)) return friendsParts::answer(call, 403);
            invitations.push_back({*id, device, record(device).pseudo.value_or(""), record(device).publicKey,
                                   std::nullopt, *target, *record(*target).pseudo, record(*target).publicKey, true,
                                   false});
            return friendsParts::answer(call, 200);
        }
        if (action == "accept" || action == "decline") {
            const auto it = id ? find(*id) : invitations.end();
            if (it == invitations.end() || !it->claimant || *it->claimant != device || it->claimantAccepted)
                return friendsParts::answer(call, 410);
            if (action == "accept") {
                it->claimantAccepted = true;
                // Friends again after a removal: nothing stops the pair any more.
                if (!blocked(it->owner, device)) {
                    stopped.erase({it->owner, device});
                    stopped.erase({device, it->owner});
                }
            } else
                invitations.erase(it);
            return friendsParts::answer(call, 200);
        }
        if (action == "remove" || action == "block" || action == "unblock") {
            if (!id) return friendsParts::answer(call, 400);
            if (action == "unblock") {
                if (!stopped.contains({device, *id}) || !stopped[{device, *id}]) return friendsParts::answer(call, 404);
                // The other side's own block stays.
                if (stopped.contains({*id, device}) && stopped[{*id, device}]) {
                    stopped[{device, *id}] = false;
                } else {
                    stopped.erase({device, *id});
                    stopped.erase({*id, device});
                }
            } else {
                between(device, *id);
                // A removal never lifts a block, of either side.
                if (action == "block") stopped[{device, *id}] = true;
                stopped.try_emplace({device, *id}, false);
                stopped.try_emplace({*id, device}, false);
            }
            return friendsParts::answer(call, 200);
        }
        if (action == "search" || action == "suggest") {
            std::string wanted = friendsParts::lowered(c.value("pseudo", ""));
            if (!wanted.empty() && wanted.front() == '@') wanted.erase(0, 1);
            json results = json::array();
            for (const auto& [other, account] : accounts) {
                if (other == device || !account.pseudo || friends(device, other)) continue;
                if (blocked(device, other)) continue;
                if (action == "search" && (wanted.empty() || account.pseudo->rfind(wanted, 0) != 0)) continue;
                // A search still finds an account a request waits with, so that the window can say
                // so; a suggestion of it would only ask again.
                if (action == "suggest" && waiting(device, other)) continue;
                results.push_back(searchResult(other));
            }
            return friendsParts::answer(call, 200, results);
        }
        if (action == "share-call-presence" || action == "share-external-media") {
            if (!id || !c.contains("enabled")) return friendsParts::answer(call, 400);
            const bool enabled = c["enabled"].get<bool>();
            Account& a = changing(device);
            if (action == "share-call-presence") {
                if (enabled)
                    a.callPresenceRecipients.insert(*id);
                else
                    a.callPresenceRecipients.erase(*id);
            } else {
                if (enabled)
                    a.externalMediaExclusions.erase(*id);
                else
                    a.externalMediaExclusions.insert(*id);
            }
            return friendsParts::answer(call, 200);
        }
        if (action == "register") {
            // Every field is checked before anything is kept: a registration refused halfway
            // would leave its pseudonym taken.
            for (const char* key : {"deviceID", "pseudo", "publicKey", "displayName", "avatar"}) {
                if (c.contains(key) && !c[key].is_string()) return friendsParts::answer(call, 400);
            }
            if (friendsParts::uuidOf(c.value("deviceID", "")) != device) return friendsParts::answer(call, 403);
            const std::string pseudo = friendsParts::lowered(c.value("pseudo", ""));
            const bool valid =
                pseudo.size() >= 3 && pseudo.size() <= 24 && std::all_of(pseudo.begin(), pseudo.end(), [](char ch) {
                    return (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_';
                });
            if (!valid) return friendsParts::answer(call, 422);
            if (const auto held = pseudoHolders.find(pseudo); held != pseudoHolders.end() && held->second != device)
                return friendsParts::answer(call, 409);
            Account& a = changing(device);
            setPseudo(device, a, pseudo);
            a.publicKey = c.value("publicKey", a.publicKey);
            json reply{{"pseudo", pseudo}};
            if (c.contains("displayName")) {
                a.profile["displayName"] = c["displayName"];
                reply["displayName"] = c["displayName"];
            }
            if (c.contains("avatar")) a.avatar = c["avatar"].get<std::string>();
            reply["avatarSaved"] = c.contains("avatar");
            touch(device);
            return friendsParts::answer(call, 200, reply);
        }
        friendsParts::answer(call, 400);
    }
};

} // namespace parlume::relay
