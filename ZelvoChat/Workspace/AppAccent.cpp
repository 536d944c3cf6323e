#include "ZelvoChat/Workspace/AppAccent.h"

namespace zelvo {

AppAccent& AppAccent::shared()
{
    static AppAccent accent;
    return accent;
}

void AppAccent::setDark(bool dark)
{
    if (dark == dark_) return;
    dark_ = dark;
    Q_EMIT changed();
}

} // namespace zelvo

#include "moc_AppAccent.cpp"
