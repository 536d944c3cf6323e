#pragma once

// The mouse cursor over a shared picture while the user's red pointer shows there: a red dot in a
// white ring, its hot spot at the dot's centre, made once for the application. Laid over the
// picture, the item shows it while `pointing` and the system's arrow otherwise; it takes no
// events.

#include <QCursor>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace zelvo {

class ScreenPointerCursor : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool pointing READ pointing WRITE setPointing NOTIFY pointingChanged)

public:
    explicit ScreenPointerCursor(QQuickItem* parent = nullptr);

    // 16 by 16: the dot inset by 2 on each side, red, ringed in white 1.5 wide; hot spot (8, 8).
    static const QCursor& redDot();

    bool pointing() const { return pointing_; }
    void setPointing(bool pointing);

Q_SIGNALS:
    void pointingChanged();

private:
    bool pointing_ = false;
};

} // namespace zelvo
