#pragma once

// The time on a bubble's timestamp line: one short line of plain text in the application's font at
// 11 pixels, painted once and kept as a picture. Every bubble shows one, and a full text item (its
// layout engine, its many properties) costs a visible share of making a row while scrolling.

#include "ZelvoChat/Build/CachedFramesItem.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace zelvo {

class TimestampTimeText : public zelvo::CachedFramesItem {
    Q_OBJECT
    QML_ELEMENT
    // Drawn as it stands, never as markup.
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

public:
    explicit TimestampTimeText(QQuickItem* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    QColor color() const { return color_; }
    void setColor(const QColor& color);

Q_SIGNALS:
    void textChanged();
    void colorChanged();

protected:
    int frameCount() const override { return 1; }
    int currentFrame() const override { return 0; }
    void paintFrame(QPainter& painter, int frame) const override;

private:
    QString text_;
    QColor color_ = Qt::white;
    QFont font_;
};

} // namespace zelvo
