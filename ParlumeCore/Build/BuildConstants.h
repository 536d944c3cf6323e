#pragma once

// Values of the build that the protocol leaves to the deployment: relay addresses and the
// versioned labels that bind every sealing scheme. They are the same on every device of every
// account, so changing one is a protocol change, never a preference.

#include <cstddef>

namespace parlume::build {

// The operator's relay, used when no address is configured.
inline constexpr const char* defaultRelayAddress = "https://relais.parlume.fr";
// The DNS suffix of the private network on which a deployment runs its relays, such as
// ".example.internal"; empty (no relay counts as private) unless the build sets
// ZELVO_PRIVATE_RELAY_DNS_SUFFIX.
#ifndef ZELVO_PRIVATE_RELAY_DNS_SUFFIX
#define ZELVO_PRIVATE_RELAY_DNS_SUFFIX ""
#endif
inline constexpr const char* privateMeshDomainSuffix = ZELVO_PRIVATE_RELAY_DNS_SUFFIX;
// The development relay: a host of the private mesh, always reached on port 8443.
inline constexpr const char* developmentRelayHost = "relais-dev.maille.parlume.fr";
inline constexpr const char* developmentRelayAddress = "https://relais-dev.maille.parlume.fr:8443";

// Prefix of every versioned label (data topics of calls and contexts of sealing schemes).
inline constexpr const char* bundlePrefix = "fr.parlume";

// HPKE context information of every device-to-device sealed box (no trailing separator: it is the
// info of the key schedule, not the opening of additional data).
inline constexpr const char* envelopeInfoLabel = "fr.parlume.envelope.v1";

// Opens the additional data of every offline archive record; the archive folder's last path
// component and the record name follow it.
inline constexpr const char* offlineArchiveLabel = "fr.parlume.offline-archive.v1/";

// Openings of the additional data of a direct envelope's boxes: the content of a message that
// answers another one, the content of an attachment message, the quote boxes, and the boxes of a
// forwarded message's author.
inline constexpr const char* replyLabel = "fr.parlume.reply.v1|";
inline constexpr const char* attachmentLabel = "fr.parlume.attachment.v1|";
inline constexpr const char* quoteLabel = "fr.parlume.quote.v1|";
inline constexpr const char* forwardAuthorLabel = "fr.parlume.forward.v1|";

// HKDF salt of the key two devices share for notification previews (no trailing separator: it is
// key material, not the opening of additional data), and the opening of a preview's additional data.
inline constexpr const char* voiceNotificationKeyLabel = "fr.parlume.notificationkey.v1";
inline constexpr const char* voiceNotificationPreviewLabel = "fr.parlume.voice.notification.v1|";

// Key derivation of the account's sealed contact-book entries: this device's UUID, "|" and the
// contact's UUID (both lower case) follow it.
inline constexpr const char* accountContactsLabel = "fr.parlume.account-contacts.v1|";

// Key derivation of the account's sealed sound-settings entries: this device's UUID (lower case),
// "|" and the entry key as given follow it.
inline constexpr const char* accountSoundsLabel = "fr.parlume.account-sounds.v1|";

// Opens the hashed input of a friend invitation's confirmation code; the invitation id, "|" and the
// two device keys follow it.
inline constexpr const char* friendInvitationLabel = "fr.parlume.friend-invitation.v1|";

// Opens the additional data of every box in the group-packet form (group posts, their history,
// call keys, directory details, message extras and shared appearances); the scope id, "|", the
// packet id, sender and recipient, "|"-separated, and the purpose word follow it.
inline constexpr const char* groupPacketLabel = "fr.parlume.group-packet.v1|";

// Follows the request id, sender and recipient in the additional data of a web-vault key sealed
// for a browser, in the place of a group packet's purpose word; the JSON array of the request's
// origin and expiry follows it. The browser's vault page holds the same text.
inline constexpr const char* webVaultUnlockLabel = "fr.parlume.web-vault-unlock.v1|";

// Opens the additional data of each separately sealed part of a large attachment; the file's size
// in decimal, ":" and the part number in decimal follow it.
inline constexpr const char* attachmentPartLabel = "fr.parlume.file-part.v1:";

// Opens the additional data of a message of the private mailbox between two devices; the message
// id, the sender and the recipient, "|"-separated, follow it.
inline constexpr const char* privateMailboxLabel = "fr.parlume.private-mailbox.v1|";

// HKDF info of the key that seals a voice message's transcript on this device (35 bytes; the
// voice file's key is the input key material and the message id the salt).
inline constexpr const char* voiceTranscriptKeyLabel = "fr.parlume.voice-transcript-seal.v1";

// HKDF info of the two keys derived from an account recovery key: the label followed directly by
// the purpose word (empty salt). The encryption key seals the account's backup; the verifier
// proves to the relay that the caller holds the recovery key.
inline constexpr const char* accountRecoveryLabel = "fr.parlume.account-recovery.v1|";
inline constexpr const char* accountRecoveryEncryptionPurpose = "encryption";
inline constexpr const char* accountRecoveryVerifierPurpose = "verifier";

// Opens the additional data of the two boxes of a direct call's media key (the call's envelope);
// the envelope id, sender, recipient and direction follow it as in every direct envelope.
inline constexpr const char* videoKeyLabel = "fr.parlume.video-key.v1|";

// HKDF info of the key that seals one sender's media frames in a call (the call key is the input
// key material); the sender's media identity follows it.
inline constexpr const char* mediaFrameKeyLabel = "fr.parlume.media-frame.v1|";

// Device links between two devices of one account. The pairing label opens the hashed input of
// every value derived from a pairing code (the purpose word, "|" and the code follow it); the link
// label opens the HKDF info of the key the two devices share (the link id, the primary key, the
// peer key and the purpose word follow it, "|"-separated). The purpose words name the link id, its
// secret, the account transfer (the transfer key and its salt) and the key of the pairing proofs;
// the role words open the text a proof covers, one for the device that creates the pairing and
// one for the device that joins.
inline constexpr const char* devicePairingLabel = "fr.parlume.device-pairing.v1|";
inline constexpr const char* deviceLinkLabel = "fr.parlume.device-link.v1|";
inline constexpr const char* devicePairingIdPurpose = "id";
inline constexpr const char* devicePairingSecretPurpose = "token";
inline constexpr const char* deviceLinkTransferPurpose = "transfer";
inline constexpr const char* devicePairingProofPurpose = "authentication";
inline constexpr const char* devicePairingPrimaryRole = "primary";
inline constexpr const char* devicePairingJoiningRole = "newcomer";

namespace detail {
constexpr std::size_t length(const char* text)
{
    std::size_t n = 0;
    while (text[n] != '\0')
        ++n;
    return n;
}
constexpr bool same(const char* a, const char* b)
{
    std::size_t i = 0;
    for (; a[i] != '\0' && a[i] == b[i]; ++i) {
    }
    return a[i] == b[i];
}
constexpr bool lowerAscii(const char* text)
{
    for (std::size_t i = 0; text[i] != '\0'; ++i) {
        if (text[i] < 'a' || text[i] > 'z') return false;
    }
    return true;
}
constexpr bool endsWithBar(const char* text)
{
    const std::size_t n = length(text);
    return n > 0 && text[n - 1] == '|';
}
} // namespace detail

// Two devices agree on these values without exchanging them: a slip here breaks every link with a
// device of another build, so their forms are checked where they are defined.
static_assert(detail::endsWithBar(devicePairingLabel) && detail::endsWithBar(deviceLinkLabel));
static_assert(!detail::same(devicePairingLabel, deviceLinkLabel) &&
              !detail::same(devicePairingLabel, accountRecoveryLabel) &&
              !detail::same(deviceLinkLabel, accountRecoveryLabel) &&
              !detail::same(deviceLinkLabel, groupPacketLabel) && !detail::same(devicePairingLabel, groupPacketLabel));
static_assert(detail::length(webVaultUnlockLabel) == 31 && detail::endsWithBar(webVaultUnlockLabel));
static_assert(detail::length(devicePairingIdPurpose) == 2 && detail::length(devicePairingSecretPurpose) == 5 &&
              detail::length(deviceLinkTransferPurpose) == 8 && detail::length(devicePairingProofPurpose) == 14);
static_assert(detail::length(devicePairingPrimaryRole) == 7 && detail::length(devicePairingJoiningRole) == 8);
static_assert(detail::lowerAscii(devicePairingIdPurpose) && detail::lowerAscii(devicePairingSecretPurpose) &&
              detail::lowerAscii(deviceLinkTransferPurpose) && detail::lowerAscii(devicePairingProofPurpose) &&
              detail::lowerAscii(devicePairingPrimaryRole) && detail::lowerAscii(devicePairingJoiningRole));
static_assert(!detail::same(devicePairingPrimaryRole, devicePairingJoiningRole));

} // namespace parlume::build
