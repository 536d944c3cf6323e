#pragma once

// The default-browser diagnostic of the process: which browser opens web links on this computer,
// with its version, read once at start and then once a day. Its result goes into this device's
// client report, so that contacts can rate it, and is the first row of the security sheet's
// browsers. The reading asks the desktop which application handles "https" and never runs that
// application. GUI thread; the reading itself runs on a worker.

#include <QDateTime>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Friends/DeviceProfile.h"

namespace parlume {
class ContinuousClock;
}

namespace zelvo {

class MacBrowserDiagnostic : public QObject {
    Q_OBJECT

public:
    // What one check found: the application that opens web links.
    struct Reading {
        // Its shown name.
        QString name;
        // Its version, only when it is a plain dotted number.
        std::optional<QString> version;
        // The browser product it is, for the known browsers; none for any other application.
        std::optional<QString> product;

        bool operator==(const Reading&) const = default;
    };

    // What the loop works with; the machine's when left empty.
    struct Monitoring {
        // The clock of the daily wait, which counts while the machine sleeps.
        parlume::ContinuousClock* clock = nullptr;
        // The date a check is recorded at.
        std::function<QDateTime()> currentDate;
        // The reading, run on a worker: readDefaultBrowser when none is given.
        std::function<std::optional<Reading>()> read;
    };

    static constexpr std::chrono::seconds interval{86'400};

    MacBrowserDiagnostic() = default;
    ~MacBrowserDiagnostic() override;

    // The one diagnostic of the process, made on first use. Main thread only.
    static MacBrowserDiagnostic& shared();

    // Starts the daily check unless it already runs (a second call does nothing): a check at once,
    // then one a day after the end of the previous one. Nothing stops it but the object's end.
    void startMonitoring(Monitoring monitoring);
    void startMonitoring();
    bool monitoring() const { return monitoring_; }

    const std::optional<QDateTime>& checkedAt() const { return checkedAt_; }
    const std::optional<Reading>& reading() const { return reading_; }

    // Records a check made at `at`; `reading` is none when no application was found.
    // checkedAtChanged is sent only when the date changes.
    void recordCheck(QDateTime at, std::optional<Reading> reading);

    // What the client report carries: none without a check date or a recognised browser; else its
    // product name and version, checked at the check date in whole seconds since 1970.
    std::optional<parlume::ProfileClient::DefaultBrowser> defaultBrowserReport() const;

    // The application the desktop opens "https" links with, as a reading; none when it names none
    // or its entry cannot be read. Blocking: run it off the GUI thread.
    static std::optional<Reading> readDefaultBrowser();

    // The browser product of a desktop entry's id ("firefox-esr.desktop", a Flatpak's
    // "org.mozilla.firefox.desktop"), compared exactly; none for any other application.
    static std::optional<QString> productOf(const QString& desktopId);
    // The version kept: one to four dot-separated groups of one to five digits, nothing else.
    static std::optional<QString> plainVersion(const QString& version);
    // A package version without its epoch and its Debian revision ("1:120.0-1~deb12u1" gives
    // "120.0").
    static QString upstreamVersion(const QString& packageVersion);

Q_SIGNALS:
    void checkedAtChanged();

private:
    std::optional<QDateTime> checkedAt_;
    std::optional<Reading> reading_;
    bool monitoring_ = false;
    parlume::CancellationSource lifetime_;
};

} // namespace zelvo
