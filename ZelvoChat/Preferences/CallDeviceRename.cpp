/*
 * Keeps the device being renamed and its draft name while the rename box shows. A begin call asks
 * the target callback for a device and fills both; save, restore or cancel then empties renamed_,
 * which is what renaming() reads. Those three do nothing when no box is open.
 */
#include "ZelvoChat/Preferences/CallDeviceRename.h"

#include "ZelvoChat/Preferences/CallDevicePreferences.h"

#include <utility>

namespace zelvo {

CallDeviceRename::CallDeviceRename(parlume::SettingsStore& store, Targets targets, QObject* parent)
    : QObject(parent), store_(store), targets_(std::move(targets))
{}

CallDeviceRename::~CallDeviceRename() = default;

void CallDeviceRename::begin(Device device)
{
    draft_ = callDeviceDisplayName(store_, device.name, device.id, device.media);
    renamed_ = std::move(device);
    Q_EMIT changed();
}

void CallDeviceRename::beginCameraRename()
{
    if (auto device = targets_.camera()) begin(std::move(*device));
}

void CallDeviceRename::beginMicrophoneRename()
{
    if (auto device = targets_.microphone()) begin(std::move(*device));
}

void CallDeviceRename::setDraft(const QString& draft)
{
    if (draft == draft_) return;
    draft_ = draft;
    Q_EMIT changed();
}

void CallDeviceRename::save()
{
    if (!renamed_) return;
    // Emptied before the store is written, so whatever reacts to that change already finds the box
    // closed.
    const Device device = *std::exchange(renamed_, std::nullopt);
    setCallDeviceCustomName(store_, draft_, device.id, device.media);
    Q_EMIT changed();
}

void CallDeviceRename::restoreOriginalName()
{
    if (!renamed_) return;
    const Device device = *std::exchange(renamed_, std::nullopt);
    // An empty name removes the user's one.
    setCallDeviceCustomName(store_, QString(), device.id, device.media);
    Q_EMIT changed();
}

void CallDeviceRename::cancel()
{
    if (!renamed_) return;
    renamed_.reset();
    Q_EMIT changed();
}

} // namespace zelvo

#include "moc_CallDeviceRename.cpp"
