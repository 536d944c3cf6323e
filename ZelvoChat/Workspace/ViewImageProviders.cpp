#include "ZelvoChat/Workspace/ViewImageProviders.h"

#include "ZelvoChat/Attachments/AttachmentDraftImageProvider.h"
#include "ZelvoChat/Attachments/AttachmentImageProvider.h"
#include "ZelvoChat/Attachments/RoundedPictures.h"
#include "ZelvoChat/Inbox/AvatarImageProvider.h"
#include "ZelvoChat/Profiles/PeerImageProvider.h"
#include "ZelvoChat/Stickers/ShippedStickerArtwork.h"

#include <QQmlEngine>

namespace zelvo {

void registerViewImageProviders(QQmlEngine& engine, std::shared_ptr<AvatarPictures> avatars)
{
    if (avatars) engine.addImageProvider(AvatarImageProvider::name, new AvatarImageProvider(std::move(avatars)));
    // Peers' pictures reach the views decoded under limits, never as their raw bytes.
    engine.addImageProvider(PeerImageProvider::providerName, new PeerImageProvider);
    // Attachment previews reach the views already decoded off the GUI thread.
    engine.addImageProvider(AttachmentImageProvider::name, new AttachmentImageProvider);
    // The same pictures cut to their bubble's rounded corners, at the size shown, on the loader's thread.
    engine.addImageProvider(RoundedPictures::name, new RoundedPictureProvider);
    // The pictures of the drafts a screen shows, decoded at the size each view asks for.
    engine.addImageProvider(AttachmentDraftImageProvider::providerName, new AttachmentDraftImageProvider);
    // The built-in stickers' pictures, and their bytes for the conversations, from the application.
    engine.addImageProvider(StickerImageProvider::name, new StickerImageProvider);
}

} // namespace zelvo
