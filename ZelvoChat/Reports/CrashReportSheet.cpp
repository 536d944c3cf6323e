/*
 * Shows the excerpt of a detected crash and submits it as a bug report, one submission at a time.
 * reload() turns a changed excerpt into a new draft with its own id; sendNow() copies the draft
 * into a report, waits for the relay and leaves either a receipt or a failure text. canSend() ties
 * the two together: it needs an excerpt, account settings, no submission under way and no receipt
 * yet.
 */
#include "ZelvoChat/Reports/CrashReportSheet.h"

#include "ParlumeCore/Errors/MessagingError.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Platform/ClientReport.h"

#include <QSysInfo>

#ifndef ZELVO_BUILD_NUMBER
#define ZELVO_BUILD_NUMBER "0"
#endif

namespace zelvo {

using parlume::BugReport;
using parlume::MessagingError;

CrashReportSheet::CrashReportSheet(ConversationDirectory& directory, DetectedCrash detectedCrash, QObject* parent)
    : QObject(parent), directory_(directory), detectedCrash_(std::move(detectedCrash))
{
    // A report goes under the account: the button follows its settings (set up after the crash was
    // found, on a first run).
    connect(&directory_, &ConversationDirectory::settingsChanged, this, &CrashReportSheet::changed);
    reload();
}

CrashReportSheet::~CrashReportSheet()
{
    lifetime_.cancel();
}

void CrashReportSheet::reload()
{
    // No crash reads as an empty excerpt. On construction that equals the initial excerpt_, so the
    // sheet gets no draft id and canSend() stays false.
    const QString excerpt = detectedCrash_().value_or(QString());
    // An unchanged excerpt keeps its draft: after a failed try the id and the failure text stay,
    // and after a sent one the receipt keeps canSend() false.
    if (excerpt == excerpt_ && !sending_) return;
    if (sending_) return; // the report on its way stands; its answer lands on it
    excerpt_ = excerpt;
    draftID_ = QUuid::createUuid();
    receipt_.reset();
    failure_.clear();
    Q_EMIT changed();
}

bool CrashReportSheet::canSend() const
{
    return !excerpt_.isEmpty() && !sending_ && !receipt_ && directory_.settings().has_value();
}

QString CrashReportSheet::sendText() const
{
    return sending_ ? QStringLiteral("Envoi…") : QStringLiteral("Envoyer le rapport");
}

BugReport CrashReportSheet::report() const
{
    const PlatformDescription& platform = platformDescription();
    BugReport::Client client{platform.version, QStringLiteral(ZELVO_BUILD_NUMBER), BugReport::platformName(),
                             QSysInfo::kernelVersion(), QSysInfo::currentCpuArchitecture()};
    return BugReport{draftID_, BugReport::Category::freeze, heading + u'\n' + excerpt_, std::move(client)};
}

QString CrashReportSheet::failureText(const std::exception_ptr& failure)
{
    if (parlume::isRelayStatus(failure, {404}))
        return QStringLiteral("Les rapports ne sont pas encore disponibles sur ce relais.");
    if (parlume::isRelayStatus(failure, {429}))
        return QStringLiteral("La limite de cinq rapports par jour est atteinte. Réessaie demain.");
    return QStringLiteral("Envoi impossible. Le rapport et ses pièces jointes sont conservés ici. Tu peux réessayer.");
}

QCoro::Task<void> CrashReportSheet::sendNow()
{
    if (!canSend()) co_return;
    // Token, configuration and report are copies in the coroutine's frame, so the wait does not
    // read them from the sheet.
    const parlume::CancellationToken lifetime = lifetime_.token();
    const parlume::RelayConfiguration configuration = directory_.settings()->relayConfiguration();
    const BugReport report = this->report();
    sending_ = true;
    failure_.clear();
    Q_EMIT changed();
    std::exception_ptr failed;
    try {
        auto submitting = report.submit(configuration, lifetime);
        co_await std::move(submitting);
    } catch (...) {
        failed = std::current_exception();
    }
    // The destructor cancels this token, so once the sheet is gone the coroutine leaves here,
    // before it touches a member.
    lifetime.throwIfCancelled();
    sending_ = false;
    if (failed) {
        failure_ = failureText(failed);
    } else {
        receipt_ = parlume::uuidText(report.id);
    }
    Q_EMIT changed();
    // A crash found while this one went waits for the next opening of the sheet.
    reload();
}

} // namespace zelvo

#include "moc_CrashReportSheet.cpp"
