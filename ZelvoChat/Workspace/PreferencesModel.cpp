#include "ZelvoChat/Workspace/PreferencesModel.h"

#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Account/LinkedAccount.h"
#include "ZelvoChat/Inbox/InboxNotifications.h"
#include "ZelvoChat/Workspace/ConversationList.h"

#include <algorithm>

namespace zelvo {

namespace {

const QString showLinkPreviewsKey = QStringLiteral("privacy.showLinkPreviews");
const QString transcribeVoiceKey = QStringLiteral("conversations.transcribeVoice");
const QString slowAtNightKey = QStringLiteral("conversations.slowAtNight");
const QString urgentCallbacksKey = QStringLiteral("notifications.urgentCallbacksThroughFocus");
const QString cameraKey = QStringLiteral("call.camera");
const QString mirrorCameraKey = QStringLiteral("call.mirrorCamera");
const QString classicVideoKey = QStringLiteral("call.classicVideo");
const QString microphoneKey = QStringLiteral("call.microphone");
const QString outputKey = QStringLiteral("call.output");

// A stored colour: an integer within 24 bits; anything else reads as none.
std::optional<int> storedColor(const parlume::SettingsStore& store, const QString& key)
{
    const auto raw = store.rawValue(key);
    if (!raw || !raw->is_number_integer()) return std::nullopt;
    const auto value = raw->get<std::int64_t>();
    if (value < 0 || value > 0xFFFFFF) return std::nullopt;
    return int(value);
}

} // namespace

const std::vector<PreferencesModel::StoredSwitch> PreferencesModel::storedSwitches{
    {showLinkPreviewsKey, true},
    {InboxNotifications::acceptWizzKey, true},
    {transcribeVoiceKey, true},
    {slowAtNightKey, true},
    {urgentCallbacksKey, false},
    {InboxNotifications::showMessagePreviewKey, true},
    {InboxNotifications::foregroundSoundKey, true},
    {mirrorCameraKey, true},
    {classicVideoKey, false},
};

PreferencesModel::Preferences PreferencesModel::Preferences::read(const parlume::SettingsStore& store)
{
    Preferences preferences;
    preferences.showLinkPreviews = store.value(showLinkPreviewsKey, true);
    preferences.acceptWizz = store.value(InboxNotifications::acceptWizzKey, true);
    preferences.automaticVoiceTranscription = store.value(transcribeVoiceKey, true);
    preferences.slowAtNight = store.value(slowAtNightKey, true);
    preferences.urgentCallbacksThroughFocus = store.value(urgentCallbacksKey, false);
    preferences.showMessagePreview = store.value(InboxNotifications::showMessagePreviewKey, true);
    // An absent or unknown case follows the system notifications' preview switch.
    using Preview = InboxNotifications::ForegroundPreview;
    preferences.foregroundPreview =
        rawValue(foregroundPreviewFromRawValue(store.value(InboxNotifications::foregroundPreviewKey, QString()))
                     .value_or(preferences.showMessagePreview ? Preview::message : Preview::identity));
    preferences.foregroundSound = store.value(InboxNotifications::foregroundSoundKey, true);
    preferences.theme = ChatAppearance::themeFromRawValue(store.value(ChatAppearance::themeKey, QString()));
    preferences.enrollmentRelay = store.value(enrollmentRelayKey, QString());
    preferences.camera = store.value(cameraKey, QString());
    preferences.mirrorCamera = store.value(mirrorCameraKey, true);
    preferences.classicVideo = store.value(classicVideoKey, false);
    preferences.microphone = store.value(microphoneKey, QString());
    preferences.output = store.value(outputKey, QString());
    preferences.previousFill = storedColor(store, QStringLiteral("chat.outgoingBubbleColor")).value_or(0x007CE8);
    preferences.previousInk = storedColor(store, QStringLiteral("chat.bubbleTextColor")).value_or(0xFFFFFF);
    preferences.lightFill = storedColor(store, QStringLiteral("chat.outgoingBubbleColor.light"));
    preferences.darkFill = storedColor(store, QStringLiteral("chat.outgoingBubbleColor.dark"));
    preferences.lightInk = storedColor(store, QStringLiteral("chat.bubbleTextColor.light"));
    preferences.darkInk = storedColor(store, QStringLiteral("chat.bubbleTextColor.dark"));
    return preferences;
}

bool PreferencesModel::storeSwitch(parlume::SettingsStore& store, const QString& key, bool value)
{
    const bool known = std::any_of(storedSwitches.begin(), storedSwitches.end(),
                                   [&](const StoredSwitch& stored) { return stored.key == key; });
    if (!known) return false;
    store.setValue(key, value);
    return true;
}

PreferencesModel::PreferencesModel(parlume::SettingsStore& store, ConversationList* root, QObject* parent)
    : QObject(parent), store_(store), root_(root)
{
    static_assert(std::tuple_size_v<decltype(values_)> == std::size_t(Switch::classicVideo) + 1);
    readSwitches();
    connect(&store_, &parlume::SettingsStore::changed, this, [this](const QString& key) {
        if (std::any_of(storedSwitches.begin(), storedSwitches.end(),
                        [&](const StoredSwitch& stored) { return stored.key == key; }))
            readSwitches();
    });
}

PreferencesModel::~PreferencesModel() = default;

void PreferencesModel::readSwitches()
{
    decltype(values_) values{};
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = store_.value(storedSwitches[i].key, storedSwitches[i].defaultValue);
    if (values == values_) return;
    values_ = values;
    Q_EMIT switchesChanged();
}

void PreferencesModel::setValue(Switch which, bool value)
{
    // The store's change signal brings the new value back here.
    storeSwitch(store_, storedSwitches[std::size_t(which)].key, value);
}

WorkspaceContent* PreferencesModel::account() const
{
    return root_ ? root_->content() : nullptr;
}

void PreferencesModel::goBack()
{
    if (root_) root_->setShowPreferences(false);
}

} // namespace zelvo
