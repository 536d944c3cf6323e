#include "ZelvoChat/Workspace/DesktopServices.h"

#include "ParlumeCore/Security/UpdateChannel.h"
#include "ZelvoChat/Events/RelayEvents.h"
#include "ZelvoChat/Platform/ClientReport.h"
#include "ZelvoChat/Platform/MacBrowserDiagnostic.h"
#include "ZelvoChat/Platform/linux/WaveSound.h"
#include "ZelvoChat/Reports/BugReportDraft.h"

#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>

#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Attachments/AttachmentPrefetcher.h"
#include "ParlumeCore/Attachments/EncryptedImageCache.h"
#include "ParlumeCore/Build/BuildConstants.h"
#include "ParlumeCore/Calls/CallGuestClient.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Account/ChatWallpaper.h"
#include "ZelvoChat/Attachments/AnimatedGIFView.h"
#include "ZelvoChat/Attachments/AttachmentDownloads.h"
#include "ZelvoChat/Attachments/AttachmentImagePresenter.h"
#include "ZelvoChat/Attachments/AttachmentPreviewCache.h"
#include "ZelvoChat/Attachments/AttachmentVideoPresenter.h"
#include "ZelvoChat/Attachments/DefaultSaveFolders.h"
#include "ZelvoChat/Attachments/ThumbnailImage.h"
#include "ZelvoChat/Banners/DirectoryCallbacks.h"
#include "ZelvoChat/Calls/ExternalMediaPresence.h"
#include "ZelvoChat/Calls/VideoCallModel.h"
#include "ZelvoChat/Conversation/OfflineHistory.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Directory/OfflineHistoryStore.h"
#include "ZelvoChat/Inbox/InboxNotifications.h"
#include "ZelvoChat/Inbox/SoundPreview.h"
#include "ZelvoChat/Inbox/SoundSlots.h"
#include "ZelvoChat/Notifications/CallbackRequestsModel.h"
#include "ZelvoChat/Notifications/ForegroundNotifications.h"
#include "ZelvoChat/Notifications/NotificationDelivery.h"
#include "ZelvoChat/Onboarding/OnboardingView.h"
#include "ZelvoChat/Platform/FileChooser.h"
#include "ZelvoChat/Platform/linux/DesktopEntry.h"
#include "ZelvoChat/Platform/linux/DesktopSystemSettings.h"
#include "ZelvoChat/Platform/linux/FreedesktopNotificationCenter.h"
#include "ZelvoChat/Platform/linux/PortalFileChooser.h"
#include "ZelvoChat/Platform/linux/ResourceSoundPlayer.h"
#include "ZelvoChat/Platform/linux/SecretServiceStore.h"
#include "ZelvoChat/Platform/linux/SleepInhibitor.h"
#include "ZelvoChat/Platform/linux/UnityLauncherBadge.h"
#include "ZelvoChat/Sounds/AccountSoundSettings.h"
#include "ZelvoChat/Sounds/ConversationSoundSettings.h"
#include "ZelvoChat/Sounds/SlotCallSoundOutput.h"
#include "ZelvoChat/Stickers/OptionalArtwork.h"
#include "ZelvoChat/Voice/VoiceTranscriptCache.h"

namespace zelvo {

namespace {

using Configuration = ConversationList::Configuration;

// The size an expiring photo is decoded at to tell it is one: small, the whole picture is read.
constexpr int photoCheckPixels = 64;

// Plain functions, so each coroutine keeps its own copies rather than a lambda's captures.

// The image cache, the prefetcher and the voice transcripts serve the account in place, and forget
// what they held or queued for another.
QCoro::Task<void> handOverPrefetcher(Configuration configuration)
{
    // Artwork comes from the account's own relay (the default one until an account has one), and
    // each activation fetches the stickers still missing.
    if (OptionalArtwork* artwork = OptionalArtwork::shared()) {
        if (configuration) artwork->setRelay(QUrl(configuration->address));
        parlume::detach(artwork->prepareStickers());
    }
    parlume::EncryptedImageCache::shared().activate(configuration);
    parlume::AttachmentPrefetcher::shared().setOwner(configuration);
    QCoro::Task<void> transcripts = VoiceTranscriptCache::shared().setAccount(configuration);
    co_await std::move(transcripts);
}

QCoro::Task<void> markRead(QPointer<InboxNotifications> inbox, QPointer<ConversationDirectory> directory, QUuid chat,
                           parlume::CancellationToken token)
{
    if (!inbox || !directory) co_return;
    co_await inbox->readMarking().markConversationRead(chat, *directory, std::move(token));
}

QCoro::Task<void> removeFromDirectory(QPointer<ConversationDirectory> directory, QUuid conversation)
{
    if (!directory) throw parlume::CancelledError();
    // A picture the account imported as the conversation's wallpaper is this device's only copy:
    // it goes once the conversation does.
    const std::optional<QString> wallpaper = directory->presentations().presentation(conversation).wallpaper;
    const QString folder = directory->appearances().wallpaperFolder();
    co_await directory->groupCommands().removeConversation(conversation);
    if (!wallpaper || ChatWallpaper::isPreset(*wallpaper)) co_return;
    try {
        QFile::remove(customWallpaperPath(folder, *wallpaper));
    } catch (const parlume::MessagingError&) {
        // Not the name of an imported picture: no file to remove.
    }
}

// The client is built inside the coroutine: its command goes out from the task's own copy.
QCoro::Task<void> requestJoin(parlume::RelayConfiguration configuration, QUuid peer, parlume::CancellationToken token)
{
    const parlume::CallGuestClient client(configuration);
    co_await client.requestJoin(peer, std::move(token));
}

} // namespace

DesktopServices::DesktopServices() : DesktopServices(Environment{}) {}

DesktopServices::DesktopServices(Environment environment) : environment_(std::move(environment))
{
    ConversationDirectory::Environment& parts = environment_.directory;
    if (!parts.secrets) {
        ownSecrets_ = std::make_unique<SecretServiceStore>();
        parts.secrets = ownSecrets_.get();
    }
    if (!parts.settings) parts.settings = &parlume::SettingsStore::standard();
    settings_ = parts.settings;
    // A conversation's sends sound through this run's slots, the account's sounds and not the
    // conversation's own; a model that outlives the run is silent.
    if (!parts.playSound)
        parts.playSound = [this, alive = lifetime_.token()](const QString& slot) {
            const auto parsed = soundSlotFromRawValue(slot);
            if (!alive.isCancelled() && sounds_ && parsed) sounds_->play(*parsed);
        };
    directory_ = std::make_unique<ConversationDirectory>(parts);
    accountSounds_ = std::make_unique<AccountSoundSettings>(*settings_);
    AccountSoundSettings::setShared(accountSounds_.get());
    // The sounds of the artwork catalogue join the slots' options, fetched and checked like any
    // artwork; asked at each use, so that whichever catalogue the application registers answers.
    SoundPreset::setDownloads({
        .offers =
            [](const QString& name) {
                return OptionalArtwork::shared() && OptionalArtwork::shared()->offersSound(name);
            },
        .downloaded = [](const QString& name) -> std::optional<QString> {
            return OptionalArtwork::shared() ? OptionalArtwork::shared()->downloadedSoundFile(name) : std::nullopt;
        },
        .fetch = [](QString name) -> QCoro::Task<QString> {
            if (!OptionalArtwork::shared()) throw ArtworkError(ArtworkError::Kind::missingFile);
            return OptionalArtwork::shared()->soundFile(std::move(name));
        },
    });
    conversationSounds_ = std::make_unique<ConversationSoundSettings>(*settings_, *accountSounds_);
    ConversationSoundSettings::setShared(conversationSounds_.get());
    // Each run of the account's sounds carries the conversations' sounds along.
    accountSounds_->setOnStart([conversations = conversationSounds_.get()](
                                   std::optional<QString> scope, std::optional<parlume::AccountSoundsClient> client) {
        conversations->activate(std::move(scope), std::move(client));
    });
    accountSounds_->setOnVolume([conversations = conversationSounds_.get()](zelvo::SoundSlot slot) {
        parlume::detach(conversations->rebuildSounds(slot));
    });
    accountSounds_->setAfterPass([conversations = conversationSounds_.get()](std::map<QString, std::int64_t> listed) {
        return conversations->sync(std::move(listed));
    });
    CallSoundOutput* callSounds = environment_.callSounds;
    if (!callSounds) {
        // The ring, the ringback and the end of a call are the account's chosen sounds.
        ownCallSounds_ = std::make_unique<SlotCallSoundOutput>(*accountSounds_, conversationSounds_.get());
        callSounds = ownCallSounds_.get();
    }
    notifications_ = environment_.notifications;
    if (!notifications_) {
        // A post that sounds plays the account's chosen sound for it here, at its volume.
        ownNotifications_ = std::make_unique<FreedesktopNotificationCenter>(FreedesktopNotificationCenter::Options{
            .playSound = [sounds = accountSounds_.get(),
                          conversations = conversationSounds_.get()](const NotificationRequest& request) {
                if (request.category == notificationKeys::callbackCategory) {
                    sounds->play(SoundSlot::callback);
                    return;
                }
                // A message's post plays its conversation's own sound where it has one.
                conversations->playNotification(parlume::parseUuidStrict(request.threadIdentifier));
            }});
        notifications_ = ownNotifications_.get();
    }
    // Group rings are announced through the same centre as messages, under the same quiet hours.
    SystemActivity* activity = environment_.activity;
    if (!activity) {
        ownActivity_ = std::make_unique<SleepInhibitor>();
        activity = ownActivity_.get();
    }
    video_ = std::make_unique<VideoCallModel>(VideoCallModel::Environment{
        .clock = parts.clock,
        .media = environment_.media,
        .sounds = callSounds,
        .notifications = {.center = notifications_, .settings = settings_, .currentDate = parts.currentDate},
        .camera = environment_.camera,
        .settings = settings_,
        .activity = activity,
        .cameraPermission = environment_.cameraPermission});
    // The media test tells the peer and the relay which copy answered, as a problem report does.
    const PlatformDescription& platform = platformDescription();
    video_->joins().probe().setClient({.version = platform.version.isEmpty() ? QStringLiteral("0.0") : platform.version,
                                       .build = QStringLiteral(ZELVO_BUILD_NUMBER),
                                       .platform = parlume::BugReport::platformName(),
                                       .system = platform.systemVersion.value_or(QString()),
                                       .hardware = BugReportDraft::processorBrand()});
    if (!environment_.media || environment_.media->carriesSound()) {
        video_->joins().probe().setDepartureSound(
            [playing = std::shared_ptr<WavePlayback>()](std::optional<std::vector<float>> samples) mutable {
                if (playing) playing->stop();
                playing.reset();
                if (!samples) return;
                QAudioFormat format;
                format.setSampleRate(probeToneRate);
                format.setChannelCount(1);
                format.setSampleFormat(QAudioFormat::Float);
                const QByteArray bytes(reinterpret_cast<const char*>(samples->data()),
                                       qsizetype(samples->size() * sizeof(float)));
                playing = std::make_shared<WavePlayback>(WaveSound{QUrl(), format, bytes}, false);
                playing->start();
            });
    }
    // Clicks on call-back notifications reach the call-back requests, which are ready once the
    // account's first snapshot of them came (the workspace's task). A new request's post plays the
    // call-back slot here, the others the general sound; the desktop's own sound stays off.
    CallbackRequestsModel& callbacks = CallbackRequestsModel::shared();
    callbackDirectory_ = std::make_unique<DirectoryCallbacks>(*directory_);
    callbacks.setEnvironment({
        .clock = parts.clock,
        .currentDate = parts.currentDate,
        .settings = settings_,
        .delivery = {.center = notifications_, .settings = settings_, .currentDate = parts.currentDate},
        .callbackSounds = [sounds = accountSounds_.get(),
                           settings =
                               settings_] { return callbackSoundName(*sounds, *settings) != QStringLiteral("silent"); },
        .notificationSounds = [settings = settings_] { return notificationSoundName(*settings).has_value(); },
    });
    CallbackRequestsModel::registerCategory(*notifications_);
    ForegroundNotifications::shared().setCallbackRoutes({
        .cancelledCallback = [&callbacks](const QUuid& peer) { callbacks.openConversation(peer); },
        .callbackRequest = [&callbacks](const QUuid& request) { callbacks.openRequest(request); },
    });
    LauncherBadge* badge = environment_.badge;
    if (!badge) {
        ownBadge_ = std::make_unique<UnityLauncherBadge>();
        badge = ownBadge_.get();
    }
    SoundPlayer* player = environment_.player;
    if (!player) {
        ownPlayer_ = std::make_unique<ResourceSoundPlayer>();
        player = ownPlayer_.get();
    }
    sounds_ = std::make_unique<SoundSlots>(player);
    // The desktop's own output plays each slot's chosen sound; an output handed in hears names.
    if (!environment_.player) {
        sounds_->setAccountSounds(accountSounds_.get());
        sounds_->setConversationSounds(conversationSounds_.get());
    }
    // The wizz and the sounds tried in the settings play through the one shared preview.
    SoundPreview::shared().setSounds(sounds_.get());
    // Only expiring photos that decode as pictures, bounded as every peer picture, are kept
    // readable in the Pictures folder.
    parlume::EncryptedImageCache::shared().setImageCheck(
        [](const QByteArray& bytes) { return thumbnailImage(bytes, photoCheckPixels).has_value(); });
    // The image store, previews and animated pictures keep time on the composition's clock.
    parlume::EncryptedImageCache::shared().setTime(parts.clock, parts.currentDate);
    AttachmentPreviewCache::shared().setEnvironment({.clock = parts.clock, .currentDate = parts.currentDate});
    AnimatedGIFView::setClock(parts.clock);
    AttachmentVideoPresenter::shared().setClock(parts.clock, parts.currentDate);
    makeUpdates();
    if (!environment_.fileChooser) {
        ownFileChooser_ = std::make_unique<PortalFileChooser>();
        environment_.fileChooser = ownFileChooser_.get();
    }
    FileChooser::setShared(environment_.fileChooser);
    // The one attachment download store, which the user's chosen folder is kept for; without one
    // the files the user saves go into the Downloads folder. The bubbles find it here.
    downloads_ =
        std::make_unique<AttachmentDownloads>(*settings_, QStringLiteral("attachment-download"), downloadsFolder());
    downloads_->setPlayDownloadSound([sounds = sounds_.get()] { sounds->play(SoundSlot::download); });
    // The photo window keeps its expiries on the same clock and plays the same sound once saved.
    AttachmentImagePresenter::shared().setClock(parts.clock, parts.currentDate);
    AttachmentImagePresenter::shared().setPlayDownloadSound(
        [sounds = sounds_.get()] { sounds->play(SoundSlot::download); });
    AttachmentDownloads::setAttachments(downloads_.get());
    inbox_ = std::make_unique<InboxNotifications>(InboxNotifications::Environment{
        .notifications = notifications_,
        .badge = badge,
        .sounds = sounds_.get(),
        .settings = settings_,
        .clock = parts.clock,
        .currentDate = parts.currentDate,
        .downloads = downloads_.get(),
        .prefetcher = &parlume::AttachmentPrefetcher::shared(),
    });
}

DesktopServices::~DesktopServices()
{
    lifetime_.cancel();
    // The shared call-back requests keep no timer or reader of this run's directory, nor its clock,
    // dates and settings, which another composition of the process would otherwise read after it.
    CallbackRequestsModel& callbacks = CallbackRequestsModel::shared();
    callbacks.release(*callbackDirectory_);
    if (callbacks.environment().settings == settings_) callbacks.setEnvironment({});
    // The shared prefetcher's jobs save through this run's inbox and download store: they end
    // with them.
    parlume::AttachmentPrefetcher::shared().setOwner(std::nullopt);
    if (SoundPreview::shared().sounds() == sounds_.get()) SoundPreview::shared().setSounds(nullptr);
    // Another composition of the process may have set its own since.
    parlume::EncryptedImageCache& images = parlume::EncryptedImageCache::shared();
    if (images.timeClock() == environment_.directory.clock) images.setTime(nullptr, {});
    AttachmentPreviewCache::shared().setEnvironment({});
    AnimatedGIFView::setClock(nullptr);
    AttachmentVideoPresenter::shared().dismiss();
    AttachmentVideoPresenter::shared().setClock(nullptr, {});
    AttachmentImagePresenter::shared().close();
    AttachmentImagePresenter::shared().setClock(nullptr, {});
    AttachmentImagePresenter::shared().setPlayDownloadSound({});
    if (AttachmentDownloads::attachments() == downloads_.get()) AttachmentDownloads::setAttachments(nullptr);
    if (FileChooser::shared() == environment_.fileChooser) FileChooser::setShared(nullptr);
}

namespace {

// Shared with the settling task, which may end after the wait has given up.
struct HistorySettling {
    QPointer<QEventLoop> loop;
    bool settled = false;
};

QCoro::Task<void> settleHistory(std::shared_ptr<OfflineHistory> history, std::shared_ptr<HistorySettling> settling)
{
    auto settled = history->settle();
    co_await std::move(settled);
    settling->settled = true;
    if (settling->loop) settling->loop->quit();
}

} // namespace

void DesktopServices::finishHistoryWrites(std::chrono::milliseconds bound)
{
    const std::shared_ptr<OfflineHistoryStore>& store = directory_->history().offlineHistory();
    const std::shared_ptr<OfflineHistory> history = store ? store->threads() : nullptr;
    if (!history || !history->isBusy()) return;
    QEventLoop loop;
    const auto settling = std::make_shared<HistorySettling>();
    settling->loop = &loop;
    parlume::detach(settleHistory(history, settling));
    if (settling->settled) return;
    // A disk that does not answer never holds the quit for longer.
    parlume::CancellationSource bounded;
    parlume::detach(directory_->context().clock().runAfter(bound, bounded.token(), [settling] {
        if (settling->loop) settling->loop->quit();
    }));
    loop.exec();
    bounded.cancel();
}

ParlumeApp::Services DesktopServices::services()
{
    ParlumeApp::Services services;
    services.directory = directory_.get();
    services.video = video_.get();
    services.notifications = notifications_;
    services.systemSettings = environment_.systemSettings;
    if (!services.systemSettings) {
        if (!ownSystemSettings_) ownSystemSettings_ = std::make_unique<DesktopSystemSettings>();
        services.systemSettings = ownSystemSettings_.get();
    }
    services.settings = settings_;
    services.clock = environment_.directory.clock;
    services.currentDate = environment_.directory.currentDate;
    services.defaultRelay = OnboardingView::relayFromEnvironment();
    services.webVault.secrets = environment_.directory.secrets;
    // The inbox follows the account and hears which conversation is in view.
    services.tasks.runInbox = ConversationList::AccountTasks::inboxTask(*inbox_, *directory_);
    services.tasks.watchCalls = ConversationList::AccountTasks::callWatchTask(*video_, *directory_);
    // Contacts see the user busy while another application uses a camera or a microphone.
    services.tasks.watchExternalMedia = [](Configuration configuration, parlume::CancellationToken token) {
        return ExternalMediaPresence::shared().run(std::move(configuration), std::move(token));
    };
    // The account's sounds follow the relay for as long as the account stays configured.
    services.tasks.syncAccountSounds = [sounds = accountSounds_.get(), directory = directory_.get()](
                                           Configuration configuration, parlume::CancellationToken token) {
        return sounds->synchronize(std::move(configuration), directory->context().identity(),
                                   directory->context().relayEvents(), std::move(token));
    };
    // The call-back requests follow the relay while the workspace, and so its strip, is shown:
    // the rows, the strip and the notifications read them.
    services.tasks.watchCallbackRequests = [callbacks = callbackDirectory_.get()](Configuration configuration,
                                                                                  parlume::CancellationToken token) {
        return CallbackRequestsModel::shared().run(std::move(configuration), *callbacks, std::move(token));
    };
    services.inbox = ConversationList::InboxHooks::of(*inbox_);
    services.tasks.handOverCacheAccount = [](Configuration configuration, parlume::CancellationToken) {
        return handOverPrefetcher(std::move(configuration));
    };
    // The workspace counts and marks read through the inbox, and removes through the directory.
    const QPointer<InboxNotifications> inbox(inbox_.get());
    const QPointer<ConversationDirectory> directory(directory_.get());
    services.workspace.inbox = inbox_.get();
    const parlume::CancellationToken token = lifetime_.token();
    services.workspace.markConversationRead = [inbox, directory, token](QUuid chat) {
        return markRead(inbox, directory, chat, token);
    };
    services.workspace.requestCallJoin = [token](parlume::RelayConfiguration configuration, QUuid peer) {
        return requestJoin(std::move(configuration), peer, token);
    };
    // The assistant is offered to the account of the moment, on the operator's relay alone.
    const QString origin = environment_.assistantOrigin.value_or(QStringLiteral(ZELVO_ASSISTANT_ORIGIN));
    const QString operatorRelay =
        environment_.defaultRelay.value_or(QString::fromLatin1(parlume::build::defaultRelayAddress));
    services.workspace.assistantClient = [directory, origin,
                                          operatorRelay]() -> std::optional<parlume::LocalAssistantClient> {
        if (!directory || !directory->context().settings() || origin.isEmpty()) return std::nullopt;
        return parlume::LocalAssistantClient::make(directory->context().settings()->relayConfiguration(), origin,
                                                   operatorRelay);
    };
    services.removeConversation = [directory](QUuid conversation) {
        return removeFromDirectory(directory, conversation);
    };
    services.updates = updates_.get();
    services.workspace.updates = updates_.get();
    services.removedThrough = [directory](QUuid conversation) -> std::optional<std::int64_t> {
        if (!directory) return std::nullopt;
        return directory->presentations().presentation(conversation).removedThrough;
    };
    return services;
}

void DesktopServices::makeUpdates()
{
    Environment::Updates given = environment_.updates.value_or(Environment::Updates{});
    if (!environment_.updates) {
        given.feed = parlume::updateFeedURL(parlume::UpdateChannel::desktop).toString();
        given.releaseKeys = SoftwareUpdates::buildReleaseKeys();
        given.prefix = SoftwareUpdates::defaultPrefix();
    }
    QStringList arguments = QCoreApplication::arguments();
    if (!arguments.isEmpty()) arguments.removeFirst();
    VideoCallModel* video = video_.get();
    updates_ = std::make_unique<SoftwareUpdates>(SoftwareUpdates::Environment{
        .feed = given.feed,
        .releaseKeys = given.releaseKeys,
        .build = QStringLiteral(ZELVO_BUILD_NUMBER),
        .version = QStringLiteral(ZELVO_APPLICATION_VERSION),
        .prefix = given.prefix,
        .program = given.program.isEmpty() ? QCoreApplication::applicationFilePath() : given.program,
        .arguments = arguments,
        .relauncher = given.relauncher ? given.relauncher : &ownRelauncher_,
        .applicationActive = {},
        .inCall = [video] { return video->context().activeCallState().has_value(); },
    });
    // A build the relay announces starts a check; a relaunch waits for the call's end.
    RelayEvents& events = directory_->context().relayEvents();
    SoftwareUpdates* updates = updates_.get();
    QObject::connect(&events, &RelayEvents::announcedBuildChanged, updates, [updates, &events] {
        if (const auto build = events.announcedBuild()) updates->handleAnnouncedBuild(*build);
    });
    QObject::connect(video, &VideoCallModel::changed, updates, &SoftwareUpdates::callMayHaveEnded);
}

void DesktopServices::prepareDesktop(const QString& profile)
{
    // The notification server and the docks find the application by its desktop entry.
    QGuiApplication::setDesktopFileName(desktopEntryId);
    registerDesktopEntryOnce(profile);
    prepareNotificationCenter(*notifications_);
    // The default browser goes into this device's report, read now and once a day for the run.
    MacBrowserDiagnostic::shared().startMonitoring();
}

} // namespace zelvo
