/*
 * The default for backends without a system dialog: asking for one fails once awaited.
 */
#include "ZelvoChat/Platform/ScreenCapture.h"

namespace zelvo {

QCoro::Task<std::optional<ScreenContent>> ScreenCapture::pick(ScreenShareSource kind)
{
    Q_UNUSED(kind);
    throw ScreenCaptureError("fr.parlume.ScreenCapture", ScreenCaptureError::unsupported);
    co_return std::nullopt;
}

} // namespace zelvo
