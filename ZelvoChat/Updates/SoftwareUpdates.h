#pragma once

// The update facade: "Mettre à jour…" and the builds the relay announces start a check of the
// feed written for this build; the offer, its confirmation by a fresh check, the download, its
// signature and archive checks, the installation beside the running copy and the relaunch run
// here, in the update layer's order (see update-driver/ReleaseDriver.h). Downloaded code is
// never run unchecked: a bad or missing signature, a wrong length or digest, an older build or
// an unsafe archive is refused, the download deleted, and the sheet says why. The application is
// never relaunched during a call: it waits for the call's end. A copy that was not installed
// under the update prefix (one under /usr, or a build tree) is only told that an update exists.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <functional>
#include <optional>

#include "ParlumeCore/Async/Cancellation.h"
#include "update-driver/ReleaseDriver.h"

namespace zelvo {

// Starts the installed program in place of this process; the tests record the call.
class UpdateRelauncher {
public:
    virtual ~UpdateRelauncher() = default;
    virtual void relaunch(const QString& program, const QStringList& arguments) = 0;
};

// The desktop's: starts the program detached, then quits this one.
class ProcessRelauncher : public UpdateRelauncher {
public:
    void relaunch(const QString& program, const QStringList& arguments) override;
};

class SoftwareUpdates : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the desktop services")
    // A check, the confirmation or a download runs: the sheet shows it working.
    Q_PROPERTY(bool working READ working NOTIFY changed)
    // The offer waits for « Installer » or « Plus tard ».
    Q_PROPERTY(bool offering READ offering NOTIFY changed)
    // « Fermer »: the steps that wait for nothing of the user's.
    Q_PROPERTY(bool closable READ closable NOTIFY changed)
    // Whether the sheet shows: a check the user started, an offer, a download, a failure.
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    // The offer has « Installer »: this copy can install beside itself.
    Q_PROPERTY(bool offersInstall READ offersInstall NOTIFY changed)

public:
    enum class Stage {
        idle,
        checking,
        upToDate,
        offer,
        confirming,
        downloading,
        waitingForCall,
        failed
    };

    struct Environment {
        // The build's settings: the configured feed and the release keys (raw Ed25519 keys).
        QString feed;
        QList<QByteArray> releaseKeys;
        // This copy's build number and short version.
        QString build;
        QString version;
        // Where builds are installed, and this process's program and arguments.
        QString prefix;
        QString program;
        QStringList arguments;
        UpdateRelauncher* relauncher = nullptr;
        std::function<bool()> applicationActive;
        std::function<bool()> inCall;
    };

    explicit SoftwareUpdates(Environment environment, QObject* parent = nullptr);
    ~SoftwareUpdates() override;

    // The release keys and install prefix of this build and user.
    static QList<QByteArray> buildReleaseKeys();
    static QString defaultPrefix();

    Stage stage() const { return stage_; }
    bool shown() const { return stage_ != Stage::idle; }
    bool working() const
    {
        return stage_ == Stage::checking || stage_ == Stage::confirming || stage_ == Stage::downloading;
    }
    bool offering() const { return stage_ == Stage::offer; }
    bool closable() const
    {
        return stage_ == Stage::checking || stage_ == Stage::upToDate || stage_ == Stage::failed ||
               stage_ == Stage::waitingForCall;
    }
    QString title() const;
    QString message() const { return message_; }
    bool offersInstall() const;
    // An update cycle runs (a check, an offer waiting, a download).
    bool busy() const { return busy_; }
    qint64 lastAnnouncedBuild() const { return lastAnnouncedBuild_; }

    // "Mettre à jour…": a check as the user asks it; with a start error, that error.
    Q_INVOKABLE void checkForUpdates();
    // « Installer » and « Plus tard » of the offer; « Fermer » of the other steps.
    Q_INVOKABLE void install();
    Q_INVOKABLE void later();
    Q_INVOKABLE void close();

    // Whether the application is in front, as the workspace root asks it (the GUI application's
    // state when empty).
    void setApplicationActive(std::function<bool()> active) { environment_.applicationActive = std::move(active); }

    // A build announced by the relay: a background check once per newer build, while active.
    void handleAnnouncedBuild(qint64 build);
    // The application came to the front: a deferred offer shows, a build announced meanwhile is
    // checked.
    void applicationBecameActive();
    // The call may have ended: a relaunch waiting for it goes.
    void callMayHaveEnded();

Q_SIGNALS:
    void changed();

private:
    void setStage(Stage stage, QString message = {});
    void startCycle(bool userStarted);
    QCoro::Task<void> runCheck(bool userStarted);
    void offerFound(const updates::AppcastItem& item, bool userStarted);
    QCoro::Task<void> downloadAndInstall(updates::AppcastItem item);
    void finishCycle(bool failed);
    void relaunchWhenFree();
    bool active() const;

    Environment environment_;
    updates::ReleaseDriver driver_;
    std::optional<QString> startupError_;
    std::int64_t runningBuild_ = 0;
    Stage stage_ = Stage::idle;
    QString message_;
    bool busy_ = false;
    qint64 lastAnnouncedBuild_ = 0;
    std::optional<qint64> pendingAnnouncement_;
    std::optional<updates::AppcastItem> offered_;
    std::optional<std::pair<updates::AppcastItem, bool>> deferred_;
    bool relaunchWaiting_ = false;
    std::int64_t installedBuild_ = 0;
    parlume::CancellationSource lifetime_;
};

} // namespace zelvo
