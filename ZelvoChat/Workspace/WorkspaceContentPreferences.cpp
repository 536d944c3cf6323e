#include "ZelvoChat/Workspace/WorkspaceContent.h"

#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Account/LinkedAccount.h"
#include "ZelvoChat/Inbox/InboxNotifications.h"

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

const std::vector<WorkspaceContent::StoredSwitch> WorkspaceContent::storedSwitches{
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

WorkspaceContent::Preferences WorkspaceContent::Preferences::read(const parlume::SettingsStore& store)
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

WorkspaceContent::Preferences WorkspaceContent::preferences() const
{
    return Preferences::read(store());
}

bool WorkspaceContent::setStoredSwitch(const QString& key, bool value)
{
    const bool known = std::any_of(storedSwitches.begin(), storedSwitches.end(),
                                   [&](const StoredSwitch& stored) { return stored.key == key; });
    if (!known) return false;
    store().setValue(key, value);
    return true;
}

} // namespace zelvo
