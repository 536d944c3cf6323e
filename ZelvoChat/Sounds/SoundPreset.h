#pragma once

// The sounds a slot may use: the files shipped with the application, the catalogue of further
// sounds ("presets.json" beside them), the options each slot lists, and the record of one slot's
// choice as it travels between the account's devices.

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

#include "ParlumeCore/Codec/Json.h"
#include "ZelvoChat/Sounds/SoundSlot.h"

namespace zelvo {

struct SoundPreset {
    enum class Group {
        all,
        call,
        waiting,
        effects,
        ended,
        notifications,
        laughter
    };

    QString file;
    QString title;
    Group group = Group::all;
    std::optional<double> duration;

    bool operator==(const SoundPreset&) const = default;

    // Where it may be offered.
    bool isOffered(SoundSlot slot) const;

    // The catalogue of the application's resources, read once; empty when it is missing or any
    // entry does not decode.
    static const std::vector<SoundPreset>& all();
    // A catalogue of JSON bytes, with the same all-or-nothing rule.
    static std::vector<SoundPreset> decode(const QByteArray& json);
    // The presets offered for the slot, in catalogue order.
    static std::vector<SoundPreset> presets(SoundSlot slot, const std::vector<SoundPreset>& catalogue = all());

    // The readable path of a sound by its name, only when the name is one of the shipped files, a
    // file of the catalogue or a sound the artwork catalogue offers (its checked file, once
    // downloaded): a name from the relay never becomes a path of its own.
    static std::optional<QString> localPath(const QString& name);
    // The files among which "random-laugh" picks: the catalogue's laughter and the laugh file.
    static const std::vector<QString>& laughPool();

    // The sounds the artwork catalogue offers for download. The catalogue lives above this area,
    // so the composition hands in its answers; without them no sound is downloadable.
    struct Downloads {
        std::function<bool(const QString& name)> offers;
        // The checked file on disk, without downloading.
        std::function<std::optional<QString>(const QString& name)> downloaded;
        // Downloads and checks the file (digest and size); throws when it cannot.
        std::function<QCoro::Task<QString>(QString name)> fetch;
    };
    static void setDownloads(Downloads downloads);
    static bool offersDownload(const QString& name);
    // A sound the catalogue offers whose file is not on this machine yet.
    static bool awaitsDownload(const QString& name);
    // localPath(name), else the downloaded file; throws SoundFileError missing for a name nothing
    // offers, or the download's own error.
    static QCoro::Task<QString> ensureFile(QString name);
};

void from_json(const parlume::Json& j, SoundPreset& preset);

// The shipped files, resources of ":/ZelvoChat/CallEffects".
const std::vector<QString>& builtInSoundFiles();
inline const QString soundResourceFolder = QStringLiteral(":/ZelvoChat/CallEffects/");

// One slot's choice on the relay: "default", "silent", "custom", "inherit", "random-laugh" or a
// sound file name; a custom one carries its clip WAV.
struct SoundChoice {
    QString choice;
    std::optional<QString> name;
    std::optional<QByteArray> audio;
    std::optional<QString> preset;

    bool operator==(const SoundChoice&) const = default;
};

void to_json(parlume::Json& j, const SoundChoice& choice);
void from_json(const parlume::Json& j, SoundChoice& choice);

// One entry of a sound menu: the choice stored when it is picked, and its French title.
struct SoundOption {
    QString id;
    QString title;
    bool operator==(const SoundOption&) const = default;
};

// Every known option of the slot, what stored and received choices are checked against.
std::vector<SoundOption> soundChoices(SoundSlot slot, const std::vector<SoundPreset>& catalogue = SoundPreset::all());
// What a menu offers: the same, except that the incoming call offers only the system sound and
// catalogue ringtones of five seconds or more.
std::vector<SoundOption> soundMenuChoices(SoundSlot slot,
                                          const std::vector<SoundPreset>& catalogue = SoundPreset::all());
// Whether `choice` is "silent" or the id of one of soundChoices(slot).
bool isKnownChoice(SoundSlot slot, const QString& choice,
                   const std::vector<SoundPreset>& catalogue = SoundPreset::all());

} // namespace zelvo
