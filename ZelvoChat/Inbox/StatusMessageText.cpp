#include "ZelvoChat/Inbox/StatusMessageText.h"

#include <QFontDatabase>
#include <QPainter>

#include <algorithm>

namespace zelvo {

using Style = parlume::ProfileMessageStyle;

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

namespace {

QString typefaceFamily(Style::Typeface typeface)
{
    switch (typeface) {
    case Style::Typeface::comicSans:
        return QStringLiteral("Comic Sans MS");
    case Style::Typeface::kristenITC:
        return QStringLiteral("Kristen ITC");
    case Style::Typeface::hobo:
        return QStringLiteral("Hobo Std");
    case Style::Typeface::markerFelt:
        return QStringLiteral("Marker Felt");
    }
    return {};
}

} // namespace

QList<QTextLayout::FormatRange> statusMessageFormats(const StatusMessage& message, const QColor& accent,
                                                     const std::function<bool(const QString&)>& installed)
{
    const qint64 length = message.text.size();
    QList<QTextLayout::FormatRange> ranges;
    std::vector<bool> coloured(std::size_t(length), false);
    for (const Style& style : message.styles) {
        // A run from a peer may point anywhere: only what lies in the text counts.
        const qint64 start = std::clamp<qint64>(style.start, 0, length);
        const qint64 end = std::clamp<qint64>(style.start + std::max<qint64>(style.length, 0), start, length);
        if (end <= start) continue;
        QTextCharFormat format;
        if (style.bold.value_or(false)) format.setFontWeight(QFont::Bold);
        if (style.italic.value_or(false)) format.setFontItalic(true);
        if (style.underline.value_or(false)) format.setFontUnderline(true);
        if (style.strikethrough.value_or(false)) format.setFontStrikeOut(true);
        if (style.color) {
            format.setForeground(statusInkColor(*style.color));
            std::fill(coloured.begin() + start, coloured.begin() + end, true);
        }
        if (style.typeface && installed(typefaceFamily(*style.typeface))) {
            format.setFontFamilies({typefaceFamily(*style.typeface)});
        } else if (style.family) {
            switch (*style.family) {
            case Style::Family::serif:
                format.setFontStyleHint(QFont::Serif);
                format.setFontFamilies({QStringLiteral("serif")});
                break;
            case Style::Family::monospaced:
                format.setFontFamilies({QFontDatabase::systemFont(QFontDatabase::FixedFont).family()});
                break;
            case Style::Family::rounded:
                // No rounded face ships everywhere: the default font stands for it.
                break;
            }
        }
        ranges.append({int(start), int(end - start), format});
    }
    // The accent under every part no run colours.
    for (qint64 i = 0; i < length;) {
        if (coloured[std::size_t(i)]) {
            ++i;
            continue;
        }
        qint64 end = i;
        while (end < length && !coloured[std::size_t(end)])
            ++end;
        QTextCharFormat format;
        format.setForeground(accent);
        ranges.prepend({int(i), int(end - i), format});
        i = end;
    }
    return ranges;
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
    if (size == pixelSize_ || size <= 0) return;
    pixelSize_ = size;
    relayout();
    Q_EMIT changed();
}

void StatusMessageText::relayout()
{
    QFont font;
    font.setPixelSize(int(pixelSize_));
    // One line: breaks in the message show as spaces.
    QString line = message_.text;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    layout_.clearLayout();
    layout_.setText(line);
    layout_.setFont(font);
    layout_.setFormats(QVector<QTextLayout::FormatRange>(statusMessageFormats(
        message_, accent_, [](const QString& family) { return QFontDatabase::hasFamily(family); })));
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout_.setTextOption(option);
    layout_.beginLayout();
    QTextLine textLine = layout_.createLine();
    if (textLine.isValid()) textLine.setPosition({0, 0});
    layout_.endLayout();
    const QRectF bounds = layout_.boundingRect();
    setImplicitWidth(textLine.isValid() ? textLine.naturalTextWidth() : 0);
    setImplicitHeight(bounds.height());
    update();
}

void StatusMessageText::paint(QPainter* painter)
{
    painter->setClipRect(QRectF(0, 0, width(), height()));
    layout_.draw(painter, {0, 0});
}

} // namespace zelvo

#include "moc_StatusMessageText.cpp"
