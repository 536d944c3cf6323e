/*
 * Holds the state of the problem report sheet and sends it, with one draft that the setters, the
 * attachments and the crash readers all write to. The constructor starts the measurements; each
 * later action changes the draft or a flag and emits `changed`, from which the view reads
 * everything again. Long work is a coroutine that raises its flag before its first wait, and
 * `canSend` stays false while an attachment is being prepared or a report is on its way. Sending
 * fixes the attempt's id first, then builds the report from it, and ends in either a receipt or a
 * failure text with the draft kept. The coroutines hold their own copy of the lifetime token and
 * leave without touching the form once it is cancelled.
 */
#include "ZelvoChat/Reports/BugReportForm.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QMimeData>
#include <QSysInfo>
#include <QThread>
#include <QtConcurrent>

#include <cmath>
#include <ctime>
#include <unistd.h>

#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ZelvoChat/Calls/MediaRoomClient.h"
#include "ZelvoChat/Calls/VideoCallModel.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Platform/ClientReport.h"
#include "ZelvoChat/Reports/BugReportAttachments.h"

#ifndef ZELVO_BUILD_NUMBER
// Used when the build defines no number. It has to be a string literal, since `client` passes it
// to QStringLiteral.
#define ZELVO_BUILD_NUMBER "0"
#endif

namespace zelvo {

using parlume::BugReport;
using parlume::MacDiagnosticReport;

namespace {

double clockSeconds(clockid_t clock)
{
    timespec now{};
    // A clock that cannot be read gives 0, which the callers take as a value and not as an error.
    if (clock_gettime(clock, &now) != 0) return 0;
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Whether this user may use a kind of capture device, told by the device nodes' access rights:
// nothing is opened, so no camera light comes on for a report.
QString deviceAccess(const QString& folder, const QStringList& patterns)
{
    // QDir::System is what lists device nodes; QDir::Files alone would leave them out. No node at
    // all gives "unknown", which differs from nodes that exist but refuse access.
    const QFileInfoList nodes = QDir(folder).entryInfoList(patterns, QDir::System | QDir::Files);
    if (nodes.isEmpty()) return QStringLiteral("unknown");
    for (const QFileInfo& node : nodes) {
        // One usable node is enough, even if others refuse.
        if (::access(QFile::encodeName(node.absoluteFilePath()).constData(), R_OK | W_OK) == 0)
            return QStringLiteral("authorized");
    }
    return QStringLiteral("denied");
}

QString callState(const VideoCallModel* video)
{
    if (!video) return QStringLiteral("none");
    // The order matters: a call being recovered or connected is told as such, whatever state the
    // call itself has. After that, any state but accepted reads as ringing.
    if (video->context().recovering) return QStringLiteral("recovering");
    if (video->context().connecting) return QStringLiteral("connecting");
    const auto state = video->context().activeCallState();
    if (!state) return QStringLiteral("none");
    return *state == parlume::VideoCall::State::accepted ? QStringLiteral("accepted") : QStringLiteral("ringing");
}

} // namespace

double processCPUTime()
{
    // Counts the time of all the process's threads, so it can grow faster than the wall clock.
    return clockSeconds(CLOCK_PROCESS_CPUTIME_ID);
}

BugReportForm::BugReportForm(Inputs inputs, QObject* parent) : QObject(parent), inputs_(std::move(inputs))
{
    // These two are used unchecked further on; the call model may be null and the reports folder
    // empty.
    Q_ASSERT(inputs_.directory && inputs_.clock);
    // `setFailure` only stores the text. The attachments emit `changed` after using it, and the
    // connection below passes that on to the view.
    attachments_ = new BugReportAttachments(
        draft_,
        {.sending = [this] { return sending_; }, .setFailure = [this](const QString& text) { failure_ = text; }}, this);
    connect(attachments_, &BugReportAttachments::changed, this, &BugReportForm::changed);
    connect(attachments_, &BugReportAttachments::settled, this, &BugReportForm::settled);
    draft_.conversationPerformance = inputs_.conversationPerformance;
    // A crash found by the presenter is attached once: removed, it stays removed.
    if (inputs_.detectedCrash) {
        detectedCrash_ = true;
        draft_.crashExcerpt = inputs_.detectedCrash->excerpt;
    }
    if (inputs_.reportsDirectory.isEmpty()) inputs_.reportsDirectory = MacDiagnosticReport::reportsDirectory();
    // The send button follows the account's settings (set up after the sheet opened, on a first run).
    connect(inputs_.directory, &ConversationDirectory::settingsChanged, this, &BugReportForm::changed);
    // Started last because a QCoro task runs at once up to its first wait: the inputs and the
    // draft have to be in place, and the first measurements are there when the constructor
    // returns.
    parlume::detach(collectDiagnostics());
}

BugReportForm::~BugReportForm()
{
    lifetime_.cancel();
    // Deleted here and not left to QObject, which would delete its children only after `draft_` is
    // gone, while the attachments still hold a reference to it.
    delete attachments_;
}

QStringList BugReportForm::categories() const
{
    QStringList titles;
    for (const BugReport::Category category : BugReport::allCategories())
        titles.append(title(category));
    return titles;
}

int BugReportForm::category() const
{
    // An index into the same list as `categories` and `setCategory`, so the three have to keep
    // using its order.
    return int(BugReport::allCategories().indexOf(draft_.category));
}

void BugReportForm::setCategory(int index)
{
    const auto all = BugReport::allCategories();
    if (index < 0 || index >= all.size() || all[index] == draft_.category) return;
    draft_.category = all[index];
    Q_EMIT changed();
}

void BugReportForm::setDescription(const QString& text)
{
    // Caps the description alone, not the whole text. With 4000 scalars kept, typing one more
    // gives the same limited text, so only the view needs correcting.
    const QString limited = BugReportDraft::limitedToScalars(text);
    if (limited == draft_.description) {
        // The view may hold more than was kept: tell it again.
        if (limited != text) Q_EMIT changed();
        return;
    }
    draft_.description = limited;
    Q_EMIT changed();
}

void BugReportForm::setTab(int tab)
{
    if (tab == tab_ || tab < 0 || tab > 1) return;
    tab_ = tab;
    Q_EMIT changed();
}

QString BugReportForm::shortenText() const
{
    if (!draft_.crashExcerpt) return {};
    // A description of 3000 scalars and an excerpt block of 1050, joined by two line breaks, make
    // 4052: the text asks for 52 fewer.
    const qsizetype over = BugReportDraft::scalarCount(draft_.reportText()) - BugReportDraft::maximumScalars;
    if (over <= 0) return {};
    return QStringLiteral("Raccourcis la description de %1 caractères pour joindre ce rapport.").arg(over);
}

void BugReportForm::setIncludeDiagnostics(bool include)
{
    if (include == draft_.includeDiagnostics) return;
    draft_.includeDiagnostics = include;
    Q_EMIT changed();
}

bool BugReportForm::showsTimingsNote() const
{
    return draft_.conversationPerformance && !draft_.conversationPerformance->isEmpty();
}

BugReport::Client BugReportForm::client() const
{
    const PlatformDescription& platform = platformDescription();
    BugReport::Client client{platform.version.isEmpty() ? QStringLiteral("0.0") : platform.version,
                             QStringLiteral(ZELVO_BUILD_NUMBER),
                             BugReport::platformName(),
                             {},
                             {}};
    // The brand is read from /proc/cpuinfo at each call, so every preview with the technical data
    // reads it again.
    if (draft_.includeDiagnostics) {
        client.system = QSysInfo::prettyProductName();
        client.hardware = BugReportDraft::processorBrand();
    }
    return client;
}

BugReport BugReportForm::report(bool includingAttachments) const
{
    // Takes the current id as it stands, so a preview never uses up or changes one; `sendNow`
    // alone asks for the next.
    BugReport report = draft_.report(attempts_.current(), client());
    if (!includingAttachments) {
        report.image.reset();
        report.video.reset();
    }
    return report;
}

QString BugReportForm::previewText() const
{
    // Built without attachments so that their bytes are never serialised; a short description such
    // as "PNG · 2,0 Mo" takes their place below.
    parlume::Json json = report(false);
    QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(json.dump())).object();
    if (draft_.image)
        object.insert(QStringLiteral("image"),
                      QStringLiteral("PNG · ") + BugReportAttachments::sizeText(draft_.image->size()));
    if (draft_.video)
        object.insert(QStringLiteral("video"), draft_.video->name + QStringLiteral(" · ") +
                                                   BugReportAttachments::sizeText(draft_.video->data.size()));
    // Qt writes an object's keys sorted.
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
}

bool BugReportForm::canSend() const
{
    // Sending during a preparation would leave out the attachment the user is waiting for.
    if (sending_ || attachments_->preparingImage() || attachments_->preparingVideo() || preparingDiagnostic_)
        return false;
    // `sendNow` dereferences the settings on the strength of this check.
    return draft_.textSendable() && inputs_.directory->context().settings().has_value();
}

QString BugReportForm::sendText() const
{
    return sending_ ? QStringLiteral("Envoi…") : QStringLiteral("Envoyer le rapport");
}

QString BugReportForm::closeText() const
{
    return receipt_ ? QStringLiteral("Terminer") : QStringLiteral("Fermer");
}

QString BugReportForm::failureText(const std::exception_ptr& failure)
{
    // 404 is read as a relay without this service and 429 as the daily limit; any other failure
    // gets the general text, which invites another try.
    if (parlume::isRelayStatus(failure, {404}))
        return QStringLiteral("Les rapports ne sont pas encore disponibles sur ce relais.");
    if (parlume::isRelayStatus(failure, {429}))
        return QStringLiteral("La limite de cinq rapports par jour est atteinte. Réessaie demain.");
    return QStringLiteral("Envoi impossible. Le rapport et ses pièces jointes sont conservés ici. Tu peux réessayer.");
}

QCoro::Task<void> BugReportForm::sendNow()
{
    // Checked again here, whatever the button showed. As `sending_` is raised before the first
    // wait, a second call during a send ends here.
    if (!canSend()) co_return;
    const parlume::CancellationToken lifetime = lifetime_.token();
    const parlume::RelayConfiguration configuration = inputs_.directory->context().settings()->relayConfiguration();
    // The same choices as the last attempt repeat its id, whatever was measured meanwhile.
    attempts_.idFor(draft_);
    // After `idFor`, because the report takes its id from `attempts_`. This copy is what goes out:
    // edits made during the send do not reach it, and the receipt shows its id.
    const BugReport report = this->report();
    sending_ = true;
    failure_.clear();
    Q_EMIT changed();
    std::exception_ptr failed;
    try {
        co_await report.submit(configuration, lifetime);
    } catch (...) {
        // Kept until the lifetime has been checked, so that closing the sheet is not taken for a
        // failed send and no member is used after it.
        failed = std::current_exception();
    }
    lifetime.throwIfCancelled();
    sending_ = false;
    if (failed)
        failure_ = failureText(failed);
    else
        receipt_ = parlume::uuidText(report.id);
    Q_EMIT changed();
    Q_EMIT settled();
}

QCoro::Task<void> BugReportForm::collectDiagnostics()
{
    const parlume::CancellationToken lifetime = lifetime_.token();
    BugReport::Diagnostics diagnostics;
    diagnostics.callState = callState(inputs_.video);
    if (inputs_.video && inputs_.video->context().room) {
        const MediaRoom& room = *inputs_.video->context().room;
        std::vector<MediaParticipant> participants = room.remoteParticipants();
        diagnostics.remoteParticipants = std::int64_t(participants.size());
        // Added after the count, so the local participant is not among the remote ones but its
        // video is. Two remote participants and this one, each with one video track, give 2
        // participants and 3 tracks.
        participants.push_back(room.localParticipant());
        for (const MediaParticipant& participant : participants) {
            for (const MediaTrackPublication& publication : participant.publications)
                if (publication.kind == MediaTrackPublication::Kind::video) ++diagnostics.videoTracks;
        }
    }
    diagnostics.cameraPermission = deviceAccess(QStringLiteral("/dev"), {QStringLiteral("video*")});
    // ALSA names its capture nodes with a final "c", as in pcmC0D0c; a final "p" is playback and
    // says nothing about the microphone.
    diagnostics.microphonePermission = deviceAccess(QStringLiteral("/dev/snd"), {QStringLiteral("pcmC*c")});
    diagnostics.processorCount = QThread::idealThreadCount();
    // This clock also runs while the machine is suspended, unlike CLOCK_MONOTONIC.
    diagnostics.uptimeSeconds = clockSeconds(CLOCK_BOOTTIME);
    // Stored before the one-second wait, so that a report sent at once lacks only the processor
    // load.
    draft_.diagnostics = diagnostics;
    Q_EMIT changed();

    parlume::ContinuousClock& clock = *inputs_.clock;
    const auto start = clock.now();
    const double cpuStart = processCPUTime();
    if (!co_await clock.trySleep(std::chrono::seconds(1), lifetime)) co_return;
    if (!draft_.diagnostics) co_return;
    const double elapsed = std::chrono::duration<double>(clock.now() - start).count();
    // CPU seconds over elapsed seconds: 0.25 s used in 1 s is 25, and 1.5 s over several threads
    // is 150, so 100 is no ceiling. The minimum of 0.001 avoids dividing by zero.
    double percent = (processCPUTime() - cpuStart) / std::max(elapsed, 0.001) * 100.0;
    // A second reading that failed counts as 0 and would make the difference negative.
    if (std::isnan(percent) || percent < 0) percent = 0;
    draft_.diagnostics->cpuPercent = percent;
    Q_EMIT changed();
    Q_EMIT settled();
}

// ----- The crash excerpt -------------------------------------------------------------------------

QCoro::Task<void> BugReportForm::loadCrashReport(std::function<MacDiagnosticReport()> reader)
{
    // One reading at a time, and none during a send; a further request is dropped without a
    // message.
    if (preparingDiagnostic_ || sending_) co_return;
    const parlume::CancellationToken lifetime = lifetime_.token();
    preparingDiagnostic_ = true;
    failure_.clear();
    Q_EMIT changed();
    // What the reading thread found: errors do not cross QtConcurrent's threads as they are.
    struct Outcome {
        std::optional<MacDiagnosticReport> report;
        bool noRecentReport = false;
    };
    // The reader is moved into the thread's function, which uses nothing of the form. After a
    // cancellation `guarded` throws, so the lines below run only while the form exists.
    const Outcome outcome = co_await parlume::guarded(
        lifetime, QtConcurrent::run([reader = std::move(reader)] {
            try {
                return Outcome{reader()};
            } catch (const MacDiagnosticReport::ReadError& error) {
                // Only this kind has its own message; an unreadable file and any other exception
                // both end in the "unreadable" text.
                return Outcome{.noRecentReport = error.kind() == MacDiagnosticReport::ReadError::Kind::noRecentReport};
            } catch (...) {
                return Outcome{};
            }
        }));
    const std::optional<MacDiagnosticReport>& read = outcome.report;
    const QString failure = outcome.noRecentReport ? noRecentReportText : unreadableReportText;
    preparingDiagnostic_ = false;
    if (read) {
        // Replaces an excerpt already attached. A failed reading leaves the former one in place.
        draft_.crashExcerpt = read->excerpt;
        tab_ = 0; // where the user sees it
    } else {
        failure_ = failure;
    }
    Q_EMIT changed();
    Q_EMIT settled();
}

void BugReportForm::attachLatestReport()
{
    // The folder is copied into the closure, so the reading thread does not look into `inputs_`.
    parlume::detach(
        loadCrashReport([folder = inputs_.reportsDirectory] { return MacDiagnosticReport::latest(folder); }));
}

void BugReportForm::chooseCrashReport(const QUrl& file)
{
    if (!file.isLocalFile()) return;
    parlume::detach(loadCrashReport([path = file.toLocalFile()] { return MacDiagnosticReport::fromFile(path); }));
}

void BugReportForm::pasteCrashReport()
{
    // Read here because the clipboard belongs to the main thread; the reader gets the text only.
    const QString text = QGuiApplication::clipboard()->text();
    if (text.isEmpty()) {
        failure_ = noReportTextText;
        Q_EMIT changed();
        return;
    }
    parlume::detach(loadCrashReport([text] { return MacDiagnosticReport::fromText(text); }));
}

void BugReportForm::removeCrashReport()
{
    draft_.crashExcerpt.reset();
    failure_.clear();
    Q_EMIT changed();
}

QUrl BugReportForm::reportsFolder() const
{
    // Falls back to the home folder when the reports folder does not exist; nothing is created
    // here, unlike in `openReportsFolder`.
    return QUrl::fromLocalFile(QFileInfo(inputs_.reportsDirectory).isDir() ? inputs_.reportsDirectory
                                                                           : QDir::homePath());
}

void BugReportForm::openReportsFolder() const
{
    // Created if missing, parents included, so that there is a folder to open; an existing one is
    // left as it is.
    QDir().mkpath(inputs_.reportsDirectory);
    QDesktopServices::openUrl(QUrl::fromLocalFile(inputs_.reportsDirectory));
}

} // namespace zelvo

#include "moc_BugReportForm.cpp"
