/*
 * Refuses a drop if either condition fails, and returns an owned copy of the id that outlives the
 * view.
 */
#include "ZelvoChat/Stickers/CatalogStickerDrag.h"

#include "ParlumeCore/Messages/StickerPosition.h"

namespace zelvo {

std::optional<QString> CatalogStickerDrag::acceptedId(bool startedHere, QStringView id)
{
    if (!startedHere || !parlume::CatalogStickerReference::isValidId(id)) return std::nullopt;
    return id.toString();
}

} // namespace zelvo

#include "moc_CatalogStickerDrag.cpp"
