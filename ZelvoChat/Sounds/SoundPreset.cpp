/*
 * Decides which sounds each slot may list, reads the preset catalogue, and turns a sound's name
 * into a readable path. Catalogue bytes go through decode and from_json into presets; isOffered
 * and SoundPreset::presets filter them by slot, and soundChoices puts the fixed entries in front,
 * giving the list isKnownChoice searches. localPath matches names against known sounds, and
 * ensureFile turns to the download hook when it finds nothing. The catalogue, the shipped list and
 * the laugh pool are built once, on first use, so the download hooks need to be set before
 * laughPool is first called.
 */
#include "ZelvoChat/Sounds/SoundPreset.h"

#include <QFile>

#include "ParlumeCore/Errors/SoundFileError.h"

#include <algorithm>

namespace zelvo {

using parlume::DecodingError;
using parlume::Json;
using parlume::put;
using parlume::putOptional;
using parlume::required;

namespace {

using Group = SoundPreset::Group;

const std::array<std::pair<const char*, Group>, 7> groupNames{{
    {"all", Group::all},
    {"call", Group::call},
    {"waiting", Group::waiting},
    {"effects", Group::effects},
    {"ended", Group::ended},
    {"notifications", Group::notifications},
    {"laughter", Group::laughter},
}};

// The reply click picks its presets by file name, not by group: SoundPreset::presets skips
// isOffered for that slot and keeps only catalogue entries listed here.
const QString replyClickPresets[] = {QStringLiteral("notification-button-click.wav"),
                                     QStringLiteral("notification-typewriter.wav")};

std::vector<SoundOption> messageSounds()
{
    return {{QStringLiteral("message-soft.wav"), QStringLiteral("Doux")},
            {QStringLiteral("message-chime.wav"), QStringLiteral("Carillon")},
            {QStringLiteral("message-bamboo.wav"), QStringLiteral("Bambou")},
            {QStringLiteral("message-drop.wav"), QStringLiteral("Goutte")},
            {QStringLiteral("message-sparkle.wav"), QStringLiteral("Éclat")},
            {QStringLiteral("message-dub.wav"), QStringLiteral("Écho dub")}};
}

SoundOption firstOption(SoundSlot slot)
{
    // Tested before the switch, so a quick reaction's slot gets "inherit" instead of "default".
    // For the other slots the id stays "default" and only the title varies.
    if (isReactionSlot(slot) && quickReaction(slot))
        return {QStringLiteral("inherit"), QStringLiteral("Son général des réactions")};
    switch (slot) {
    case SoundSlot::notification:
    case SoundSlot::call:
        return {QStringLiteral("default"), QStringLiteral("Système")};
    case SoundSlot::reaction:
        return {QStringLiteral("default"), QStringLiteral("Clic mélodique")};
    case SoundSlot::download:
        return {QStringLiteral("default"), QStringLiteral("Sonnerie de micro-ondes")};
    case SoundSlot::settingsNavigation:
        return {QStringLiteral("default"), QStringLiteral("Clic de souris")};
    case SoundSlot::replyClick:
        return {QStringLiteral("default"), QStringLiteral("Clic clavier")};
    case SoundSlot::connectionLost:
        return {QStringLiteral("default"), QStringLiteral("USB Out")};
    case SoundSlot::connectionRestored:
        return {QStringLiteral("default"), QStringLiteral("USB In")};
    default:
        return {QStringLiteral("default"), QStringLiteral("Par défaut")};
    }
}

void appendPresets(std::vector<SoundOption>& options, SoundSlot slot, const std::vector<SoundPreset>& catalogue)
{
    for (const SoundPreset& preset : SoundPreset::presets(slot, catalogue))
        options.push_back({preset.file, preset.title});
}

} // namespace

void from_json(const Json& j, SoundPreset& preset)
{
    preset.file = required<QString>(j, "file");
    preset.title = required<QString>(j, "title");
    const QString group = required<QString>(j, "group");
    const auto it = std::find_if(groupNames.begin(), groupNames.end(),
                                 [&](const auto& entry) { return group == QLatin1String(entry.first); });
    // An unlisted group is an error, not a fallback to Group::all, so a single entry with the
    // group "music" makes decode return an empty catalogue.
    if (it == groupNames.end()) throw DecodingError::invalid("unknown group").underKey("group");
    preset.group = it->second;
    preset.duration = parlume::optional<double>(j, "duration");
}

// The order of the tests carries meaning. An "effects" preset reaches the last line on the call
// slot and is refused, because that slot wants Group::call; on the sent slot the same line accepts
// it. An "ended" preset on the sent slot also gets that far and is refused.
bool SoundPreset::isOffered(SoundSlot slot) const
{
    // Laughter and waiting presets are settled by group first, so no later slot rule can offer
    // them elsewhere. The reverse does not hold: the waiting slot also takes presets of the groups
    // all and effects.
    if (group == Group::laughter) return slot == SoundSlot::reactionLaugh;
    if (group == Group::waiting) return slot == SoundSlot::waiting;
    if (isReactionSlot(slot) && quickReaction(slot)) return group == Group::notifications;
    if (slot == SoundSlot::reaction)
        return file != builtInFile(SoundSlot::reaction) &&
               (group == Group::all || group == Group::notifications || group == Group::effects);
    if (group == Group::notifications) return slot == SoundSlot::notification || slot == SoundSlot::foreground;
    // Decided before the Group::all rule, so presets of that group do not appear in the ended
    // slot.
    if (slot == SoundSlot::ended) return group == Group::ended;
    if (group == Group::all) return true;
    return slot == SoundSlot::call ? group == Group::call : group == Group::effects;
}

std::vector<SoundPreset> SoundPreset::decode(const QByteArray& json)
{
    try {
        return parlume::decodeJson<std::vector<SoundPreset>>(json);
    } catch (const DecodingError&) {
        return {};
    }
}

const std::vector<SoundPreset>& SoundPreset::all()
{
    // The initialiser runs on the first call, and C++ makes concurrent first calls wait for it. An
    // unopened file or a failed decode is cached as well: the empty catalogue then stays for the
    // life of the process.
    static const std::vector<SoundPreset> catalogue = [] {
        QFile file(soundResourceFolder + QStringLiteral("presets.json"));
        if (!file.open(QIODevice::ReadOnly)) return std::vector<SoundPreset>{};
        return decode(file.readAll());
    }();
    return catalogue;
}

std::vector<SoundPreset> SoundPreset::presets(SoundSlot slot, const std::vector<SoundPreset>& catalogue)
{
    std::vector<SoundPreset> offered;
    // These slots take nothing from the catalogue; isOffered alone would accept presets of the
    // groups all and effects for them.
    if (slot == SoundSlot::callback || slot == SoundSlot::settingsNavigation) return offered;
    for (const SoundPreset& preset : catalogue) {
        const bool take = slot == SoundSlot::replyClick
                              ? std::find(std::begin(replyClickPresets), std::end(replyClickPresets), preset.file) !=
                                    std::end(replyClickPresets)
                              : preset.isOffered(slot);
        if (take) offered.push_back(preset);
    }
    return offered;
}

// localPath recognises a name found here whatever the catalogue and the hooks say. A fixed id
// added to soundChoices needs its entry here too, or localPath returns nothing for it unless the
// catalogue, a quick reaction or the hooks know the name.
const std::vector<QString>& builtInSoundFiles()
{
    static const std::vector<QString> files{
        QStringLiteral("message-soft.wav"),
        QStringLiteral("message-chime.wav"),
        QStringLiteral("message-bamboo.wav"),
        QStringLiteral("message-drop.wav"),
        QStringLiteral("message-sparkle.wav"),
        QStringLiteral("message-dub.wav"),
        QStringLiteral("message-send.wav"),
        QStringLiteral("callback-coucou.wav"),
        QStringLiteral("callback-klaxon-poire.wav"),
        QStringLiteral("callback-couinement-jouet.wav"),
        QStringLiteral("callback-uwu.wav"),
        QStringLiteral("callback-saut-retro.wav"),
        QStringLiteral("callback-pause-retro.wav"),
        QStringLiteral("call-soft.wav"),
        QStringLiteral("call-chime.wav"),
        QStringLiteral("call-bells.wav"),
        QStringLiteral("call-pulse.wav"),
        QStringLiteral("call-dub.wav"),
        QStringLiteral("call-retro.wav"),
        QStringLiteral("voix-a-bientot.wav"),
        QStringLiteral("voix-upload-termine.wav"),
        QStringLiteral("voix-capture-ecran.wav"),
        QStringLiteral("notification-click-melodic-tone.wav"),
        QStringLiteral("notification-keyboard-click.wav"),
        QStringLiteral("microwave-bell.wav"),
        QStringLiteral("outgoing-wait.wav"),
        QStringLiteral("participant-joined.wav"),
        QStringLiteral("participant-left.wav"),
        QStringLiteral("screen-share-started.wav"),
        QStringLiteral("screen-share-stopped.wav"),
        QStringLiteral("settings-click.wav"),
        QStringLiteral("usb-out.wav"),
        QStringLiteral("usb-in.wav"),
    };
    return files;
}

namespace {

SoundPreset::Downloads& downloads()
{
    static SoundPreset::Downloads hooks;
    return hooks;
}

} // namespace

void SoundPreset::setDownloads(Downloads hooks)
{
    downloads() = std::move(hooks);
}

bool SoundPreset::offersDownload(const QString& name)
{
    // The first test is needed because calling an empty std::function throws
    // std::bad_function_call; without hooks the answer is simply no.
    return downloads().offers && downloads().offers(name);
}

bool SoundPreset::awaitsDownload(const QString& name)
{
    return offersDownload(name) && !localPath(name);
}

// The name is appended to the resource folder, and the result used, only if it matches a shipped
// file, a catalogue entry or a quick reaction's default sound. A name that matches none of them
// and that the hook does not offer ends at std::nullopt before a path is built.
std::optional<QString> SoundPreset::localPath(const QString& name)
{
    const auto& shipped = builtInSoundFiles();
    bool known = std::find(shipped.begin(), shipped.end(), name) != shipped.end();
    for (const SoundPreset& preset : all())
        known = known || preset.file == name;
    for (const auto& quick : parlume::MessageReactions::quick())
        known = known || quick.defaultSound == name;
    const bool offered = offersDownload(name);
    if (!known && !offered) return std::nullopt;
    const QString path = soundResourceFolder + name;
    // Being known does not prove that the file exists: a catalogue entry may have no resource
    // behind it, and its path then comes from the hook, provided the hook offers the name.
    if (known && QFile::exists(path)) return path;
    if (offered && downloads().downloaded) return downloads().downloaded(name);
    return std::nullopt;
}

QCoro::Task<QString> SoundPreset::ensureFile(QString name)
{
    if (const auto path = localPath(name)) co_return *path;
    if (!offersDownload(name) || !downloads().fetch)
        throw parlume::SoundFileError(parlume::SoundFileError::Case::missing, name);
    QString fetched = co_await downloads().fetch(name);
    co_return fetched;
}

const std::vector<QString>& SoundPreset::laughPool()
{
    // The pool holds paths, not names, and a preset with no local path at the first call is left
    // out. One condition covers both tests, so a laugh file that also belongs to Group::laughter
    // enters once.
    static const std::vector<QString> pool = [] {
        std::vector<QString> paths;
        const QString laugh = laughFile();
        for (const SoundPreset& preset : all())
            if (preset.group == Group::laughter || preset.file == laugh)
                if (const auto path = localPath(preset.file)) paths.push_back(*path);
        return paths;
    }();
    return pool;
}

void to_json(Json& j, const SoundChoice& choice)
{
    put(j, "choice", choice.choice);
    putOptional(j, "name", choice.name);
    putOptional(j, "audio", choice.audio);
    putOptional(j, "preset", choice.preset);
}

void from_json(const Json& j, SoundChoice& choice)
{
    choice.choice = required<QString>(j, "choice");
    choice.name = parlume::optional<QString>(j, "name");
    choice.audio = parlume::optional<QByteArray>(j, "audio");
    choice.preset = parlume::optional<QString>(j, "preset");
}

std::vector<SoundOption> soundChoices(SoundSlot slot, const std::vector<SoundPreset>& catalogue)
{
    std::vector<SoundOption> options;
    switch (slot) {
    case SoundSlot::callback:
        // The first id is the built-in file name itself, so "default" is not among the callback
        // slot's options.
        return {{builtInFile(SoundSlot::callback), QStringLiteral("Coucou")},
                {QStringLiteral("callback-klaxon-poire.wav"), QStringLiteral("Klaxon poire")},
                {QStringLiteral("callback-couinement-jouet.wav"), QStringLiteral("Couinement jouet")},
                {QStringLiteral("callback-uwu.wav"), QStringLiteral("uwu")},
                {QStringLiteral("callback-saut-retro.wav"), QStringLiteral("Saut rétro")},
                {QStringLiteral("callback-pause-retro.wav"), QStringLiteral("Pause rétro")}};
    case SoundSlot::settingsNavigation:
        return {firstOption(slot)};
    case SoundSlot::ended:
    case SoundSlot::replyClick:
        options.push_back(firstOption(slot));
        appendPresets(options, slot, catalogue);
        return options;
    case SoundSlot::call:
        options = {firstOption(slot),
                   {QStringLiteral("call-soft.wav"), QStringLiteral("Ascendante")},
                   {QStringLiteral("call-chime.wav"), QStringLiteral("Cloche")},
                   {QStringLiteral("call-bells.wav"), QStringLiteral("Carillon")},
                   {QStringLiteral("call-pulse.wav"), QStringLiteral("Pulse")},
                   {QStringLiteral("call-dub.wav"), QStringLiteral("Dub doux")},
                   {QStringLiteral("call-retro.wav"), QStringLiteral("Téléphone rétro")}};
        appendPresets(options, slot, catalogue);
        return options;
    default:
        options.push_back(firstOption(slot));
        // The temporary vector lives until the loop ends, which makes moving its elements out
        // valid.
        for (SoundOption& sound : messageSounds())
            options.push_back(std::move(sound));
        appendPresets(options, slot, catalogue);
        if (slot == SoundSlot::reactionLaugh)
            options.push_back({QStringLiteral("random-laugh"), QStringLiteral("Rires aléatoires")});
        return options;
    }
}

std::vector<SoundOption> soundMenuChoices(SoundSlot slot, const std::vector<SoundPreset>& catalogue)
{
    if (slot != SoundSlot::call) return soundChoices(slot, catalogue);
    // The six fixed ringtones of soundChoices are left out here but remain known choices, so one
    // stored earlier still passes isKnownChoice. A preset of 4.9 seconds, or without a duration,
    // is dropped; one of 5.0 is kept.
    std::vector<SoundOption> options{firstOption(slot)};
    for (const SoundPreset& preset : SoundPreset::presets(slot, catalogue))
        if (preset.duration && *preset.duration >= 5) options.push_back({preset.file, preset.title});
    return options;
}

// "custom" is not an entry soundChoices adds, so a caller that accepts imported clips has to test
// for it separately.
bool isKnownChoice(SoundSlot slot, const QString& choice, const std::vector<SoundPreset>& catalogue)
{
    if (choice == QLatin1String("silent")) return true;
    const auto options = soundChoices(slot, catalogue);
    return std::any_of(options.begin(), options.end(), [&](const SoundOption& o) { return o.id == choice; });
}

} // namespace zelvo
