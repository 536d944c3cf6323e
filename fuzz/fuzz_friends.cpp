// Friendships, profiles and presence: friend status and search results, published profiles with
// their presence, absences, style runs and client reports, call schedules, the contact-book and
// sound-settings entries, and the invitation link as typed or scanned.

#include "FuzzDevices.h"
#include "FuzzSupport.h"

#include "ParlumeCore/Account/AccountContactsClient.h"
#include "ParlumeCore/Account/AccountSoundsClient.h"
#include "ParlumeCore/Friends/DeviceProfile.h"
#include "ParlumeCore/Friends/ExternalMediaActivity.h"
#include "ParlumeCore/Friends/FriendInvitationLink.h"
#include "ParlumeCore/Friends/FriendStatus.h"
#include "ParlumeCore/Friends/FriendsClient.h"
#include "ParlumeCore/Friends/PrivateCallSchedule.h"
#include "ParlumeCore/Friends/ProfileGenderCategory.h"
#include "ParlumeCore/Friends/UpcomingAbsence.h"

#include <QDateTime>
#include <QTimeZone>

namespace parlume::fuzzing {

namespace {

using Absence = ProfilePresence::Absence;

const QDateTime& now()
{
    // A fixed clock makes a failing input reproducible, and the seeds are placed around it:
    // 1'750'003'600 is one hour later and 1'749'999'999 one second earlier. Moving it means moving
    // those seeds too.
    static const QDateTime date = QDateTime::fromSecsSinceEpoch(1'750'000'000, Qt::UTC);
    return date;
}

const QTimeZone& calendar()
{
    static const QTimeZone zone = [] {
        // The zone is invalid when the system has no data for this name. The UTC fallback keeps
        // the evaluations running, but day counts and schedule answers can then differ from those
        // of a machine that has the zone.
        QTimeZone paris("Europe/Paris");
        return paris.isValid() ? paris : QTimeZone::utc();
    }();
    return zone;
}

// The evaluations the views make of a person's absences at a given moment.
void useAbsences(const std::vector<Absence>& absences)
{
    (void)ProfilePresence::remainingAbsenceDays(absences, now(), calendar());
    // No upcoming period is a normal answer. A period that starts and ends at the same moment is
    // accepted; only a reversed one fails.
    if (const auto upcoming = UpcomingAbsence::upcoming(absences, now(), calendar()))
        if (upcoming->end < upcoming->start) fail("UpcomingAbsence", "a period that ends before it starts");
    (void)ProfilePresence::status(now(), std::nullopt, absences);
}

void usePresence(const ProfilePresence& presence)
{
    // An end past what QDateTime holds (a peer may send any 64-bit second) comes back as an
    // invalid date for now; any valid end must lie after now.
    if (const auto until = presence.unavailableUntil(now()))
        if (until->isValid() && *until <= now())
            fail("ProfilePresence", "unavailable until a moment that is not after now");
    (void)ProfilePresence::status(now(), presence.temporaryUntil, presence.absences);
    // This evaluates the status a second time, now without temporaryUntil, so the absences are
    // also judged on their own.
    if (presence.absences) useAbsences(*presence.absences);
}

void useClient(const ProfileClient& client)
{
    (void)client.reportedDate(now());
    (void)client.systemDescription();
}

void useProfile(const DeviceProfile& profile)
{
    (void)profile.presenceStatus(now());
    (void)profile.externalCallKind(now());
    (void)profile.unavailableUntil(now());
    (void)profile.focusActive(now());
    // Absences can arrive in two places, inside presence and directly on the profile. Both are
    // evaluated, and neither replaces the other here.
    if (profile.presence) usePresence(*profile.presence);
    if (profile.absences) useAbsences(*profile.absences);
    if (profile.lastClient) useClient(*profile.lastClient);
}

ProfileClient seedClient()
{
    // The values are positional, so they must follow the order of ProfileClient's members. The
    // same client is a seed of its own, the first entry of the ConversationDevices seed, and the
    // own device that is removed from that list.
    return {QStringLiteral("1.4.2 (812)"),
            QStringLiteral("mac"),
            QStringLiteral("Debian"),
            QStringLiteral("12"),
            std::nullopt,
            QStringLiteral("ThinkPad X1"),
            ProfileClient::DefaultBrowser{QStringLiteral("Firefox"), QStringLiteral("128"), 1'749'990'000},
            1'749'999'000};
}

ProfilePresence seedPresence()
{
    ProfilePresence presence;
    presence.message = QStringLiteral("En vacances 🌴");
    presence.temporaryUntil = 1'750'003'600;
    presence.externalMedia = ExternalMediaActivity{true, false};
    // The second absence starts at the very second the first one ends, so the seed begins on the
    // boundary between touching periods. Both lie after now().
    presence.absences = std::vector<Absence>{{1'750'100'000, 1'750'300'000}, {1'750'300'000, 1'750'400'000}};
    return presence;
}

// The times straddle now(): externalCameraUntil is 100 seconds ahead, focusUntil 500 ahead,
// phoneBusyUntil one second past and carPlayUntil zero. The outer absence is still running with
// one second left. Keep the text one complete JSON object, because the ProfileDelta seed places it
// inside another.
const char* seedProfile =
    R"({"pseudo":"elodie_m","gender":"Femme","shareGender":true,"displayName":"Élodie",)"
    R"("avatar":"/9j/4AAQ","message":"En vacances","messageStyles":[{"start":0,"length":2,)"
    R"("bold":true,"color":"teal","family":"rounded","typeface":"hobo"}],"absentUntil":1750003600,)"
    R"("temporaryIndefinite":false,"externalMedia":{"camera":true,"microphone":false},)"
    R"("externalCameraUntil":1750000100,"focusUntil":1750000500,"carPlayUntil":0,)"
    R"("focusRecipients":["A1B2C3D4-E5F6-4789-9ABC-DEF012345678"],"phoneBusyUntil":1749999999,)"
    R"("presence":{"temporaryUntil":1750003600,"absences":[{"start":1750100000,"end":1750300000}]},)"
    R"("absences":[{"start":1749000000,"end":1750000001}],)"
    R"("lastClient":{"version":"1.4.2","device":"mac","reportedAt":1749999000}})";

FriendInvitationLink seedLink()
{
    return {QStringLiteral("https://relais.parlume.fr"), seedUuid(20), peerDevice().key(),
            QStringLiteral("q9XkP0Jd3c2y1T8fWz6uRb4nLm7Hs5Ae2Vg0Yt1Ui3o")};
}

} // namespace

// The record entries pair a name and a seed maker with functions that take the decoded value. The
// plain Decoder entries receive the raw bytes, for inputs tried as several types or that are not
// JSON at all.
const std::vector<Decoder>& decoders()
{
    static const std::vector<Decoder> all{
        record<FriendStatus>(
            "FriendStatus",
            [] {
                // Adjacent raw literals join without any character between them, so a member name
                // may end one line and its value open the next. The seed mixes filled lists with
                // an empty callPresenceRecipients.
                return textSeeds(
                    {R"({"invites":[{"id":"00000000-0000-4000-8000-000000000020","peer":)"
                     R"("A1B2C3D4-E5F6-4789-9ABC-DEF012345678","name":"Élodie","publicKey":)"
                     R"("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=","accepted":true,"complete":false,)"
                     R"("outgoing":false,"direct":true,"displayName":"Élo"}],"stopped":[{"peer":)"
                     R"("0C0FFEE0-1234-4321-8765-0123456789AB","ownedBlock":true}],"canInvite":true,)"
                     R"("pseudo":"moi_42","calls":[{"peer":"A1B2C3D4-E5F6-4789-9ABC-DEF012345678",)"
                     R"("camera":true,"with":[{"peer":"0C0FFEE0-1234-4321-8765-0123456789AB","name":"M"}],)"
                     R"("canRequestJoin":true,"joinRequested":false}],"callPresenceRecipients":[],)"
                     R"("externalMediaExclusions":["A1B2C3D4-E5F6-4789-9ABC-DEF012345678"]})"});
            },
            {[](const FriendStatus& status) {
                // An invitation may have no confirmation code for this device's key, which is
                // accepted. When there is one, its length must be exactly 39.
                for (const auto& invitation : status.invites)
                    if (const auto code = invitation.confirmationCode(thisDevice().key()))
                        if (code->size() != 39)
                            fail("FriendInvitation", "a confirmation code that is not 39 characters");
                // The stopped entries get a round trip one by one, which exercises their writer
                // separately from the status that holds them.
                for (const auto& stopped : status.stopped)
                    expectRoundTrip(stopped, "FriendStatus::Stopped");
            }}),
        record<std::vector<FriendSearchResult>>(
            "FriendSearchResults",
            [] {
                return textSeeds({R"([{"id":"A1B2C3D4-E5F6-4789-9ABC-DEF012345678","pseudo":"elodie_m","publicKey":)"
                                  R"("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=","avatar":"/9j/4AAQ"}])"});
            },
            {[](const std::vector<FriendSearchResult>& results) {
                // Built anew for each input, so what one input's results change in this object
                // does not reach the next. Within an input it is shared, so a repeated or
                // conflicting result meets what the earlier ones left.
                ConversationSettings settings = ConversationSettings::fromConfiguration(fixedConfiguration());
                for (const auto& result : results)
                    tolerating([&] { settings.verifySearchResult(result, seedUuid(21)); });
            }}),
        record<DeviceProfile>("DeviceProfile",
                              [] {
                                  // The empty object is the other extreme of the full profile: it
                                  // starts from a text where no field is given.
                                  return textSeeds({seedProfile, "{}"});
                              },
                              {useProfile}),
        writtenRecord<ProfilePresence>("ProfilePresence",
                                       [] { return encodedSeeds<ProfilePresence>({seedPresence()}); }, {usePresence}),
        writtenRecord<std::vector<ProfileMessageStyle>>("ProfileMessageStyles",
                                                        [] {
                                                            // Start 3 and length 5 make a run that does not
                                                            // begin at zero, unlike the one in seedProfile. The
                                                            // color, family and typeface also differ from that
                                                            // profile's values.
                                                            ProfileMessageStyle style;
                                                            style.start = 3;
                                                            style.length = 5;
                                                            style.italic = true;
                                                            style.color = ProfileMessageStyle::Ink::purple;
                                                            style.family = ProfileMessageStyle::Family::monospaced;
                                                            style.typeface = ProfileMessageStyle::Typeface::comicSans;
                                                            // The outer braces list the seeds and the inner ones
                                                            // the styles of a single message, so this is one
                                                            // seed holding one style.
                                                            return encodedSeeds<std::vector<ProfileMessageStyle>>(
                                                                {{style}});
                                                        }),
        writtenRecord<ProfileClient>("ProfileClient", [] { return encodedSeeds<ProfileClient>({seedClient()}); },
                                     {useClient}),
        writtenRecord<ExternalMediaActivity>("ExternalMediaActivity",
                                             [] {
                                                 // The opposite pair of flags to the one in
                                                 // seedPresence, so that swapped members would show.
                                                 return encodedSeeds<ExternalMediaActivity>({{false, true}});
                                             }),
        writtenRecord<PrivateCallSchedule>(
            "PrivateCallSchedule",
            [] {
                using Day = PrivateCallSchedule::Day;
                // The second slot ends at 360, below its start of 1320, while the first runs
                // upwards from 540 to 1080. The results of make are dereferenced at once, so these
                // values must stay ones it accepts.
                return encodedSeeds<PrivateCallSchedule>(
                    {{{*PrivateCallSchedule::Slot::make({Day::monday, Day::friday}, 540, 1080),
                       *PrivateCallSchedule::Slot::make({Day::saturday}, 1320, 360)}}});
            },
            {[](const PrivateCallSchedule& schedule) {
                // Steps of 13 hours give 13 moments, from 0 to 156. Since 13 shares no factor with
                // 24, each falls at a different hour (0, 13, 2, 15 and so on), and together they
                // touch all seven days that follow now().
                for (qint64 hours = 0; hours < 7 * 24; hours += 13)
                    (void)schedule.contains(now().addSecs(hours * 3600), calendar());
            }}),
        record<std::vector<ProfileGenderCategory>>(
            "GenderCategories",
            [] { return textSeeds({R"([{"title":"Courants","choices":["Femme","Homme","Non binaire"]}])"}); },
            {[](const std::vector<ProfileGenderCategory>&) { (void)ProfileGenderCategory::catalogue(); }}),
        record<FriendsClient::ProfileDelta>(
            "ProfileDelta",
            [] {
                // The first answer carries a profile and the second only a revision and the
                // unavailable flag, so the branch below starts with both cases.
                return std::vector<QByteArray>{QByteArray(R"({"profile":)") + seedProfile + R"(,"revision":"r42"})",
                                               QByteArray(R"({"revision":"r43","unavailable":true})")};
            },
            {[](const FriendsClient::ProfileDelta& delta) {
                if (delta.profile) useProfile(*delta.profile);
            }}),
        record<std::vector<FriendsClient::ConversationDevice>>(
            "ConversationDevices",
            [] {
                // Three devices: one whose client equals the own client used below, one with only
                // a platform, and one with nothing. Labels are therefore asked of incomplete
                // entries too.
                return std::vector<QByteArray>{QByteArray(R"([{"platform":"mac","client":)") +
                                               encodeJson(seedClient()) + R"(},{"platform":"web"},{}])"};
            },
            {[](const std::vector<FriendsClient::ConversationDevice>& devices) {
                for (const auto& device : devices)
                    (void)device.label();
                // At most one entry may go. With three devices, two left gives 3 < 3 and passes,
                // while one left gives 2 < 3 and fails. Adding on the left avoids subtracting from
                // an empty list's unsigned size, which would wrap round.
                if (FriendsClient::ConversationDevice::removingOwnDevice(devices, seedClient()).size() + 1 <
                    devices.size())
                    fail("ConversationDevices", "more than this device's own entry was removed");
            }}),
        Decoder{
            "AccountEntries",
            [](QByteArrayView input) {
                // The contact book's and the sound settings' entries, listings and store bodies.
                tolerating([&] { expectRoundTrip(decodeJson<AccountContactsClient::Entry>(input), "ContactsEntry"); });
                // The same bytes are offered to each type in a separate tolerating call, because
                // an input that suits one is usually refused by the others and must not stop them.
                tolerating(
                    [&] { expectRoundTrip(decodeJson<AccountContactsClient::Update>(input), "ContactsUpdate"); });
                tolerating([&] { expectRoundTrip(decodeJson<AccountSoundsClient::Entry>(input), "SoundsEntry"); });
                tolerating([&] { expectRoundTrip(decodeJson<AccountSoundsClient::Update>(input), "SoundsUpdate"); });
                // The listing is a plain map from names to 64-bit numbers and has no record type
                // of its own, so it is only decoded.
                tolerating([&] { (void)decodeJson<std::map<QString, std::int64_t>>(input); });
            },
            [] {
                // The seeds follow the shapes read above: an entry with its revision, an update
                // with onlyIfMissing, and a listing whose keys are a UUID and a sound slot.
                return textSeeds({R"({"revision":7,"packet":"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGw=="})",
                                  R"({"packet":"AAEC","onlyIfMissing":true})",
                                  R"({"A1B2C3D4-E5F6-4789-9ABC-DEF012345678":3,"reactionHeart":12})"});
            },
        },
        Decoder{
            "InvitationLink",
            [](QByteArrayView input) {
                tolerating([&] {
                    // The links are compared, not their texts: the input may be written
                    // differently from what url() produces and still be the same link.
                    const FriendInvitationLink link = FriendInvitationLink::fromURL(text(input));
                    // The link this device writes is the link it reads.
                    if (!(FriendInvitationLink::fromURL(link.url()) == link))
                        fail("InvitationLink", "a read link does not read back from its own URL");
                    (void)link.makeRelayConfiguration();
                });
            },
            [] {
                // One seed is what url() writes. The other is written by hand with the parlume
                // scheme and a percent-encoded relay address, which puts the parameter names
                // relais, id, code and cle in the corpus.
                return std::vector<QByteArray>{seedLink().url().toEncoded(),
                                               QByteArray("parlume://invitation?relais=http%3A%2F%2F127.0.0.1%3A8765"
                                                          "&id=00000000-0000-4000-8000-000000000020&code=x&cle=y")};
            },
        },
    };
    return all;
}

} // namespace parlume::fuzzing
