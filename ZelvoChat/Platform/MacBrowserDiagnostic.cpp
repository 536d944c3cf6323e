#include "ZelvoChat/Platform/MacBrowserDiagnostic.h"

namespace zelvo {

MacBrowserDiagnostic& MacBrowserDiagnostic::shared()
{
    static MacBrowserDiagnostic* diagnostic = new MacBrowserDiagnostic; // lives as long as the process
    return *diagnostic;
}

void MacBrowserDiagnostic::recordCheck(QDateTime at, std::optional<Reading> reading)
{
    reading_ = std::move(reading);
    if (checkedAt_ == at) return;
    checkedAt_ = std::move(at);
    Q_EMIT checkedAtChanged();
}

std::optional<parlume::ProfileClient::DefaultBrowser> MacBrowserDiagnostic::defaultBrowserReport() const
{
    if (!checkedAt_ || !reading_) return std::nullopt;
    // Whole seconds, truncated toward zero as every time on the wire.
    const qint64 milliseconds = checkedAt_->toMSecsSinceEpoch();
    return parlume::ProfileClient::DefaultBrowser{reading_->name, reading_->version, milliseconds / 1000};
}

} // namespace zelvo

#include "moc_MacBrowserDiagnostic.cpp"
