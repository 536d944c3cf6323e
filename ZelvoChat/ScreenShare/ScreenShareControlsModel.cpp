/*
 * Turns the share controller's state into what the button, menu and chooser show, and turns clicks
 * into calls on the controller. Only the open menu and the sound tick are kept here; the rest is
 * read afresh from the controller and the room, so views depend on changed to read again. A share
 * goes from press, which opens the menu, through choose, and through pickSource when our own
 * chooser has entries.
 */
#include "ZelvoChat/ScreenShare/ScreenShareControlsModel.h"

namespace zelvo {

ScreenShareControlsModel::ScreenShareControlsModel(ScreenShareController& controller, Room room, QObject* parent)
    : QObject(parent), controller_(controller), room_(std::move(room))
{
    connect(&controller_, &ScreenShareController::changed, this, &ScreenShareControlsModel::changed);
}

bool ScreenShareControlsModel::buttonEnabled() const
{
    // The room matters only for starting: a share being chosen, started or running can still be
    // ended after the room is gone.
    if (!showsShareButton()) return !showsProgress();
    const std::shared_ptr<ScreenShareRoom> room = room_ ? room_() : nullptr;
    return room && room->connected();
}

QString ScreenShareControlsModel::buttonTitle() const
{
    if (showsCancelButton()) return QStringLiteral("Annuler le partage");
    if (showsStopButton())
        return controller_.includesAudio() ? QStringLiteral("Arrêter le partage avec son")
                                           : QStringLiteral("Arrêter le partage");
    return QStringLiteral("Partager l’écran…");
}

QString ScreenShareControlsModel::buttonTooltip() const
{
    if (showsCancelButton()) return QStringLiteral("Annuler le partage");
    if (showsStopButton() || showsProgress()) return QStringLiteral("Arrêter le partage");
    return QStringLiteral("Partager l’écran…");
}

bool ScreenShareControlsModel::canShareAudio() const
{
    const std::shared_ptr<ScreenShareRoom> room = room_ ? room_() : nullptr;
    return room && room->mayPublishData();
}

void ScreenShareControlsModel::setWithAudio(bool withAudio)
{
    // Unticking passes even when the room no longer allows data; only ticking needs that right.
    if (withAudio_ == withAudio || (withAudio && !canShareAudio())) return;
    withAudio_ = withAudio;
    Q_EMIT changed();
}

QString ScreenShareControlsModel::chooserTitle() const
{
    // With no source known, the window wording is used.
    switch (controller_.source().value_or(ScreenShareSource::window)) {
    case ScreenShareSource::window:
        return QStringLiteral("Choisis la fenêtre à partager");
    case ScreenShareSource::application:
        return QStringLiteral("Choisis l’application à partager");
    case ScreenShareSource::display:
        return QStringLiteral("Choisis l’écran à partager");
    }
    return {};
}

QList<ScreenShareSourceRow> ScreenShareControlsModel::sources() const
{
    QList<ScreenShareSourceRow> rows;
    for (const auto& choice : controller_.sourceChoices())
        rows.append({choice.title, choice.detail});
    return rows;
}

void ScreenShareControlsModel::press()
{
    if (showsShareButton()) {
        if (!buttonEnabled()) return;
        // The box starts unticked every time.
        withAudio_ = false;
        controller_.setError(std::nullopt);
        picking_ = true;
        Q_EMIT changed();
        return;
    }
    // Covers cancelling as well as stopping; while already stopping, the controller ignores it.
    controller_.stop();
}

void ScreenShareControlsModel::closeMenu()
{
    if (!picking_) return;
    picking_ = false;
    Q_EMIT changed();
}

void ScreenShareControlsModel::choose(ScreenShareSource kind)
{
    // Cleared before the controller is called, so a closeMenu that follows finds nothing to do.
    picking_ = false;
    Q_EMIT changed();
    controller_.choose(kind, room_ ? room_() : nullptr, withAudio_);
}

void ScreenShareControlsModel::pickSource(int index)
{
    const auto& choices = controller_.sourceChoices();
    // The index refers to the list as it is now, not as drawn: with three entries, 0 to 2 pass,
    // while -1 and 3 are ignored.
    if (index < 0 || index >= static_cast<int>(choices.size())) return;
    controller_.pick(choices[static_cast<std::size_t>(index)].id);
}

} // namespace zelvo
