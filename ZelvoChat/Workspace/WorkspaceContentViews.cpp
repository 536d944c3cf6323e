#include "ZelvoChat/Workspace/WorkspaceContent.h"

#include "ParlumeCore/Codec/Json.h"

// The actions the views reach with a conversation's id as text; an id that does not parse does
// nothing.

namespace zelvo {

void WorkspaceContent::requestCallJoinFor(const QString& chat)
{
    if (const auto id = parlume::parseUuidStrict(chat)) requestCallJoin(*id);
}

void WorkspaceContent::openSettingsFor(const QString& chat)
{
    if (const auto id = parlume::parseUuidStrict(chat)) root_.panels().openSettings(*id);
}

} // namespace zelvo
