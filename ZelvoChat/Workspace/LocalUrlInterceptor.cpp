#include "ZelvoChat/Workspace/LocalUrlInterceptor.h"

#include "ZelvoChat/Build/Logging.h"

namespace zelvo {

bool LocalUrlInterceptor::isLocal(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return scheme.isEmpty() || scheme == QLatin1String("qrc") || scheme == QLatin1String("file") ||
           scheme == QLatin1String("image") || scheme == QLatin1String("data");
}

QUrl LocalUrlInterceptor::intercept(const QUrl& url, DataType)
{
    if (isLocal(url)) return url;
    qCInfo(lcShell) << "A view asked for a network address; refused";
    return {};
}

} // namespace zelvo
