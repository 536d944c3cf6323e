/*
 * Works out how wide the banner may be and how far it sits above the bottom edge, from the size of
 * the area and the composer's rectangle. Each setter emits placementChanged only when its stored
 * value really changes.
 */
#include "ZelvoChat/Banners/ForegroundMessageBannerModel.h"

#include <algorithm>

namespace zelvo {

ForegroundMessageBannerModel::Placement ForegroundMessageBannerModel::placement(QSizeF area,
                                                                                std::optional<QRectF> composer)
{
    if (!composer) return {.maxWidth = area.width(), .bottomInset = 0};
    // With an area 800 high and a composer top at 740 the inset is 60; a composer that starts
    // below the area gives 0, not a negative inset.
    return {.maxWidth = composer->width(), .bottomInset = std::max<qreal>(0, area.height() - composer->top())};
}

void ForegroundMessageBannerModel::setArea(QSizeF area)
{
    if (area == area_) return;
    area_ = area;
    Q_EMIT placementChanged();
}

void ForegroundMessageBannerModel::setComposer(QRectF bounds)
{
    // An empty rectangle means no composer: the banner then takes the full width and no inset.
    const std::optional<QRectF> composer = bounds.isEmpty() ? std::nullopt : std::optional(bounds);
    if (composer == composer_) return;
    composer_ = composer;
    Q_EMIT placementChanged();
}

} // namespace zelvo
