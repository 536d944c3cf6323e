/*
 * Serves accounts: friends, profiles, presence, focus, contacts and sound settings, all held in
 * one State. Requests pass through one of two wrappers, which hand the handler that state and the
 * calling device and tell the storage side whether something may have changed. Handlers that
 * modify an account fetch it through changing(), those that just look through record(). Storage is
 * incremental: rows() encodes the changed accounts and the flagged lists, then resets those marks.
 * restoreRow() reads the same rows back and appends to what is there, so clearRows() has to come
 * first when the state is to be replaced.
 */
#include "relay/FriendsRoutes.h"

#include "relay/FriendsRoutesState.h"
#include "relay/GroupRoutes.h"
#include "relay/RelayCore.h"
#include "relay/StoredJson.h"

#include "ParlumeCore/Relay/RelayConfiguration.h"

#include <algorithm>
#include <unordered_map>

namespace parlume::relay {

namespace {
// How long, in seconds, a report of another application's camera or microphone use holds.
constexpr std::int64_t externalMediaHold = 120;
} // namespace

using namespace friendsParts;

FriendsRoutes::FriendsRoutes(RelayCore& core) : core_(core), state_(std::make_unique<State>(core))
{
    // Goes with the markChanged() calls of the two wrappers below: a handler registered without
    // either of them would have to report its changes itself.
    marksItsChanges();
    // Every handler works on the state with the calling device.
    auto route = [this](auto body) {
        // body is captured by value, since the handler is kept by the core long after this
        // constructor has returned.
        return [this, body](Call& call) {
            // Marked before the body runs, so a request that is refused or throws halfway counts
            // as a change too.
            markChanged();
            body(*state_, call.device, call.request, call);
        };
    };
    // A read changes nothing kept but for an empty account it may make for the caller: clients
    // poll these, and every account given again costs the next commit all of them.
    auto read = [this](auto body) {
        return [this, body](Call& call) {
            // The count is the only thing compared: 7 accounts before and 8 after marks a change,
            // 7 and 7 does not. A handler that alters an existing account must therefore use
            // route, or its change goes unmarked.
            const std::size_t accounts = state_->accounts.size();
            body(*state_, call.device, call.request, call);
            if (state_->accounts.size() != accounts) markChanged();
        };
    };
    // Turns a body that does not parse into a discarded value instead of an exception. Such a
    // value is not an object, so the is_object() test in each handler covers broken JSON and JSON
    // of the wrong shape with one 400.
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
    // Registered with open access, so a caller without a known device gets this far and arrives
    // with a null id. The handler has to admit it or answer 401 itself.
    core.route("POST", "/v1/friends", route([parse](State& s, QUuid device, const HttpRequest& req, Call& call) {
                   const json c = parse(req.body);
                   // A new installation is let in by the claim of a valid invitation: its token then
                   // names the device the claim gives.
                   std::optional<std::pair<std::string, QUuid>> newcomer;
                   // Who is calling is settled before the form of the body: an unknown caller gets
                   // 401 even when its JSON is broken. newcomer() and admitByClaim() are thus
                   // handed c unchecked and must cope with a discarded value.
                   if (device.isNull()) {
                       newcomer = s.newcomer(req, c);
                       const auto admitted = newcomer ? std::optional(newcomer->second) : s.admitByClaim(req, c);
                       if (!admitted) return answer(call, 401);
                       device = *admitted;
                   }
                   if (!c.is_object()) return answer(call, 400);
                   // Worked out before the command runs, from the state as the command finds it,
                   // because the command may change the very links that tell who is concerned.
                   const auto concerned = s.concerned(device, c);
                   s.command(device, c, call);
                   // command() reports through call.response, so the status is its result. The
                   // newcomer's device is added only on 200: a claim that fails leaves no device
                   // behind.
                   if (newcomer && call.response.status == 200) s.core.addDevice(newcomer->first, device);
                   if (call.response.status != 200 || concerned.empty()) return;
                   // A registration announces itself as a profile change; what is shared with a friend
                   // changes the profile that friend reads.
                   const std::string action = c.value("action", "");
                   // An action starting with "share-" announces "profiles", "register" announces
                   // nothing here, and whatever else succeeded announces "directory".
                   if (action.rfind("share-", 0) == 0)
                       s.core.announce(concerned, {"profiles"});
                   else if (action != "register")
                       s.core.announce(concerned, {"directory"});
               }),
               {}, RelayCore::Access::open);

    // Without "peer" the caller reads its own profile. A peer's profile needs a shared group when
    // a group is given and friendship otherwise; a peer id that does not parse gets the same 403
    // as a stranger.
    core.route("GET", "/v1/profile", read([](State& s, QUuid device, const HttpRequest& req, Call& call) {
                   if (!req.has_param("peer")) return answer(call, 200, s.profileFor(device, device));
                   const auto peer = uuidOf(req.get_param_value("peer"));
                   const auto group =
                       req.has_param("group") ? uuidOf(req.get_param_value("group")) : std::optional<QUuid>();
                   if (!peer || (group ? !s.groupMates(device, *peer, group) : !s.friends(device, *peer)))
                       return answer(call, 403);
                   // The first argument is whose profile it is, the second who reads it; swapping
                   // them would show the reader its own.
                   answer(call, 200, s.profileFor(*peer, device));
               }));
    // Takes two kinds of body, told apart by the content type: the raw bytes of a picture, or a
    // JSON object with profile fields. The order is the same as in the other profile handlers:
    // change the account, touch it, then answer with the profile as its owner sees it.
    core.route("PUT", "/v1/profile", route([parse](State& s, QUuid device, const HttpRequest& req, Call& call) {
                   auto& a = s.changing(device);
                   if (req.get_header_value("Content-Type") == "image/jpeg") {
                       // Kept as base64 text so that it fits into a JSON row; restoreRow() refuses
                       // an avatar that does not decode.
                       a.avatar = QByteArray::fromStdString(req.body).toBase64().toStdString();
                   } else {
                       const json fields = parse(req.body);
                       if (!fields.is_object()) return answer(call, 400);
                       // Only these keys are taken over and others are ignored, so a client cannot
                       // set "presence" or "phoneBusyUntil" this way. A key that is left out keeps
                       // its old value, and one sent as null is stored as null.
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
    // Removes the picture alone; the other profile fields stay.
    core.route("DELETE", "/v1/profile", route([](State& s, QUuid device, const HttpRequest&, Call& call) {
                   s.changing(device).avatar.reset();
                   s.touch(device);
                   answer(call, 200, s.profileFor(device, device));
               }));
    // Replaces the presence as a whole: a field missing from the report is cleared, not kept. The
    // one exception is the message, which survives when "preserveMessage" is true.
    core.route("PATCH", "/v1/profile", route([parse](State& s, QUuid device, const HttpRequest& req, Call& call) {
                   const json presence = parse(req.body);
                   if (!presence.is_object()) return answer(call, 400);
                   json& p = s.changing(device).profile;
                   p["presence"] = presence;
                   // Three cases: a message in the report is taken over, none with
                   // "preserveMessage" leaves the old one, and none without it erases the old one.
                   if (presence.contains("message"))
                       p["message"] = presence["message"];
                   else if (!presence.value("preserveMessage", false))
                       p.erase("message");
                   // Report names on the left, profile names on the right; only "temporaryUntil"
                   // changes its name, to "absentUntil". These copies outlive a restart, because
                   // rows() drops "presence" but keeps the rest of the profile, and
                   // busyUnderLock() reads "phoneBusyUntil" from here.
                   const std::pair<const char*, const char*> copies[] = {{"temporaryUntil", "absentUntil"},
                                                                         {"temporaryIndefinite", "temporaryIndefinite"},
                                                                         {"externalMedia", "externalMedia"},
                                                                         {"phoneBusyUntil", "phoneBusyUntil"},
                                                                         {"absences", "absences"}};
                   // Erasing is what ends a state: a report without "absences", for instance,
                   // removes those of the report before it.
                   for (const auto& [from, to] : copies) {
                       if (presence.contains(from))
                           p[to] = presence[from];
                       else
                           p.erase(to);
                   }
                   // A report of camera or microphone use holds for two minutes: a device that
                   // stops reporting (it crashed, was killed, lost its link) no longer shows its
                   // account busy for ever. One that stays busy reports again well within them.
                   const json& media = presence.contains("externalMedia") ? presence["externalMedia"] : json();
                   for (const auto& [member, until] : {std::pair{"camera", "externalCameraUntil"},
                                                       std::pair{"microphone", "externalMicrophoneUntil"}}) {
                       const auto said = media.is_object() ? media.find(member) : media.end();
                       // Only a literal true counts. At now = 1000 a camera in use is held until
                       // 1120; false, a missing member or a value of another type ends the hold at
                       // once.
                       if (said != media.end() && said->is_boolean() && said->get<bool>())
                           p[until] = s.core.now + externalMediaHold;
                       else
                           p.erase(until);
                   }
                   s.touch(device);
                   answer(call, 200, s.profileFor(device, device));
               }));
    // Answers many profile reads in one request. Each target yields exactly one entry, in the
    // order asked, and the entries carry no id, so a client matches them to its targets by
    // position.
    core.route("POST", "/v1/profiles", route([parse](State& s, QUuid device, const HttpRequest& req, Call& call) {
                   const json body = parse(req.body);
                   if (!body.is_object() || !body.contains("targets")) return answer(call, 400);
                   json deltas = json::array();
                   for (const auto& target : body["targets"]) {
                       const auto peer =
                           target.contains("peer") ? uuidOf(target["peer"].get<std::string>()) : std::optional<QUuid>();
                       const auto group = target.contains("group") ? uuidOf(target["group"].get<std::string>())
                                                                   : std::optional<QUuid>();
                       // With a group the target must name a peer who shares it. Without one a
                       // peer must be a friend, and a target that names neither stands for the
                       // caller's own profile.
                       if (target.contains("group") ? !peer || !s.groupMates(device, *peer, group)
                                                    : peer && !s.friends(device, *peer)) {
                           // A placeholder instead of a 403: one target out of reach does not
                           // spoil the others, and later entries keep their positions.
                           deltas.push_back({{"unavailable", true}});
                           continue;
                       }
                       const QUuid subject = peer.value_or(device);
                       const std::string revision = "r" + std::to_string(s.record(subject).revision);
                       // A client that sends "r7" while the record is at 7 gets just the revision
                       // back. At 8, or with no revision sent, it gets the whole profile along
                       // with "r8" to send next time.
                       if (target.value("revision", "") == revision)
                           deltas.push_back({{"revision", revision}});
                       else
                           deltas.push_back({{"profile", s.profileFor(subject, device)}, {"revision", revision}});
                   }
                   answer(call, 200, {{"profiles", deltas}});
               }));

    // Builds the handler for both PUT and DELETE. The recipients are a set, so sharing twice or
    // withdrawing what was not shared leaves it as it was.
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
    // "focused" is required, whereas "carPlay" is optional and keeps its former end when it is
    // left out.
    core.route("PATCH", "/v1/focus-status", route([parse](State& s, QUuid device, const HttpRequest& req, Call& call) {
                   const json body = parse(req.body);
                   if (!body.is_object() || !body.contains("focused")) return answer(call, 400);
                   auto& a = s.changing(device);
                   // Kept as an end time rather than a flag, so it runs out by itself: set at now
                   // = 5000 it ends at 8600 unless a later report extends or clears it.
                   a.focusUntil = body["focused"].get<bool>() ? std::optional(s.core.now + 3600) : std::nullopt;
                   if (body.contains("carPlay"))
                       a.carPlayUntil = body["carPlay"].get<bool>() ? std::optional(s.core.now + 3600) : std::nullopt;
                   s.touch(device);
                   answer(call, 204);
               }));
    // Gives two entries, the caller's first and the peer's second. "client" is there only for an
    // account whose profile holds a "lastClient".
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

    // One path with two answers: without "key" a listing of the keys, with it the packet kept
    // under that key, or 404.
    core.route("GET", "/v1/account-contacts", read([](State& s, QUuid device, const HttpRequest& req, Call& call) {
                   const auto& entries = s.record(device).contacts;
                   if (!req.has_param("key")) {
                       json listing = json::object();
                       // The value 1 is the same for each key: contacts have no revision, so the
                       // listing tells which exist but not which have changed.
                       for (const auto& [key, packet] : entries)
                           listing[key] = 1;
                       return answer(call, 200, listing);
                   }
                   const auto it = entries.find(req.get_param_value("key"));
                   if (it == entries.end()) return answer(call, 404);
                   answer(call, 200, {{"packet", it->second}});
               }));
    // Stores the packet as given, in place of an earlier one under the same key. The announcement
    // goes to the caller's own id and nobody else's.
    core.route("PUT", "/v1/account-contacts",
               route([parse](State& s, QUuid device, const HttpRequest& req, Call& call) {
                   const json body = parse(req.body);
                   if (!req.has_param("key") || !body.is_object() || !body.contains("packet")) return answer(call, 400);
                   s.changing(device).contacts[req.get_param_value("key")] = body["packet"].get<std::string>();
                   s.core.announce({device}, {"directory"});
                   answer(call, 200);
               }));

    // Works like the contacts listing, but an entry is a pair of revision and packet, so the
    // listing can give the revision of each key and a client can tell what it has to fetch again.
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
                   // With "onlyIfMissing" true and the key already present nothing is stored. The
                   // request still succeeds with 200 and is announced, so the answer does not tell
                   // whether the packet was taken.
                   if (!(body["onlyIfMissing"].get<bool>() && entries.contains(key))) {
                       // The counter is shared by all accounts and raised before use: at 8, the
                       // packet stored next gets 9, whoever sends it. Revisions of one key
                       // therefore rise but may skip numbers.
                       entries[key] = {++s.soundRevision, body["packet"].get<std::string>()};
                       // The counter has a row of its own, apart from the account's. Without this
                       // flag a restart would bring back an older count and numbers already given
                       // would be given again.
                       s.soundRevisionChanged = true;
                   }
                   s.core.announce({device}, {"sounds"});
                   answer(call, 200);
               }));
}

// Defined here because destroying the unique_ptr needs the complete State, which this file
// includes.
FriendsRoutes::~FriendsRoutes() = default;

// ----- Rows -------------------------------------------------------------------------------------

namespace {

// None becomes JSON null, which restoreRow() reads back as an empty optional; an empty string
// stays distinct from it.
json optionalText(const std::optional<std::string>& value)
{
    return value ? json(*value) : json();
}

json optionalInteger(const std::optional<std::int64_t>& value)
{
    return value ? json(*value) : json();
}

} // namespace

// Writes an account as one row under "a/" and its id, and the invitations, the stopped pairs and
// the sound counter as one row each. The field names are a contract with restoreRow(): a name
// changed on one side alone makes stored rows unreadable.
void FriendsRoutes::rows(RowSink& sink)
{
    // Only what changed: a relay with many accounts would otherwise encode each of them again
    // with every request that changes one.
    State& s = *state_;
    for (const QUuid& id : s.changedAccounts) {
        const auto found = s.accounts.find(id);
        // An id can be marked while its account no longer exists; there is nothing to encode for
        // it then.
        if (found == s.accounts.end()) continue;
        const State::Account& a = found->second;
        // Presence lives in memory: a client reports it often, and it is stale after a restart.
        json profile = a.profile;
        // Taken out of the copy, so the live account keeps its presence.
        profile.erase("presence");
        json sounds = json::object();
        // Revision first, packet second, the order in which restoreRow() takes the pair apart.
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
    // Cleared only after the loop: should encoding or the sink throw, the ids stay marked for the
    // next call.
    s.changedAccounts.clear();
    // The list is one row, so a change to a single invitation writes all of them. An emptied list
    // is written too, as an empty array, which replaces the invitations stored before.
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
        // The map's key is a pair of ids, which a JSON object cannot have as a key, so each entry
        // becomes a triple of both ids and the flag.
        for (const auto& [pair, owned] : s.stopped)
            stopped.push_back(json::array({stored::id(pair.first), stored::id(pair.second), owned}));
        sink.put("stopped", stored::dump(stopped));
    }
    if (s.soundRevisionChanged) sink.put("sounds", stored::dump(s.soundRevision));
    s.invitationsChanged = s.stoppedChanged = s.soundRevisionChanged = false;
}

// Empties what rows() keeps, together with the marks of pending changes, which would otherwise
// refer to accounts that are gone. activeCalls stays: it is handed in through setActiveCalls() and
// does not come from rows.
void FriendsRoutes::clearRows()
{
    state_->accounts.clear();
    // Belongs to the accounts: a holder left here would keep a pseudo taken for an account that no
    // longer exists.
    state_->pseudoHolders.clear();
    state_->invitations.clear();
    state_->stopped.clear();
    state_->soundRevision = 0;
    state_->changedAccounts.clear();
    state_->invitationsChanged = state_->stoppedChanged = state_->soundRevisionChanged = false;
}

// Takes one row at a time and tells its kind by the key. A missing field, a wrong type or an
// unknown key throws rather than being replaced by a default.
void FriendsRoutes::restoreRow(const std::string& key, const std::string& value)
{
    using stored::get;
    State& s = *state_;
    const json row = stored::parse(value);
    if (key.rfind("a/", 0) == 0) {
        // Decoded into a local account first, so a row that turns out to be malformed throws
        // before s.accounts is touched.
        State::Account a;
        a.publicKey = get<std::string>(row, "publicKey");
        // Held apart from the account, because a pseudo has to go through setPseudo() at the end
        // and not be set by plain assignment.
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
        // null is how rows() writes an account without an override, so it must not be taken for an
        // override whose value is null.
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
        // The order matters when the id already has an account: its old pseudo is given up while
        // the account still holds it, then the fields are replaced by a, which has no pseudo, and
        // last the one from the row is set.
        s.setPseudo(id, kept, std::nullopt);
        kept = std::move(a);
        s.setPseudo(id, kept, std::move(pseudo));
    } else if (key == "invitations") {
        // Invitations are appended without looking for duplicates, so reading this row twice
        // without clearRows() in between would double them.
        for (const auto& i : Codec<std::vector<json>>::decode(row)) {
            State::Invitation invitation;
            invitation.id = get<QUuid>(i, "id");
            invitation.owner = get<QUuid>(i, "owner");
            invitation.ownerName = get<std::string>(i, "ownerName");
            invitation.ownerKey = get<std::string>(i, "ownerKey");
            invitation.secretDigest = get<std::optional<std::string>>(i, "secretDigest");
            // Checked only when present, since an invitation may have no digest.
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
            // Both ids form the key in the order they were written; should a pair occur twice, the
            // later triple wins.
            s.stopped[{stored::idOf(entry[0]), stored::idOf(entry[1])}] = Codec<bool>::decode(entry[2]);
        }
    } else if (key == "sounds") {
        // A bare number, not an object; the next sound packet stored gets this value plus one.
        s.soundRevision = Codec<std::int64_t>::decode(row);
    } else {
        throw DecodingError::invalid("an unknown row");
    }
}

// Takes the core's mutex itself, unlike the two methods below, whose callers must already hold it.
void FriendsRoutes::setActiveCalls(ActiveCalls calls)
{
    std::lock_guard lock(core_.mutex);
    state_->activeCalls = std::move(calls);
}

std::vector<QUuid> FriendsRoutes::friendsOfUnderLock(const QUuid& account) const
{
    std::vector<QUuid> out = state_->circle(account);
    // circle() can list the account along with its friends, and an account is not its own friend.
    std::erase(out, account);
    return out;
}

bool FriendsRoutes::busyUnderLock(const QUuid& account, std::int64_t now) const
{
    // Looked up with find, so asking about an unknown account answers false and does not create
    // one.
    const auto found = state_->accounts.find(account);
    if (found == state_->accounts.end()) return false;
    const json& profile = found->second.profile;
    const auto until = profile.find("phoneBusyUntil");
    // The end itself is no longer busy: with an end of 1000, now = 999 gives true and now = 1000
    // gives false. The value comes from a client's report unchecked, so one that is not an
    // integer, null included, counts as not busy.
    return until != profile.end() && until->is_number_integer() && until->get<std::int64_t>() > now;
}

} // namespace parlume::relay
