#pragma once

// The client of the relay's friendship, profile, focus-status and conversation-device endpoints.
// An immutable value built from the account's relay configuration whenever one is needed: any
// number of its operations may run at once, from any task, and a failure leaves nothing behind.
// The requests of one operation (chunks of a batch, fallback stages, registration steps) run
// one after another.

#include <QByteArray>
#include <QCoroTask>
#include <QHashFunctions>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <array>
#include <map>
#include <optional>
#include <vector>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Friends/DeviceProfile.h"
#include "ParlumeCore/Friends/FriendInvitationLink.h"
#include "ParlumeCore/Friends/FriendStatus.h"
#include "ParlumeCore/Relay/RelayConfiguration.h"
#include "ParlumeCore/Relay/RelayDoor.h"
#include "ParlumeCore/Relay/RelayRequestSender.h"
#include "ParlumeCore/Relay/RelayURLs.h"

namespace parlume {

// The profile fields an update sets; absent ones are left out of the request.
struct FriendsProfileUpdate {
    std::optional<QString> displayName;
    std::optional<QString> message;
    std::optional<std::vector<ProfileMessageStyle>> messageStyles;
    std::optional<QString> gender;
    std::optional<bool> shareGender;
};

// What a pseudonym registration sends besides the pseudonym and the key.
struct FriendsRegistrationOptions {
    std::optional<QString> displayName;
    // A JPEG.
    std::optional<QByteArray> avatar;
};

struct FriendsClient {
    using ProfileUpdate = FriendsProfileUpdate;
    using RegistrationOptions = FriendsRegistrationOptions;

    // The per-friend commands of the friends list.
    enum class Control {
        remove,
        block,
        unblock
    };

    // The subject of a profile fetch: a peer, a group, both or neither (the account itself).
    struct ProfileTarget {
        std::optional<QUuid> peer;
        std::optional<QUuid> group;

        bool operator==(const ProfileTarget&) const = default;
        bool operator<(const ProfileTarget& other) const
        {
            if (peer != other.peer) return peer < other.peer;
            return group < other.group;
        }
    };

    // The answer of a batched fetch for one target.
    struct ProfileDelta {
        std::optional<DeviceProfile> profile;
        // The relay's revision of the profile, to send back in the next batch.
        std::optional<QString> revision;
        // The relay declares the profile unavailable; passed on unchanged.
        std::optional<bool> unavailable;

        bool operator==(const ProfileDelta&) const = default;
    };

    // One device taking part in a conversation.
    struct ConversationDevice {
        // "web", "mac" or "ios" among those the system tells apart.
        std::optional<QString> platform;
        std::optional<ProfileClient> client;

        bool operator==(const ConversationDevice&) const = default;

        // The French name of the device in the device lists.
        QString label() const;

        // The list without this device's own entry: the first entry whose client report is the
        // one this device last sent. Unchanged without a positive report time or a match.
        static std::vector<ConversationDevice> removingOwnDevice(std::vector<ConversationDevice> devices,
                                                                 const ProfileClient& client);
    };

    // The most targets one request of a batched fetch carries.
    static constexpr std::size_t profileBatchLimit = 64;

    // This device's way in: its id, its token and the relay base URL.
    RelayDoor door;
    // The base URL with "v1/friends".
    QUrl endpoint;

    // Throws what RelayConnection throws: invalidServer for the address, invalidConfiguration for
    // the device id or the token. Nothing is sent.
    explicit FriendsClient(const RelayConfiguration& configuration);

    // Whether a pseudonym as typed is one the relay accepts: white space around and one leading
    // "@" ignored, then 3 to 24 of a to z (any case), 0 to 9 and "_".
    static bool isValidPseudo(const QString& pseudo);

    // ----- Friend commands on "v1/friends" -----

    QCoro::Task<FriendStatus> status(CancellationToken cancellation = {}) const;
    // Opens an invitation link of this account on the relay.
    QCoro::Task<void> create(FriendInvitationLink link, QString name, QString publicKey,
                             CancellationToken cancellation = {}) const;
    // Claims a received link. MessagingError invitationRelayMismatch, with nothing sent, when the
    // link names another relay than this client's.
    QCoro::Task<void> claim(FriendInvitationLink link, QString name, QString publicKey,
                            CancellationToken cancellation = {}) const;
    // A friend request to an account found by pseudonym, under a fresh invitation id.
    QCoro::Task<void> request(QUuid invitation, FriendSearchResult to, CancellationToken cancellation = {}) const;
    QCoro::Task<void> respond(QUuid invitation, bool accept, CancellationToken cancellation = {}) const;
    QCoro::Task<void> control(Control control, QUuid peer, CancellationToken cancellation = {}) const;
    // The pseudonym is sent as given, without local validation.
    QCoro::Task<std::vector<FriendSearchResult>> search(QString pseudo, CancellationToken cancellation = {}) const;
    QCoro::Task<std::vector<FriendSearchResult>> suggestions(CancellationToken cancellation = {}) const;
    // Lets the friend see who takes part in this account's calls and ask to join them.
    QCoro::Task<void> shareCallPresence(QUuid peer, bool enabled, CancellationToken cancellation = {}) const;
    // Lets the friend see when another application uses this account's camera or microphone.
    QCoro::Task<void> shareExternalMedia(QUuid peer, bool enabled, CancellationToken cancellation = {}) const;
    // Registers the account's pseudonym, then saves the display name and the avatar separately
    // when the relay did not take them with it. Returns the pseudonym as registered. A 409 at any
    // step is MessagingError pseudoUnavailable.
    QCoro::Task<QString> registerPseudo(QString pseudo, QString publicKey, RegistrationOptions options = {},
                                        CancellationToken cancellation = {}) const;

    // ----- Profiles, presence and devices -----

    // One profile; the account's own without peer or group.
    QCoro::Task<DeviceProfile> profile(ProfileTarget target = {}, CancellationToken cancellation = {}) const;
    // The profiles that changed since the revisions the caller holds (the empty text for a
    // target without profile), in requests of at most 64 targets. A delta whose profile cannot be
    // read comes back without profile and with the revision the caller sent, so that one bad
    // profile leaves that target as it was and the others still apply.
    QCoro::Task<std::map<ProfileTarget, ProfileDelta>> profiles(std::map<ProfileTarget, QString> known,
                                                                CancellationToken cancellation = {}) const;
    QCoro::Task<DeviceProfile> updateProfile(ProfileUpdate fields, CancellationToken cancellation = {}) const;
    // A JPEG replaces the avatar; none removes it.
    QCoro::Task<DeviceProfile> setAvatar(std::optional<QByteArray> jpeg, CancellationToken cancellation = {}) const;
    QCoro::Task<DeviceProfile> putClientReport(ProfileClient client, CancellationToken cancellation = {}) const;
    // The report, resent in reduced forms while the relay refuses it with 400.
    QCoro::Task<DeviceProfile> reportClient(ProfileClient client, CancellationToken cancellation = {}) const;
    QCoro::Task<DeviceProfile> updatePresence(ProfilePresence presence, CancellationToken cancellation = {}) const;
    // Whether the friend sees this account's focus status and car-play state.
    QCoro::Task<void> shareFocus(QUuid peer, bool enabled, CancellationToken cancellation = {}) const;
    // Resent once with "focused" alone when a relay refuses the car-play value with 400.
    QCoro::Task<void> updateFocusStatus(bool focused, std::optional<bool> carPlay,
                                        CancellationToken cancellation = {}) const;
    QCoro::Task<std::vector<ConversationDevice>> conversationDevices(QUuid peer, std::optional<QUuid> group,
                                                                     CancellationToken cancellation = {}) const;

    // ----- Request frames -----

    // The command frame: POST of a JSON command, or GET without one; 10-second time-out.
    RelayRequest commandRequest(const std::optional<Json>& command) const;
    // A request to a profile path with the bearer header; the body's content type only with a body.
    RelayRequest profileRequest(const QString& path, const QByteArray& method, const QueryItems& queryItems = {},
                                const QByteArray& body = {}, const QByteArray& contentType = {}) const;
    // The frame of both focus-status requests.
    RelayRequest focusStatusRequest(const QByteArray& method, const QueryItems& queryItems,
                                    const std::optional<QByteArray>& body) const;
};

inline constexpr std::array<FriendsClient::Control, 3> allFriendsControls{
    FriendsClient::Control::remove,
    FriendsClient::Control::block,
    FriendsClient::Control::unblock,
};

QString rawValue(FriendsClient::Control control);
std::optional<FriendsClient::Control> friendsControlFromRawValue(const QString& raw);

inline size_t qHash(FriendsClient::Control control, size_t seed = 0) noexcept
{
    return ::qHash(rawValue(control), seed);
}
inline size_t qHash(const FriendsClient::ProfileTarget& target, size_t seed = 0) noexcept
{
    return qHashMulti(seed, target.peer.value_or(QUuid()), target.peer.has_value(), target.group.value_or(QUuid()),
                      target.group.has_value());
}

void from_json(const Json& j, FriendsClient::ProfileDelta& delta);
void from_json(const Json& j, FriendsClient::ConversationDevice& device);

} // namespace parlume
