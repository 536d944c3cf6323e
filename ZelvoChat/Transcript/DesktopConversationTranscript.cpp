/*
 * Keeps the header bar's content height in step with the application's font: a font change event
 * reaches the filter, which recomputes the height and signals it only when it differs.
 */
#include "ZelvoChat/Transcript/DesktopConversationTranscript.h"

#include <QEvent>
#include <QFontInfo>
#include <QGuiApplication>

#include <algorithm>
#include <cmath>

namespace zelvo {

double DesktopConversationTranscript::contentHeightFor(double textPixels)
{
    // Written as a negation so that NaN falls back too.
    if (!(textPixels > 0)) return defaultContentHeight;
    // 14 pixels give 36 * 14 / 13 = 38.8, rounded up to 39; 11 pixels stay at 36.
    return std::ceil(defaultContentHeight * std::max(1.0, textPixels / defaultTextPixels));
}

DesktopConversationTranscript::DesktopConversationTranscript(QObject* parent) : QObject(parent)
{
    // The application's text size may change while the pane shows.
    if (QCoreApplication* application = QCoreApplication::instance()) application->installEventFilter(this);
    update();
}

bool DesktopConversationTranscript::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationFontChange) update();
    return QObject::eventFilter(watched, event);
}

void DesktopConversationTranscript::update()
{
    const double height = contentHeightFor(QFontInfo(QGuiApplication::font()).pixelSize());
    if (height == contentHeight_) return;
    contentHeight_ = height;
    Q_EMIT changed();
}

} // namespace zelvo

#include "moc_DesktopConversationTranscript.cpp"
