#include "ParlumeCore/Attachments/EncryptedImageCache.h"
#include "ParlumeCore/Reports/MacDiagnosticReport.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Attachments/AttachmentDownloads.h"
#include "ZelvoChat/Platform/SceneGraphChoice.h"
#include "ZelvoChat/Platform/linux/CrashWriter.h"
#include "ZelvoChat/Platform/linux/LargeAllocations.h"
#include "ZelvoChat/Platform/linux/SecretServiceStore.h"
#include "ZelvoChat/Platform/linux/TerminationSignals.h"
#include "ZelvoChat/Radio/RadioPlayback.h"
#include "ZelvoChat/Updates/SoftwareUpdates.h"
#include "ZelvoChat/Updates/UpdateTrialWatch.h"
#include "ZelvoChat/Workspace/DesktopServices.h"
#include "ZelvoChat/Workspace/ParlumeApp.h"
#include "ZelvoChat/Workspace/SingleInstance.h"
#include "ZelvoChat/Workspace/WorkspaceTray.h"

#include <QThreadPool>

#ifdef ZELVO_TEST_CONTROL
#include "ZelvoChat/Banners/ForegroundMessageBannerModel.h"
#include "ZelvoChat/Bubble/LinkCardCache.h"
#include "ZelvoChat/Calls/CameraPreview.h"
#include "ZelvoChat/Calls/JanusMediaRoomClient.h"
#include "ZelvoChat/DirectScreen/ConversationViewModel.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Platform/linux/GStreamerAudioCapture.h"
#include "ZelvoChat/Platform/linux/QtAudioClipPlayers.h"
#include "ZelvoChat/TestControl/TestControlChannel.h"
#include "ZelvoChat/TestControl/TestUpdateFeed.h"
#include "ZelvoChat/Transcript/WizzButtonModel.h"
#include "ZelvoChat/Workspace/DesktopWorkspaceModel.h"
#include "ZelvoChat/Workspace/SidebarConversationListModel.h"
#include "ZelvoChat/Workspace/WorkspaceModel.h"
#endif

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QQuickWindow>
#include <QTimer>

#include <unistd.h>

#ifdef ZELVO_ADDRESS_SANITIZER
#include <sanitizer/lsan_interface.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <vector>

namespace {

int runApplication(int argc, char** argv)
{
    zelvo::returnLargeAllocationsToTheSystem();
    // The arguments as launched, before the application takes its own: a copy that gives way to
    // another hands it all of them.
    std::vector<char*> launchArguments(argv, argv + argc);
    launchArguments.push_back(nullptr);
    // The video player of link cards (a web view) shares the windows' graphics context when they
    // draw through OpenGL, and this must be asked for before the application object. The web
    // engine itself loads with the first player rather than at the start, where it cost a
    // library of its own and, through the context it made, the GL driver of a window drawn in
    // software.
    if (!zelvo::SceneGraphEnvironment::current().softwareChosen())
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    // Before any window: a machine without GPU acceleration draws with Qt Quick's own renderer.
    zelvo::applySceneGraphChoice();
    // A logout, a shutdown or `kill` quits as the menu's "Quitter" does, finishing what is written.
    const zelvo::TerminationSignals terminationSignals;
    // Settings, caches and the keychain derive their locations from these two names.
    QApplication::setOrganizationDomain(QStringLiteral("parlume.fr"));
    QApplication::setApplicationName(QStringLiteral("ZelvoChat"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("ZelvoChat"));
    parser.addHelpOption();
    const QCommandLineOption profileOption(
        QStringLiteral("profile"),
        QStringLiteral("Runs a separate device with its own settings, data, cache and keys."), QStringLiteral("NAME"));
    parser.addOption(profileOption);
    const QCommandLineOption radioOption(QStringLiteral("radio-stream"),
                                         QStringLiteral("Sets the live stream of the radio card."),
                                         QStringLiteral("URL"));
    parser.addOption(radioOption);
    parser.addPositionalArgument(QStringLiteral("liens"), QStringLiteral("Liens parlume:// à ouvrir."),
                                 QStringLiteral("[lien…]"));
    parser.process(app);

    const QString profile = parser.value(profileOption);
    if (parser.isSet(profileOption) && !zelvo::SingleInstance::isValidProfile(profile)) {
        std::fprintf(stderr, "ZelvoChat: a profile name is 1 to 32 letters, digits, \"_\" or \"-\".\n");
        return 2;
    }
    if (!profile.isEmpty()) {
        // Another application name gives the profile its own settings, data and cache folders.
        QApplication::setApplicationName(QStringLiteral("ZelvoChat-") + profile);
        zelvo::SecretServiceStore::setProfile(profile);
        parlume::EncryptedImageCache::setProfile(profile);
    }

    // Kept in the profile's settings, where the card reads it; an address it may not play hides it.
    if (parser.isSet(radioOption))
        parlume::SettingsStore::standard().setValue(zelvo::RadioPlayback::urlKey, parser.value(radioOption));

    // Kept as written: the verification link's letter case is checked on its text.
    QStringList links;
    for (const QString& argument : parser.positionalArguments()) {
        const QUrl link(argument, QUrl::StrictMode);
        if (link.isValid() && !link.scheme().isEmpty()) links.append(argument);
    }

    // A new copy whose earlier start never showed its window gives way to the copy it replaced,
    // before it claims anything.
    const zelvo::updates::ReleaseTrial trial(zelvo::SoftwareUpdates::defaultPrefix());
    const QString program = QCoreApplication::applicationFilePath();
    if (const QString previous = trial.failedEarlier(program); !previous.isEmpty()) {
        const QByteArray path = QFile::encodeName(previous);
        launchArguments[0] = const_cast<char*>(path.constData());
        ::execv(path.constData(), launchArguments.data());
        std::fprintf(stderr, "ZelvoChat: the previous copy could not start.\n");
    }

    zelvo::SingleInstance instance(profile);
    if (instance.claim(links) == zelvo::SingleInstance::Role::secondary) return 0;
    // Only the start that runs the application counts for a copy on trial.
    const bool onTrial = trial.countStart(program);

    // A fatal signal from here on leaves a report for the next start; the reports an earlier run
    // left are put in the form the start-up check reads, away from the interface.
    const QString reports = parlume::MacDiagnosticReport::reportsDirectory();
    zelvo::CrashWriter::install(reports);
    // The event loop beats each second; five seconds without a beat leave a hang report.
    QTimer heartbeat;
    QObject::connect(&heartbeat, &QTimer::timeout, [] { zelvo::CrashWriter::beat(); });
    heartbeat.start(std::chrono::seconds(1));
    zelvo::CrashWriter::watchForHangs();
    QThreadPool::globalInstance()->start([reports] {
        zelvo::CrashWriter::convertPending(
            reports, {QStringLiteral(ZELVO_APPLICATION_VERSION), QStringLiteral(ZELVO_BUILD_NUMBER)});
    });

    try {
        zelvo::DesktopServices::Environment environment;
#ifdef ZELVO_TEST_CONTROL
        // The end-to-end tests' calls carry a tone and a test pattern, on machines without a
        // microphone or camera.
        zelvo::JanusMediaRoomClient testMedia(zelvo::CallMediaSources::fromTestEnvironment());
        environment.media = &testMedia;
        // On the machine's own microphone and speakers, a camera of the tests' own: the test
        // pattern, chosen, published and switched as the machine's camera would be.
        zelvo::PatternCameraSource patternCamera;
        if (qEnvironmentVariable("ZELVOCHAT_TEST_CAMERA") == QStringLiteral("pattern"))
            environment.camera = &patternCamera;
        // The stories of updates serve their releases from a loopback feed of their own.
        if (const auto feed = zelvo::updateFeedFromTestEnvironment())
            environment.updates = zelvo::DesktopServices::Environment::Updates{
                .feed = feed->feed, .releaseKeys = feed->releaseKeys, .prefix = feed->prefix, .program = feed->program};
#endif
        // The secret store, settings, directory, notification centre and inbox, for the whole run.
        zelvo::DesktopServices services(std::move(environment));
        services.prepareDesktop(profile);
        zelvo::ParlumeApp::Services appServices = services.services();
#ifdef ZELVO_TEST_CONTROL
        // The end-to-end tests speak into the microphone from a recorded file.
        std::unique_ptr<zelvo::GStreamerAudioCapture> microphone;
        if (const QString speech = qEnvironmentVariable("ZELVOCHAT_TEST_MICROPHONE"); !speech.isEmpty()) {
            microphone = std::make_unique<zelvo::GStreamerAudioCapture>(
                QStringLiteral("filesrc location=\"%1\" ! wavparse").arg(speech));
            appServices.audio = microphone.get();
        }
        // The end-to-end tests rate systems against a catalogue of their own: the machine's own
        // system must not decide what they read.
        std::optional<parlume::ConversationSecurity::Catalog> testAdvisories;
        if (const QString advisories = qEnvironmentVariable("ZELVOCHAT_TEST_ADVISORIES"); !advisories.isEmpty()) {
            QFile file(advisories);
            if (file.open(QIODevice::ReadOnly))
                testAdvisories = parlume::ConversationSecurity::Catalog::decode(file.readAll());
            appServices.workspace.advisoryCatalog = &testAdvisories;
        }
        // A machine without sound hears voice messages through a silent output.
        std::unique_ptr<zelvo::QtAudioClipPlayers> speaker;
        if (qEnvironmentVariable("ZELVOCHAT_TEST_SPEAKER") == QStringLiteral("silent")) {
            speaker = std::make_unique<zelvo::QtAudioClipPlayers>(&parlume::ContinuousClock::system());
            zelvo::QtAudioClipPlayers::setSystem(speaker.get());
        }
#endif
        zelvo::ParlumeApp parlume(std::move(appServices));
#ifdef ZELVO_TEST_CONTROL
        // The files the user opens are written down, one line each, instead of handed to the
        // desktop: "open <path>" or "show <path>" (in its folder).
        if (const QString opened = qEnvironmentVariable("ZELVOCHAT_TEST_OPENED"); !opened.isEmpty())
            services.downloads().setOpener([opened](const QString& path, bool reveal) {
                QFile log(opened);
                if (!log.open(QIODevice::Append | QIODevice::WriteOnly)) return false;
                log.write((reveal ? "show " : "open ") + path.toUtf8() + '\n');
                return true;
            });
        // Only the program the end-to-end tests drive listens for them.
        const auto control = zelvo::TestControlChannel::fromEnvironment(
            parlume,
            {{QStringLiteral("workspaceWindow"),
              static_cast<QObject*>(parlume.window(zelvo::ParlumeApp::workspaceWindow))},
             // The view-models the window's QML binds to.
             {QStringLiteral("messageBanner"), static_cast<QObject*>(parlume.workspace()->messageBanner())},
             {QStringLiteral("sidebar"), static_cast<QObject*>(parlume.workspace()->layout()->sidebar())},
             {QStringLiteral("wizz"), static_cast<QObject*>(parlume.workspace()->layout()->conversation()->wizz())},
             // The account as the directory holds it (the own @ once restored).
             {QStringLiteral("directory"), static_cast<QObject*>(&services.directory())}});
        // The tests serve the pages of links from a loopback server of their own, under any name,
        // with a certificate trusted only here.
        if (const QString trusted = qEnvironmentVariable("ZELVOCHAT_TEST_LINK_CERTIFICATES"); !trusted.isEmpty()) {
            zelvo::LinkFetchPolicy pages;
            pages.trustedCertificates = trusted;
            pages.resolve = [](const QString&) { return std::vector<QHostAddress>{QHostAddress::LocalHost}; };
            pages.allowsAddress = [](const QHostAddress& address) { return address == QHostAddress::LocalHost; };
            zelvo::LinkCardCache::shared().setFetch([pages](QUrl url, parlume::CancellationToken token) {
                return zelvo::fetchLinkCard(std::move(url), pages, std::move(token));
            });
        }
#endif
        // On trial, the window's first frame keeps this copy; none in time, the previous one starts.
        zelvo::ProcessRelauncher relauncher;
        std::unique_ptr<zelvo::UpdateTrialWatch> trialWatch;
        if (onTrial)
            trialWatch = std::make_unique<zelvo::UpdateTrialWatch>(
                trial, parlume.window(zelvo::ParlumeApp::workspaceWindow), parlume::ContinuousClock::system(),
                [&relauncher](const QString& previous) {
                    QStringList arguments = QCoreApplication::arguments();
                    arguments.removeFirst();
                    relauncher.relaunch(previous, arguments);
                });
        const auto tray = zelvo::WorkspaceTray::create(parlume);
        QObject::connect(&instance, &zelvo::SingleInstance::activated, &parlume,
                         [&parlume] { parlume.openWindow(zelvo::ParlumeApp::workspaceWindow); });
        QObject::connect(&instance, &zelvo::SingleInstance::opened, &parlume,
                         [&parlume](const QStringList& opened) { parlume.openLinks(opened); });
        if (!links.isEmpty()) parlume.openLinks(links);
        const int status = QApplication::exec();
        // The history's writes still waiting their turn would go with its objects.
        services.finishHistoryWrites(std::chrono::seconds(3));
        return status;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ZelvoChat could not start: %s\n", error.what());
        return 1;
    }
}

} // namespace

int main(int argc, char** argv)
{
    const int status = runApplication(argc, argv);
    // Every object of the application, and the application object itself (which waited for the
    // jobs of the shared thread pool), is gone by now: what is written is written. The libraries'
    // own finalisers are left out. Qt's multimedia library takes its sound-server connection down
    // as the process exits without holding the lock of the loop that serves it, and that loop's
    // thread, woken by the same call, raced it: one quit in many aborted in the sound-server
    // client, and the next start offered a crash report.
    std::fflush(nullptr);
#ifdef ZELVO_ADDRESS_SANITIZER
    // The leak check otherwise runs among the exit handlers skipped here.
    __lsan_do_leak_check();
#endif
    std::_Exit(status);
}
