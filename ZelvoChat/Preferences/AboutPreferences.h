#pragma once

// "À propos": the version of the build, and the entries that open what other parts of the
// application own: the problem report, the release history, the update check and, beside the
// relay's settings, the diagnostic of the current call. The problem
// report and the update check are offered only with what answers them; the history is the notes
// shipped with the application, made anew each time it opens so that only the newest release is
// open at first.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

#include "ParlumeCore/Async/ContinuousClock.h"
#include "ZelvoChat/Reports/CallPerformanceReportButton.h"
#include "ZelvoChat/Updates/ReleaseHistoryModel.h"

namespace zelvo {

class SoftwareUpdates;
class VideoCallModel;

class AboutPreferences : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with the preferences")
    // The build's version, else "Indisponible".
    Q_PROPERTY(QString versionText READ versionText CONSTANT)
    Q_PROPERTY(bool offersProblemReport READ offersProblemReport CONSTANT)
    Q_PROPERTY(bool offersUpdateCheck READ offersUpdateCheck CONSTANT)
    // « Historique des versions », while open; null when closed.
    Q_PROPERTY(zelvo::ReleaseHistoryModel* releaseHistory READ releaseHistory NOTIFY releaseHistoryChanged)
    // « Copier un diagnostic de l’appel (10 s) »; null without the call model and a clock.
    Q_PROPERTY(zelvo::CallPerformanceReportButton* callDiagnostic MEMBER callDiagnostic_ CONSTANT)

public:
    struct Actions {
        std::function<void()> reportProblem;
        // The application's update facade.
        SoftwareUpdates* updates = nullptr;
        // The release notes the history lists (the shipped ones when none are given).
        std::function<std::vector<parlume::SoftwareRelease>()> releases;
        // The call the diagnostic measures, and the clock it measures on.
        VideoCallModel* video = nullptr;
        parlume::ContinuousClock* clock = nullptr;
    };
    explicit AboutPreferences(Actions actions, QObject* parent = nullptr);

    static QString versionText();
    bool offersProblemReport() const { return bool(actions_.reportProblem); }
    bool offersUpdateCheck() const { return actions_.updates != nullptr; }
    ReleaseHistoryModel* releaseHistory() const { return releaseHistory_; }
    // « Signaler un problème… », « Mettre à jour… », « Historique des versions » and its « Fermer ».
    Q_INVOKABLE void reportProblem();
    Q_INVOKABLE void checkForUpdates();
    Q_INVOKABLE void openReleaseHistory();
    Q_INVOKABLE void closeReleaseHistory();

Q_SIGNALS:
    void releaseHistoryChanged();

private:
    Actions actions_;
    ReleaseHistoryModel* releaseHistory_ = nullptr;
    CallPerformanceReportButton* callDiagnostic_ = nullptr;
};

} // namespace zelvo
