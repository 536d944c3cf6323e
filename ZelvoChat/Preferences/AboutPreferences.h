#pragma once

// "À propos": the version of the build, and the entries that open what other parts of the
// application own: the problem report, the release history and the update check, each offered
// only with its action.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace zelvo {

class AboutPreferences : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with the preferences")
    // The build's version, else "Indisponible".
    Q_PROPERTY(QString versionText READ versionText CONSTANT)
    Q_PROPERTY(bool offersProblemReport READ offersProblemReport CONSTANT)
    Q_PROPERTY(bool offersUpdateCheck READ offersUpdateCheck CONSTANT)
    Q_PROPERTY(bool offersReleaseHistory READ offersReleaseHistory CONSTANT)

public:
    struct Actions {
        std::function<void()> reportProblem;
        std::function<void()> openReleaseHistory;
        std::function<void()> checkForUpdates;
    };
    explicit AboutPreferences(Actions actions, QObject* parent = nullptr);

    static QString versionText();
    bool offersProblemReport() const { return bool(actions_.reportProblem); }
    bool offersReleaseHistory() const { return bool(actions_.openReleaseHistory); }
    bool offersUpdateCheck() const { return bool(actions_.checkForUpdates); }
    // « Signaler un problème… », « Historique des versions » and « Mettre à jour… ».
    Q_INVOKABLE void reportProblem();
    Q_INVOKABLE void openReleaseHistory();
    Q_INVOKABLE void checkForUpdates();

private:
    Actions actions_;
};

} // namespace zelvo
