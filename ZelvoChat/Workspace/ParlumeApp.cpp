#include "ZelvoChat/Workspace/ParlumeApp.h"

#include "ParlumeCore/Devices/WebVaultApproval.h"
#include "ZelvoChat/Preferences/AccountDevicesSettings.h"
#include "ZelvoChat/Preferences/AppIconCatalog.h"
#include "ZelvoChat/Updates/SoftwareUpdates.h"
#include "ZelvoChat/WebVault/OwnerPresence.h"

#include <QDBusConnection>

#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Banners/CallbackRequestsPanelModel.h"
#include "ZelvoChat/Banners/ForegroundMessageBannerModel.h"
#include "ZelvoChat/Bubble/AppearanceEnv.h"
#include "ZelvoChat/Build/Logging.h"
#include "ZelvoChat/Calls/CallRoomViewModel.h"
#include "ZelvoChat/Calls/CallRoomWindows.h"
#include "ZelvoChat/Calls/CameraArrivalEffect.h"
#include "ZelvoChat/Calls/VideoCallModel.h"
#include "ZelvoChat/Calls/VideoCallViewModel.h"
#include "ZelvoChat/Calls/WaitingCallChoicesModel.h"
#include "ZelvoChat/DirectScreen/ConversationContactSettingsModel.h"
#include "ZelvoChat/DirectScreen/ConversationViewModel.h"
#include "ZelvoChat/Inbox/InboxNotifications.h"
#include "ZelvoChat/Inbox/SoundPreview.h"
#include "ZelvoChat/Notifications/ForegroundNotifications.h"
#include "ZelvoChat/Platform/CallDesktopScreens.h"
#include "ZelvoChat/Platform/ChatAppearance.h"
#include "ZelvoChat/Platform/linux/CaptureAccess.h"
#include "ZelvoChat/Platform/linux/DesktopReduceMotion.h"
#include "ZelvoChat/Platform/linux/SystemZoneWatch.h"
#include "ZelvoChat/Platform/linux/WindowAttention.h"
#include "ZelvoChat/Security/ConversationSecurityControl.h"
#include "ZelvoChat/Stickers/ShippedStickerArtwork.h"
#include "ZelvoChat/Theme/Theme.h"
#include "ZelvoChat/Workspace/ConversationList.h"
#include "ZelvoChat/Workspace/DesktopWorkspaceModel.h"
#include "ZelvoChat/Workspace/FirstFrameGate.h"
#include "ZelvoChat/Workspace/NavigationRailModel.h"
#include "ZelvoChat/Workspace/SidebarConversationListModel.h"
#include "ZelvoChat/Workspace/ViewImageProviders.h"
#include "ZelvoChat/Workspace/WorkspaceContent.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QQuickWindow>
#include <QScreen>
#include <QTranslator>
#include <QUrl>

#include <array>
#include <atomic>
#include <cstdio>
#include <malloc.h>
#include <memory>
#include <stdexcept>

namespace zelvo {

namespace {

struct WindowDeclaration {
    const QString& identifier;
    const char* view;
};

// In declaration order: the workspace is the first window the user sees.
const std::array<WindowDeclaration, 3> windowDeclarations{{
    {ParlumeApp::workspaceWindow, "qrc:/ZelvoChat/Workspace.qml"},
    {ParlumeApp::microphoneEffectsWindow, "qrc:/ZelvoChat/MicrophoneEffectsWindow.qml"},
    {ParlumeApp::imageViewerWindow, "qrc:/ZelvoChat/AttachmentImageViewer.qml"},
}};

// Qt's catalogues behind the texts the interface shows: key names and standard buttons, and the
// texts of Qt Quick and its controls.
const std::array<const char*, 2> qtCatalogues{"qtbase", "qtdeclarative"};

} // namespace

ParlumeApp::ParlumeApp(QObject* parent) : ParlumeApp(Services{}, parent) {}

ParlumeApp::ParlumeApp(Services services, QObject* parent)
    : QObject(parent), settings_(services.settings ? services.settings : &parlume::SettingsStore::standard()),
      colorScheme_(new DesktopColorScheme(this)), motion_(new DesktopReduceMotion(QDBusConnection::sessionBus(), this)),
      zoneWatch_(new SystemZoneWatch(this)), appearance_(new AppearanceEnv(this))
{
    updates_ = services.updates;
    // The offers of background checks wait for the application as the workspace root sees it.
    if (updates_ && services.applicationActive) updates_->setApplicationActive(services.applicationActive);
    installQtTranslations();
    connect(settings_, &parlume::SettingsStore::changed, this, [this](const QString& key) {
        if (key == ChatAppearance::themeKey) updateAppearance();
        if (ChatPalettePreferences::isPaletteKey(key))
            appearance_->setPalette(ChatPalettePreferences::read(*settings_));
    });
    // The bubbles follow the palette, the desktop's wish for less motion and whether the
    // application is in front.
    appearance_->setPalette(ChatPalettePreferences::read(*settings_));
    appearance_->setReduceMotion(motion_->reduceMotion());
    connect(motion_, &DesktopReduceMotion::reduceMotionChanged, appearance_,
            [this] { appearance_->setReduceMotion(motion_->reduceMotion()); });
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, appearance_,
            [this](Qt::ApplicationState state) { appearance_->setWindowActive(state == Qt::ApplicationActive); });
    // The views' theme follows what the bubbles see: the appearance and the user's palette for it.
    const auto updateTheme = [this] {
        const bool dark = appearance_->dark();
        const ChatPalettePreferences& palette = appearance_->palette();
        Theme::shared().setAppearance(dark, palette.fillFor(dark), palette.inkFor(dark));
    };
    connect(appearance_, &AppearanceEnv::changed, this, updateTheme);
    connect(colorScheme_, &DesktopColorScheme::changed, this, &ParlumeApp::updateAppearance);
    updateAppearance();
    updateTheme();
    // Clicks on notifications are followed from the very start.
    if (services.notifications) ForegroundNotifications::shared().attach(services.notifications);
    SecretStore* browserKeys = nullptr;
    if (services.directory && services.video) {
        ConversationList::Environment environment;
        environment.directory = services.directory;
        environment.video = services.video;
        environment.notifications = services.notifications;
        environment.settings = settings_;
        environment.clock = services.clock;
        environment.currentDate = services.currentDate;
        environment.tasks = std::move(services.tasks);
        environment.inbox = std::move(services.inbox);
        // The workspace's sheet asks for the assistant's client as the layout does.
        environment.workspace = services.workspace;
        environment.removeConversation = std::move(services.removeConversation);
        environment.removedThrough = std::move(services.removedThrough);
        environment.applicationActive = std::move(services.applicationActive);
        workspaceRoot_ = std::make_unique<ConversationList>(std::move(environment));
        QQmlEngine::setObjectOwnership(workspaceRoot_.get(), QQmlEngine::CppOwnership);
        ConversationList* root = workspaceRoot_.get();
        onboarding_ = std::make_unique<OnboardingView>(OnboardingView::Environment{
            .directory = services.directory,
            .defaultRelay = services.defaultRelay,
            .invitation = [root] { return root->content()->onboarding()->onboardingInvitation(); },
            .offersAssociation = ConversationList::Sheet::hasView(ConversationList::Sheet::Kind::linkDevice),
        });
        recoveryKey_ = std::make_unique<RecoveryKeyView>(
            *services.directory, services.clock ? *services.clock : parlume::ContinuousClock::system());
        deviceLink_ = std::make_unique<DeviceLinkView>(DeviceLinkView::Environment{
            .directory = services.directory, .clock = services.clock, .settings = settings_});
        QQmlEngine::setObjectOwnership(deviceLink_.get(), QQmlEngine::CppOwnership);
        connect(deviceLink_.get(), &DeviceLinkView::dismissRequested, root, [root] { root->sheets().closeSheet(); });
        // Where a revoked browser's vault key is removed from, as well.
        browserKeys = services.webVault.secrets;
        if (services.webVault.secrets) {
            services.webVault.directory = services.directory;
            if (!services.webVault.currentDate) services.webVault.currentDate = services.currentDate;
            webVault_ = std::make_unique<WebVaultApprovalView>(std::move(services.webVault));
            QQmlEngine::setObjectOwnership(webVault_.get(), QQmlEngine::CppOwnership);
        }
        identityVerification_ = std::make_unique<IdentityVerificationView>(
            IdentityVerificationView::Environment{.directory = services.directory});
        QQmlEngine::setObjectOwnership(identityVerification_.get(), QQmlEngine::CppOwnership);
        conversationSecurity_ = std::make_unique<ConversationSecuritySheet>(ConversationSecuritySheet::Environment{
            .directory = services.directory,
            .verification = identityVerification_.get(),
            .catalog = services.workspace.advisoryCatalog,
            .currentDate = [root] { return root->context().currentDate(); },
            .call = [video = services.video](
                        const QUuid& conversation) -> std::optional<ConversationSecuritySheet::CallSecurity> {
                if (video->context().activeCallConversationID() != conversation || !video->context().room)
                    return std::nullopt;
                return ConversationSecuritySheet::callSecurity(*video->context().room);
            },
        });
        connect(services.video, &VideoCallModel::changed, conversationSecurity_.get(),
                &ConversationSecuritySheet::reevaluate);
        QQmlEngine::setObjectOwnership(conversationSecurity_.get(), QQmlEngine::CppOwnership);
        // A key-verification link the desktop opened: the sheet in its incoming mode. Closing it
        // closes the workspace's sheet.
        connect(root, &ConversationList::sheetChanged, this, [this, root] {
            const auto& sheet = root->sheets().sheet();
            if (sheet && sheet->kind == ConversationList::Sheet::Kind::verifyIdentity && sheet->link &&
                !identityVerification_->showing())
                identityVerification_->open(sheet->link->device, std::nullopt, sheet->link);
        });
        connect(identityVerification_.get(), &IdentityVerificationView::changed, this, [this, root] {
            const auto& sheet = root->sheets().sheet();
            if (!identityVerification_->showing() && sheet &&
                sheet->kind == ConversationList::Sheet::Kind::verifyIdentity)
                root->sheets().closeSheet();
        });
        permissions_ = std::make_unique<ApplicationPermissionsView>(
            ApplicationPermissionsView::Environment{.notifications = services.notifications,
                                                    .settings = services.systemSettings,
                                                    .store = settings_,
                                                    .captureAccess = &desktopCaptureAccess,
                                                    .display = currentDisplaySession()});
        connect(permissions_.get(), &ApplicationPermissionsView::finished, root,
                [root] { root->sheets().closeSheet(); });
        QQmlEngine::setObjectOwnership(permissions_.get(), QQmlEngine::CppOwnership);
        friends_ = std::make_unique<FriendsSheetModel>(*services.directory);
        friendsManagement_ = std::make_unique<FriendsManagementModel>(*services.directory);
        QQmlEngine::setObjectOwnership(friendsManagement_.get(), QQmlEngine::CppOwnership);
        connect(friendsManagement_.get(), &FriendsManagementModel::addFriendRequested, friends_.get(),
                &FriendsSheetModel::openWindow);
        std::function<void(const QUrl&)> openUrl = std::move(services.openUrl);
        // The reactions' sounds, through the sound slots the composition gave the shared player.
        const auto playConversationSound = [](SoundSlot slot, std::optional<QUuid> peer) {
            if (SoundSlots* sounds = SoundPreview::shared().sounds()) sounds->play(slot, peer);
        };
        if (!openUrl) openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
        directPane_ = std::make_unique<DirectPaneModel>(
            *services.directory,
            TranscriptPaneModel::Environment{.clock = services.clock,
                                             .currentDate = services.currentDate,
                                             .focus = &workspaceRoot_->workspaceFocus(),
                                             .inbox = workspaceRoot_->context().inbox,
                                             .appearance = appearance_,
                                             .openUrl = std::move(openUrl),
                                             .playSound = playConversationSound,
                                             .settings = services.settings},
            services.audio);
        QQmlEngine::setObjectOwnership(onboarding_.get(), QQmlEngine::CppOwnership);
        QQmlEngine::setObjectOwnership(recoveryKey_.get(), QQmlEngine::CppOwnership);
        QQmlEngine::setObjectOwnership(friends_.get(), QQmlEngine::CppOwnership);
        QQmlEngine::setObjectOwnership(directPane_.get(), QQmlEngine::CppOwnership);
        // The friends window's add text belongs to the workspace, which fills it with a link it
        // was handed; the window asks the workspace for the own profile and for itself.
        friends_->setAddText(workspaceRoot_->invitationLink());
        connect(workspaceRoot_.get(), &ConversationList::invitationLinkChanged, this,
                [this] { friends_->setAddText(workspaceRoot_->invitationLink()); });
        connect(friends_.get(), &FriendsSheetModel::addTextChanged, this,
                [this] { workspaceRoot_->setInvitationLink(friends_->addText()); });
        connect(friends_.get(), &FriendsSheetModel::profileRequested, this, [this] {
            workspaceRoot_->sheets().setSheet(
                ConversationList::Sheet{.kind = ConversationList::Sheet::Kind::profile, .returnToFriends = true});
        });
        connect(friends_.get(), &FriendsSheetModel::windowRequested, this, [this] {
            workspaceRoot_->sheets().setSheet(ConversationList::Sheet::of(ConversationList::Sheet::Kind::friends));
        });
        // The pane shows the workspace's selection, so the inbox knows which conversation is in
        // view and a notification's conversation opens in the pane.
        connect(directPane_.get(), &DirectPaneModel::conversationChanged, this,
                [this] { workspaceRoot_->setSelection(directPane_->peer()); });
        connect(directPane_.get(), &DirectPaneModel::settingsRequested, this,
                [this](const QUuid& peer) { workspaceRoot_->panels().openSettings(peer); });

        connect(workspaceRoot_.get(), &ConversationList::selectionChanged, this, [this] {
            const auto& selection = workspaceRoot_->selection();
            if (selection == directPane_->peer()) return;
            if (!selection)
                directPane_->close();
            else if (directPane_->showsContact(*selection))
                directPane_->openPeer(*selection);
        });
        // The menu commands and the workspace share the two flags.
        connect(workspaceRoot_.get(), &ConversationList::showPreferencesChanged, this,
                [this] { setShowPreferences(workspaceRoot_->covers().showPreferences()); });
        connect(workspaceRoot_.get(), &ConversationList::showBugReportChanged, this,
                [this] { setShowBugReport(workspaceRoot_->covers().showBugReport()); });
        connect(this, &ParlumeApp::showPreferencesChanged, this,
                [this] { workspaceRoot_->covers().setShowPreferences(showPreferences_); });
        connect(this, &ParlumeApp::showBugReportChanged, this,
                [this] { workspaceRoot_->covers().setShowBugReport(showBugReport_); });
        // The window waits for the stored account and, for an account, its conversations' previews.
        InboxNotifications* inbox = workspaceRoot_->context().inbox;
        firstFrame_ =
            std::make_unique<FirstFrameGate>(*services.directory, inbox ? &inbox->previewList() : nullptr,
                                             services.clock ? *services.clock : parlume::ContinuousClock::system());
        connect(firstFrame_.get(), &FirstFrameGate::opened, this, [this] {
            Q_EMIT startDecidedChanged();
            if (opensWhenDecided_) openWindow(workspaceWindow);
        });
    }
    workspace_ = std::make_unique<WorkspaceModel>(workspaceRoot_.get(), directPane_.get(), *settings_,
                                                  services.workspace.assistantClient);
    QQmlEngine::setObjectOwnership(workspace_.get(), QQmlEngine::CppOwnership);
    if (workspace_->layout()) workspace_->layout()->preferences()->accountPane()->devices()->setSecrets(browserKeys);
    if (webVault_ && workspace_->layout())
        workspace_->layout()->preferences()->accountPane()->setWebVault(
            webVault_.get(),
            [entitled = services.webVaultEntitled ? services.webVaultEntitled : hasApplicationIdentifierEntitlement](
                parlume::RelayConfiguration configuration) -> QCoro::Task<std::optional<QString>> {
                if (!entitled()) co_return std::nullopt;
                co_return co_await parlume::WebVaultApproval::webOrigin(std::move(configuration));
            },
            services.webVaultArguments.value_or(QCoreApplication::arguments()));
    // One effects model per call: the window shows the call room's own, whose « Effets du micro… »
    // brings the window forward.
    if (DesktopWorkspaceModel* layout = workspace_->layout(); layout && layout->call()) {
        microphoneEffects_ = layout->call()->microphoneEffects();
        microphoneEffects_->setOpenWindow([this] { openMicrophoneEffects(); });
    }
    // The open direct conversation and the group screen acknowledge what their transcripts show.
    if (workspaceRoot_)
        workspaceRoot_->reading().setAcknowledgesSeenRows([this](QUuid chat) {
            if (directPane_ && directPane_->isOpen() && directPane_->peer() == chat) return true;
            const DesktopWorkspaceModel* layout = workspace_->layout();
            return layout && layout->showsGroupConversation() && workspaceRoot_->selection() == chat;
        });
    // A direct conversation's security entry, in its header menu and its contact's profile, opens
    // « Sécurité de la conversation ».
    if (DesktopWorkspaceModel* layout = workspace_->layout();
        layout && layout->conversation() && conversationSecurity_) {
        ConversationViewModel* conversation = layout->conversation();
        conversation->security()->setOpen([this, conversation] {
            if (const QUuid chat = conversation->shown().chat; !chat.isNull()) conversationSecurity_->open(chat);
        });
    }
    // « Vérifier l’empreinte » in a direct conversation's settings: « Vérifier la clé » for its
    // contact, the contact's own id as the conversation.
    if (DesktopWorkspaceModel* layout = workspace_->layout(); layout && identityVerification_) {
        const auto offerVerification = [this, layout] {
            if (ConversationContactSettingsModel* settings = layout->contactSettings())
                settings->setVerifyFingerprint(
                    [this](QUuid contact) { identityVerification_->open(contact, contact); });
        };
        connect(layout, &DesktopWorkspaceModel::contactSettingsChanged, this, offerVerification);
        offerVerification();
    }
    // The message card, the typing figures, the wizz shake and the urgent call-back rows follow the
    // desktop's wish for less motion, as it changes.
    const auto followMotion = [this] {
        if (workspaceRoot_) workspaceRoot_->navigation().setReduceWizzMotion(reduceMotion());
        workspace_->messageBanner()->setReduceMotion(reduceMotion());
        if (DesktopWorkspaceModel* layout = workspace_->layout(); layout && layout->sidebar())
            layout->sidebar()->setReduceMotion(reduceMotion());
        if (DesktopWorkspaceModel* layout = workspace_->layout(); layout && layout->rail())
            layout->rail()->callbackRequests()->setReduceMotion(reduceMotion());
        if (DesktopWorkspaceModel* layout = workspace_->layout(); layout && layout->call()) {
            layout->call()->waitingChoices()->setReduceMotion(reduceMotion());
            layout->call()->room()->activity()->setReduceMotion(reduceMotion());
            layout->call()->room()->windows()->screens().setReduceMotion(reduceMotion());
            layout->call()->room()->arrivals()->setReduceMotion(reduceMotion());
        }
    };
    connect(motion_, &DesktopReduceMotion::reduceMotionChanged, this, followMotion);
    connect(motion_, &DesktopReduceMotion::reduceMotionChanged, this, &ParlumeApp::reduceMotionChanged);
    followMotion();
    // The windows hold this object through a property; QML must never take it over.
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
    // Nothing from the network reaches the views: a peer's picture address is never fetched.
    engine_.addUrlInterceptor(&urlInterceptor_);
    // The pictures of the avatars are shared with the sidebar's rows.
    const DesktopWorkspaceModel* layout = workspace_->layout();
    registerViewImageProviders(engine_, layout && layout->sidebar() ? layout->sidebar()->avatarPictures() : nullptr);
    // Until an account names its relay, artwork comes from the relay the onboarding offers.
    static ShippedStickerArtwork shippedStickers{QUrl(services.defaultRelay)};
    if (!OptionalArtwork::shared()) {
        OptionalArtwork::setShared(&shippedStickers);
        shippedStickers.prepare();
    }
    engine_.setInitialProperties({{QStringLiteral("app"), QVariant::fromValue(this)}});

    for (const WindowDeclaration& declaration : windowDeclarations) {
        const QUrl view(QString::fromLatin1(declaration.view));
        const qsizetype before = engine_.rootObjects().size();
        engine_.load(view);
        const QList<QObject*> roots = engine_.rootObjects();
        auto* created = roots.size() > before ? qobject_cast<QQuickWindow*>(roots.last()) : nullptr;
        if (!created) {
            qCCritical(lcShell) << "Window could not be created:" << declaration.identifier;
            throw std::runtime_error("Window could not be created: " + declaration.identifier.toStdString());
        }
        created->setObjectName(declaration.identifier);
        windows_.emplace(declaration.identifier, created);
    }

    // The desktop leaves the window where it is when a notification is clicked: the click brings
    // it forward with the desktop's activation token, so what the click opens shows in front.
    ForegroundNotifications::shared().setWindowActivation(
        [this](const QByteArray& token) { bringWindowForward(window(workspaceWindow), token); });

    if (directPane_) {
        // On this desktop the application is in the background when its workspace window is
        // hidden (closed to the tray) or minimised: the open conversation stops polling then.
        QQuickWindow* workspace = window(workspaceWindow);
        const auto follow = [this, workspace] {
            const QWindow::Visibility visibility = workspace->visibility();
            directPane_->setForeground(visibility != QWindow::Hidden && visibility != QWindow::Minimized);
        };
        connect(workspace, &QWindow::visibilityChanged, this, follow);
        follow();
    }
    if (workspaceRoot_) {
        workspaceRoot_->workspaceFocus().setWindow(window(workspaceWindow));
        // A locked screen covers the window: nothing is marked read behind it.
        workspaceRoot_->workspaceFocus().followScreenLock(QDBusConnection::sessionBus());
        workspaceRoot_->start();
    }

    // Building the views and the first frame leave freed memory in the allocator's arenas, one per
    // thread that took part; it goes back to the system once the first frame is shown (about 3 MB
    // of the idle resident set).
    connect(
        window(workspaceWindow), &QQuickWindow::frameSwapped, this, [] { ::malloc_trim(0); },
        static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));

    // For the start-up benchmark (bench/startup.sh): one line once the workspace's first frame is
    // on screen, written from the render thread as the frame is swapped, with the number of rows
    // its list held, read while the frame was synchronised (the interface thread waits then).
    if (qEnvironmentVariableIsSet("ZELVO_REPORT_FIRST_FRAME")) {
        auto rows = std::make_shared<std::atomic<int>>(0);
        const DesktopWorkspaceModel* layout = workspace_->layout();
        const SidebarConversationListModel* sidebar = layout ? layout->sidebar() : nullptr;
        connect(
            window(workspaceWindow), &QQuickWindow::beforeSynchronizing, this,
            [rows, sidebar] { rows->store(sidebar ? sidebar->rowCount() : 0); },
            static_cast<Qt::ConnectionType>(Qt::DirectConnection | Qt::SingleShotConnection));
        connect(
            window(workspaceWindow), &QQuickWindow::frameSwapped, this,
            [rows] { std::fprintf(stderr, "zelvochat: first frame, %d rows in the list\n", rows->load()); },
            static_cast<Qt::ConnectionType>(Qt::DirectConnection | Qt::SingleShotConnection));
    }
}

ParlumeApp::~ParlumeApp()
{
    ForegroundNotifications::shared().setWindowActivation({});
}

void ParlumeApp::updateAppearance()
{
    const auto theme = ChatAppearance::themeFromRawValue(
        settings_->value(ChatAppearance::themeKey, ChatAppearance::rawValue(ChatAppearance::Theme::system)));
    const bool dark = ChatAppearance::isDark(theme, colorScheme_->prefersDark());
    appearance_->setDark(dark);
    // The windows' icon is the chosen one of the scheme they now show.
    AppIconCatalog::shipped().applyWindowIcon(*settings_, dark);
    if (dark == darkAppearance_) return;
    darkAppearance_ = dark;
    Q_EMIT darkAppearanceChanged();
}

bool ParlumeApp::reduceMotion() const
{
    return motion_->reduceMotion();
}

void ParlumeApp::openLinks(const QStringList& links)
{
    if (workspaceRoot_) {
        for (const QString& link : links)
            workspaceRoot_->navigation().openDeepLink(link);
    }
    openWindow(workspaceWindow);
}

void ParlumeApp::installQtTranslations()
{
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (const char* catalogue : qtCatalogues) {
        auto translator = std::make_unique<QTranslator>();
        if (!translator->load(QLocale(QLocale::French, QLocale::France), QString::fromLatin1(catalogue),
                              QStringLiteral("_"), folder)) {
            qCWarning(lcShell) << "Qt's French translations are missing:" << catalogue << "in" << folder;
            continue;
        }
        QCoreApplication::installTranslator(translator.get());
        qtTranslations_.push_back(std::move(translator));
    }
}

void ParlumeApp::setShowPreferences(bool shown)
{
    if (showPreferences_ == shown) return;
    showPreferences_ = shown;
    Q_EMIT showPreferencesChanged();
}

void ParlumeApp::setShowBugReport(bool shown)
{
    if (showBugReport_ == shown) return;
    showBugReport_ = shown;
    Q_EMIT showBugReportChanged();
}

QQuickWindow* ParlumeApp::window(const QString& identifier) const
{
    const auto found = windows_.find(identifier);
    return found == windows_.end() ? nullptr : found->second.data();
}

bool ParlumeApp::startDecided() const
{
    return !firstFrame_ || firstFrame_->isOpen();
}

void ParlumeApp::openWindow(const QString& identifier)
{
    if (identifier == workspaceWindow && !startDecided()) {
        opensWhenDecided_ = true;
        return;
    }
    QQuickWindow* target = window(identifier);
    if (!target) {
        qCWarning(lcShell) << "No window with identifier" << identifier;
        return;
    }
    // The effects window takes its corner the first time only; after that it stays where the
    // user left it.
    if (identifier == microphoneEffectsWindow && !microphoneEffectsPlaced_) {
        placeAtTopTrailingCorner(target);
        microphoneEffectsPlaced_ = true;
    }
    bringWindowForward(target);
}

bool ParlumeApp::hasView(Command command)
{
    switch (command) {
    // The update check is offered where a facade answers it (offersUpdateCheck).
    case Command::updateCheck:
        return false;
    case Command::bugReport:
    case Command::microphoneEffects:
        return true;
    }
    return false;
}

void ParlumeApp::checkForUpdates()
{
    Q_EMIT updateCheckRequested();
    if (updates_) updates_->checkForUpdates();
}

void ParlumeApp::openBugReport()
{
    openWindow(workspaceWindow);
    setShowBugReport(true);
}

void ParlumeApp::openPreferences()
{
    setShowPreferences(true);
    openWindow(workspaceWindow);
}

void ParlumeApp::openMicrophoneEffects()
{
    openWindow(microphoneEffectsWindow);
}

QPoint ParlumeApp::topTrailingPosition(const QRect& area, const QSize& frameSize, Qt::LayoutDirection direction)
{
    const int x = direction == Qt::RightToLeft ? area.left() : area.right() + 1 - frameSize.width();
    return {x, area.top()};
}

void ParlumeApp::placeAtTopTrailingCorner(QQuickWindow* target)
{
    const QScreen* screen = target->screen() ? target->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    // The frame counts towards the corner; the platform knows its margins once the native window
    // exists (a window manager that adds its frame only on mapping may still shift it a little).
    target->create();
    target->setFramePosition(topTrailingPosition(screen->availableGeometry(), target->frameGeometry().size(),
                                                 QGuiApplication::layoutDirection()));
}

} // namespace zelvo

#include "moc_ParlumeApp.cpp"
