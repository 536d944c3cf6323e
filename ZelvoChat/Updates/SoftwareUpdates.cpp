/*
 * Runs the application's updates from feed to restart, one cycle at a time. A cycle fetches the
 * feed, compares its first item with the running build and lets the driver decide whether to show,
 * defer, install or reject the offer. An accepted release has its manifest verified, is
 * downloaded, checked and installed on a worker thread, then started once no call is on. `busy_`
 * is held from startCycle() to finishCycle(), so each path that ends a cycle must reach the
 * latter, which may start another at the driver's request. Views follow the stage and message
 * through changed().
 */
#include "ZelvoChat/Updates/SoftwareUpdates.h"

#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Relay/RelayRequestSender.h"
#include "update-driver/ReleaseInstaller.h"
#include "update-driver/ReleaseTrial.h"
#include "update-driver/ReleaseVerification.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

namespace zelvo {

namespace {

using updates::AppcastItem;
using updates::ReleaseDriver;

constexpr qint64 feedLimit = 1024 * 1024;

const QString notVerifiedText = QStringLiteral("La dernière version n’a pas pu être vérifiée.");
const QString retryText = QStringLiteral("Relance la recherche de mises à jour pour réessayer.");

// Only over TLS: the feed decides what this copy installs.
bool secureAddress(const QUrl& url)
{
    return url.isValid() && url.scheme() == u"https" && !url.host().isEmpty() && url.userInfo().isEmpty();
}

QCoro::Task<QByteArray> fetch(QUrl url, qint64 limit, std::chrono::milliseconds timeout,
                              parlume::CancellationToken token)
{
    // Throws on a bad address as it does on a failed request, so callers handle both in one place.
    if (!secureAddress(url)) throw std::runtime_error("not an https address");
    parlume::RelayRequest request;
    request.url = std::move(url);
    request.timeout = timeout;
    request.reloadIgnoringCache = true;
    request.setHeader("Cache-Control", "no-cache");
    // Reading stops at the bound, while the answer arrives; redirects are never followed.
    request.maxBodyBytes = limit;
    request.onlyStatus = 200;
    co_return co_await parlume::sendRelayRequest(std::move(request), std::move(token));
}

// Checks the downloaded archive and installs it; the download goes whatever the outcome. The
// refusal's text, empty once installed (an exception would not cross the worker's future).
QString verifyAndInstall(QString download, updates::ReleaseManifest manifest, QString prefix)
{
    // The destructor removes the file on each way out, refusals included. The worker owns copies
    // of its arguments, so this holds even when the object that started it is gone.
    struct Removal {
        QString path;
        ~Removal() { QFile::remove(path); }
    } removal{download};
    try {
        updates::verifyArchive(download, manifest);
        updates::installRelease(download, prefix, manifest.build);
        return {};
    } catch (const updates::ReleaseRefusal& refusal) {
        return refusal.text();
    }
}

} // namespace

void ProcessRelauncher::relaunch(const QString& program, const QStringList& arguments)
{
    // The new copy starts once this process is gone: while it runs, the new one would hand its
    // arguments to this single instance and leave. A copy on trial that ends before its window
    // showed (its trial is still there) starts once more, and that start goes back to the copy it
    // replaced. Program and arguments stay words of their own.
    QStringList words{QStringLiteral("-c"),
                      QStringLiteral("trial=$1; shift; while kill -0 \"$0\" 2>/dev/null; do sleep 0.2; done; "
                                     "\"$@\"; if [ -e \"$trial\" ]; then exec \"$@\"; fi"),
                      QString::number(QCoreApplication::applicationPid()),
                      updates::ReleaseTrial::of(program).markerPath(), program};
    // After the script, sh takes the next word as $0, here the process id, and the one after as
    // $1, the trial's marker. `shift` drops the marker, which leaves "$@" as the program and its
    // arguments. `kill -0` sends no signal, it only tells whether the process still exists, here
    // every 0.2 s.
    words += arguments;
    // Quits only when the shell did start; otherwise this copy stays open.
    if (QProcess::startDetached(QStringLiteral("/bin/sh"), words)) QCoreApplication::quit();
}

SoftwareUpdates::SoftwareUpdates(Environment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment)), driver_(environment_.feed, environment_.build)
{
    const auto build = updates::parseBuildNumber(environment_.build);
    // An unreadable number becomes 0, which would make any build look newer, but a startup error
    // is then set too and keeps every check from starting.
    runningBuild_ = build.value_or(0);
    if (!secureAddress(QUrl(environment_.feed, QUrl::StrictMode)))
        startupError_ = QStringLiteral("Cette version de ZelvoChat ne connaît aucune adresse de mises à jour.");
    else if (environment_.releaseKeys.isEmpty())
        startupError_ =
            QStringLiteral("Cette version de ZelvoChat ne connaît aucune clé de signature des mises à jour.");
    else if (!build)
        startupError_ = QStringLiteral("Le numéro de cette version de ZelvoChat est illisible.");
    // With its own `applicationActive`, the environment replaces Qt's state, and no signal is
    // connected: applicationBecameActive() then has to be called from outside.
    if (qGuiApp && !environment_.applicationActive)
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive) applicationBecameActive();
        });
}

SoftwareUpdates::~SoftwareUpdates()
{
    // Coroutines waiting on a download or on the worker end with CancelledError. They pass it on
    // without touching this object, which is why that catch comes before the general one.
    lifetime_.cancel();
}

QList<QByteArray> SoftwareUpdates::buildReleaseKeys()
{
    QList<QByteArray> keys;
#ifdef ZELVO_RELEASE_KEYS
    // Keys come as base64 separated by commas. An entry that does not decode to exactly 32 bytes
    // is left out without a word.
    for (const QByteArray& text : QByteArray(ZELVO_RELEASE_KEYS).split(',')) {
        const QByteArray key = QByteArray::fromBase64(text.trimmed());
        if (key.size() == 32) keys.append(key);
    }
#endif
    return keys;
}

QString SoftwareUpdates::defaultPrefix()
{
    return QDir::homePath() + QStringLiteral("/.local/lib/zelvochat");
}

QString SoftwareUpdates::title() const
{
    // The stage decides before `offered_` does, because the last offer is kept after its cycle
    // ends.
    switch (stage_) {
    case Stage::idle:
    case Stage::checking:
    case Stage::upToDate:
    case Stage::failed:
        return QStringLiteral("Mises à jour");
    case Stage::offer:
    case Stage::confirming:
    case Stage::downloading:
    case Stage::waitingForCall:
        return offered_ ? QStringLiteral("ZelvoChat %1").arg(offered_->version) : QStringLiteral("Mises à jour");
    }
    return {};
}

bool SoftwareUpdates::offersInstall() const
{
    // A copy that runs from outside the prefix can show an offer but not install it, since the new
    // release would land elsewhere than the running program.
    return stage_ == Stage::offer && updates::installedUnder(environment_.program, environment_.prefix);
}

bool SoftwareUpdates::active() const
{
    return environment_.applicationActive ? environment_.applicationActive()
                                          : QGuiApplication::applicationState() == Qt::ApplicationActive;
}

void SoftwareUpdates::setStage(Stage stage, QString message)
{
    stage_ = stage;
    message_ = std::move(message);
    Q_EMIT changed();
}

void SoftwareUpdates::checkForUpdates()
{
    // Someone asked, so there is always an answer to see: the startup error, the running cycle or
    // a new one.
    if (startupError_) {
        setStage(Stage::failed, *startupError_);
        return;
    }
    if (busy_) {
        // The running cycle shows itself: an offer held back for the background comes now.
        if (deferred_) {
            // Emptied before the offer is made again, so that the same item is not offered a
            // second time when the application becomes active.
            const AppcastItem item = std::exchange(deferred_, std::nullopt)->first;
            offerFound(item, true);
        } else if (stage_ == Stage::idle) {
            setStage(Stage::checking, QStringLiteral("Recherche de mises à jour…"));
        }
        return;
    }
    startCycle(true);
}

void SoftwareUpdates::handleAnnouncedBuild(qint64 build)
{
    if (!active()) {
        // Only the latest build announced in the background is kept, and it is looked at on
        // return.
        pendingAnnouncement_ = build;
        return;
    }
    pendingAnnouncement_.reset();
    if (startupError_ || busy_) return;
    // With build 120 running, an announcement of 120 is ignored, 121 starts a check, and a second
    // 121 does nothing.
    if (build <= runningBuild_ || build <= lastAnnouncedBuild_) return;
    lastAnnouncedBuild_ = build;
    startCycle(false);
}

void SoftwareUpdates::applicationBecameActive()
{
    // The held offer goes first. If it is shown, the cycle stays busy and the announcement kept
    // beside it starts no other check.
    if (deferred_) {
        auto [item, userStarted] = *std::exchange(deferred_, std::nullopt);
        offerFound(item, userStarted);
    }
    if (const auto build = std::exchange(pendingAnnouncement_, std::nullopt)) handleAnnouncedBuild(*build);
}

void SoftwareUpdates::callMayHaveEnded()
{
    // May be called at any time: nothing happens unless a restart is waiting and no call is on.
    if (relaunchWaiting_ && !(environment_.inCall && environment_.inCall())) relaunchWhenFree();
}

void SoftwareUpdates::startCycle(bool userStarted)
{
    // Set before the coroutine runs, as it may fail and finish the cycle before its first wait.
    busy_ = true;
    // A check that confirms an accepted version leaves the stage at `confirming` instead of
    // showing a new search.
    if (userStarted && driver_.showsCheckInProgress())
        setStage(Stage::checking, QStringLiteral("Recherche de mises à jour…"));
    parlume::detach(runCheck(userStarted));
}

QCoro::Task<void> SoftwareUpdates::runCheck(bool userStarted)
{
    const bool verifying = !driver_.showsCheckInProgress();
    const QUrl address = driver_.feedAddress().value_or(QUrl(environment_.feed));
    QByteArray feed;
    try {
        feed = co_await fetch(address, feedLimit, std::chrono::seconds(10), lifetime_.token());
    } catch (const parlume::CancelledError&) {
        throw;
    } catch (const std::exception&) {
        // A failed confirmation is shown in any case, a failed search only to someone who asked
        // for it. A check started by an announcement fails silently.
        if (verifying)
            setStage(Stage::failed, notVerifiedText + u'\n' + retryText);
        else if (userStarted)
            setStage(Stage::failed, QStringLiteral("La recherche de mises à jour a échoué. Réessaie plus tard."));
        finishCycle(true);
        co_return;
    }
    driver_.appcastDidLoad();
    const std::optional<AppcastItem> item = updates::firstAppcastItem(feed);
    // Only the feed's first item counts. With build 120 running, 121 goes on to the offer, while
    // 120, 119 or a feed without an item ends the cycle here.
    if (!item || item->build <= runningBuild_) {
        // The check that was to confirm an accepted version found none: nothing was installed.
        if (driver_.noUpdateFound())
            setStage(Stage::failed, notVerifiedText + u'\n' + retryText);
        else if (userStarted)
            setStage(Stage::upToDate,
                     QStringLiteral("ZelvoChat %1 est la dernière version.").arg(environment_.version));
        finishCycle(false);
        co_return;
    }
    offerFound(*item, userStarted);
}

void SoftwareUpdates::offerFound(const AppcastItem& item, bool userStarted)
{
    // Deferring, showing and installing all leave `busy_` set, because the cycle goes on until a
    // choice or the installation ends it. Only an offer that could not be verified finishes here.
    switch (driver_.offerUpdate(item, {.userStarted = userStarted}, active())) {
    case ReleaseDriver::Offer::defer:
        deferred_.emplace(item, userStarted);
        return;
    case ReleaseDriver::Offer::show:
        offered_ = item;
        if (updates::installedUnder(environment_.program, environment_.prefix))
            setStage(Stage::offer, QStringLiteral("ZelvoChat %1 est disponible. Tu utilises la version %2.")
                                       .arg(item.version, environment_.version));
        else
            setStage(Stage::offer, QStringLiteral("ZelvoChat %1 est disponible. Cette copie ne se met pas à jour "
                                                  "elle-même : installe la nouvelle version comme celle-ci.")
                                       .arg(item.version));
        return;
    case ReleaseDriver::Offer::install:
        offered_ = item;
        parlume::detach(downloadAndInstall(item));
        return;
    case ReleaseDriver::Offer::notVerified:
        setStage(Stage::failed, notVerifiedText + u'\n' + retryText);
        finishCycle(false);
        return;
    }
}

void SoftwareUpdates::install()
{
    // A second click finds the stage already at `downloading` or `confirming` and is ignored.
    if (stage_ != Stage::offer || !offered_ || !offersInstall()) return;
    const ReleaseDriver::Choice passed = driver_.userChose(ReleaseDriver::Choice::install, *offered_, {});
    if (passed == ReleaseDriver::Choice::install) {
        parlume::detach(downloadAndInstall(*offered_));
        return;
    }
    // The accepted version is installed only once a fresh check offers it again.
    setStage(Stage::confirming, QStringLiteral("Vérification de la mise à jour…"));
    // Clears `busy_` and lets the driver ask for the confirming check, so the stage has to be set
    // before this.
    finishCycle(false);
}

void SoftwareUpdates::later()
{
    if (stage_ == Stage::offer) {
        // The driver hears of the refusal before the cycle ends, as finishCycle() asks it what
        // comes next.
        driver_.userChose(ReleaseDriver::Choice::dismiss, *offered_, {});
        finishCycle(false);
    }
    if (stage_ != Stage::downloading && stage_ != Stage::confirming) setStage(Stage::idle);
}

void SoftwareUpdates::close()
{
    // Closing does not stop work under way. A running check goes on unseen, and checkForUpdates()
    // shows it again; a restart waiting for the end of a call still takes place.
    if (stage_ == Stage::downloading || stage_ == Stage::confirming) return;
    if (stage_ == Stage::offer) {
        later();
        return;
    }
    setStage(Stage::idle);
}

QCoro::Task<void> SoftwareUpdates::downloadAndInstall(AppcastItem item)
{
    setStage(Stage::downloading, QStringLiteral("Téléchargement de ZelvoChat %1…").arg(item.version));
    // Build 121 is written to `.download-121` in the prefix.
    const QString download = environment_.prefix + QStringLiteral("/.download-") + QString::number(item.build);
    try {
        // The signature first: nothing is downloaded on an unsigned promise.
        const updates::ReleaseManifest manifest =
            updates::verifiedManifest(item.manifest, item.signature, environment_.releaseKeys, runningBuild_);
        QByteArray archive;
        try {
            // The length in the verified manifest bounds the download, so a longer answer is not
            // read to its end.
            archive = co_await fetch(item.archive, manifest.length, std::chrono::minutes(10), lifetime_.token());
        } catch (const parlume::CancelledError&) {
            throw;
        } catch (const std::exception&) {
            setStage(Stage::failed,
                     QStringLiteral("Le téléchargement de la mise à jour a échoué. Réessaie plus tard."));
            finishCycle(true);
            co_return;
        }
        QDir().mkpath(environment_.prefix);
        QFile file(download);
        // A file that cannot be opened or takes fewer bytes than the archive has, as on a full
        // disk, is removed and ends the cycle as failed.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(archive) != archive.size()) {
            QFile::remove(download);
            setStage(Stage::failed, QStringLiteral("La mise à jour n’a pas pu être enregistrée sur ce disque."));
            finishCycle(true);
            co_return;
        }
        // The worker opens the file by its path, so what is still buffered has to be written out
        // first. The archive in memory is not needed after that.
        file.close();
        archive.clear();
        // Checking and unpacking run off the main thread to keep the window responsive; a refusal
        // comes back as text, an empty one meaning installed.
        const QString refused = co_await parlume::guarded(
            lifetime_.token(), QtConcurrent::run(verifyAndInstall, download, manifest, environment_.prefix));
        if (!refused.isEmpty()) {
            setStage(Stage::failed, refused);
            finishCycle(true);
            co_return;
        }
        installedBuild_ = manifest.build;
    } catch (const updates::ReleaseRefusal& refusal) {
        QFile::remove(download);
        setStage(Stage::failed, refusal.text());
        finishCycle(true);
        co_return;
    }
    // Quitting only asks the event loop to end, so finishCycle() still runs after a restart was
    // requested.
    if (driver_.confirmInstallAndRelaunch()) relaunchWhenFree();
    finishCycle(false);
}

void SoftwareUpdates::finishCycle(bool failed)
{
    // Cleared before the driver is asked, since startCycle() sets it again for a following check.
    // An offer still held back belongs to the cycle that ends and goes with it.
    busy_ = false;
    deferred_.reset();
    if (driver_.updateCycleDidFinish(failed, true)) startCycle(true);
}

void SoftwareUpdates::relaunchWhenFree()
{
    if (environment_.inCall && environment_.inCall()) {
        // Remembered for callMayHaveEnded(), which comes back here. Without an `inCall` function,
        // no call is assumed and the restart goes ahead.
        relaunchWaiting_ = true;
        setStage(Stage::waitingForCall, QStringLiteral("La nouvelle version est installée : ZelvoChat redémarrera à "
                                                       "la fin de l’appel."));
        return;
    }
    relaunchWaiting_ = false;
    const QString program = updates::currentProgram(environment_.prefix);
    if (program.isEmpty() || !environment_.relauncher) return;
    // The new copy runs on trial until it shows its window.
    updates::ReleaseTrial(environment_.prefix).begin(installedBuild_);
    // The trial has to have begun by now, because the relaunching shell looks for its marker once
    // the new copy ends.
    environment_.relauncher->relaunch(program, environment_.arguments);
}

} // namespace zelvo
