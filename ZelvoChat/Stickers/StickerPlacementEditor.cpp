/*
 * Holds the position being edited and saves it on request. Sliders and drags compute a new
 * position and pass it to setPosition(), which signals only a real change. While saving_ is set
 * they are ignored and a second save is refused. saveNow() may resume after the editor is gone, so
 * it relies on a token and on locals until it knows otherwise.
 */
#include "ZelvoChat/Stickers/StickerPlacementEditor.h"

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Errors/MessagingError.h"

#include <algorithm>
#include <cmath>

namespace zelvo {

StickerPlacementEditor::StickerPlacementEditor(parlume::StickerPosition position, std::optional<QString> target,
                                               QString source, Save save, QObject* parent)
    : QObject(parent), position_(position), target_(std::move(target)), source_(std::move(source)),
      save_(std::move(save))
{
    // source_ never changes afterwards, so canSave() stays false for such an editor.
    if (source_.isEmpty()) error_ = undecodableText;
}

StickerPlacementEditor::~StickerPlacementEditor()
{
    // Tells a saveNow() still suspended that the members it would write to are gone.
    lifetime_.cancel();
}

QString StickerPlacementEditor::title() const
{
    return target_ ? QStringLiteral("Position de l’autocollant") : QStringLiteral("Taille et rotation");
}

QString StickerPlacementEditor::previewName() const
{
    return target_ ? QStringLiteral("Aperçu du message et de l’autocollant")
                   : QStringLiteral("Aperçu de l’autocollant");
}

QString StickerPlacementEditor::targetText() const
{
    return target_ && !target_->isEmpty() ? *target_ : QStringLiteral("Message");
}

void StickerPlacementEditor::setPosition(parlume::StickerPosition position)
{
    if (position == position_) return;
    position_ = position;
    Q_EMIT positionChanged();
}

void StickerPlacementEditor::setSize(double value)
{
    // Converting NaN or an infinity to an integer is undefined, so such values stop here.
    if (saving_ || !std::isfinite(value)) return;
    setPosition(parlume::StickerPosition::make(position_.x, position_.y, std::int64_t(std::trunc(value)),
                                               position_.rotationDegrees()));
}

void StickerPlacementEditor::setRotation(double value)
{
    if (saving_ || !std::isfinite(value)) return;
    setPosition(parlume::StickerPosition::make(position_.x, position_.y, position_.effectiveSize(),
                                               std::int64_t(std::trunc(value))));
}

void StickerPlacementEditor::dragTo(double x, double y, double width, double height)
{
    // Written as !(width > 0) so that NaN is refused along with zero and negative extents.
    if (saving_ || !target_ || !(width > 0) || !(height > 0) || !std::isfinite(x) || !std::isfinite(y)) return;
    const auto thousandths = [](double at, double extent) {
        // Clamped before the conversion, since a tiny extent could give a value too large for 64
        // bits. A drag to 150 on a width of 400 gives 375.
        return std::int64_t(std::trunc(std::clamp(at * 1000 / extent, -1e6, 1e6)));
    };
    setPosition(position_.moved(thousandths(x, width), thousandths(y, height)));
}

void StickerPlacementEditor::save()
{
    parlume::detach(saveNow());
}

QCoro::Task<void> StickerPlacementEditor::saveNow()
{
    if (!canSave() || !save_) co_return;
    saving_ = true;
    error_.clear();
    Q_EMIT stateChanged();
    // Taken before the suspension, because lifetime_ itself may no longer exist after it.
    const parlume::CancellationToken lifetime = lifetime_.token();
    QString failure;
    try {
        const parlume::StickerPosition chosen = position_;
        co_await save_(chosen);
    } catch (const parlume::CancelledError&) {
        co_return;
    } catch (const parlume::MessagingError& error) {
        failure = error.description();
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    // Must precede any use of a member: past this point the editor still exists.
    if (lifetime.isCancelled()) co_return;
    saving_ = false;
    error_ = failure;
    Q_EMIT stateChanged();
    // Emitted last, with the state already settled and no member used after it.
    if (failure.isEmpty()) Q_EMIT closed();
}

} // namespace zelvo

#include "moc_StickerPlacementEditor.cpp"
