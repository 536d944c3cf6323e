/*
 * Answers what a sound slot has before the user chooses anything, from one constant table indexed
 * by the slot's enum value. Nineteen rows carry their own title, file, choice and volume. The
 * seven reaction rows carry only a key, which is matched against ParlumeCore's quick reactions at
 * the time of the call. A null title tells the two kinds apart, so the functions that read a row's
 * text test for it first.
 */
#include "ZelvoChat/Sounds/SoundSlot.h"

namespace zelvo {

namespace {

// Plain literals rather than QString keep the table constexpr. In a reaction row everything but
// the key is null or 0.
struct SlotRow {
    const char16_t* key;
    const char16_t* title;
    const char16_t* builtInFile;
    const char16_t* defaultChoice;
    int volume;
};

// Files are named after what they sound like; the ids travel only between our own clients.
constexpr std::array<SlotRow, soundSlotCount> rows{{
    {u"notification", u"Notifications hors de l’app", u"message-soft.wav", u"message-chime.wav", 100},
    {u"callback", u"Demande de rappel", u"callback-coucou.wav", u"callback-coucou.wav", 100},
    {u"foreground", u"Messages reçus dans l’app", u"message-soft.wav", u"default", 100},
    {u"reaction", u"Autres réactions", u"notification-click-melodic-tone.wav", u"default", 60},
    {u"sent", u"Message envoyé", u"message-send.wav", u"default", 100},
    {u"upload", u"Téléversement terminé", u"voix-upload-termine.wav", u"default", 100},
    {u"download", u"Téléchargement terminé", u"microwave-bell.wav", u"default", 100},
    {u"call", u"Appel entrant", u"call-retro.wav", u"default", 100},
    {u"ended", u"Fin de l’appel", u"voix-a-bientot.wav", u"voix-a-bientot.wav", 100},
    {u"waiting", u"Attente avant la réponse", u"outgoing-wait.wav", u"default", 100},
    {u"joined", u"Arrivée d’un participant", u"participant-joined.wav", u"default", 100},
    {u"left", u"Départ d’un participant", u"participant-left.wav", u"default", 100},
    {u"sharing", u"Début d’un partage d’écran", u"screen-share-started.wav", u"default", 50},
    {u"stoppedSharing", u"Fin d’un partage d’écran", u"screen-share-stopped.wav", u"default", 50},
    {u"screenshot", u"Capture d’écran", u"voix-capture-ecran.wav", u"default", 100},
    {u"settingsNavigation", u"Navigation dans les réglages", u"settings-click.wav", u"default", 30},
    {u"replyClick", u"Clic pour répondre sur cet ordinateur", u"notification-keyboard-click.wav", u"default", 100},
    {u"connectionLost", u"Coupure de connexion", u"usb-out.wav", u"default", 100},
    {u"connectionRestored", u"Connexion rétablie", u"usb-in.wav", u"default", 100},
    {u"reactionThumbsUp", nullptr, nullptr, nullptr, 0},
    {u"reactionHeart", nullptr, nullptr, nullptr, 0},
    {u"reactionLaugh", nullptr, nullptr, nullptr, 0},
    {u"reactionNeutral", nullptr, nullptr, nullptr, 0},
    {u"reactionStarStruck", nullptr, nullptr, nullptr, 0},
    {u"reactionCry", nullptr, nullptr, nullptr, 0},
    {u"reactionPoop", nullptr, nullptr, nullptr, 0},
}};

// A row's position has to equal its enum value: sharing is 12 and reads the thirteenth row. Moving
// an enumerator without its row would give slots each other's keys and sounds.
const SlotRow& row(SoundSlot slot)
{
    return rows[static_cast<std::size_t>(slot)];
}

const QString fallbackReactionFile = QStringLiteral("callback-uwu.wav");

} // namespace

const std::array<SoundSlot, soundSlotCount>& allSoundSlots()
{
    static const auto slots = [] {
        std::array<SoundSlot, soundSlotCount> all{};
        for (std::size_t i = 0; i < soundSlotCount; ++i)
            all[i] = static_cast<SoundSlot>(i);
        return all;
    }();
    return slots;
}

QString rawValue(SoundSlot slot)
{
    return QString::fromUtf16(row(slot).key);
}

std::optional<SoundSlot> soundSlotFromRawValue(QStringView text)
{
    // The index found is the enum value, which makes this the inverse of rawValue(): "sent" is at
    // 4 and gives SoundSlot::sent.
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (text == QStringView(rows[i].key)) return static_cast<SoundSlot>(i);
    return std::nullopt;
}

bool isReactionSlot(SoundSlot slot)
{
    // The plain `reaction` slot has a title, so it counts as an ordinary slot here.
    return row(slot).title == nullptr;
}

std::optional<parlume::MessageReactions::Quick>
quickReaction(SoundSlot slot, const std::vector<parlume::MessageReactions::Quick>& quick)
{
    const QString key = rawValue(slot);
    for (const auto& entry : quick)
        if (entry.soundSlot == key) return entry;
    return std::nullopt;
}

std::optional<parlume::MessageReactions::Quick> quickReaction(SoundSlot slot)
{
    return quickReaction(slot, parlume::MessageReactions::quick());
}

QString title(SoundSlot slot)
{
    if (!isReactionSlot(slot)) return QString::fromUtf16(row(slot).title);
    const auto quick = quickReaction(slot);
    // The neutral word stands in when no quick reaction names this slot's key.
    return quick ? quick->emoji + QLatin1Char(' ') + quick->name : QStringLiteral("Réaction");
}

QString builtInFile(SoundSlot slot)
{
    if (!isReactionSlot(slot)) return QString::fromUtf16(row(slot).builtInFile);
    const auto quick = quickReaction(slot);
    return quick && quick->defaultSound ? *quick->defaultSound : fallbackReactionFile;
}

QString defaultChoice(SoundSlot slot)
{
    // Has to come before the lookup below, which would otherwise return the laugh reaction's own
    // default sound as the choice.
    if (slot == SoundSlot::reactionLaugh) return QStringLiteral("random-laugh");
    if (!isReactionSlot(slot)) return QString::fromUtf16(row(slot).defaultChoice);
    const auto quick = quickReaction(slot);
    // Three outcomes: a quick reaction with a sound gives that file, one without gives "inherit",
    // and no quick reaction at all gives "default", for which builtInFile() answers the fallback
    // file.
    if (quick && quick->defaultSound) return *quick->defaultSound;
    return quick ? QStringLiteral("inherit") : QStringLiteral("default");
}

int defaultVolume(SoundSlot slot)
{
    return isReactionSlot(slot) ? 100 : row(slot).volume;
}

// Gives the same file as builtInFile(SoundSlot::reactionLaugh), so a change to one belongs in the
// other too.
QString laughFile()
{
    const auto quick = quickReaction(SoundSlot::reactionLaugh);
    return quick && quick->defaultSound ? *quick->defaultSound : fallbackReactionFile;
}

} // namespace zelvo
