/*
 * Sends friend commands, profile changes and presence to the relay and decodes its answers. Public
 * methods build a Command or a request and hand it, with a copy of the client or its door, to a
 * coroutine in the unnamed namespace. Friend commands share one endpoint and differ by their
 * action, while profile and focus calls choose the operation by path and HTTP method.
 * Registration, the client report and the focus status can repeat a request with fewer details
 * when the relay answers 400. Other failures pass through to the caller, except that a 409 during
 * registration becomes pseudoUnavailable.
 */
#include "ParlumeCore/Friends/FriendsClient.h"

#include "ParlumeCore/Build/Logging.h"
#include "ParlumeCore/Errors/MessagingError.h"

#include <algorithm>
#include <exception>

namespace parlume {

using namespace std::chrono_literals;

namespace {

constexpr auto commandTimeout = 10s;
// The default for what profileRequest() builds; a batch of profiles replaces it with the longer
// batchTimeout.
constexpr auto profileTimeout = 5s;
constexpr auto batchTimeout = 15s;

// ----- Private wire records -------------------------------------------------------------------

// The body of every command; only "action" is always written.
struct Command {
    QString action;
    // What this identifies depends on the action: the invitation for create, claim, request,
    // accept and decline, the other account for the control and sharing commands.
    std::optional<QUuid> id;
    std::optional<QString> secret;
    // This device for claim and register, but the addressee for request.
    std::optional<QUuid> deviceID;
    std::optional<QString> inviterKey;
    std::optional<QString> name;
    std::optional<QString> publicKey;
    std::optional<QString> pseudo;
    std::optional<QString> displayName;
    std::optional<QByteArray> avatar;
    std::optional<bool> enabled;
};

void to_json(Json& j, const Command& command)
{
    put(j, "action", command.action);
    putOptional(j, "id", command.id);
    putOptional(j, "secret", command.secret);
    putOptional(j, "deviceID", command.deviceID);
    putOptional(j, "inviterKey", command.inviterKey);
    putOptional(j, "name", command.name);
    putOptional(j, "publicKey", command.publicKey);
    putOptional(j, "pseudo", command.pseudo);
    putOptional(j, "displayName", command.displayName);
    putOptional(j, "avatar", command.avatar);
    putOptional(j, "enabled", command.enabled);
}

// The answer of the registration.
struct RegisteredProfile {
    QString pseudo;
    std::optional<QString> displayName;
    // An absent flag counts as not saved, so registration then uploads the picture separately.
    std::optional<bool> avatarSaved;
};

void from_json(const Json& j, RegisteredProfile& profile)
{
    profile.pseudo = required<QString>(j, "pseudo");
    profile.displayName = optional<QString>(j, "displayName");
    profile.avatarSaved = optional<bool>(j, "avatarSaved");
}

// The revision is written for each target, telling the relay which state the caller already holds.
Json targetJson(const FriendsClient::ProfileTarget& target, const QString& revision)
{
    Json j = Json::object();
    putOptional(j, "peer", target.peer);
    putOptional(j, "group", target.group);
    put(j, "revision", revision);
    return j;
}

// Fields that are not set are left out of the object, so an update mentions only what the caller
// wants changed.
Json fieldsJson(const FriendsProfileUpdate& fields)
{
    Json j = Json::object();
    putOptional(j, "displayName", fields.displayName);
    putOptional(j, "message", fields.message);
    putOptional(j, "messageStyles", fields.messageStyles);
    putOptional(j, "gender", fields.gender);
    putOptional(j, "shareGender", fields.shareGender);
    return j;
}

// ----- Friend commands ------------------------------------------------------------------------

QCoro::Task<QByteArray> sendCommand(FriendsClient self, std::optional<Command> command, CancellationToken cancellation)
{
    // Encoded before anything leaves the device.
    const std::optional<Json> body = command ? std::optional<Json>(Codec<Command>::encode(*command)) : std::nullopt;
    // Without a command the request has no body and asks for the friend status. The client is a
    // by-value parameter, so its door lives in the coroutine frame until the answer arrives.
    QByteArray answer = co_await self.door.send(self.commandRequest(body), std::move(cancellation));
    co_return answer;
}

QCoro::Task<void> sendIgnoring(FriendsClient self, Command command, CancellationToken cancellation)
{
    // Drops the answer's body but still waits for it, so a refusal by the relay reaches the caller
    // as an exception.
    co_await sendCommand(std::move(self), std::move(command), std::move(cancellation));
}

// The address comparison is textual and relies on both sides being in canonical form. As this is a
// coroutine, a mismatch surfaces when the task is awaited, not when claim() is called.
QCoro::Task<void> claimInvitation(FriendsClient self, FriendInvitationLink link, QString name, QString publicKey,
                                  CancellationToken cancellation)
{
    // A link of another relay never sends anything: claiming it here would open a friendship on
    // a relay the inviter does not use.
    if (self.door.base().toString(QUrl::FullyEncoded) != link.address)
        throw MessagingError(MessagingError::Case::invitationRelayMismatch);
    Command command;
    command.action = QStringLiteral("claim");
    command.id = link.id;
    command.secret = link.secret;
    command.deviceID = self.door.device();
    command.inviterKey = link.inviterKey;
    command.name = name;
    command.publicKey = publicKey;
    co_await sendCommand(std::move(self), std::move(command), std::move(cancellation));
}

QCoro::Task<FriendStatus> fetchStatus(FriendsClient self, CancellationToken cancellation)
{
    const QByteArray body = co_await sendCommand(std::move(self), std::nullopt, std::move(cancellation));
    co_return decodeJson<FriendStatus>(body);
}

QCoro::Task<std::vector<FriendSearchResult>> fetchResults(FriendsClient self, Command command,
                                                          CancellationToken cancellation)
{
    const QByteArray body = co_await sendCommand(std::move(self), std::move(command), std::move(cancellation));
    co_return decodeJson<std::vector<FriendSearchResult>>(body);
}

// ----- Profiles -------------------------------------------------------------------------------

QCoro::Task<void> sendDiscarding(RelayDoor door, RelayRequest request, CancellationToken cancellation)
{
    // The counterpart of sendForProfile() for calls whose answer has no use; errors still
    // propagate.
    co_await door.send(std::move(request), std::move(cancellation));
}

// Shared by the calls that the relay answers with the resulting profile, whatever method or body
// they use.
QCoro::Task<DeviceProfile> sendForProfile(RelayDoor door, RelayRequest request, CancellationToken cancellation)
{
    const QByteArray body = co_await door.send(std::move(request), std::move(cancellation));
    co_return decodeJson<DeviceProfile>(body);
}

QCoro::Task<DeviceProfile> putFields(FriendsClient self, Json fields, CancellationToken cancellation)
{
    DeviceProfile profile = co_await sendForProfile(
        self.door, self.profileRequest(QStringLiteral("v1/profile"), "PUT", {}, dumpJson(fields), "application/json"),
        std::move(cancellation));
    co_return profile;
}

// The picture and the JSON fields are both PUT to the same path, and the content type tells them
// apart. No picture means DELETE; a present but empty array would still be a PUT.
QCoro::Task<DeviceProfile> sendAvatar(FriendsClient self, std::optional<QByteArray> jpeg,
                                      CancellationToken cancellation)
{
    const QString path = QStringLiteral("v1/profile");
    RelayRequest request =
        jpeg ? self.profileRequest(path, "PUT", {}, *jpeg, "image/jpeg") : self.profileRequest(path, "DELETE");
    DeviceProfile profile = co_await sendForProfile(self.door, std::move(request), std::move(cancellation));
    co_return profile;
}

QCoro::Task<DeviceProfile> sendClientReport(FriendsClient self, ProfileClient client, CancellationToken cancellation)
{
    Json body = Json::object();
    // The report sits under its own key, so this PUT touches no other profile field by name.
    put(body, "lastClient", client);
    DeviceProfile profile = co_await sendForProfile(
        self.door, self.profileRequest(QStringLiteral("v1/profile"), "PUT", {}, dumpJson(body), "application/json"),
        std::move(cancellation));
    co_return profile;
}

// Sends the full report, then poorer ones as long as the relay answers 400. With both a browser
// and a model there are up to three attempts: everything, then without the browser, then without
// both. With only one of them there are at most two. The reduced reports also leave out
// reportedAt.
QCoro::Task<DeviceProfile> reportWithFallback(FriendsClient self, ProfileClient client, CancellationToken cancellation)
{
    // The refusal is kept for later because C++ does not allow co_await inside a catch block; the
    // retries must run after it.
    std::exception_ptr firstRefusal;
    try {
        DeviceProfile profile = co_await sendClientReport(self, client, cancellation);
        co_return profile;
    } catch (const MessagingError& error) {
        // Only a relay that does not understand a field is worth a reduced report.
        if (!error.isRelayStatus(400)) throw;
        firstRefusal = std::current_exception();
    }
    const bool hasBrowser = client.defaultBrowser.has_value();
    const bool hasModel = client.hardwareModel.has_value();
    // Nothing could be left out, so the caller gets the relay's original refusal.
    if (!hasBrowser && !hasModel) std::rethrow_exception(firstRefusal);

    if (hasBrowser && hasModel) {
        // A copy, since the model must still be there for this attempt and the full report is the
        // basis of the next one too.
        ProfileClient withoutBrowser = client;
        withoutBrowser.defaultBrowser.reset();
        withoutBrowser.reportedAt.reset();
        try {
            DeviceProfile profile = co_await sendClientReport(self, withoutBrowser, cancellation);
            co_return profile;
        } catch (const MessagingError& error) {
            if (!error.isRelayStatus(400)) throw;
        }
    }
    // The last attempt: any error from it, a 400 included, goes to the caller.
    ProfileClient essentials = client;
    essentials.hardwareModel.reset();
    essentials.defaultBrowser.reset();
    essentials.reportedAt.reset();
    DeviceProfile profile = co_await sendClientReport(self, essentials, cancellation);
    co_return profile;
}

// Asks for the profiles in batches and returns one entry for each known target. An empty map sends
// nothing and gives an empty result. If any batch fails as a whole, the exception discards the
// batches already read.
QCoro::Task<std::map<FriendsClient::ProfileTarget, FriendsClient::ProfileDelta>>
fetchProfiles(FriendsClient self, std::map<FriendsClient::ProfileTarget, QString> known, CancellationToken cancellation)
{
    using Target = FriendsClient::ProfileTarget;
    using Delta = FriendsClient::ProfileDelta;
    std::map<Target, Delta> result;
    // Copied into a vector because batches and answers are addressed by index; the order is that
    // of the map's keys.
    const std::vector<std::pair<Target, QString>> targets(known.begin(), known.end());

    // If the limit were 50, 120 targets would go out as 0 to 49, 50 to 99 and 100 to 119, the last
    // end being capped by the size.
    for (std::size_t offset = 0; offset < targets.size(); offset += FriendsClient::profileBatchLimit) {
        const std::size_t end = std::min(targets.size(), offset + FriendsClient::profileBatchLimit);
        Json list = Json::array();
        for (std::size_t i = offset; i < end; ++i)
            list.push_back(targetJson(targets[i].first, targets[i].second));
        Json body = Json::object();
        body["targets"] = std::move(list);

        RelayRequest request =
            self.profileRequest(QStringLiteral("v1/profiles"), "POST", {}, dumpJson(body), "application/json");
        // Must come after profileRequest(), which has already set its shorter timeout.
        request.timeout = batchTimeout;
        // The cancellation token is copied, not moved, because the next batch needs it as well.
        const QByteArray answer = co_await self.door.send(std::move(request), cancellation);

        const Json document = parseJson(answer);
        // Kept as raw JSON so that each entry can be decoded, and can fail, on its own.
        const auto deltas = required<std::vector<Json>>(document, "profiles");
        // Deltas name no target: they pair with the targets by position only.
        if (deltas.size() != end - offset) throw MessagingError(MessagingError::Case::invalidConfiguration);
        for (std::size_t i = 0; i < deltas.size(); ++i) {
            // Entry i of this answer belongs to target offset + i: with an offset of 50, entry 3
            // is target 53.
            const auto& [target, revision] = targets[offset + i];
            Delta delta;
            try {
                delta = Codec<Delta>::decode(deltas[i]);
            } catch (const DecodingError& error) {
                // One unreadable profile must not cost the others: this target stays as the
                // caller holds it and is asked again next time.
                qCWarning(lcFriends, "Profile %zu of a batch is unreadable (%s); its previous revision is kept",
                          offset + i, error.key().c_str());
                // No profile, but the revision the caller sent, so storing this entry does not
                // make the caller believe it has a newer state.
                delta = Delta{std::nullopt, revision, std::nullopt};
                // The flag may be readable even though the rest is not; if it is unreadable too,
                // it stays unset.
                try {
                    delta.unavailable = optional<bool>(deltas[i], "unavailable");
                } catch (const DecodingError&) {
                }
            }
            result.insert_or_assign(target, std::move(delta));
        }
    }
    co_return result;
}

QCoro::Task<void> sendFocusStatus(FriendsClient self, bool focused, std::optional<bool> carPlay,
                                  CancellationToken cancellation)
{
    // Builds both variants of the body, so the repeated request differs from the first only in the
    // missing car-play key.
    auto bodyOf = [focused](std::optional<bool> car) {
        Json body = Json::object();
        put(body, "focused", focused);
        putOptional(body, "carPlay", car);
        return dumpJson(body);
    };
    bool refusedCarPlay = false;
    try {
        co_await self.door.send(self.focusStatusRequest("PATCH", {}, bodyOf(carPlay)), cancellation);
    } catch (const MessagingError& error) {
        // A relay that does not know the car-play state still takes the focus.
        if (!error.isRelayStatus(400) || !carPlay) throw;
        // Only noted here, because the second request needs co_await and that cannot stand in a
        // catch block. Without a car-play value there is nothing to leave out, so the 400 has
        // already been rethrown.
        refusedCarPlay = true;
    }
    if (refusedCarPlay)
        co_await self.door.send(self.focusStatusRequest("PATCH", {}, bodyOf(std::nullopt)), cancellation);
}

QCoro::Task<std::vector<FriendsClient::ConversationDevice>>
fetchDevices(FriendsClient self, QUuid peer, std::optional<QUuid> group, CancellationToken cancellation)
{
    QueryItems query{{QStringLiteral("peer"), uuidText(peer)}};
    // The group item is added only when a group is given; the peer is always sent.
    if (group) query.emplace_back(QStringLiteral("group"), uuidText(*group));
    const QByteArray body = co_await self.door.send(
        self.profileRequest(QStringLiteral("v1/conversation-devices"), "GET", query), std::move(cancellation));
    co_return decodeJson<std::vector<FriendsClient::ConversationDevice>>(body);
}

// Registers the pseudonym with name and picture in one command, then compares the answer with what
// was asked and sends separately whatever the relay did not confirm. The follow-up steps need the
// registration to have succeeded, so the order matters.
QCoro::Task<QString> registerSteps(FriendsClient self, QString pseudo, QString publicKey,
                                   FriendsRegistrationOptions options, CancellationToken cancellation)
{
    // References into the options parameter, which the coroutine frame owns, so they stay valid
    // across each co_await.
    const std::optional<QString>& displayName = options.displayName;
    const std::optional<QByteArray>& avatar = options.avatar;
    Command command;
    command.action = QStringLiteral("register");
    command.deviceID = self.door.device();
    command.pseudo = pseudo;
    command.publicKey = publicKey;
    command.displayName = displayName;
    command.avatar = avatar;

    QByteArray answer;
    bool avatarRefused = false;
    try {
        // Self and command are copied because both may be needed again for the second attempt and
        // the follow-up steps.
        answer = co_await sendCommand(self, command, cancellation);
    } catch (const MessagingError& error) {
        // A relay that refuses the picture inside the command still registers the pseudonym.
        if (!error.isRelayStatus(400) || !avatar) throw;
        avatarRefused = true;
    }
    if (avatarRefused) {
        // Only the picture is removed; the name stays in the command. The picture is then tried on
        // its own path below, unless the answer says it was saved.
        command.avatar.reset();
        answer = co_await sendCommand(self, command, cancellation);
    }
    const auto registered = decodeJson<RegisteredProfile>(answer);
    // A relay that reports no name compares unequal to the wanted one, so an unconfirmed name is
    // sent again just like a different one.
    if (displayName && registered.displayName != displayName) {
        Json name = fieldsJson({.displayName = displayName});
        co_await putFields(self, std::move(name), cancellation);
    }
    if (avatar && registered.avatarSaved != true) {
        co_await sendAvatar(self, avatar, cancellation);
    }
    // The pseudonym as the relay returned it, which callers should prefer to the text they passed
    // in.
    co_return registered.pseudo;
}

// Wraps all registration steps to translate one status: 409 becomes pseudoUnavailable, and any
// other MessagingError is rethrown unchanged. Exceptions of other types are not caught here.
QCoro::Task<QString> registerMappingConflict(FriendsClient self, QString pseudo, QString publicKey,
                                             FriendsRegistrationOptions options, CancellationToken cancellation)
{
    std::exception_ptr failure;
    try {
        QString registered = co_await registerSteps(std::move(self), std::move(pseudo), std::move(publicKey),
                                                    std::move(options), std::move(cancellation));
        co_return registered;
    } catch (const MessagingError&) {
        failure = std::current_exception();
    }
    if (isRelayStatus(failure, {409})) throw MessagingError(MessagingError::Case::pseudoUnavailable);
    std::rethrow_exception(failure);
}

// Despite the parameter's name, the id is whatever the action expects: respond() passes an
// invitation's id.
Command commandWithPeer(const QString& action, QUuid peer)
{
    Command command;
    command.action = action;
    command.id = peer;
    return command;
}

} // namespace

// ----- Records --------------------------------------------------------------------------------

QString rawValue(FriendsClient::Control control)
{
    switch (control) {
    case FriendsClient::Control::remove:
        return QStringLiteral("remove");
    case FriendsClient::Control::block:
        return QStringLiteral("block");
    case FriendsClient::Control::unblock:
        return QStringLiteral("unblock");
    }
    // Reached only by a value outside the enumerators.
    return {};
}

std::optional<FriendsClient::Control> friendsControlFromRawValue(const QString& raw)
{
    // Searches through rawValue(), so the words are spelled in one place; the match is exact,
    // including letter case.
    for (const auto control : allFriendsControls) {
        if (rawValue(control) == raw) return control;
    }
    return std::nullopt;
}

void from_json(const Json& j, FriendsClient::ProfileDelta& delta)
{
    // All three members are optional, so an entry holding just a revision or just the unavailable
    // flag still decodes.
    delta.profile = optional<DeviceProfile>(j, "profile");
    delta.revision = optional<QString>(j, "revision");
    delta.unavailable = optional<bool>(j, "unavailable");
}

void from_json(const Json& j, FriendsClient::ConversationDevice& device)
{
    device.platform = optional<QString>(j, "platform");
    device.client = optional<ProfileClient>(j, "client");
}

QString FriendsClient::ConversationDevice::label() const
{
    // Tested first, so a browser keeps this label even when it sent a client report. An absent
    // platform equals none of these words and, without a report, ends at "Appareil".
    if (platform == QLatin1String("web")) return QStringLiteral("Navigateur");
    if (!client) {
        if (platform == QLatin1String("mac")) return QStringLiteral("Mac");
        if (platform == QLatin1String("ios")) return QStringLiteral("iPhone ou iPad");
        return QStringLiteral("Appareil");
    }
    // A device "Mac" with the model "M" is shown as "Mac · M"; without a model the device text
    // stands alone.
    if (client->hardwareModel) return client->device + QStringLiteral(" · ") + *client->hardwareModel;
    return client->device;
}

std::vector<FriendsClient::ConversationDevice>
FriendsClient::ConversationDevice::removingOwnDevice(std::vector<ConversationDevice> devices, const ProfileClient& own)
{
    // The report time is the main mark of identity. Without a positive one, nothing is removed,
    // rather than risk hiding somebody else's device.
    if (!own.reportedAt || *own.reportedAt <= 0 || devices.empty()) return devices;
    // When this client is a browser, the entry must also be on the platform "web", which keeps a
    // native app's entry from being taken for it.
    const bool ownIsBrowser = own.browser && !own.browser->isEmpty();
    const auto match = std::find_if(devices.begin(), devices.end(), [&](const ConversationDevice& device) {
        if (!device.client) return false;
        const ProfileClient& theirs = *device.client;
        // The browser and hardware texts may be reported differently; the rest identifies the report.
        return theirs.reportedAt == own.reportedAt && theirs.version == own.version && theirs.device == own.device &&
               theirs.systemDescription() == own.systemDescription() && theirs.defaultBrowser == own.defaultBrowser &&
               (!ownIsBrowser || device.platform == QLatin1String("web"));
    });
    // Removes at most one entry, the first match; a second identical one stays in the list.
    if (match != devices.end()) devices.erase(match);
    return devices;
}

// ----- Construction and frames ----------------------------------------------------------------

FriendsClient::FriendsClient(const RelayConfiguration& configuration)
    : door(configuration), endpoint(door.url(QStringLiteral("v1/friends")))
{}

// Surrounding spaces, one leading "@" and upper case are tolerated: " @Ana_7 " is checked as
// "ana_7", five bytes, and passes. "@@ana" fails on the remaining "@". The cleaned text is not
// returned, and search() and registerPseudo() send the text they are given.
bool FriendsClient::isValidPseudo(const QString& pseudo)
{
    QString text = pseudo.trimmed();
    if (text.startsWith(QLatin1Char('@'))) text.remove(0, 1);
    const QByteArray bytes = text.toLower().toUtf8();
    // Counted in UTF-8 bytes, which equals characters for any text that can pass the next check,
    // as that admits ASCII only.
    if (bytes.size() < 3 || bytes.size() > 24) return false;
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; });
}

RelayRequest FriendsClient::commandRequest(const std::optional<Json>& command) const
{
    // The presence of a command chooses the form: a JSON request with it, a plain request to the
    // same endpoint without it.
    RelayRequest request = command ? door.jsonRequest(endpoint, dumpJson(*command)) : door.request(endpoint);
    request.timeout = commandTimeout;
    return request;
}

RelayRequest FriendsClient::profileRequest(const QString& path, const QByteArray& method, const QueryItems& queryItems,
                                           const QByteArray& body, const QByteArray& contentType) const
{
    RelayRequest request = door.request(path, queryItems, method);
    request.timeout = profileTimeout;
    // The content type decides whether there is a body: a body passed without a type is not sent,
    // while an empty body with a type is still set.
    if (!contentType.isEmpty()) {
        request.setHeader("Content-Type", contentType);
        request.body = body;
    }
    return request;
}

RelayRequest FriendsClient::focusStatusRequest(const QByteArray& method, const QueryItems& queryItems,
                                               const std::optional<QByteArray>& body) const
{
    // No body also means no content type, the form shareFocus() uses.
    return body ? profileRequest(QStringLiteral("v1/focus-status"), method, queryItems, *body, "application/json")
                : profileRequest(QStringLiteral("v1/focus-status"), method, queryItems);
}

// ----- Friend commands ------------------------------------------------------------------------

QCoro::Task<FriendStatus> FriendsClient::status(CancellationToken cancellation) const
{
    // The client is copied into the coroutine, so the returned task does not depend on this object
    // staying alive. The other asynchronous methods likewise pass a copy of the client or of its
    // door.
    return fetchStatus(*this, std::move(cancellation));
}

QCoro::Task<void> FriendsClient::create(FriendInvitationLink link, QString name, QString publicKey,
                                        CancellationToken cancellation) const
{
    Command command;
    command.action = QStringLiteral("create");
    command.id = link.id;
    command.secret = link.secret;
    command.name = name;
    // The key sent is the argument, not link.inviterKey; unlike claim, this command carries
    // neither inviterKey nor deviceID.
    command.publicKey = publicKey;
    return sendIgnoring(*this, std::move(command), std::move(cancellation));
}

QCoro::Task<void> FriendsClient::claim(FriendInvitationLink link, QString name, QString publicKey,
                                       CancellationToken cancellation) const
{
    return claimInvitation(*this, std::move(link), std::move(name), std::move(publicKey), std::move(cancellation));
}

QCoro::Task<void> FriendsClient::request(QUuid invitation, FriendSearchResult to, CancellationToken cancellation) const
{
    Command command;
    command.action = QStringLiteral("request");
    command.id = invitation;
    // Device and key are those of the person asked, taken from the search result, whereas claim
    // and register put this device's own there.
    command.deviceID = to.id;
    command.publicKey = to.publicKey;
    return sendIgnoring(*this, std::move(command), std::move(cancellation));
}

QCoro::Task<void> FriendsClient::respond(QUuid invitation, bool accept, CancellationToken cancellation) const
{
    return sendIgnoring(*this,
                        commandWithPeer(accept ? QStringLiteral("accept") : QStringLiteral("decline"), invitation),
                        std::move(cancellation));
}

QCoro::Task<void> FriendsClient::control(Control control, QUuid peer, CancellationToken cancellation) const
{
    // The enumerator's raw word is itself the action, so a changed word in rawValue() changes the
    // command sent.
    return sendIgnoring(*this, commandWithPeer(rawValue(control), peer), std::move(cancellation));
}

QCoro::Task<std::vector<FriendSearchResult>> FriendsClient::search(QString pseudo, CancellationToken cancellation) const
{
    Command command;
    command.action = QStringLiteral("search");
    command.pseudo = pseudo;
    return fetchResults(*this, std::move(command), std::move(cancellation));
}

QCoro::Task<std::vector<FriendSearchResult>> FriendsClient::suggestions(CancellationToken cancellation) const
{
    Command command;
    command.action = QStringLiteral("suggest");
    return fetchResults(*this, std::move(command), std::move(cancellation));
}

QCoro::Task<void> FriendsClient::shareCallPresence(QUuid peer, bool enabled, CancellationToken cancellation) const
{
    Command command = commandWithPeer(QStringLiteral("share-call-presence"), peer);
    // Written for false as well, so withdrawing the permission is an explicit command and not a
    // missing key.
    command.enabled = enabled;
    return sendIgnoring(*this, std::move(command), std::move(cancellation));
}

QCoro::Task<void> FriendsClient::shareExternalMedia(QUuid peer, bool enabled, CancellationToken cancellation) const
{
    Command command = commandWithPeer(QStringLiteral("share-external-media"), peer);
    command.enabled = enabled;
    return sendIgnoring(*this, std::move(command), std::move(cancellation));
}

QCoro::Task<QString> FriendsClient::registerPseudo(QString pseudo, QString publicKey, RegistrationOptions options,
                                                   CancellationToken cancellation) const
{
    return registerMappingConflict(*this, std::move(pseudo), std::move(publicKey), std::move(options),
                                   std::move(cancellation));
}

// ----- Profiles, presence and devices ---------------------------------------------------------

QCoro::Task<DeviceProfile> FriendsClient::profile(ProfileTarget target, CancellationToken cancellation) const
{
    QueryItems query;
    // Peer and group are independent: either, both or neither may be in the query.
    if (target.peer) query.emplace_back(QStringLiteral("peer"), uuidText(*target.peer));
    if (target.group) query.emplace_back(QStringLiteral("group"), uuidText(*target.group));
    return sendForProfile(door, profileRequest(QStringLiteral("v1/profile"), "GET", query), std::move(cancellation));
}

QCoro::Task<std::map<FriendsClient::ProfileTarget, FriendsClient::ProfileDelta>>
FriendsClient::profiles(std::map<ProfileTarget, QString> known, CancellationToken cancellation) const
{
    return fetchProfiles(*this, std::move(known), std::move(cancellation));
}

QCoro::Task<DeviceProfile> FriendsClient::updateProfile(ProfileUpdate fields, CancellationToken cancellation) const
{
    return putFields(*this, fieldsJson(fields), std::move(cancellation));
}

QCoro::Task<DeviceProfile> FriendsClient::setAvatar(std::optional<QByteArray> jpeg,
                                                    CancellationToken cancellation) const
{
    return sendAvatar(*this, std::move(jpeg), std::move(cancellation));
}

QCoro::Task<DeviceProfile> FriendsClient::putClientReport(ProfileClient client, CancellationToken cancellation) const
{
    // A single attempt: a 400 goes straight to the caller, whereas reportClient() retries with
    // fewer fields.
    return sendClientReport(*this, std::move(client), std::move(cancellation));
}

QCoro::Task<DeviceProfile> FriendsClient::reportClient(ProfileClient client, CancellationToken cancellation) const
{
    return reportWithFallback(*this, std::move(client), std::move(cancellation));
}

QCoro::Task<DeviceProfile> FriendsClient::updatePresence(ProfilePresence presence, CancellationToken cancellation) const
{
    // PATCH on the path where the profile fields use PUT, so the method is what marks this body as
    // presence.
    return sendForProfile(
        door, profileRequest(QStringLiteral("v1/profile"), "PATCH", {}, encodeJson(presence), "application/json"),
        std::move(cancellation));
}

QCoro::Task<void> FriendsClient::shareFocus(QUuid peer, bool enabled, CancellationToken cancellation) const
{
    // The method carries the choice, PUT to share and DELETE to stop, and the peer travels in the
    // query, so no body is needed.
    return sendDiscarding(
        door, focusStatusRequest(enabled ? "PUT" : "DELETE", {{QStringLiteral("peer"), uuidText(peer)}}, std::nullopt),
        std::move(cancellation));
}

QCoro::Task<void> FriendsClient::updateFocusStatus(bool focused, std::optional<bool> carPlay,
                                                   CancellationToken cancellation) const
{
    return sendFocusStatus(*this, focused, carPlay, std::move(cancellation));
}

QCoro::Task<std::vector<FriendsClient::ConversationDevice>>
FriendsClient::conversationDevices(QUuid peer, std::optional<QUuid> group, CancellationToken cancellation) const
{
    return fetchDevices(*this, peer, group, std::move(cancellation));
}

} // namespace parlume
