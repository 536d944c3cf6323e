/*
 * Passes the page's requests on to the callbacks and objects it was given, a request with no one
 * to answer it doing nothing, and owns the history model between opening and closing.
 */
#include "ZelvoChat/Preferences/AboutPreferences.h"

#include "ZelvoChat/Updates/SoftwareUpdates.h"

namespace zelvo {

AboutPreferences::AboutPreferences(Actions actions, QObject* parent) : QObject(parent), actions_(std::move(actions))
{
    // Tests the member, as the parameter has been moved from; made here because the property is
    // CONSTANT and never notifies.
    if (actions_.video && actions_.clock)
        callDiagnostic_ = new CallPerformanceReportButton(actions_.video, *actions_.clock, {}, this);
}

QString AboutPreferences::versionText()
{
#ifdef ZELVO_APPLICATION_VERSION
    return QStringLiteral(ZELVO_APPLICATION_VERSION);
#else
    return QStringLiteral("Indisponible");
#endif
}

void AboutPreferences::reportProblem()
{
    if (actions_.reportProblem) actions_.reportProblem();
}

void AboutPreferences::checkForUpdates()
{
    if (actions_.updates) actions_.updates->checkForUpdates();
}

void AboutPreferences::openReleaseHistory()
{
    // Reopening an open history signals twice: null first, then the new model.
    closeReleaseHistory();
    releaseHistory_ =
        new ReleaseHistoryModel(actions_.releases ? actions_.releases() : ReleaseHistoryModel::shipped(), this);
    Q_EMIT releaseHistoryChanged();
}

void AboutPreferences::closeReleaseHistory()
{
    // Already closed, nothing is signalled, so a first opening notifies once.
    if (!releaseHistory_) return;
    // The sheet still binds to it until the change reaches it.
    std::exchange(releaseHistory_, nullptr)->deleteLater();
    Q_EMIT releaseHistoryChanged();
}

} // namespace zelvo

#include "moc_AboutPreferences.cpp"
