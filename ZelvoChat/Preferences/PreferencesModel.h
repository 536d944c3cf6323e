#pragma once

// The preferences window: its categories and the model of each pane (one property per stored
// switch, each read from its key or its default and written back there; the appearance, quiet
// hours, call devices and device set-up in their own models), the account's entries and the way
// back to the workspace. The keys stay in the implementations; the view knows the switches by name only.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <QDateTime>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ZelvoChat/Platform/ChatAppearance.h"
#include "ZelvoChat/Preferences/AccountPanePreferences.h"
#include "ZelvoChat/Preferences/MicrophoneTestControls.h"
#include "ZelvoChat/Preferences/PasswordVaultShortcut.h"

namespace parlume {
class ContinuousClock;
class SettingsStore;
} // namespace parlume

namespace zelvo {

class AboutPreferences;
class AppearancePreferences;
class AudioCapture;
class ApplicationPermissionsView;
class CallDevicePreferences;
class ConversationDirectory;
class DeviceSetupEntries;
class DownloadSettingsModel;
class LatestChoiceQueue;
class AccountNetworkAccessSettings;
class NotificationTestAlert;
class OwnProfileViewModel;
class PreferencesCategories;
class QuietHoursPreferences;
class SoftwareUpdates;
class SoundSettingsModel;
class TrafficCoverSettings;
class VideoCallModel;

// What the window that shows the preferences gives them: the account, the call, the window's clock
// and the ways out of the pane. Without a directory the preferences run alone (a benchmark, a
// test of the switches): what needs an account is then not offered.
struct PreferencesHost {
    ConversationDirectory* directory = nullptr;
    VideoCallModel* video = nullptr;
    parlume::ContinuousClock* clock = nullptr;
    std::function<QDateTime()> currentDate;
    // Leaves the preferences for the conversations.
    std::function<void()> goBack;
    // The device-linking sheet, for a device that holds the account, and its recovery key.
    std::function<void()> openDeviceLink;
    std::function<void()> openRecoveryKey;
    // The sign-out button's model (the workspace's content), shown only with one.
    QObject* account = nullptr;
    // « Signaler un problème… » and « Mettre à jour… »: the window's problem report and the
    // application's update facade; each entry shows only with what answers it.
    std::function<void()> reportProblem;
    SoftwareUpdates* updates = nullptr;
    // The microphone « Tester le micro » records from: the application's, once it has one; the
    // desktop's when empty or none.
    std::function<AudioCapture*()> microphone;
};

class PreferencesModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with the workspace layout's model")
    Q_PROPERTY(bool showLinkPreviews READ showLinkPreviews WRITE setShowLinkPreviews NOTIFY switchesChanged)
    Q_PROPERTY(bool acceptWizz READ acceptWizz WRITE setAcceptWizz NOTIFY switchesChanged)
    Q_PROPERTY(bool automaticVoiceTranscription READ automaticVoiceTranscription WRITE setAutomaticVoiceTranscription
                   NOTIFY switchesChanged)
    Q_PROPERTY(bool slowAtNight READ slowAtNight WRITE setSlowAtNight NOTIFY switchesChanged)
    Q_PROPERTY(bool urgentCallbacksThroughFocus READ urgentCallbacksThroughFocus WRITE setUrgentCallbacksThroughFocus
                   NOTIFY switchesChanged)
    Q_PROPERTY(bool showMessagePreview READ showMessagePreview WRITE setShowMessagePreview NOTIFY switchesChanged)
    Q_PROPERTY(bool foregroundSound READ foregroundSound WRITE setForegroundSound NOTIFY switchesChanged)
    // « Contenu de la bannière »: 0 "Masquer la bannière", 1 "Nom et photo", 2 "Nom, photo et
    // message", stored as "hidden", "identity", "message".
    Q_PROPERTY(
        int foregroundPreviewIndex READ foregroundPreviewIndex WRITE setForegroundPreviewIndex NOTIFY switchesChanged)
    Q_PROPERTY(bool mirrorCamera READ mirrorCamera WRITE setMirrorCamera NOTIFY switchesChanged)
    Q_PROPERTY(bool classicVideo READ classicVideo WRITE setClassicVideo NOTIFY switchesChanged)
    // The sign-out button's model; null when the application runs without an account directory.
    Q_PROPERTY(QObject* account READ account CONSTANT)
    // The relay set-up, the manual configuration and the device link.
    Q_PROPERTY(zelvo::DeviceSetupEntries* deviceSetup READ deviceSetup CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/Preferences/DeviceSetupEntries.h")
    // The account pane's face and its web-vault entry.
    Q_PROPERTY(zelvo::AccountPanePreferences* accountPane READ accountPane CONSTANT)
    // « À propos »: the version, the problem report and the update check.
    Q_PROPERTY(zelvo::AboutPreferences* about MEMBER about_ CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/Preferences/AboutPreferences.h")
    // The download and screen-capture sections.
    Q_PROPERTY(zelvo::DownloadSettingsModel* downloads READ downloads CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/Attachments/DownloadSettingsModel.h")
    // The sound page, on the composition's account sound settings.
    Q_PROPERTY(zelvo::SoundSettingsModel* sounds READ sounds CONSTANT)
    // « Réduction du bruit du micro »: the levels' titles from none to the most, and the one in
    // effect, which a running call's microphone takes at once; shown with the call model only.
    Q_PROPERTY(bool offersNoiseReduction READ offersNoiseReduction CONSTANT)
    Q_PROPERTY(QStringList noiseReductionTitles READ noiseReductionTitles CONSTANT)
    Q_PROPERTY(int noiseReduction READ noiseReduction NOTIFY noiseReductionChanged)
    Q_MOC_INCLUDE("ZelvoChat/Sounds/SoundSettingsModel.h")
    // « Profil »: the own profile, made anew each time the category is chosen, so an edit left
    // there starts over; none without an account directory.
    Q_PROPERTY(zelvo::OwnProfileViewModel* ownProfile MEMBER ownProfile_ NOTIFY ownProfileChanged)
    Q_MOC_INCLUDE("ZelvoChat/Profiles/OwnProfileViewModel.h")
    // The sidebar and the pane shown.
    Q_PROPERTY(zelvo::PreferencesCategories* categories READ categories CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/Preferences/PreferencesCategories.h")
    Q_PROPERTY(zelvo::AppearancePreferences* appearance READ appearance CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/Preferences/AppearancePreferences.h")
    Q_PROPERTY(zelvo::QuietHoursPreferences* quietHours READ quietHours CONSTANT)
    // « Confidentialité et sécurité »: the cover traffic's days and hours.
    Q_PROPERTY(zelvo::TrafficCoverSettings* trafficCover MEMBER trafficCover_ CONSTANT)
    // The addresses the account may be used from, while this device holds an account.
    Q_PROPERTY(zelvo::AccountNetworkAccessSettings* networkAccess MEMBER networkAccess_ CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/Preferences/AccountNetworkAccessSettings.h")
    Q_MOC_INCLUDE("ZelvoChat/Preferences/QuietHoursPreferences.h")
    Q_PROPERTY(zelvo::NotificationTestAlert* notificationTest MEMBER notificationTest_ CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/Preferences/NotificationTestAlert.h")
    Q_PROPERTY(zelvo::CallDevicePreferences* callDevices READ callDevices CONSTANT)
    // « Tester le micro », beside the microphone choice.
    Q_PROPERTY(zelvo::MicrophoneTestControls* microphoneTest MEMBER microphoneTest_ CONSTANT)
    // « Disponibilité »: whether chosen contacts may see another application use the camera or
    // microphone, as the permissions checklist keeps it.
    Q_PROPERTY(zelvo::ApplicationPermissionsView* callAvailability MEMBER callAvailability_ CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/Onboarding/ApplicationPermissionsView.h")
    Q_MOC_INCLUDE("ZelvoChat/Preferences/CallDevicePreferences.h")
    // « Mots de passe »: the button that opens the password vault's own application.
    Q_PROPERTY(zelvo::PasswordVaultShortcut* passwordVault MEMBER passwordVault_ CONSTANT)

public:
    // The stored inputs of the preferences pane, each read from its key or its default.
    struct Preferences {
        bool showLinkPreviews = true;
        bool acceptWizz = true;
        bool automaticVoiceTranscription = true;
        bool slowAtNight = true;
        bool urgentCallbacksThroughFocus = false;
        bool showMessagePreview = true;
        QString foregroundPreview = QStringLiteral("message");
        bool foregroundSound = true;
        ChatAppearance::Theme theme = ChatAppearance::Theme::system;
        QString enrollmentRelay;
        QString camera;
        bool mirrorCamera = true;
        bool classicVideo = false;
        QString microphone;
        QString output;
        // Own bubble and text colours (24-bit RGB).
        int previousFill = 0x007CE8;
        int previousInk = 0xFFFFFF;
        std::optional<int> lightFill;
        std::optional<int> darkFill;
        std::optional<int> lightInk;
        std::optional<int> darkInk;

        bool operator==(const Preferences&) const = default;
        static Preferences read(const parlume::SettingsStore& store);
    };

    // The pane's switches, in the order of `storedSwitches`.
    enum class Switch {
        showLinkPreviews,
        acceptWizz,
        automaticVoiceTranscription,
        slowAtNight,
        urgentCallbacksThroughFocus,
        showMessagePreview,
        foregroundSound,
        mirrorCamera,
        classicVideo,
    };
    // Each stored Boolean input of the pane: its key and its default.
    struct StoredSwitch {
        QString key;
        bool defaultValue = false;
    };
    static const std::vector<StoredSwitch> storedSwitches;
    // Stores one of the pane's switches; any other key is refused (false) and nothing is stored.
    static bool storeSwitch(parlume::SettingsStore& store, const QString& key, bool value);

    PreferencesModel(parlume::SettingsStore& store, PreferencesHost host, QObject* parent = nullptr);
    ~PreferencesModel() override;

    bool value(Switch which) const { return values_[std::size_t(which)]; }
    void setValue(Switch which, bool value);

    bool showLinkPreviews() const { return value(Switch::showLinkPreviews); }
    void setShowLinkPreviews(bool on) { setValue(Switch::showLinkPreviews, on); }
    bool acceptWizz() const { return value(Switch::acceptWizz); }
    void setAcceptWizz(bool on) { setValue(Switch::acceptWizz, on); }
    bool automaticVoiceTranscription() const { return value(Switch::automaticVoiceTranscription); }
    void setAutomaticVoiceTranscription(bool on) { setValue(Switch::automaticVoiceTranscription, on); }
    bool slowAtNight() const { return value(Switch::slowAtNight); }
    void setSlowAtNight(bool on) { setValue(Switch::slowAtNight, on); }
    bool urgentCallbacksThroughFocus() const { return value(Switch::urgentCallbacksThroughFocus); }
    void setUrgentCallbacksThroughFocus(bool on) { setValue(Switch::urgentCallbacksThroughFocus, on); }
    bool showMessagePreview() const { return value(Switch::showMessagePreview); }
    void setShowMessagePreview(bool on) { setValue(Switch::showMessagePreview, on); }
    bool foregroundSound() const { return value(Switch::foregroundSound); }
    void setForegroundSound(bool on) { setValue(Switch::foregroundSound, on); }
    int foregroundPreviewIndex() const;
    void setForegroundPreviewIndex(int index);
    bool mirrorCamera() const { return value(Switch::mirrorCamera); }
    void setMirrorCamera(bool on) { setValue(Switch::mirrorCamera, on); }
    bool classicVideo() const { return value(Switch::classicVideo); }
    void setClassicVideo(bool on) { setValue(Switch::classicVideo, on); }

    QObject* account() const { return host_.account; }
    DownloadSettingsModel* downloads() const { return downloads_; }
    SoundSettingsModel* sounds() const { return sounds_; }
    PreferencesCategories* categories() const { return categories_; }
    AppearancePreferences* appearance() const { return appearance_; }
    QuietHoursPreferences* quietHours() const { return quietHours_; }
    CallDevicePreferences* callDevices() const { return callDevices_; }
    // The account pane, which the application hands the web-vault approval sheet.
    AccountPanePreferences* accountPane() const { return accountPane_; }
    // The way back to the workspace.
    Q_INVOKABLE void goBack();
    DeviceSetupEntries* deviceSetup() const { return deviceSetup_; }

    bool offersNoiseReduction() const { return host_.video != nullptr; }
    QStringList noiseReductionTitles() const;
    int noiseReduction() const;
    // The level at `index` of the titles; any other index changes nothing.
    Q_INVOKABLE void setNoiseReduction(int index);

Q_SIGNALS:
    void switchesChanged();
    void noiseReductionChanged();
    void ownProfileChanged();

private:
    void readSwitches();
    void makeOwnProfile();

    parlume::SettingsStore& store_;
    PreferencesHost host_;
    DownloadSettingsModel* downloads_ = nullptr;
    SoundSettingsModel* sounds_ = nullptr;
    PreferencesCategories* categories_ = nullptr;
    AppearancePreferences* appearance_ = nullptr;
    QuietHoursPreferences* quietHours_ = nullptr;
    TrafficCoverSettings* trafficCover_ = nullptr;
    AccountNetworkAccessSettings* networkAccess_ = nullptr;
    CallDevicePreferences* callDevices_ = nullptr;
    ApplicationPermissionsView* callAvailability_ = nullptr;
    NotificationTestAlert* notificationTest_ = nullptr;
    PasswordVaultShortcut* passwordVault_ = nullptr;
    MicrophoneTestControls* microphoneTest_ = nullptr;
    DeviceSetupEntries* deviceSetup_ = nullptr;
    AccountPanePreferences* accountPane_ = nullptr;
    OwnProfileViewModel* ownProfile_ = nullptr;
    AboutPreferences* about_ = nullptr;
    // One camera switch of the running call at a time, the latest choice last.
    std::unique_ptr<LatestChoiceQueue> cameraSwitches_;
    std::array<bool, 9> values_{};
    int shownNoiseReduction_ = -1;
};

} // namespace zelvo
