#pragma once

// A person's status message as the rows draw it, through the status renderer: the text a peer
// wrote with its style runs as character formats, never markup; a run that does not fit the text
// is dropped. Parts without a colour of their own take the accent colour.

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

// The badge tints that share the inks' light shades.
QColor statusInkColor(parlume::ProfileMessageStyle::Ink ink);

// The item that draws a status message on one line, cut at its width.
class StatusMessageText : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(zelvo::StatusMessage message READ message WRITE setMessage NOTIFY changed)
    Q_PROPERTY(QColor accent READ accent WRITE setAccent NOTIFY changed)
    Q_PROPERTY(double pixelSize READ pixelSize WRITE setPixelSize NOTIFY changed)
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY changed)

public:
    explicit StatusMessageText(QQuickItem* parent = nullptr);

    const StatusMessage& message() const { return message_; }
    void setMessage(const StatusMessage& message);
    QColor accent() const { return accent_; }
    void setAccent(const QColor& accent);
    double pixelSize() const { return pixelSize_; }
    void setPixelSize(double size);
    bool dark() const { return dark_; }
    void setDark(bool dark);
    const QTextLayout& layout() const { return layout_; }

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void changed();

private:
    void relayout();

    StatusMessage message_;
    QColor accent_{0x30, 0xb0, 0xc7};
    double pixelSize_ = 12;
    bool dark_ = false;
    QTextLayout layout_;
};

} // namespace zelvo
