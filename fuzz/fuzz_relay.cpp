// The account settings as stored (and the older single-peer record they migrate from), the
// conversation mutes, the typing phrase catalogue and the lines of the relay's event stream.

#include "FuzzDevices.h"
#include "FuzzSupport.h"

#include "ParlumeCore/Account/ConversationMuteClient.h"
#include "ParlumeCore/Account/ConversationSettings.h"
#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Messages/TypingPhrases.h"
#include "ParlumeCore/Relay/RelayEventStream.h"

namespace parlume::fuzzing {

namespace {

using Contact = ConversationSettings::Contact;

// Both the contacts and a pending invitation are filled in, so that each loop in useSettings has
// something to walk. The same settings serve as an encoded seed and as the base a decoded contact
// is added to.
ConversationSettings seedSettings()
{
    ConversationSettings settings = ConversationSettings::fromConfiguration(fixedConfiguration());
    settings.contacts = fixedContacts();
    // The invitation's id, seedUuid(30), is the map key, while the contact inside has an id of its
    // own, seedUuid(31). useSettings hands both on, so the two must stay apart.
    settings.verifiedInvites = std::map<QUuid, Contact>{
        {seedUuid(30), {seedUuid(31), memberDevice().key(), QStringLiteral("Inès"), std::nullopt, true}}};
    return settings;
}

// What the application does with stored settings: derive its configurations, let the relay
// confirm pending invitations, merge a contact shared by another device, and save them again.
void useSettings(const ConversationSettings& stored)
{
    // The work is done on a copy because accepting and merging change the settings. The
    // configurations are derived first, from the settings as given; the round trip comes last so
    // that it covers what accepting and merging left behind.
    ConversationSettings settings = stored;
    (void)settings.relayConfiguration();
    for (const auto& contact : settings.contacts) {
        (void)settings.relayConfiguration(contact);
        (void)contact.displayName();
    }
    FriendStatus status;
    // The relay's answer is built from the pending invitations themselves, with the same ids,
    // names and keys, so acceptVerifiedInvites gets an entry for each one whatever the input held.
    // Settings without the map give an answer with no invitations.
    for (const auto& [id, pending] : settings.verifiedInvites.value_or(std::map<QUuid, Contact>{}))
        status.invites.push_back(
            {id, uuidText(pending.id), pending.name, pending.publicKey, true, true, false, std::nullopt, std::nullopt});
    settings.acceptVerifiedInvites(status);
    tolerating([&] { settings.mergeContact(verifiedContact(memberDevice())); });
    expectRoundTrip(settings, "ConversationSettings");
}

void usePhrases(const std::optional<TypingPhrases::Catalogue>& catalogue)
{
    using namespace std::chrono_literals;
    const TypingPhrases phrases(catalogue);
    (void)phrases.pickAny();
    // The instants are fixed and rise from call to call, so they do not depend on when the run
    // takes place. The session is made with 1h and 1h + 5s: the first advance falls between the
    // two, the other three after both, and extend comes later still.
    TypingPhrases::Session session(1h, 1h + 5s, phrases);
    for (const auto at : {1h + 1s, 1h + 12s, 1h + 25s, 1h + 26s})
        (void)session.advance(at, phrases);
    session.extend(1h + 30s, 1h + 40s, phrases);
    // The catalogue ships with the library: its phrases are shown as written, empty ones too.
    for (const auto stage :
         {TypingPhrases::Stage::undetermined, TypingPhrases::Stage::medium, TypingPhrases::Stage::long_})
        (void)phrases.pick(stage);
}

} // namespace

const std::vector<Decoder>& decoders()
{
    // Built on the first call and kept for the rest of the program, so the reference handed out
    // stays valid.
    static const std::vector<Decoder> all{
        Decoder{
            "StoredSettings",
            [](QByteArrayView input) {
                // Stays empty when decoding fails, and the input is then done with. Only the
                // decoding runs under this tolerating; useSettings is called outside it.
                std::optional<ConversationSettings> settings;
                tolerating([&] { settings = ConversationSettings::decode(input); });
                if (settings) useSettings(*settings);
            },
            [] {
                // One seed has the current layout and one is a bare RelayConfiguration, so that
                // inputs start from both the present record and the one it migrates from.
                RelayConfiguration legacy = fixedConfiguration();
                return std::vector<QByteArray>{encodeJson(seedSettings()), encodeJson(legacy)};
            },
        },
        writtenRecord<ConversationSettings>(
            "Settings", [] { return encodedSeeds<ConversationSettings>({seedSettings()}); }, {useSettings}),
        writtenRecord<Contact>("Contact", [] { return encodedSeeds<Contact>({verifiedContact(peerDevice())}); },
                               {[](const Contact& contact) {
                                   ConversationSettings settings = seedSettings();
                                   settings.addLinkedContact(contact);
                               }}),
        writtenRecord<RelayConfiguration>("LegacyConfiguration",
                                          [] { return encodedSeeds<RelayConfiguration>({fixedConfiguration()}); },
                                          {[](const RelayConfiguration& configuration) {
                                              // A decoded configuration goes through the migration
                                              // first and is then used just like settings stored
                                              // in the current form.
                                              useSettings(ConversationSettings::fromLegacy(configuration));
                                          }}),
        writtenRecord<ConversationMuteClient::Change>("MuteChange",
                                                      [] {
                                                          // One change carries a number and the other none, so
                                                          // both states of the optional are among the seeds.
                                                          return encodedSeeds<ConversationMuteClient::Change>(
                                                              {{uuidText(peerDevice().id), 3600},
                                                               {QStringLiteral("broadcast"), std::nullopt}});
                                                      }),
        record<ConversationMuteClient::MuteMap>(
            "MuteMap",
            [] { return textSeeds({R"({"A1B2C3D4-E5F6-4789-9ABC-DEF012345678":1750003600,"broadcast":0})"}); }),
        Decoder{
            "TypingCatalogue",
            [](QByteArrayView input) { usePhrases(TypingPhrases::Catalogue::decode(input.toByteArray())); },
            [] {
                return textSeeds({R"({"particulièrement longue":["écrit un roman…"],"moyenne":["réfléchit…"],)"
                                  R"("indéterminée":["écrit…","tape…"]})"});
            },
        },
        Decoder{
            "EventStreamLine",
            [](QByteArrayView input) {
                // The JSON layer of one stream line: an array of texts, anything else is skipped.
                // What the application makes of the texts lives in its RelayEvents object.
                (void)RelayEventStream::decodeLine(input);
            },
            [] {
                // Four seeds, of one, two, three and two texts. The last is a single line written
                // as two adjacent literals, which the language joins; a comma between them would
                // make two broken seeds.
                return textSeeds({R"(["ready"])", R"(["messages","groups"])", R"(["software-update","812","1.4.2"])",
                                  R"(["typing-state","4000:A1B2C3D4-E5F6-4789-9ABC-DEF012345678:)"
                                  R"(0C0FFEE0-1234-4321-8765-0123456789AB"])"});
            },
        },
    };
    return all;
}

} // namespace parlume::fuzzing
