/*
 * Checks once a day which browser is the system's default and keeps the latest reading for the
 * client report. startMonitoring fills in the defaults and starts one loop, which reads on a pool
 * thread, hands the result to recordCheck and sleeps until the next check. A reading goes from the
 * desktop's handler through its declared package version to a plain version number and a known
 * product name. defaultBrowserReport then builds the report from the stored reading and its time,
 * without looking at the system again.
 */
#include "ZelvoChat/Platform/MacBrowserDiagnostic.h"

#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Async/Guarded.h"
#include "ZelvoChat/Platform/linux/DefaultWebHandler.h"

#include <QCoroFuture>
#include <QRegularExpression>
#include <QtConcurrent>

#include <map>

namespace zelvo {

namespace {

// The loop of one diagnostic: a check, then a day's wait on the clock that counts through sleep.
QCoro::Task<void> monitor(MacBrowserDiagnostic* diagnostic, MacBrowserDiagnostic::Monitoring monitoring,
                          parlume::CancellationToken lifetime)
{
    parlume::ContinuousClock& clock = monitoring.clock ? *monitoring.clock : parlume::ContinuousClock::system();
    while (!lifetime.isCancelled()) {
        // The read function runs on a thread of Qt's global pool, so it must not touch the
        // diagnostic's members.
        std::optional<MacBrowserDiagnostic::Reading> reading =
            co_await parlume::guarded(lifetime, QtConcurrent::run(monitoring.read));
        diagnostic->recordCheck(monitoring.currentDate(), std::move(reading));
        // A sleep cut short by the cancelled lifetime gives false and ends the loop.
        if (!co_await clock.trySleepUntil(clock.now() + MacBrowserDiagnostic::interval, lifetime)) co_return;
    }
}

} // namespace

MacBrowserDiagnostic::~MacBrowserDiagnostic()
{
    lifetime_.cancel();
}

MacBrowserDiagnostic& MacBrowserDiagnostic::shared()
{
    static MacBrowserDiagnostic* diagnostic = new MacBrowserDiagnostic; // lives as long as the process
    return *diagnostic;
}

void MacBrowserDiagnostic::startMonitoring(Monitoring monitoring)
{
    // The first call wins: a later one is ignored together with its clock and functions.
    if (monitoring_) return;
    monitoring_ = true;
    if (!monitoring.currentDate) monitoring.currentDate = [] { return QDateTime::currentDateTimeUtc(); };
    if (!monitoring.read) monitoring.read = &MacBrowserDiagnostic::readDefaultBrowser;
    parlume::detach(monitor(this, std::move(monitoring), lifetime_.token()));
}

void MacBrowserDiagnostic::startMonitoring()
{
    startMonitoring(Monitoring{});
}

void MacBrowserDiagnostic::recordCheck(QDateTime at, std::optional<Reading> reading)
{
    // The reading is replaced even when it is none, so a browser that can no longer be read does
    // not linger from an earlier check. The signal follows the time alone: a second record with
    // the same time changes the reading silently.
    reading_ = std::move(reading);
    if (checkedAt_ == at) return;
    checkedAt_ = std::move(at);
    Q_EMIT checkedAtChanged();
}

std::optional<parlume::ProfileClient::DefaultBrowser> MacBrowserDiagnostic::defaultBrowserReport() const
{
    // An unknown product withholds the whole report, while a missing version still lets it through
    // without one.
    if (!checkedAt_ || !reading_ || !reading_->product) return std::nullopt;
    // Whole seconds, truncated toward zero as every time on the wire.
    const qint64 milliseconds = checkedAt_->toMSecsSinceEpoch();
    // Integer division does the truncation: 1999 ms gives 1.
    return parlume::ProfileClient::DefaultBrowser{*reading_->product, reading_->version, milliseconds / 1000};
}

std::optional<MacBrowserDiagnostic::Reading> MacBrowserDiagnostic::readDefaultBrowser()
{
    const std::optional<DefaultWebHandler> handler = defaultWebHandler();
    if (!handler) return std::nullopt;
    const std::optional<QString> declared = declaredVersion(*handler);
    // The package parts must come off before the plain test, which would refuse them:
    // "2:131.0.6778.85-1" becomes "131.0.6778.85" and passes. A refused version leaves the name
    // and product in place.
    return Reading{handler->name, declared ? plainVersion(upstreamVersion(*declared)) : std::nullopt,
                   productOf(handler->id)};
}

std::optional<QString> MacBrowserDiagnostic::productOf(const QString& desktopId)
{
    // Debian's packages, then the browsers' own packages and their Flatpaks.
    static const std::map<QString, QString> products{
        {QStringLiteral("firefox-esr.desktop"), QStringLiteral("Firefox")},
        {QStringLiteral("firefox.desktop"), QStringLiteral("Firefox")},
        {QStringLiteral("org.mozilla.firefox.desktop"), QStringLiteral("Firefox")},
        {QStringLiteral("chromium.desktop"), QStringLiteral("Chromium")},
        {QStringLiteral("org.chromium.Chromium.desktop"), QStringLiteral("Chromium")},
        {QStringLiteral("google-chrome.desktop"), QStringLiteral("Chrome")},
        {QStringLiteral("com.google.Chrome.desktop"), QStringLiteral("Chrome")},
        {QStringLiteral("microsoft-edge.desktop"), QStringLiteral("Edge")},
        {QStringLiteral("com.microsoft.Edge.desktop"), QStringLiteral("Edge")},
        {QStringLiteral("opera.desktop"), QStringLiteral("Opera")},
        {QStringLiteral("com.opera.Opera.desktop"), QStringLiteral("Opera")},
        {QStringLiteral("brave-browser.desktop"), QStringLiteral("Brave")},
        {QStringLiteral("com.brave.Browser.desktop"), QStringLiteral("Brave")},
        {QStringLiteral("vivaldi-stable.desktop"), QStringLiteral("Vivaldi")},
        {QStringLiteral("com.vivaldi.Vivaldi.desktop"), QStringLiteral("Vivaldi")},
    };
    // The whole desktop id must match, case included; an id not in the table gives none instead of
    // a guess.
    const auto found = products.find(desktopId);
    if (found == products.end()) return std::nullopt;
    return found->second;
}

std::optional<QString> MacBrowserDiagnostic::plainVersion(const QString& version)
{
    // One to four numbers of up to five digits each: "128" and "131.0.6778.85" pass, "128.5.0esr"
    // and an empty text do not.
    static const QRegularExpression plain(QStringLiteral("^[0-9]{1,5}(\\.[0-9]{1,5}){0,3}$"));
    if (!plain.match(version).hasMatch()) return std::nullopt;
    return version;
}

QString MacBrowserDiagnostic::upstreamVersion(const QString& packageVersion)
{
    QString version = packageVersion;
    // The epoch ends at the first colon and the revision starts at the last hyphen, since the
    // upstream part may hold hyphens itself: "1:2.0-rc1-3" gives "2.0-rc1". A text with neither
    // comes back unchanged.
    if (const qsizetype epoch = version.indexOf(QLatin1Char(':')); epoch >= 0) version = version.mid(epoch + 1);
    if (const qsizetype revision = version.lastIndexOf(QLatin1Char('-')); revision >= 0)
        version = version.left(revision);
    return version;
}

} // namespace zelvo

#include "moc_MacBrowserDiagnostic.cpp"
