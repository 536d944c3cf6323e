#include "ZelvoChat/Preferences/PasswordVaultShortcut.h"

#include "ZelvoChat/Platform/linux/GioApplications.h"

namespace zelvo {

PasswordVaultShortcut::PasswordVaultShortcut(Launcher launcher, QObject* parent)
    : QObject(parent), launcher_(std::move(launcher))
{
    if (!launcher_.launchInstalled) launcher_.launchInstalled = launchDesktopApplication;
    if (!launcher_.openLink) launcher_.openLink = openWithSchemeHandler;
}

void PasswordVaultShortcut::openVault()
{
    // The installed application first: its link is only the way in when it cannot be started.
    if (launcher_.launchInstalled(desktopEntry)) return;
    if (launcher_.openLink(link)) return;
    setUnavailable(true);
}

void PasswordVaultShortcut::dismiss()
{
    setUnavailable(false);
}

void PasswordVaultShortcut::setUnavailable(bool unavailable)
{
    if (unavailable_ == unavailable) return;
    unavailable_ = unavailable;
    Q_EMIT unavailableChanged();
}

} // namespace zelvo
