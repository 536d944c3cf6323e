#include "ZelvoChat/Workspace/WorkspaceArrangement.h"

namespace zelvo {

WorkspaceArrangement WorkspaceArrangement::of(const Inputs& inputs)
{
    WorkspaceArrangement arrangement;
    arrangement.compact = inputs.width < compactWidth;
    const bool hasDetail = inputs.hasSelection || inputs.showsSecondaryPanel;
    const bool detailAlone = arrangement.compact && hasDetail;
    arrangement.showsRail = !detailAlone || inputs.showsPreferences;
    arrangement.showsSidebar = !detailAlone;
    arrangement.showsDetailColumn = !arrangement.compact || hasDetail;
    arrangement.callOnThisDevice = inputs.call.activeCallID.has_value() && !inputs.call.offeredOnOtherDevice;
    arrangement.callQuiet = !arrangement.callOnThisDevice && !inputs.call.groupRing;
    arrangement.showsConversation =
        inputs.hasSelection && !inputs.showsSecondaryPanel && !inputs.call.activeCallID && !inputs.call.groupRing;
    return arrangement;
}

QString unreadBadgeText(std::int64_t total)
{
    if (total <= 0) return {};
    if (total > 99) return QStringLiteral("99+");
    return QString::number(total);
}

QString unreadBadgeLabel(std::int64_t total)
{
    return QString::number(total) + QStringLiteral(" messages non lus");
}

} // namespace zelvo
