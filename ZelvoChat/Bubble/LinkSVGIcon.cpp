/*
 * Draws an SVG icon into a square image on a pool thread and gives up waiting after a time limit.
 * render starts the drawing and a timer that share one completion, and whichever resolves it first
 * decides the result. draw does the work itself: it turns away documents that refer to anything
 * outside themselves before Qt's renderer sees them, then fits the drawing to the square.
 */
#include "ZelvoChat/Bubble/LinkSVGIcon.h"

#include "ParlumeCore/Async/Completion.h"

#include <QFutureWatcher>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QtConcurrent>

#include <memory>

namespace zelvo {

namespace {

// Any reference that leaves the document: an href that is no fragment and no inline picture, a
// url(...) that is no fragment, an @import.
bool refersOutside(const QByteArray& svg)
{
    // Captures the value after the opening quote and any spaces; xlink:href matches too, as the
    // pattern is not tied to the start of a name. An empty value counts as outside.
    static const QRegularExpression href(QStringLiteral(R"re(href\s*=\s*["']\s*([^"']*))re"),
                                         QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression url(QStringLiteral(R"re(url\s*\(\s*["']?\s*([^)"'\s]*))re"),
                                        QRegularExpression::CaseInsensitiveOption);
    const QString text = QString::fromUtf8(svg);
    if (text.contains(QLatin1String("@import"), Qt::CaseInsensitive)) return true;
    for (auto it = href.globalMatch(text); it.hasNext();) {
        const QString target = it.next().captured(1);
        if (!target.startsWith(u'#') && !target.startsWith(QLatin1String("data:image/"), Qt::CaseInsensitive))
            return true;
    }
    for (auto it = url.globalMatch(text); it.hasNext();) {
        // Stricter than for href: an inline picture inside url(...) is refused as well.
        if (!it.next().captured(1).startsWith(u'#')) return true;
    }
    return false;
}

} // namespace

std::optional<QImage> LinkSVGIcon::draw(const QByteArray& svg, int pixels)
{
    if (refersOutside(svg)) return std::nullopt;
    QSvgRenderer renderer(svg);
    if (!renderer.isValid()) return std::nullopt;
    QSizeF size = renderer.viewBoxF().size();
    // A document without a usable view box falls back on its own default size; with neither there
    // is no shape to scale, and no icon.
    if (size.isEmpty()) size = renderer.defaultSize();
    if (size.isEmpty()) return std::nullopt;
    QImage picture(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    // Keeps the proportions and centres the rest: a 200 by 100 drawing at 80 pixels becomes 80 by
    // 40, placed 20 pixels down, with transparent bands above and below.
    const QSizeF fitted = size.scaled(pixels, pixels, Qt::KeepAspectRatio);
    QPainter painter(&picture);
    renderer.render(&painter, QRectF(QPointF((pixels - fitted.width()) / 2, (pixels - fitted.height()) / 2), fitted));
    painter.end();
    return picture;
}

QCoro::Task<std::optional<QImage>> LinkSVGIcon::render(QByteArray svg, int pixels, parlume::ContinuousClock& clock,
                                                       parlume::CancellationToken token, Draw draw)
{
    token.throwIfCancelled();
    if (!draw) draw = &LinkSVGIcon::draw;
    parlume::Completion<std::optional<QImage>> outcome;
    // The drawing cannot be stopped once started: on time-out it ends on its own, its result
    // dropped (the first completion wins).
    auto watcher = std::make_shared<QFutureWatcher<std::optional<QImage>>>();
    // Connected before setFuture so that a drawing that finishes at once is not missed. The lambda
    // holds a plain pointer, because a shared one stored in the watcher's own connection would
    // keep the watcher alive for good.
    QObject::connect(watcher.get(), &QFutureWatcherBase::finished, watcher.get(),
                     [outcome, w = watcher.get()]() mutable { outcome.resolve(w->result()); });
    watcher->setFuture(QtConcurrent::run([svg, pixels, draw] { return draw(svg, pixels); }));
    parlume::CancellationSource timer(token);
    // What the coroutine needs comes in as parameters, which its frame keeps; captures would
    // vanish with the temporary lambda at the end of this statement. The clock is a reference and
    // must outlive the sleep.
    [](parlume::ContinuousClock& clock, parlume::CancellationToken stop,
       parlume::Completion<std::optional<QImage>> outcome) -> QCoro::Task<void> {
        const bool due = co_await clock.trySleep(timeLimit, stop);
        Q_UNUSED(due);
        outcome.resolve(std::nullopt);
    }(clock, timer.token(), outcome);
    std::optional<QImage> result = co_await outcome;
    // Ends the sleep early when the drawing won, so that no timer runs on for the rest of the
    // limit.
    timer.cancel();
    co_return result;
}

} // namespace zelvo
