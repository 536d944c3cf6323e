#pragma once

// « Mots de passe »: the password vault is an application of its own on this computer. The pane's
// one button starts it by its desktop entry; when it is not installed or the desktop refuses to
// start it, its link goes to whatever handles the link's scheme; when nothing takes the link
// either, an alert says the vault is unavailable, once per press.

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace zelvo {

class PasswordVaultShortcut : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the preferences model")
    // The alert « Coffre ZelvoChat indisponible » shows.
    Q_PROPERTY(bool unavailable READ unavailable NOTIFY unavailableChanged)

public:
    static inline const QString desktopEntry = QStringLiteral("fr.parlume.coffre.desktop");
    static inline const QUrl link{QStringLiteral("zelvochat-coffre://ouvrir")};

    // How the vault is reached; each says whether the desktop started something. The desktop's
    // own records (GIO) where empty.
    struct Launcher {
        std::function<bool(const QString& desktopEntry)> launchInstalled;
        std::function<bool(const QUrl& link)> openLink;
    };
    explicit PasswordVaultShortcut(Launcher launcher = {}, QObject* parent = nullptr);

    bool unavailable() const { return unavailable_; }

    // « Ouvrir le coffre ».
    Q_INVOKABLE void openVault();
    // « OK » of the alert.
    Q_INVOKABLE void dismiss();

Q_SIGNALS:
    void unavailableChanged();

private:
    void setUnavailable(bool unavailable);

    Launcher launcher_;
    bool unavailable_ = false;
};

} // namespace zelvo
