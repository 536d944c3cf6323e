/*
 * Builds the device pickers of the calls pane and of a call's menus from the lists of the last
 * pass, the ids in the settings store and the user's own device names. While the pane is active a
 * loop runs one pass after another; each pass replaces the lists together and emits changed().
 * Choices go the other way: a row becomes its id and is written to the store, whose signal for a
 * "call." key brings changed() back. Until a first pass has finished, no stored choice is reported
 * as disconnected.
 */
#include "ZelvoChat/Preferences/CallDevicePreferences.h"

#include <QTextBoundaryFinder>
#include <QtConcurrent/QtConcurrentRun>

#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Platform/NaturalNameOrder.h"

#include <algorithm>
#include <set>

namespace zelvo {

namespace {

const QString defaultRowText = QStringLiteral("Par défaut");
const QString disconnectedRowText = QStringLiteral("Par défaut · périphérique déconnecté");
const QString alwaysDefaultRowText = QStringLiteral("Toujours utiliser le périphérique par défaut");
const QString cameraNamesKey = QStringLiteral("call.cameraNames");
const QString microphoneNamesKey = QStringLiteral("call.microphoneNames");
constexpr qsizetype customNameLength = 64;

// The first `count` characters as the user sees them: a cut between code units could leave half
// an emoji or a letter without its accent.
QString leftGraphemes(const QString& text, qsizetype count)
{
    // Boundaries come back as code unit offsets, and `end` keeps the last one reached. For "ab"
    // and a count of 64 they are 1, 2, then -1, so the loop stops early and the whole text is
    // returned.
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (qsizetype kept = 0; kept < count; ++kept) {
        const qsizetype next = characters.toNextBoundary();
        if (next == -1) break;
        end = next;
    }
    return text.left(end);
}

const QString& namesKey(CallDeviceMedia media)
{
    return media == CallDeviceMedia::video ? cameraNamesKey : microphoneNamesKey;
}

parlume::Json storedNames(const parlume::SettingsStore& store, CallDeviceMedia media)
{
    // A stored value of another kind is read as an empty object, so callers can look up, erase and
    // assign by key without testing its type first.
    parlume::Json names = store.value(namesKey(media), parlume::Json::object());
    return names.is_object() ? names : parlume::Json::object();
}

} // namespace

void sortDeviceChoicesByName(std::vector<DeviceChoice>& choices)
{
    const NaturalNameOrder order;
    std::stable_sort(choices.begin(), choices.end(), [&](const DeviceChoice& first, const DeviceChoice& second) {
        return order(first.name, second.name);
    });
}

std::vector<DeviceChoice> mergedAudioDevices(const std::vector<SoundServerDevice>& system,
                                             const std::vector<SoundServerDevice>& engineDevices,
                                             const QString& engineDefault)
{
    std::vector<DeviceChoice> merged;
    std::set<QString> known;
    // Server devices go in first and unconditionally, so where both lists have an id the server's
    // name is kept. With server ids a and b, and engine ids d, b and c where d is the engine's
    // default, the result holds a, b and c.
    for (const SoundServerDevice& device : system) {
        merged.push_back({device.id, device.name});
        known.insert(device.id);
    }
    for (const SoundServerDevice& device : engineDevices) {
        if (device.id == engineDefault) continue;
        if (known.insert(device.id).second) merged.push_back({device.id, device.name});
    }
    sortDeviceChoicesByName(merged);
    return merged;
}

bool isDisconnectedDevice(const QString& selection, const std::vector<DeviceChoice>& devices)
{
    return !selection.isEmpty() && std::none_of(devices.begin(), devices.end(),
                                                [&](const DeviceChoice& device) { return device.id == selection; });
}

std::vector<DevicePickerRow> callDevicePickerOptions(bool disconnected, const QString& selection,
                                                     const std::vector<DeviceChoice>& devices)
{
    std::vector<DevicePickerRow> rows;
    // With "usb" stored but not listed and one device "int", the row values are "usb", "int" and
    // empty: row 0 keeps the choice and the last row gives it up. When nothing is disconnected
    // they are empty and "int".
    rows.push_back(disconnected ? DevicePickerRow{disconnectedRowText, selection}
                                : DevicePickerRow{defaultRowText, {}});
    for (const DeviceChoice& device : devices)
        rows.push_back({device.name, device.id});
    if (disconnected) rows.push_back({alwaysDefaultRowText, {}});
    return rows;
}

QString callDeviceDisplayName(const parlume::SettingsStore& store, const QString& systemName, const QString& id,
                              CallDeviceMedia media)
{
    const parlume::Json names = storedNames(store, media);
    const auto found = names.find(id.toStdString());
    if (found == names.end() || !found->is_string()) return systemName;
    return QString::fromStdString(found->get<std::string>());
}

void setCallDeviceCustomName(parlume::SettingsStore& store, const QString& name, const QString& id,
                             CallDeviceMedia media)
{
    if (id.isEmpty()) return;
    parlume::Json names = storedNames(store, media);
    // Trimming comes before the cut, so leading spaces don't use up any of the 64 characters, and
    // a name of spaces only becomes empty and removes the entry.
    const QString trimmed = leftGraphemes(name.trimmed(), customNameLength);
    if (trimmed.isEmpty())
        names.erase(id.toStdString());
    else
        names[id.toStdString()] = trimmed.toStdString();
    store.setValue(namesKey(media), std::move(names));
}

CallDevicePreferences::CallDevicePreferences(parlume::SettingsStore& store, parlume::ContinuousClock& clock,
                                             Sources sources, QObject* parent)
    : QObject(parent), store_(store), clock_(clock), sources_(std::move(sources))
{
    // The callbacks look the device up when called, so the rename part follows the lists and
    // choices of the moment.
    rename_ = new CallDeviceRename(
        store_, {.camera = [this] { return cameraToRename(); }, .microphone = [this] { return microphoneToRename(); }},
        this);
    connect(this, &CallDevicePreferences::changed, rename_, &CallDeviceRename::devicesChanged);
    // The setters in this class only write to the store; this connection turns a change of a
    // "call." key, wherever it was made, into changed(). A setting kept under another prefix would
    // not refresh the pane.
    connect(&store_, &parlume::SettingsStore::changed, this, [this](const QString& key) {
        if (key.startsWith(QStringLiteral("call."))) Q_EMIT changed();
    });
}

CallDevicePreferences::~CallDevicePreferences()
{
    // refresh() waits under this token. A listing may still be running on its thread; it uses its
    // own copy of the source, not this object.
    lifetime_.cancel();
}

QString CallDevicePreferences::stored(const QString& key) const
{
    return store_.value(key, QString());
}

QStringList CallDevicePreferences::titles(const std::vector<DevicePickerRow>& rows)
{
    QStringList titles;
    for (const DevicePickerRow& row : rows)
        titles << row.title;
    return titles;
}

int CallDevicePreferences::indexIn(const std::vector<DevicePickerRow>& rows, const QString& value)
{
    // The first row holds the stored id when it is disconnected, the empty text otherwise.
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].value == value) return int(i);
    // Reached for instance before the first pass: with "usb" stored, the only row is the default
    // one with an empty value, so nothing matches and the default row is shown.
    return 0;
}

std::vector<DeviceChoice> CallDevicePreferences::namedDevices(CallDeviceMedia media) const
{
    std::vector<DeviceChoice> devices;
    if (media == CallDeviceMedia::video) {
        for (const CameraDevice& camera : cameras_)
            devices.push_back({camera.id, camera.name});
    } else {
        devices = microphones_;
    }
    // User names are put in after the microphones were sorted, so renaming one doesn't move its
    // row. Ids are untouched, and rows are matched and stored by id.
    for (DeviceChoice& device : devices)
        device.name = callDeviceDisplayName(store_, device.name, device.id, media);
    return devices;
}

std::vector<DevicePickerRow> CallDevicePreferences::cameraRows() const
{
    const std::vector<DeviceChoice> devices = namedDevices(CallDeviceMedia::video);
    const QString selection = stored(cameraKey);
    // Before the first pass nothing is known to be unplugged.
    return callDevicePickerOptions(listed_ && isDisconnectedDevice(selection, devices), selection, devices);
}

std::vector<DevicePickerRow> CallDevicePreferences::microphoneRows() const
{
    const std::vector<DeviceChoice> devices = namedDevices(CallDeviceMedia::audio);
    const QString selection = stored(microphoneKey);
    return callDevicePickerOptions(listed_ && isDisconnectedDevice(selection, devices), selection, devices);
}

std::vector<DevicePickerRow> CallDevicePreferences::callRows(CallDeviceMedia media) const
{
    const QString key = media == CallDeviceMedia::video ? cameraKey : microphoneKey;
    // Passing false keeps the default row first with an empty value even for an unplugged choice.
    // That leaves the stored id without a row, which is how callIndex() comes to return -1.
    return callDevicePickerOptions(false, stored(key), namedDevices(media));
}

int CallDevicePreferences::callIndex(CallDeviceMedia media) const
{
    const QString selection = stored(media == CallDeviceMedia::video ? cameraKey : microphoneKey);
    const std::vector<DevicePickerRow> rows = callRows(media);
    const auto found =
        std::find_if(rows.begin(), rows.end(), [&](const DevicePickerRow& row) { return row.value == selection; });
    return found == rows.end() ? -1 : int(found - rows.begin());
}

void CallDevicePreferences::chooseCallCamera(int row)
{
    // Tested before storing, so choosing the marked row again doesn't emit cameraChosen(). With an
    // unplugged choice the index is -1, so row 0 still passes and replaces the choice with the
    // default.
    if (row == callCameraIndex()) return;
    if (choose(cameraKey, callRows(CallDeviceMedia::video), row)) Q_EMIT cameraChosen();
}

void CallDevicePreferences::chooseCallMicrophone(int row)
{
    if (row != callMicrophoneIndex()) choose(microphoneKey, callRows(CallDeviceMedia::audio), row);
}

std::vector<DevicePickerRow> CallDevicePreferences::outputRows() const
{
    const QString selection = stored(outputKey);
    return callDevicePickerOptions(listed_ && isDisconnectedDevice(selection, outputs_), selection, outputs_);
}

bool CallDevicePreferences::choose(const QString& key, const std::vector<DevicePickerRow>& rows, int row)
{
    // A row outside the list, such as -1, stores nothing; with three rows, 0 to 2 are accepted.
    // The result lets a camera choice be announced only when one was stored.
    if (row < 0 || row >= int(rows.size())) return false;
    store_.setValue(key, rows[std::size_t(row)].value);
    return true;
}

void CallDevicePreferences::chooseCamera(int row)
{
    if (choose(cameraKey, cameraRows(), row)) Q_EMIT cameraChosen();
}

void CallDevicePreferences::chooseMicrophone(int row)
{
    choose(microphoneKey, microphoneRows(), row);
}

void CallDevicePreferences::chooseOutput(int row)
{
    choose(outputKey, outputRows(), row);
}

QString CallDevicePreferences::cameraNotice() const
{
    // The desktop has no per-application camera permission: access reads as granted.
    return listed_ && cameras_.empty() ? QStringLiteral("Aucune caméra détectée.") : QString();
}

// Works from the last pass and not from the stored choice, so it can name another device than the
// picker does.
QString CallDevicePreferences::microphoneInUse() const
{
    const auto listed = [&](const QString& id) {
        return std::find_if(microphones_.begin(), microphones_.end(),
                            [&](const DeviceChoice& device) { return !id.isEmpty() && device.id == id; });
    };
    // The device the call engine was put on, while the server still has it; else the server's
    // default capture device, which the engine then takes.
    auto found = appliedInput_ ? listed(*appliedInput_) : microphones_.end();
    if (found == microphones_.end()) found = listed(defaultInput_);
    if (found == microphones_.end()) return QStringLiteral("Aucun micro détecté");
    return callDeviceDisplayName(store_, found->name, found->id, CallDeviceMedia::audio);
}

bool CallDevicePreferences::mirrorCamera() const
{
    return store_.value(mirrorCameraKey, true);
}

void CallDevicePreferences::setMirrorCamera(bool on)
{
    store_.setValue(mirrorCameraKey, on);
}

int CallDevicePreferences::videoDisplayIndex() const
{
    return store_.value(classicVideoKey, false) ? 1 : 0;
}

void CallDevicePreferences::setVideoDisplayIndex(int index)
{
    if (index != 0 && index != 1) return;
    store_.setValue(classicVideoKey, index == 1);
}

std::optional<CallDeviceRename::Device> CallDevicePreferences::cameraToRename() const
{
    if (cameras_.empty()) return std::nullopt;
    const QString selection = stored(cameraKey);
    // With no choice stored the first listed camera is taken, as the camera listing carries no
    // default id. An unplugged choice gives nothing to rename, rather than falling back to another
    // camera.
    if (selection.isEmpty())
        return CallDeviceRename::Device{cameras_.front().id, CallDeviceMedia::video, cameras_.front().name};
    const auto found = std::find_if(cameras_.begin(), cameras_.end(),
                                    [&](const CameraDevice& camera) { return camera.id == selection; });
    if (found == cameras_.end()) return std::nullopt;
    return CallDeviceRename::Device{found->id, CallDeviceMedia::video, found->name};
}

std::optional<CallDeviceRename::Device> CallDevicePreferences::microphoneToRename() const
{
    const QString selection = stored(microphoneKey);
    // No choice: the server's default capture device.
    const QString id = selection.isEmpty() ? defaultInput_ : selection;
    if (id.isEmpty()) return std::nullopt;
    const auto found = std::find_if(microphones_.begin(), microphones_.end(),
                                    [&](const DeviceChoice& device) { return device.id == id; });
    if (found == microphones_.end()) return std::nullopt;
    return CallDeviceRename::Device{found->id, CallDeviceMedia::audio, found->name};
}

void CallDevicePreferences::setActive(bool active)
{
    if (active == active_) return;
    active_ = active;
    if (showing_) {
        // The old loop keeps its cancelled token and ends by itself; a new showing gets a source
        // of its own.
        showing_->cancel();
        showing_.reset();
    }
    if (active_) {
        showing_.emplace(lifetime_.token());
        parlume::detach(refreshLoop(showing_->token()));
    }
    Q_EMIT activeChanged();
}

QCoro::Task<void> CallDevicePreferences::refreshLoop(parlume::CancellationToken token)
{
    // The first pass at once, so the lists fill as the pane shows.
    while (!token.isCancelled()) {
        // A pass waits under lifetime_ and not under this token, so hiding the pane during a pass
        // lets it finish and replace the lists; the loop then ends.
        auto pass = refresh();
        co_await std::move(pass);
        auto pause = clock_.trySleep(refreshPeriod, token);
        const bool slept = co_await std::move(pause);
        if (!slept) break;
    }
}

QCoro::Task<void> CallDevicePreferences::refresh()
{
    auto audioSource = sources_.audio;
    auto cameraSource = sources_.cameras;
    // Both listings are started before either is awaited, so they can run side by side. The
    // lambdas hold copies of the callbacks and don't touch this object from another thread; an
    // unset callback gives empty lists.
    QFuture<SoundServerDevices> audioListing =
        QtConcurrent::run([audioSource] { return audioSource ? audioSource() : SoundServerDevices{}; });
    QFuture<std::vector<CameraDevice>> cameraListing =
        QtConcurrent::run([cameraSource] { return cameraSource ? cameraSource() : std::vector<CameraDevice>{}; });
    const SoundServerDevices audio = co_await parlume::guarded(lifetime_.token(), std::move(audioListing));
    std::vector<CameraDevice> cameras = co_await parlume::guarded(lifetime_.token(), std::move(cameraListing));
    // The media layer opens the server's devices by the server's names: its lists are these.
    microphones_ = mergedAudioDevices(audio.inputs, {}, {});
    outputs_ = mergedAudioDevices(audio.outputs, {}, {});
    defaultInput_ = audio.defaultInput;
    appliedInput_ = sources_.appliedInput ? sources_.appliedInput() : std::nullopt;
    cameras_ = std::move(cameras);
    listed_ = true;
    Q_EMIT changed();
}

} // namespace zelvo

#include "moc_CallDevicePreferences.cpp"
