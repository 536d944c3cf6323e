#pragma once

// The frame every conversation's settings panel stands in: how wide its parts are and which of its
// two arrangements a width takes. Wide, the identity stands in a column of its own beside the
// settings; narrow, it opens the settings' column and scrolls with it.

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace zelvo {

class ConversationSettingsFrame : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int identityWidth MEMBER identityWidth CONSTANT)
    Q_PROPERTY(int contentMinimumWidth MEMBER contentMinimumWidth CONSTANT)
    Q_PROPERTY(int contentMaximumWidth MEMBER contentMaximumWidth CONSTANT)

public:
    static ConversationSettingsFrame* create(QQmlEngine*, QJSEngine*);

    // Whether a panel `width` wide holds the identity column, its divider and the settings beside it.
    Q_INVOKABLE bool wide(double width) const { return width >= identityWidth + 1 + contentMinimumWidth; }

    const int identityWidth = 188;
    const int contentMinimumWidth = 340;
    const int contentMaximumWidth = 560;

private:
    using QObject::QObject;
};

} // namespace zelvo
