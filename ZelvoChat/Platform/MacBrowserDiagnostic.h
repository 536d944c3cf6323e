#pragma once

// The default-browser diagnostic of the process: when the default browser was last checked and
// what was found. The check itself belongs to the security tools; this object holds its result
// for the client report.

#include <QDateTime>
#include <QObject>
#include <QString>

#include <optional>

#include "ParlumeCore/Friends/DeviceProfile.h"

namespace zelvo {

class MacBrowserDiagnostic : public QObject {
    Q_OBJECT

public:
    // A browser product the check recognised.
    struct Reading {
        QString name;
        std::optional<QString> version;
    };

    // The one diagnostic of the process, made on first use. Main thread only.
    static MacBrowserDiagnostic& shared();

    const std::optional<QDateTime>& checkedAt() const { return checkedAt_; }
    const std::optional<Reading>& reading() const { return reading_; }

    // Records a check made at `at`; `reading` is none when no known browser was found.
    // checkedAtChanged is sent only when the date changes.
    void recordCheck(QDateTime at, std::optional<Reading> reading);

    // What the client report carries: none without a check date or a recognised browser; else its
    // name and version, checked at the check date in whole seconds since 1970.
    std::optional<parlume::ProfileClient::DefaultBrowser> defaultBrowserReport() const;

Q_SIGNALS:
    void checkedAtChanged();

private:
    std::optional<QDateTime> checkedAt_;
    std::optional<Reading> reading_;
};

} // namespace zelvo
