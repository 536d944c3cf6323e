#include "ZelvoChat/Transcript/MessageViewport.h"

#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Async/Guarded.h"
#include "ZelvoChat/Transcript/TranscriptRowsModel.h"
#include "ZelvoChat/Transcript/TranscriptViewportSource.h"

#include <QKeyEvent>
#include <QQuickWindow>
#include <QScreen>
#include <QWheelEvent>

#include <algorithm>

namespace zelvo {

namespace {

// ListView.PositionMode.
constexpr int positionBeginning = 0;
constexpr int positionCenter = 1;

} // namespace

MessageViewport::MessageViewport(QObject* parent) : QObject(parent) {}

MessageViewport::~MessageViewport()
{
    lifetime_.cancel();
    if (view_) view_->removeEventFilter(this);
}

void MessageViewport::setView(QQuickItem* view)
{
    if (view == view_) return;
    for (const auto& connection : viewConnections_)
        disconnect(connection);
    viewConnections_.clear();
    if (view_) view_->removeEventFilter(this);
    watchWindow(nullptr);
    view_ = view;
    if (view_) {
        view_->installEventFilter(this);
        for (const char* signal : {SIGNAL(contentHeightChanged()), SIGNAL(originYChanged())})
            viewConnections_.push_back(connect(view_, signal, this, SLOT(geometryChanged())));
        viewConnections_.push_back(connect(view_, SIGNAL(contentYChanged()), this, SLOT(contentMoved())));
        viewConnections_.push_back(connect(view_, SIGNAL(movementStarted()), this, SLOT(movementStarted())));
        viewConnections_.push_back(connect(view_, SIGNAL(movementEnded()), this, SLOT(movementEnded())));
        viewConnections_.push_back(connect(view_, &QQuickItem::heightChanged, this, &MessageViewport::geometryChanged));
        viewConnections_.push_back(connect(view_, &QQuickItem::widthChanged, this, &MessageViewport::geometryChanged));
        viewConnections_.push_back(connect(view_, &QQuickItem::enabledChanged, this, &MessageViewport::updateSeen));
        viewConnections_.push_back(
            connect(view_, &QQuickItem::windowChanged, this, [this](QQuickWindow* window) { watchWindow(window); }));
        watchWindow(view_->window());
    }
    endChanged();
    Q_EMIT viewChanged();
}

void MessageViewport::watchWindow(QQuickWindow* window)
{
    disconnect(windowConnection_);
    disconnect(screenConnection_);
    if (!window) return;
    // Another screen or another scale lays the rows out anew: settle again while following.
    const auto watchScreen = [this](QScreen* screen) {
        disconnect(screenConnection_);
        if (screen)
            screenConnection_ = connect(screen, &QScreen::logicalDotsPerInchChanged, this, &MessageViewport::resettle);
        resettle();
    };
    windowConnection_ = connect(window, &QWindow::screenChanged, this, watchScreen);
    if (QScreen* screen = window->screen())
        screenConnection_ = connect(screen, &QScreen::logicalDotsPerInchChanged, this, &MessageViewport::resettle);
}

void MessageViewport::resettle()
{
    if (anchor_.following()) settle();
}

void MessageViewport::setPane(TranscriptViewportSource* pane)
{
    if (pane == pane_) return;
    for (const auto& connection : paneConnections_)
        disconnect(connection);
    paneConnections_.clear();
    pane_ = pane;
    anchor_ = {};
    pendingHistory_.reset();
    setFollowing(anchor_.following());
    if (pane_) {
        paneConnections_.push_back(
            connect(pane_, &TranscriptViewportSource::endChanged, this, &MessageViewport::endChanged));
        paneConnections_.push_back(
            connect(pane_, &TranscriptViewportSource::conversationChanged, this, &MessageViewport::restart));
        paneConnections_.push_back(
            connect(pane_, &TranscriptViewportSource::pageChanged, this, &MessageViewport::pageChanged));
        paneConnections_.push_back(
            connect(pane_, &TranscriptViewportSource::stateChanged, this, &MessageViewport::updateSeen));
    }
    endChanged();
    Q_EMIT paneChanged();
}

void MessageViewport::restart()
{
    // Nothing of the former conversation carries over: no reading position, no jump, no page
    // load under way.
    anchor_ = {};
    pendingHistory_.reset();
    if (settle_) settle_->cancel();
    if (restore_) restore_->cancel();
    setFollowing(anchor_.following());
}

void MessageViewport::setTopInset(qreal inset)
{
    if (qFuzzyCompare(inset, topInset_)) return;
    topInset_ = inset;
    Q_EMIT topInsetChanged();
    updateSeen();
}

void MessageViewport::setFollowing(bool following)
{
    if (pane_) pane_->setFollowing(following);
    if (following == wasFollowing_) return;
    wasFollowing_ = following;
    Q_EMIT followingChanged();
}

qreal MessageViewport::contentY() const
{
    return view_ ? view_->property("contentY").toReal() : 0;
}

void MessageViewport::setContentY(qreal y)
{
    if (view_) view_->setProperty("contentY", y);
}

qreal MessageViewport::distanceFromBottom() const
{
    if (!view_) return 0;
    const qreal bottom = view_->property("originY").toReal() + view_->property("contentHeight").toReal() +
                         view_->property("bottomMargin").toReal() - view_->height();
    const qreal top = view_->property("originY").toReal() - view_->property("topMargin").toReal();
    return std::max<qreal>(0, std::max(bottom, top) - contentY());
}

std::vector<QQuickItem*> MessageViewport::delegates() const
{
    std::vector<QQuickItem*> items;
    if (!view_) return items;
    auto* content = view_->property("contentItem").value<QQuickItem*>();
    if (!content) return items;
    for (QQuickItem* child : content->childItems()) {
        // Delegates kept for reuse are hidden; only those laid out count.
        if (child->isVisible() && child->property("key").isValid() && child->property("reportsSeen").isValid())
            items.push_back(child);
    }
    return items;
}

TranscriptFrames MessageViewport::frames() const
{
    TranscriptFrames frames;
    if (!view_) return frames;
    for (QQuickItem* row : delegates()) {
        if (!row->property("reportsSeen").toBool()) continue;
        const QRectF frame = row->mapRectToItem(view_, QRectF(0, 0, row->width(), row->height()));
        frames.messages.emplace_back(row->property("sequence").toLongLong(), frame);
    }
    if (auto* footer = view_->property("footerItem").value<QQuickItem*>())
        frames.end = footer->mapRectToItem(view_, QRectF(0, 0, footer->width(), footer->height()));
    return frames;
}

std::optional<QRectF> MessageViewport::rowFrame(const QString& key) const
{
    for (QQuickItem* row : delegates())
        if (row->property("key").toString() == key)
            return row->mapRectToItem(view_, QRectF(0, 0, row->width(), row->height()));
    return std::nullopt;
}

void MessageViewport::endChanged()
{
    if (!view_ || !pane_) return;
    if (anchor_.update(pane_->end(), pane_->jump())) settle();
    setFollowing(anchor_.following());
    updateSeen();
}

void MessageViewport::geometryChanged()
{
    // A size change while following pins again; a prepend that is restoring is left to finish.
    requestPin();
    updateSeen();
    checkPreload();
}

void MessageViewport::contentMoved()
{
    if (anchor_.correctsMove(distanceFromBottom())) requestPin();
    updateSeen();
    checkPreload();
}

void MessageViewport::movementStarted()
{
    // The list moves by itself only through a drag or a flick, both the user's.
    userScrolled();
}

void MessageViewport::movementEnded()
{
    anchor_.scrollEnded(distanceFromBottom());
    setFollowing(anchor_.following());
}

void MessageViewport::userScrolled()
{
    anchor_.userScrolled();
    setFollowing(false);
}

bool MessageViewport::scrollByKey(int key)
{
    if (!view_) return false;
    // A page leaves a line of the previous one in view.
    const qreal page = std::max<qreal>(view_->height() - topInset_ - lineStep, lineStep);
    std::optional<qreal> delta;
    const char* position = nullptr;
    switch (key) {
    case Qt::Key_PageUp:
        delta = -page;
        break;
    case Qt::Key_PageDown:
        delta = page;
        break;
    case Qt::Key_Up:
        delta = -lineStep;
        break;
    case Qt::Key_Down:
        delta = lineStep;
        break;
    case Qt::Key_Home:
        position = "positionViewAtBeginning";
        break;
    case Qt::Key_End:
        // The list lays out the rows it only estimated on the way: its own ends are exact.
        position = "positionViewAtEnd";
        break;
    default:
        return false;
    }
    userScrolled();
    if (position) QMetaObject::invokeMethod(view_, position);
    scrollBy(delta.value_or(0));
    return true;
}

void MessageViewport::scrollBy(qreal delta)
{
    const qreal top = view_->property("originY").toReal() - view_->property("topMargin").toReal();
    const qreal bottom = contentY() + distanceFromBottom();
    setContentY(std::clamp(contentY() + delta, top, bottom));
    // The step is over at once: ending it near the bottom follows the end again.
    anchor_.scrollEnded(distanceFromBottom());
    setFollowing(anchor_.following());
}

bool MessageViewport::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != view_) return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::Wheel) {
        // A wheel or a touchpad moves the rows by its own steps, without inertia, so the reading
        // position is exactly where the user left it.
        const auto* wheel = static_cast<QWheelEvent*>(event);
        const qreal delta =
            !wheel->pixelDelta().isNull() ? wheel->pixelDelta().y() : wheel->angleDelta().y() / 120.0 * wheelStep;
        userScrolled();
        scrollBy(-delta);
        return true;
    }
    if (event->type() == QEvent::KeyPress && scrollByKey(static_cast<QKeyEvent*>(event)->key())) return true;
    return false;
}

void MessageViewport::requestPin()
{
    if (anchor_.pin() == TranscriptEndAnchor::Pin::none || scheduled_ || !view_) return;
    scheduled_ = true;
    // After the list has laid out what changed.
    QMetaObject::invokeMethod(
        this,
        [this] {
            scheduled_ = false;
            pin();
        },
        Qt::QueuedConnection);
}

void MessageViewport::pin()
{
    if (!view_ || !pane_) return;
    switch (anchor_.pin()) {
    case TranscriptEndAnchor::Pin::none:
        return;
    case TranscriptEndAnchor::Pin::end:
        if (distanceFromBottom() <= TranscriptEndAnchor::pinTolerance) return;
        // Rows laid out since the last frame count in the end.
        QMetaObject::invokeMethod(view_, "forceLayout");
        QMetaObject::invokeMethod(view_, "positionViewAtEnd");
        return;
    case TranscriptEndAnchor::Pin::jump:
        // The jump is kept: every later pin shows its target again until the user scrolls.
        if (const auto row = pane_->rows()->rowOf(anchor_.destination()->target))
            QMetaObject::invokeMethod(view_, "positionViewAtIndex", Q_ARG(int, *row), Q_ARG(int, positionCenter));
        return;
    }
}

void MessageViewport::settle()
{
    if (!pane_) return;
    if (settle_) settle_->cancel();
    settle_ = std::make_unique<parlume::CancellationSource>(lifetime_.token());
    parlume::detach(settling(settle_->token()));
}

QCoro::Task<void> MessageViewport::settling(parlume::CancellationToken token)
{
    // Now, then after the rows have had the time to lay out and after late pictures.
    pin();
    for (const auto delay : {std::chrono::milliseconds(45), std::chrono::milliseconds(120)}) {
        co_await pane_->clock().sleep(delay, token);
        if (!pane_) co_return;
        pin();
    }
}

void MessageViewport::updateSeen()
{
    if (!view_ || !pane_ || !pane_->reads()) return;
    SeenInputs inputs;
    inputs.enabled = pane_->readEnabled() && view_->isEnabled() && view_->isVisible();
    inputs.focused = pane_->focused();
    inputs.viewport = view_->size();
    inputs.topInset = topInset_;
    if (inputs.enabled && inputs.focused) {
        inputs.frames = frames();
        inputs.readAtEnd = pane_->readAtEnd();
    }
    pane_->reads()->setSeen(seenSequences(inputs));
}

void MessageViewport::checkPreload()
{
    if (!view_ || !pane_ || pendingHistory_ || !pane_->hasEarlier() || !pane_->earlierPage()) return;
    // A list on its way to the end it follows (it opens at the top before its first pin) is not
    // near the earlier page; one whose rows all fit above the end is.
    if (anchor_.pin() == TranscriptEndAnchor::Pin::end && distanceFromBottom() > TranscriptEndAnchor::pinTolerance)
        return;
    // The top of the rows, in the list's coordinates.
    const qreal top = view_->property("originY").toReal() - contentY();
    if (top < topInset_ - preloadDistance || top >= view_->height()) return;
    std::vector<std::pair<TranscriptItem::ID, QRectF>> rows;
    for (QQuickItem* row : delegates()) {
        if (!row->property("reportsHistory").toBool()) continue;
        const auto found = std::find_if(pane_->rows()->rows().begin(), pane_->rows()->rows().end(), [&](const auto& r) {
            return TranscriptRowsModel::key(r.id) == row->property("key").toString();
        });
        if (found == pane_->rows()->rows().end()) continue;
        rows.emplace_back(found->id, row->mapRectToItem(view_, QRectF(0, 0, row->width(), row->height())));
    }
    pendingHistory_ = TranscriptPrependAnchor::make(*pane_->earlierPage(), rows, topInset_, view_->height());
    pane_->loadEarlier();
}

void MessageViewport::pageChanged()
{
    if (!pendingHistory_ || !pane_) return;
    if (pane_->earlierPage() == pendingHistory_->page) return;
    // The earlier rows came in above: the reader's row goes back where it was, now and once more
    // after the rows have settled.
    const TranscriptPrependAnchor anchor = *pendingHistory_;
    restorePosition(anchor);
    if (restore_) restore_->cancel();
    restore_ = std::make_unique<parlume::CancellationSource>(lifetime_.token());
    parlume::detach(restoring(anchor, restore_->token()));
}

QCoro::Task<void> MessageViewport::restoring(TranscriptPrependAnchor anchor, parlume::CancellationToken token)
{
    co_await pane_->clock().sleep(restoreDelay, token);
    restorePosition(anchor);
    if (pendingHistory_ == anchor) pendingHistory_.reset();
    // The band may already reach the next page's edge.
    checkPreload();
}

bool MessageViewport::restorePosition(const TranscriptPrependAnchor& anchor)
{
    if (!view_ || !pane_ || anchor_.pin() != TranscriptEndAnchor::Pin::none) return false;
    const auto row = pane_->rows()->rowOf(anchor.target);
    if (!row) return false;
    QMetaObject::invokeMethod(view_, "forceLayout");
    auto frame = rowFrame(TranscriptRowsModel::key(anchor.target));
    if (!frame) {
        QMetaObject::invokeMethod(view_, "positionViewAtIndex", Q_ARG(int, *row), Q_ARG(int, positionBeginning));
        frame = rowFrame(TranscriptRowsModel::key(anchor.target));
        if (!frame) return false;
    }
    const qreal wanted = anchor.topIn(view_->height(), frame->height());
    setContentY(contentY() + frame->top() - wanted);
    return true;
}

} // namespace zelvo

#include "moc_MessageViewport.cpp"
