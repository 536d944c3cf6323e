/*
 * Supplies the folder where the paperclip's file chooser opens, taken from the shared
 * default-folder helpers.
 */
#include "ZelvoChat/Composer/ComposerAttachmentModel.h"

#include "ZelvoChat/Attachments/DefaultSaveFolders.h"

namespace zelvo {

QUrl ComposerAttachmentModel::chooserFolder() const
{
    // The qualifier is needed: a bare chooserFolder would find this member, which takes no
    // argument.
    return zelvo::chooserFolder(documentsFolder());
}

} // namespace zelvo

#include "moc_ComposerAttachmentModel.cpp"
