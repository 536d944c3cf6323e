#pragma once

// The views load only what the application holds: its resources, files on this computer and
// images it makes itself. An address on the network (a picture URL in a peer's profile, a link
// in a message) never reaches the QML engine's loader: it is replaced by an empty address, so
// nothing is fetched and no peer learns that the view was shown.

#include <QQmlAbstractUrlInterceptor>

namespace zelvo {

class LocalUrlInterceptor : public QQmlAbstractUrlInterceptor {
public:
    QUrl intercept(const QUrl& url, DataType type) override;

    static bool isLocal(const QUrl& url);
};

} // namespace zelvo
