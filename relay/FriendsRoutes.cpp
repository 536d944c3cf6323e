#include "relay/FriendsRoutes.h"

#include "relay/GroupRoutes.h"
#include "relay/RelayCore.h"
#include "relay/StoredJson.h"

#include "ParlumeCore/Relay/RelayConfiguration.h"

#include <algorithm>
#include <unordered_map>

namespace parlume::relay {

namespace {

// A UUID as the friends paths take it, in either case.
std::optional<QUuid> uuidOf(const std::string& text)
{
    return parseUuidStrict(std::string_view(text));
}

void answer(Call& call, int status, const json& body = json::object())
{
    call.reply(body, status);
}

std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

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
        const auto id = uuidOf(c.value("id", ""));
        const auto claimant = uuidOf(c.value("deviceID", ""));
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
        const auto device = uuidOf(c.value("deviceID", ""));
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
        const auto id = uuidOf(c.value("id", json()));
        if (action == "create") return {device};
        if (action == "request") {
            const auto target = uuidOf(c.value("deviceID", json()));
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
        const auto id = uuidOf(c.value("id", ""));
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
            if (!id || find(*id) != invitations.end()) return answer(call, 409);
            invitations.push_back({*id, device, c.value("name", ""), c.value("publicKey", ""),
                                   RelayCore::tokenDigest(c.value("secret", "")), std::nullopt, "", "", false, false});
            return answer(call, 200);
        }
        if (action == "claim") {
            const auto it = id ? find(*id) : invitations.end();
            if (it == invitations.end()) return answer(call, 404);
            if (it->claimant) return answer(call, 410);
            if (!it->secretDigest ||
                !RelayCore::sameDigest(*it->secretDigest, RelayCore::tokenDigest(c.value("secret", ""))) ||
                uuidOf(c.value("deviceID", "")) != device)
                return answer(call, 403);
            if (c.value("inviterKey", "") != it->ownerKey || it->owner == device) return answer(call, 409);
            if (blocked(device, it->owner)) return answer(call, 403);
            it->claimant = device;
            it->claimantName = c.value("name", "");
            it->claimantKey = c.value("publicKey", "");
            return answer(call, 200);
        }
        if (action == "request") {
            const auto target = uuidOf(c.value("deviceID", ""));
            if (!id || !target || !accounts.contains(*target) || !record(*target).pseudo) return answer(call, 404);
            if (record(*target).publicKey != c.value("publicKey", "")) return answer(call, 409);
            if (find(*id) != invitations.end() || *target == device) return answer(call, 409);
            if (blocked(device, *target)) return answer(call, 403);
            invitations.push_back({*id, device, record(device).pseudo.value_or(""), record(device).publicKey,
                                   std::nullopt, *target, *record(*target).pseudo, record(*target).publicKey, true,
                                   false});
            return answer(call, 200);
        }
        if (action == "accept" || action == "decline") {
            const auto it = id ? find(*id) : invitations.end();
            if (it == invitations.end() || !it->claimant || *it->claimant != device || it->claimantAccepted)
                return answer(call, 410);
            if (action == "accept") {
                it->claimantAccepted = true;
                // Friends again after a removal: nothing stops the pair any more.
                if (!blocked(it->owner, device)) {
                    stopped.erase({it->owner, device});
                    stopped.erase({device, it->owner});
                }
            } else
                invitations.erase(it);
            return answer(call, 200);
        }
        if (action == "remove" || action == "block" || action == "unblock") {
            if (!id) return answer(call, 400);
            if (action == "unblock") {
                if (!stopped.contains({device, *id}) || !stopped[{device, *id}]) return answer(call, 404);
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
            return answer(call, 200);
        }
        if (action == "search" || action == "suggest") {
            std::string wanted = lowered(c.value("pseudo", ""));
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
            return answer(call, 200, results);
        }
        if (action == "share-call-presence" || action == "share-external-media") {
            if (!id || !c.contains("enabled")) return answer(call, 400);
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
            return answer(call, 200);
        }
        if (action == "register") {
            // Every field is checked before anything is kept: a registration refused halfway
            // would leave its pseudonym taken.
            for (const char* key : {"deviceID", "pseudo", "publicKey", "displayName", "avatar"}) {
                if (c.contains(key) && !c[key].is_string()) return answer(call, 400);
            }
            if (uuidOf(c.value("deviceID", "")) != device) return answer(call, 403);
            const std::string pseudo = lowered(c.value("pseudo", ""));
            const bool valid =
                pseudo.size() >= 3 && pseudo.size() <= 24 && std::all_of(pseudo.begin(), pseudo.end(), [](char ch) {
                    return (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_';
                });
            if (!valid) return answer(call, 422);
            if (const auto held = pseudoHolders.find(pseudo); held != pseudoHolders.end() && held->second != device)
                return answer(call, 409);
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
            return answer(call, 200, reply);
        }
        answer(call, 400);
    }
};

FriendsRoutes::FriendsRoutes(RelayCore& core) : core_(core), state_(std::make_unique<State>(core))
{
    marksItsChanges();
    // Every handler works on the state with the calling device.
    auto route = [this](auto body) {
        return [this, body](Call& call) {
            markChanged();
            body(*state_, call.device, call.request, call);
        };
    };
    // A read changes nothing kept but for an empty account it may make for the caller: clients
    // poll these, and every account given again costs the next commit all of them.
    auto read = [this](auto body) {
        return [this, body](Call& call) {
            const std::size_t accounts = state_->accounts.size();
            body(*state_, call.device, call.request, call);
            if (state_->accounts.size() != accounts) markChanged();
        };
    };
    auto parse = [](const std::string& body) {
        try {
            return parseJson(QByteArrayView(body.data(), qsizetype(body.size())));
        } catch (const DecodingError&) {
            return json(json::value_t::discarded);
        }
    };

    core.route("GET", "/v1/friends", read([](State& s, QUuid device, const HttpRequest&, Call& call) {
                   answer(call, 200, s.status(device));
               }));
    core.route("POST", "/v1/friends", route([parse](State& s, QUuid device, const HttpRequest& req, Call& call) {
                   const json c = parse(req.body);
                   // A new installation is let in by the claim of a valid invitation: its token then
                   // names the device the claim gives.
                   std::optional<std::pair<std::string, QUuid>> newcomer;
                   if (device.isNull()) {
                       newcomer = s.newcomer(req, c);
                       const auto admitted = newcomer ? std::optional(newcomer->second) : s.admitByClaim(req, c);
                       if (!admitted) return answer(call, 401);
                       device = *admitted;
                   }
                   if (!c.is_object()) return answer(call, 400);
                   const auto concerned = s.concerned(device, c);
                   s.command(device, c, call);
                   if (newcomer && call.response.status == 200) s.core.addDevice(newcomer->first, device);
                   if (call.response.status != 200 || concerned.empty()) return;
                   // A registration announces itself as a profile change; what is shared with a friend
                   // changes the profile that friend reads.
                   const std::string action = c.value("action", "");
                   if (action.rfind("share-", 0) == 0)
                       s.core.announce(concerned, {"profiles"});
                   else if (action != "register")
                       s.core.announce(concerned, {"directory"});
               }),
               {}, RelayCore::Access::open);

    core.route("GET", "/v1/profile", read([](State& s, QUuid device, const HttpRequest& req, Call& call) {
                   if (!req.has_param("peer")) return answer(call, 200, s.profileFor(device, device));
                   const auto peer = uuidOf(req.get_param_value("peer"));
                   const auto group =
                       req.has_param("group") ? uuidOf(req.get_param_value("group")) : std::optional<QUuid>();
                   if (!peer || (group ? !s.groupMates(device, *peer, group) : !s.friends(device, *peer)))
                       return answer(call, 403);
                   answer(call, 200, s.profileFor(*peer, device));
               }));
    core.route("PUT", "/v1/profile", route([parse](State& s, QUuid device, const HttpRequest& req, Call& call) {
                   auto& a = s.changing(device);
                   if (req.get_header_value("Content-Type") == "image/jpeg") {
                       a.avatar = QByteArray::fromStdString(req.body).toBase64().toStdString();
                   } else {
                       const json fields = parse(req.body);
                       if (!fields.is_object()) return answer(call, 400);
                       for (const char* key :
                            {"displayName", "message", "messageStyles", "gender", "shareGender", "lastClient"}) {
                           if (fields.contains(key)) a.profile[key] = fields[key];
                       }
                       // The relay says when the report came: a device's own clock would be
                       // believed by every contact that rates how fresh the report is.
                       if (a.profile.contains("lastClient") && fields.contains("lastClient") &&
                           a.profile["lastClient"].is_object())
                           a.profile["lastClient"]["reportedAt"] = s.core.now;
                   }
                   s.touch(device);
                   answer(call, 200, s.profileFor(device, device));
               }));
    core.route("DELETE", "/v1/profile", route([](State& s, QUuid device, const HttpRequest&, Call& call) {
                   s.changing(device).avatar.reset();
                   s.touch(device);
                   answer(call, 200, s.profileFor(device, device));
               }));
    core.route("PATCH", "/v1/profile", route([parse](State& s, QUuid device, const HttpRequest& req, Call& call) {
                   const json presence = parse(req.body);
                   if (!presence.is_object()) return answer(call, 400);
                   json& p = s.changing(device).profile;
                   p["presence"] = presence;
                   if (presence.contains("message"))
                       p["message"] = presence["message"];
                   else if (!presence.value("preserveMessage", false))
                       p.erase("message");
                   const std::pair<const char*, const char*> copies[] = {{"temporaryUntil", "absentUntil"},
                                                                         {"temporaryIndefinite", "temporaryIndefinite"},
                                                                         {"externalMedia", "externalMedia"},
                                                                         {"phoneBusyUntil", "phoneBusyUntil"},
                                                                         {"absences", "absences"}};
                   for (const auto& [from, to] : copies) {
                       if (presence.contains(from))
                           p[to] = presence[from];
                       else
                           p.erase(to);
                   }
                   s.touch(device);
                   answer(call, 200, s.profileFor(device, device));
               }));
    core.route("POST", "/v1/profiles", route([parse](State& s, QUuid device, const HttpRequest& req, Call& call) {
                   const json body = parse(req.body);
                   if (!body.is_object() || !body.contains("targets")) return answer(call, 400);
                   json deltas = json::array();
                   for (const auto& target : body["targets"]) {
                       const auto peer =
                           target.contains("peer") ? uuidOf(target["peer"].get<std::string>()) : std::optional<QUuid>();
                       const auto group = target.contains("group") ? uuidOf(target["group"].get<std::string>())
                                                                   : std::optional<QUuid>();
                       if (target.contains("group") ? !peer || !s.groupMates(device, *peer, group)
                                                    : peer && !s.friends(device, *peer)) {
                           deltas.push_back({{"unavailable", true}});
                           continue;
                       }
                       const QUuid subject = peer.value_or(device);
                       const std::string revision = "r" + std::to_string(s.record(subject).revision);
                       if (target.value("revision", "") == revision)
                           deltas.push_back({{"revision", revision}});
                       else
                           deltas.push_back({{"profile", s.profileFor(subject, device)}, {"revision", revision}});
                   }
                   answer(call, 200, {{"profiles", deltas}});
               }));

    auto focusShare = [](bool enabled) {
        return [enabled](State& s, QUuid device, const HttpRequest& req, Call& call) {
            const auto peer = uuidOf(req.get_param_value("peer"));
            if (!peer) return answer(call, 400);
            if (enabled)
                s.changing(device).focusRecipients.insert(*peer);
            else
                s.changing(device).focusRecipients.erase(*peer);
            s.touch(device);
            answer(call, 204);
        };
    };
    core.route("PUT", "/v1/focus-status", route(focusShare(true)));
    core.route("DELETE", "/v1/focus-status", route(focusShare(false)));
    core.route("PATCH", "/v1/focus-status", route([parse](State& s, QUuid device, const HttpRequest& req, Call& call) {
                   const json body = parse(req.body);
                   if (!body.is_object() || !body.contains("focused")) return answer(call, 400);
                   auto& a = s.changing(device);
                   a.focusUntil = body["focused"].get<bool>() ? std::optional(s.core.now + 3600) : std::nullopt;
                   if (body.contains("carPlay"))
                       a.carPlayUntil = body["carPlay"].get<bool>() ? std::optional(s.core.now + 3600) : std::nullopt;
                   s.touch(device);
                   answer(call, 204);
               }));
    core.route("GET", "/v1/conversation-devices", read([](State& s, QUuid device, const HttpRequest& req, Call& call) {
                   const auto peer = uuidOf(req.get_param_value("peer"));
                   if (!peer || !s.friends(device, *peer)) return answer(call, 403);
                   json devices = json::array();
                   for (const QUuid account : {device, *peer}) {
                       json d{{"platform", "mac"}};
                       if (s.record(account).profile.contains("lastClient"))
                           d["client"] = s.record(account).profile["lastClient"];
                       devices.push_back(d);
                   }
                   answer(call, 200, devices);
               }));

    core.route("GET", "/v1/account-contacts", read([](State& s, QUuid device, const HttpRequest& req, Call& call) {
                   const auto& entries = s.record(device).contacts;
                   if (!req.has_param("key")) {
                       json listing = json::object();
                       for (const auto& [key, packet] : entries)
                           listing[key] = 1;
                       return answer(call, 200, listing);
                   }
                   const auto it = entries.find(req.get_param_value("key"));
                   if (it == entries.end()) return answer(call, 404);
                   answer(call, 200, {{"packet", it->second}});
               }));
    core.route("PUT", "/v1/account-contacts",
               route([parse](State& s, QUuid device, const HttpRequest& req, Call& call) {
                   const json body = parse(req.body);
                   if (!req.has_param("key") || !body.is_object() || !body.contains("packet")) return answer(call, 400);
                   s.changing(device).contacts[req.get_param_value("key")] = body["packet"].get<std::string>();
                   s.core.announce({device}, {"directory"});
                   answer(call, 200);
               }));

    core.route("GET", "/v1/sound-settings", read([](State& s, QUuid device, const HttpRequest& req, Call& call) {
                   const auto& entries = s.record(device).sounds;
                   if (!req.has_param("key")) {
                       json listing = json::object();
                       for (const auto& [key, entry] : entries)
                           listing[key] = entry.first;
                       return answer(call, 200, listing);
                   }
                   const auto it = entries.find(req.get_param_value("key"));
                   if (it == entries.end()) return answer(call, 404);
                   answer(call, 200, {{"revision", it->second.first}, {"packet", it->second.second}});
               }));
    core.route("PUT", "/v1/sound-settings", route([parse](State& s, QUuid device, const HttpRequest& req, Call& call) {
                   const json body = parse(req.body);
                   if (!req.has_param("key") || !body.is_object() || !body.contains("packet") ||
                       !body.contains("onlyIfMissing"))
                       return answer(call, 400);
                   auto& entries = s.changing(device).sounds;
                   const std::string key = req.get_param_value("key");
                   if (!(body["onlyIfMissing"].get<bool>() && entries.contains(key))) {
                       entries[key] = {++s.soundRevision, body["packet"].get<std::string>()};
                       s.soundRevisionChanged = true;
                   }
                   s.core.announce({device}, {"sounds"});
                   answer(call, 200);
               }));
}

FriendsRoutes::~FriendsRoutes() = default;

void FriendsRoutes::setPublicKey(const QUuid& account, const QString& publicKey)
{
    std::lock_guard lock(core_.mutex);
    markChanged();
    state_->changing(account).publicKey = publicKey.toStdString();
}

std::map<std::string, std::string> FriendsRoutes::contactEntries(QUuid account) const
{
    std::lock_guard lock(core_.mutex);
    return state_->record(account).contacts;
}

void FriendsRoutes::putContactEntry(QUuid account, const std::string& key, const std::string& packetBase64)
{
    std::lock_guard lock(core_.mutex);
    markChanged();
    state_->changing(account).contacts[key] = packetBase64;
}

void FriendsRoutes::overrideProfile(QUuid account, nlohmann::json profile)
{
    std::lock_guard lock(core_.mutex);
    markChanged();
    state_->changing(account).override = std::move(profile);
    ++state_->changing(account).revision;
}

void FriendsRoutes::befriend(QUuid account, QUuid other)
{
    std::lock_guard lock(core_.mutex);
    markChanged();
    State::Invitation invitation;
    invitation.id = QUuid::createUuid();
    invitation.owner = account;
    invitation.claimant = other;
    invitation.claimantAccepted = true;
    state_->invitations.push_back(invitation);
    state_->invitationsChanged = true;
}

// ----- Rows -------------------------------------------------------------------------------------

namespace {

json optionalText(const std::optional<std::string>& value)
{
    return value ? json(*value) : json();
}

json optionalInteger(const std::optional<std::int64_t>& value)
{
    return value ? json(*value) : json();
}

} // namespace

void FriendsRoutes::rows(RowSink& sink)
{
    // Only what changed: a relay with many accounts would otherwise encode each of them again
    // with every request that changes one.
    State& s = *state_;
    for (const QUuid& id : s.changedAccounts) {
        const auto found = s.accounts.find(id);
        if (found == s.accounts.end()) continue;
        const State::Account& a = found->second;
        // Presence lives in memory: a client reports it often, and it is stale after a restart.
        json profile = a.profile;
        profile.erase("presence");
        json sounds = json::object();
        for (const auto& [key, entry] : a.sounds)
            sounds[key] = json::array({entry.first, entry.second});
        sink.put("a/" + text(id), stored::dump({{"publicKey", a.publicKey},
                                                {"pseudo", optionalText(a.pseudo)},
                                                {"profile", std::move(profile)},
                                                {"avatar", optionalText(a.avatar)},
                                                {"revision", a.revision},
                                                {"focusRecipients", stored::ids(a.focusRecipients)},
                                                {"focusUntil", optionalInteger(a.focusUntil)},
                                                {"carPlayUntil", optionalInteger(a.carPlayUntil)},
                                                {"callPresenceRecipients", stored::ids(a.callPresenceRecipients)},
                                                {"externalMediaExclusions", stored::ids(a.externalMediaExclusions)},
                                                {"override", a.override ? *a.override : json()},
                                                {"contacts", a.contacts},
                                                {"sounds", std::move(sounds)}}));
    }
    s.changedAccounts.clear();
    if (s.invitationsChanged) {
        json invitations = json::array();
        for (const auto& i : s.invitations) {
            invitations.push_back({{"id", stored::id(i.id)},
                                   {"owner", stored::id(i.owner)},
                                   {"ownerName", i.ownerName},
                                   {"ownerKey", i.ownerKey},
                                   {"secretDigest", optionalText(i.secretDigest)},
                                   {"claimant", i.claimant ? stored::id(*i.claimant) : json()},
                                   {"claimantName", i.claimantName},
                                   {"claimantKey", i.claimantKey},
                                   {"direct", i.direct},
                                   {"claimantAccepted", i.claimantAccepted}});
        }
        sink.put("invitations", stored::dump(invitations));
    }
    if (s.stoppedChanged) {
        json stopped = json::array();
        for (const auto& [pair, owned] : s.stopped)
            stopped.push_back(json::array({stored::id(pair.first), stored::id(pair.second), owned}));
        sink.put("stopped", stored::dump(stopped));
    }
    if (s.soundRevisionChanged) sink.put("sounds", stored::dump(s.soundRevision));
    s.invitationsChanged = s.stoppedChanged = s.soundRevisionChanged = false;
}

void FriendsRoutes::clearRows()
{
    state_->accounts.clear();
    state_->pseudoHolders.clear();
    state_->invitations.clear();
    state_->stopped.clear();
    state_->soundRevision = 0;
    state_->changedAccounts.clear();
    state_->invitationsChanged = state_->stoppedChanged = state_->soundRevisionChanged = false;
}

void FriendsRoutes::restoreRow(const std::string& key, const std::string& value)
{
    using stored::get;
    State& s = *state_;
    const json row = stored::parse(value);
    if (key.rfind("a/", 0) == 0) {
        State::Account a;
        a.publicKey = get<std::string>(row, "publicKey");
        auto pseudo = get<std::optional<std::string>>(row, "pseudo");
        a.profile = get<json>(row, "profile");
        if (!a.profile.is_object()) throw DecodingError::invalid("expected an object");
        a.avatar = get<std::optional<std::string>>(row, "avatar");
        if (a.avatar && !decodeBase64Strict(std::string_view(*a.avatar))) throw DecodingError::invalid("not base64");
        a.revision = get<std::int64_t>(row, "revision");
        a.focusRecipients = stored::idSet(row.at("focusRecipients"));
        a.focusUntil = get<std::optional<std::int64_t>>(row, "focusUntil");
        a.carPlayUntil = get<std::optional<std::int64_t>>(row, "carPlayUntil");
        a.callPresenceRecipients = stored::idSet(row.at("callPresenceRecipients"));
        a.externalMediaExclusions = stored::idSet(row.at("externalMediaExclusions"));
        if (const json override = get<json>(row, "override"); !override.is_null()) a.override = override;
        a.contacts = get<std::map<std::string, std::string>>(row, "contacts");
        const json sounds = get<json>(row, "sounds");
        if (!sounds.is_object()) throw DecodingError::invalid("expected an object");
        for (const auto& [name, entry] : sounds.items()) {
            if (!entry.is_array() || entry.size() != 2) throw DecodingError::invalid("expected a pair");
            a.sounds[name] = {Codec<std::int64_t>::decode(entry[0]), Codec<std::string>::decode(entry[1])};
        }
        const QUuid id = stored::idOf(key.substr(2));
        State::Account& kept = s.accounts[id];
        s.setPseudo(id, kept, std::nullopt);
        kept = std::move(a);
        s.setPseudo(id, kept, std::move(pseudo));
    } else if (key == "invitations") {
        for (const auto& i : Codec<std::vector<json>>::decode(row)) {
            State::Invitation invitation;
            invitation.id = get<QUuid>(i, "id");
            invitation.owner = get<QUuid>(i, "owner");
            invitation.ownerName = get<std::string>(i, "ownerName");
            invitation.ownerKey = get<std::string>(i, "ownerKey");
            invitation.secretDigest = get<std::optional<std::string>>(i, "secretDigest");
            if (invitation.secretDigest && !RelayCore::isDigest(*invitation.secretDigest))
                throw DecodingError::invalid("not a digest");
            invitation.claimant = get<std::optional<QUuid>>(i, "claimant");
            invitation.claimantName = get<std::string>(i, "claimantName");
            invitation.claimantKey = get<std::string>(i, "claimantKey");
            invitation.direct = get<bool>(i, "direct");
            invitation.claimantAccepted = get<bool>(i, "claimantAccepted");
            s.invitations.push_back(std::move(invitation));
        }
    } else if (key == "stopped") {
        for (const auto& entry : Codec<std::vector<json>>::decode(row)) {
            if (!entry.is_array() || entry.size() != 3) throw DecodingError::invalid("expected a triple");
            s.stopped[{stored::idOf(entry[0]), stored::idOf(entry[1])}] = Codec<bool>::decode(entry[2]);
        }
    } else if (key == "sounds") {
        s.soundRevision = Codec<std::int64_t>::decode(row);
    } else {
        throw DecodingError::invalid("an unknown row");
    }
}

void FriendsRoutes::setActiveCalls(ActiveCalls calls)
{
    std::lock_guard lock(core_.mutex);
    state_->activeCalls = std::move(calls);
}

std::vector<QUuid> FriendsRoutes::friendsOfUnderLock(const QUuid& account) const
{
    std::vector<QUuid> out = state_->circle(account);
    std::erase(out, account);
    return out;
}

} // namespace parlume::relay
