/*
 * Builds the models behind the preferences panes, wires them to the settings store, the account
 * directory and the call model, and answers for the stored switches itself. A switch set in the
 * window is written to the store only; the store's change signal then makes readSwitches refresh
 * the cached values and notify the view. Changes made elsewhere in the store arrive by the same
 * path. The directory and the call model may each be absent, and their wiring is then left out.
 */
#include "ZelvoChat/Preferences/PreferencesModel.h"

#include "ZelvoChat/Attachments/DownloadSettingsModel.h"

#include "ZelvoChat/Bubble/BubbleColors.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlEngine>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Async/LocalZone.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Account/LinkedAccount.h"
#include "ZelvoChat/Calls/VideoCallModel.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Inbox/InboxDecisions.h"
#include "ZelvoChat/Notifications/ForegroundNotifications.h"
#include "ZelvoChat/Onboarding/ApplicationPermissionsView.h"
#include "ZelvoChat/Platform/linux/PulseSoundServer.h"
#include "ZelvoChat/Preferences/AboutPreferences.h"
#include "ZelvoChat/Preferences/AccountNetworkAccessSettings.h"
#include "ZelvoChat/Preferences/AppearancePreferences.h"
#include "ZelvoChat/Preferences/CallDevicePreferences.h"
#include "ZelvoChat/Preferences/DeviceSetupEntries.h"
#include "ZelvoChat/Preferences/EnrollmentRelaySheet.h"
#include "ZelvoChat/Preferences/LatestChoiceQueue.h"
#include "ZelvoChat/Preferences/NotificationTestAlert.h"
#include "ZelvoChat/Preferences/PreferencesCategories.h"
#include "ZelvoChat/Preferences/QuietHoursPreferences.h"
#include "ZelvoChat/Profiles/OwnProfileViewModel.h"
#include "ZelvoChat/Sounds/AccountSoundSettings.h"
#include "ZelvoChat/Sounds/SoundSettingsModel.h"
#include "ZelvoChat/Theme/Theme.h"

#include <algorithm>

namespace zelvo {

namespace {

// These texts are the names the values are stored under. Changing one makes reads miss what was
// saved and fall back to the default.
const QString previewsSwitchKey = QStringLiteral("privacy.showLinkPreviews");
const QString transcribeVoiceKey = QStringLiteral("conversations.transcribeVoice");
const QString slowAtNightKey = QStringLiteral("conversations.slowAtNight");
const QString urgentCallbacksKey = QStringLiteral("notifications.urgentCallbacksThroughFocus");
// Defined here, before the switches below copy them at start-up.
const QString mirrorSwitchKey = QStringLiteral("call.mirrorCamera");
const QString classicWindowKey = QStringLiteral("call.classicVideo");
// The device choices are the calls pane model's keys.
const QString& cameraKey = CallDevicePreferences::cameraKey;
const QString& microphoneKey = CallDevicePreferences::microphoneKey;
const QString& outputKey = CallDevicePreferences::outputKey;

} // namespace

// The position of an entry is its number in the Switch enum, since setValue and readSwitches index
// this table directly. Switch::mirrorCamera is 7, so entry 7 must hold mirrorSwitchKey; an entry
// moved alone would make one switch write another's key.
const std::vector<PreferencesModel::StoredSwitch> PreferencesModel::storedSwitches{
    {previewsSwitchKey, true},
    {InboxDecisions::acceptWizzKey, true},
    {transcribeVoiceKey, true},
    {slowAtNightKey, true},
    {urgentCallbacksKey, false},
    {InboxDecisions::showMessagePreviewKey, true},
    {InboxDecisions::foregroundSoundKey, true},
    {mirrorSwitchKey, true},
    {classicWindowKey, false},
};

// Takes one snapshot of the stored inputs without touching any model. The switch defaults written
// here repeat those in storedSwitches, so a default has to change in both places to stay the same
// for the snapshot and the window.
PreferencesModel::Preferences PreferencesModel::Preferences::read(const parlume::SettingsStore& store)
{
    Preferences preferences;
    preferences.showLinkPreviews = store.value(previewsSwitchKey, true);
    preferences.acceptWizz = store.value(InboxDecisions::acceptWizzKey, true);
    preferences.automaticVoiceTranscription = store.value(transcribeVoiceKey, true);
    preferences.slowAtNight = store.value(slowAtNightKey, true);
    preferences.urgentCallbacksThroughFocus = store.value(urgentCallbacksKey, false);
    preferences.showMessagePreview = showsMessagePreview(store);
    // The choice the inbox applies: an absent or unknown case follows the preview switch.
    preferences.foregroundPreview = rawValue(currentForegroundPreview(store));
    preferences.foregroundSound = store.value(InboxDecisions::foregroundSoundKey, true);
    preferences.theme = ChatAppearance::themeFromRawValue(store.value(ChatAppearance::themeKey, QString()));
    preferences.enrollmentRelay = store.value(enrollmentRelayKey, QString());
    preferences.camera = store.value(cameraKey, QString());
    preferences.mirrorCamera = store.value(mirrorSwitchKey, true);
    preferences.classicVideo = store.value(classicWindowKey, false);
    preferences.microphone = store.value(microphoneKey, QString());
    preferences.output = store.value(outputKey, QString());
    // The light and dark colours are optionals in the snapshot, so one that is not set stays
    // distinct from black, which is 0.
    const ChatPalettePreferences palette = ChatPalettePreferences::read(store);
    preferences.previousFill = palette.fill;
    preferences.previousInk = palette.ink;
    preferences.lightFill = palette.lightFill;
    preferences.darkFill = palette.darkFill;
    preferences.lightInk = palette.lightInk;
    preferences.darkInk = palette.darkInk;
    return preferences;
}

bool PreferencesModel::storeSwitch(parlume::SettingsStore& store, const QString& key, bool value)
{
    // The key is looked up before anything is written, so a refused key causes no change signal
    // either.
    const bool known = std::any_of(storedSwitches.begin(), storedSwitches.end(),
                                   [&](const StoredSwitch& stored) { return stored.key == key; });
    if (!known) return false;
    store.setValue(key, value);
    return true;
}

// `host` is moved into host_ here, so the body must read host_ alone. The child models are created
// with this object as parent and are deleted with it.
PreferencesModel::PreferencesModel(parlume::SettingsStore& store, PreferencesHost host, QObject* parent)
    : QObject(parent), store_(store), host_(std::move(host)),
      downloads_(new DownloadSettingsModel(store, nullptr, this)),
      sounds_(new SoundSettingsModel(AccountSoundSettings::shared(), this))
{
    // classicVideo is the last enumerator, number 8, which makes nine slots in values_. The
    // assertion does not measure storedSwitches, a run-time vector: a new switch needs an
    // enumerator, a slot and a table entry at the same position, and this line must name whichever
    // enumerator comes last.
    static_assert(std::tuple_size_v<decltype(values_)> == std::size_t(Switch::classicVideo) + 1);
    categories_ = new PreferencesCategories(
        [] {
            // None before the composition makes the account's sounds.
            if (AccountSoundSettings* sounds = AccountSoundSettings::shared())
                sounds->play(SoundSlot::settingsNavigation);
        },
        this);
    appearance_ = new AppearancePreferences(
        store_, [] { return Theme::shared().dark(); }, this);
    quietHours_ = new QuietHoursPreferences(store_, parlume::localZone(), this);
    trafficCover_ =
        new TrafficCoverSettings(store_, parlume::localZone(), QLocale(QLocale::French, QLocale::France), this);
    networkAccess_ = new AccountNetworkAccessSettings(host_.directory, this);
    CallDevicePreferences::Sources sources{.audio = &listPulseSoundDevices};
    // May be null. The lambdas below keep this raw pointer, so the call model has to outlive the
    // models that hold them.
    VideoCallModel* video = host_.video;
    // The cameras a call captures are the call layer's own list.
    if (video) {
        sources.cameras = [video] { return video->capture().availableCameras(); };
        sources.appliedInput = [video] { return video->capture().appliedMicrophone(); };
    }
    callDevices_ = new CallDevicePreferences(store_, host_.clock ? *host_.clock : parlume::ContinuousClock::system(),
                                             std::move(sources), this);
    // A camera chosen during a call moves the call's camera to it; a failure shows in the call.
    // Choices made while the camera moves wait for it, so two switches never overlap.
    if (video) {
        cameraSwitches_ =
            std::make_unique<LatestChoiceQueue>([video] { return video->capture().switchToSelectedCamera(); });
        connect(callDevices_, &CallDevicePreferences::cameraChosen, this, [this] { cameraSwitches_->request(); });
    }
    // The centre the application's alerts go to, attached when the application starts.
    notificationTest_ = new NotificationTestAlert(
        [this] {
            // Built anew at each call, so a centre attached after this constructor has run is
            // still found.
            return NotificationDelivery{.center = ForegroundNotifications::shared().center(),
                                        .settings = &store_,
                                        .currentDate = host_.currentDate};
        },
        this);
    deviceSetup_ = new DeviceSetupEntries(store_, host_.directory, host_.openDeviceLink, this);
    // The empty launcher makes the shortcut fill in the desktop's own two functions.
    passwordVault_ = new PasswordVaultShortcut({}, this);
    // With the call model the test is the call's own: in a call it meters the call's microphone,
    // outside one it opens the chosen microphone the way a call would, and it waits while a call
    // is being set up.
    MicrophoneTestControls::Runner testRunner =
        video ? MicrophoneTestControls::Runner([video](std::function<void(float)> onLevel,
                                                       parlume::CancellationToken token) {
            return video->capture().microphoneTest().startMicrophoneTest(std::move(onLevel), std::move(token));
        })
              : MicrophoneTestControls::recorder(host_.microphone,
                                                 host_.clock ? *host_.clock : parlume::ContinuousClock::system());
    microphoneTest_ = new MicrophoneTestControls(std::move(testRunner), this);
    callAvailability_ = new ApplicationPermissionsView({.store = &store_}, this);
    about_ = new AboutPreferences(
        {.reportProblem = host_.reportProblem, .updates = host_.updates, .video = host_.video, .clock = host_.clock},
        this);
    accountPane_ = new AccountPanePreferences(host_.directory, {}, {}, host_.openRecoveryKey, this);
    // Fills values_ before the window can read it; until here it holds false throughout, whatever
    // the defaults say.
    readSwitches();
    connect(&store_, &parlume::SettingsStore::changed, this, [this](const QString& key) {
        // The banner choice is not cached in values_ but read from the store on each request, so
        // announcing the change is enough. A key of the switch table goes through readSwitches
        // instead, which signals only when a value differs.
        if (key == InboxDecisions::foregroundPreviewKey) Q_EMIT switchesChanged();
        if (std::any_of(storedSwitches.begin(), storedSwitches.end(),
                        [&](const StoredSwitch& stored) { return stored.key == key; }))
            readSwitches();
    });
    // The entries that need an account follow it.
    if (ConversationDirectory* directory = host_.directory) {
        // The display name wins, then the pseudonym, then an empty line.
        const auto profileLine = [this, directory] {
            categories_->setProfileLine(
                directory->names().ownDisplayName().value_or(directory->context().ownPseudo().value_or(QString())));
        };
        // Called once by hand for the starting value, since the two signals tell of later changes
        // only.
        profileLine();
        connect(directory, &ConversationDirectory::ownPseudoChanged, this, profileLine);
        connect(directory, &ConversationDirectory::ownProfileChanged, this, profileLine);
        makeOwnProfile();
        // currentChanged is silent when the row shown is clicked again, so a second click on the
        // profile keeps the edit in progress; leaving and coming back makes a new model.
        connect(categories_, &PreferencesCategories::currentChanged, this, [this] {
            if (categories_->current() == PreferencesCategory::profile) makeOwnProfile();
        });
    }
    if (video) {
        // The call model's signal is not specific to noise reduction. Comparing with the level
        // last announced keeps other changes from notifying the view.
        connect(video, &VideoCallModel::changed, this, [this] {
            if (shownNoiseReduction_ == noiseReduction()) return;
            shownNoiseReduction_ = noiseReduction();
            Q_EMIT noiseReductionChanged();
        });
        // Replaces the initial -1, which matches no level, so that the first unrelated change of
        // the call is not announced as a new level.
        shownNoiseReduction_ = noiseReduction();
    }
}

QStringList PreferencesModel::noiseReductionTitles() const
{
    // The order must follow the values of MicrophoneNoiseReduction, because indexes and levels are
    // cast into each other.
    return {QStringLiteral("Sans"), QStringLiteral("Faible"), QStringLiteral("Normal"), QStringLiteral("Élevé")};
}

int PreferencesModel::noiseReduction() const
{
    return host_.video ? int(host_.video->capture().noiseReduction()) : int(MicrophoneNoiseReduction::normal);
}

void PreferencesModel::setNoiseReduction(int index)
{
    // The four titles set the range: 0 to 3 pass, -1 and 4 change nothing. No signal is sent from
    // here; the handler on the call model's changes does that.
    if (!host_.video || index < 0 || index >= noiseReductionTitles().size()) return;
    host_.video->capture().setNoiseReduction(MicrophoneNoiseReduction(index));
}

// Defined here because cameraSwitches_ is a unique_ptr to a class the header only declares, and
// deleting it needs the full type.
PreferencesModel::~PreferencesModel() = default;

void PreferencesModel::readSwitches()
{
    // Reading into a fresh array allows one comparison of the whole set: several differences give
    // a single switchesChanged, and a store change that leaves the values equal gives none.
    decltype(values_) values{};
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = store_.value(storedSwitches[i].key, storedSwitches[i].defaultValue);
    if (values == values_) return;
    values_ = values;
    Q_EMIT switchesChanged();
}

int PreferencesModel::foregroundPreviewIndex() const
{
    return int(currentForegroundPreview(store_));
}

void PreferencesModel::setForegroundPreviewIndex(int index)
{
    // Checked before the cast, so a number such as -1 or 3 never becomes a stored case.
    if (index < int(ForegroundPreview::hidden) || index > int(ForegroundPreview::message)) return;
    store_.setValue(InboxDecisions::foregroundPreviewKey, rawValue(ForegroundPreview(index)));
}

// The key comes from the table itself, so storeSwitch cannot refuse it and its result is not
// looked at.
void PreferencesModel::setValue(Switch which, bool value)
{
    // The store's change signal brings the new value back here.
    storeSwitch(store_, storedSwitches[std::size_t(which)].key, value);
}

void PreferencesModel::goBack()
{
    // Calling an empty std::function throws, and a host may leave this one out.
    if (host_.goBack) host_.goBack();
}

void PreferencesModel::makeOwnProfile()
{
    // The view of the old one goes with its pane; it is deleted once that has happened.
    if (ownProfile_) ownProfile_->deleteLater();
    // Dereferences the directory, so this may be called only when there is one; both calls sit
    // inside the constructor's directory branch.
    ownProfile_ = new OwnProfileViewModel(
        *host_.directory, [](const QString& text) { QGuiApplication::clipboard()->setText(text); }, this);
    // This model deletes the profile itself, so the QML engine's garbage collector must not. It is
    // set before the signal lets the view reach the object.
    QQmlEngine::setObjectOwnership(ownProfile_, QQmlEngine::CppOwnership);
    // Sent once the new pointer is in place and while the old object still exists, so bindings can
    // move over before the event loop deletes it.
    Q_EMIT ownProfileChanged();
}

} // namespace zelvo

#include "moc_PreferencesModel.cpp"
