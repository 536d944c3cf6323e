#pragma once

// A person's status message as the rows draw it: the text a peer wrote, with its style runs
// (bold, italic, underline, strike-through, colour, family, typeface) turned into character
// formats of a text layout we build, never into markup. The runs come from peers: each is
// clipped to the text, and a typeface that is not installed falls back to the default font.
// Parts without a colour of their own take the accent colour.

#include <QColor>
#include <QFont>
#include <QQuickPaintedItem>
#include <QString>
#include <QTextLayout>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <vector>

#include "ParlumeCore/Friends/DeviceProfile.h"

namespace zelvo {

struct StatusMessage {
    Q_GADGET
    QML_VALUE_TYPE(styledStatus)
    Q_PROPERTY(QString text MEMBER text)

public:
    QString text;
    std::vector<parlume::ProfileMessageStyle> styles;

    bool operator==(const StatusMessage&) const = default;
};

QColor statusInkColor(parlume::ProfileMessageStyle::Ink ink);

// The formats of `message`: the accent under what no run colours, then its runs in order.
// `installed` answers whether a font family is on this computer.
QList<QTextLayout::FormatRange> statusMessageFormats(const StatusMessage& message, const QColor& accent,
                                                     const std::function<bool(const QString&)>& installed);

// The item that draws a status message on one line, cut at its width.
class StatusMessageText : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(zelvo::StatusMessage message READ message WRITE setMessage NOTIFY changed)
    Q_PROPERTY(QColor accent READ accent WRITE setAccent NOTIFY changed)
    Q_PROPERTY(double pixelSize READ pixelSize WRITE setPixelSize NOTIFY changed)

public:
    explicit StatusMessageText(QQuickItem* parent = nullptr);

    const StatusMessage& message() const { return message_; }
    void setMessage(const StatusMessage& message);
    QColor accent() const { return accent_; }
    void setAccent(const QColor& accent);
    double pixelSize() const { return pixelSize_; }
    void setPixelSize(double size);

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void changed();

private:
    void relayout();

    StatusMessage message_;
    QColor accent_{0x30, 0xb0, 0xc7};
    double pixelSize_ = 12;
    QTextLayout layout_;
};

} // namespace zelvo
