/*
 * Reads and writes both choices straight through the settings store, holding no copy, and relays
 * the store's change signal for these two keys as its own.
 */
#include "ZelvoChat/Composer/ComposerSpelling.h"

#include "ParlumeCore/Settings/SettingsStore.h"

namespace zelvo {

void ComposerSpelling::setSettings(parlume::SettingsStore* settings)
{
    // Without this, a replaced store would go on triggering changed.
    if (settings_) disconnect(settings_, nullptr, this, nullptr);
    settings_ = settings;
    if (settings_) {
        connect(settings_, &parlume::SettingsStore::changed, this, [this](const QString& key) {
            if (key == continuousKey || key == automaticKey) Q_EMIT changed();
        });
    }
    Q_EMIT changed();
}

bool ComposerSpelling::continuous() const
{
    return !settings_ || settings_->value(continuousKey, true);
}

void ComposerSpelling::setContinuous(bool on)
{
    // Nothing is emitted here: changed follows from the store's own signal, connected in
    // setSettings.
    if (settings_) settings_->setValue(continuousKey, on);
}

bool ComposerSpelling::automaticCorrection() const
{
    return !settings_ || settings_->value(automaticKey, true);
}

void ComposerSpelling::setAutomaticCorrection(bool on)
{
    if (settings_) settings_->setValue(automaticKey, on);
}

} // namespace zelvo

#include "moc_ComposerSpelling.cpp"
