#include "ZelvoChat/Preferences/AboutPreferences.h"

namespace zelvo {

AboutPreferences::AboutPreferences(Actions actions, QObject* parent) : QObject(parent), actions_(std::move(actions)) {}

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

void AboutPreferences::openReleaseHistory()
{
    if (actions_.openReleaseHistory) actions_.openReleaseHistory();
}

void AboutPreferences::checkForUpdates()
{
    if (actions_.checkForUpdates) actions_.checkForUpdates();
}

} // namespace zelvo

#include "moc_AboutPreferences.cpp"
