#pragma once

// The stroke patterns and outlines the views draw, for QML: the dash of a lifetime in line
// widths, the small speech bubble's outline, and whether a lifetime is the permanent one.

#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace zelvo {

class BubbleShapes : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // The dash of a lifetime (its number of seconds) for the icon (or the bubble), in units of
    // `lineWidth`, as a shape's dash pattern counts; an unknown number is permanent.
    Q_INVOKABLE QList<qreal> dash(qint64 lifetime, bool icon, double lineWidth) const;
    // The line width of the icon (or the bubble) when none is given (a value ≤ 0).
    Q_INVOKABLE double lineWidth(double given, bool icon) const;
    Q_INVOKABLE QString speechBubblePath(double width, double height) const;
    Q_INVOKABLE bool isPermanent(qint64 lifetime) const;
};

} // namespace zelvo
