/*
 * Draws a status as a single line of styled text. Each setter that changes a value runs
 * relayout(), which builds layout_ from the message, accent, size and appearance and publishes the
 * implicit size; paint() then only draws that finished layout, clipped to the item. statusInkColor
 * stands apart: the drawing here takes its run colours from attributedStatus.
 */
#include "ZelvoChat/ProfileStatus/StatusMessageText.h"

#include <QPainter>

#include "ZelvoChat/ProfileStatus/ProfileStatusText.h"

namespace zelvo {

using Style = parlume::ProfileMessageStyle;

// One fixed shade per ink, with no dark variant. A value outside the enumerators gives an invalid
// QColor.
QColor statusInkColor(Style::Ink ink)
{
    switch (ink) {
    case Style::Ink::red:
        return QColor(0xff, 0x3b, 0x30);
    case Style::Ink::orange:
        return QColor(0xff, 0x95, 0x00);
    case Style::Ink::yellow:
        return QColor(0xff, 0xcc, 0x00);
    case Style::Ink::green:
        return QColor(0x34, 0xc7, 0x59);
    case Style::Ink::teal:
        return QColor(0x30, 0xb0, 0xc7);
    case Style::Ink::blue:
        return QColor(0x00, 0x7a, 0xff);
    case Style::Ink::purple:
        return QColor(0xaf, 0x52, 0xde);
    case Style::Ink::pink:
        return QColor(0xff, 0x2d, 0x55);
    }
    return {};
}

StatusMessageText::StatusMessageText(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    relayout();
}

void StatusMessageText::setMessage(const StatusMessage& message)
{
    if (message == message_) return;
    message_ = message;
    relayout();
    Q_EMIT changed();
}

void StatusMessageText::setAccent(const QColor& accent)
{
    if (accent == accent_) return;
    accent_ = accent;
    relayout();
    Q_EMIT changed();
}

void StatusMessageText::setPixelSize(double size)
{
    // Zero and negative sizes are ignored and the former size stays. The renderer rounds to whole
    // pixels: 12.4 draws at 12, 12.5 at 13.
    if (size == pixelSize_ || size <= 0) return;
    pixelSize_ = size;
    relayout();
    Q_EMIT changed();
}

void StatusMessageText::setDark(bool dark)
{
    if (dark == dark_) return;
    dark_ = dark;
    relayout();
    Q_EMIT changed();
}

void StatusMessageText::relayout()
{
    // One line: every line break shows as a space, which keeps the runs' positions.
    QString line = message_.text;
    for (QChar& c : line) {
        switch (c.unicode()) {
        case 0x000A:
        case 0x000B:
        case 0x000C:
        case 0x000D:
        case 0x0085:
        case 0x2028:
        case 0x2029:
            // One UTF-16 unit replaces one unit: in "Salut\nà tous" a run starting at 6 still
            // begins on the "à". CR LF therefore becomes two spaces, not one.
            c = QLatin1Char(' ');
            break;
        default:
            break;
        }
    }
    // The accent is the base colour under the runs, so a run with its own ink overrides it.
    const AttributedStatus status = attributedStatus(
        line, message_.styles, {.pixelSize = pixelSize_, .dark = dark_, .ink = accent_, .installed = installedFonts()});
    layout_.clearLayout();
    layout_.setText(line);
    layout_.setFont(status.font);
    layout_.setFormats(QVector<QTextLayout::FormatRange>(status.formats));
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout_.setTextOption(option);
    layout_.beginLayout();
    QTextLine textLine = layout_.createLine();
    if (textLine.isValid()) textLine.setPosition({0, 0});
    layout_.endLayout();
    const QRectF bounds = layout_.boundingRect();
    // The natural width of the whole text, whatever room the item gets, read after endLayout() has
    // closed the layout.
    setImplicitWidth(textLine.isValid() ? textLine.naturalTextWidth() : 0);
    setImplicitHeight(bounds.height());
    // A new colour can leave the implicit size unchanged, so the repaint is requested explicitly.
    update();
}

void StatusMessageText::paint(QPainter* painter)
{
    // The line never wraps and may be wider than the item; the clip cuts it there, so a change of
    // width needs no new layout.
    painter->setClipRect(QRectF(0, 0, width(), height()));
    layout_.draw(painter, {0, 0});
}

} // namespace zelvo

#include "moc_StatusMessageText.cpp"
