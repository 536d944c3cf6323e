/*
 * Turns the stored preview setting into a property that QML can follow, and passes a clicked link
 * to the injected opener once webLink has accepted it.
 */
#include "ZelvoChat/DirectScreen/TranscriptPaneLinks.h"

#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Bubble/SelectableMessageLine.h"

namespace zelvo {

TranscriptPaneLinks::TranscriptPaneLinks(parlume::SettingsStore* settings, std::function<void(const QUrl&)> openUrl,
                                         QObject* parent)
    : QObject(parent), settings_(settings), openUrl_(std::move(openUrl))
{
    if (settings_)
        connect(settings_, &parlume::SettingsStore::changed, this, [this](const QString& key) {
            // The store reports each change by its key; other settings leave the cards alone.
            if (key == showPreviewsKey) Q_EMIT previewsChanged();
        });
}

bool TranscriptPaneLinks::showsPreviews() const
{
    // A key that was never stored counts as true.
    return !settings_ || settings_->value(showPreviewsKey, true);
}

bool TranscriptPaneLinks::open(const QString& anchor)
{
    const auto url = SelectableMessageLine::webLink(anchor);
    if (!url || !openUrl_) return false;
    openUrl_(*url);
    return true;
}

} // namespace zelvo

#include "moc_TranscriptPaneLinks.cpp"
