#include "ZelvoChat/CallSharedNotes/CallNotesEditorSlot.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>

#include "ZelvoChat/CallSharedNotes/WebNotesPage.h"

namespace zelvo {

namespace {

const QUrl editorView(QStringLiteral("qrc:/ZelvoChat/CallNotesEditor.qml"));

} // namespace

CallNotesEditorSlot::CallNotesEditorSlot(QQuickItem* parent) : QQuickItem(parent) {}

CallNotesEditorSlot::~CallNotesEditorSlot()
{
    // The view goes with this place: no other place hears of it before it is gone.
    if (held_) disconnect(held_, nullptr, this, nullptr);
}

void CallNotesEditorSlot::setNotes(CallSharedNotes* notes)
{
    if (notes == notes_) return;
    disconnect(notesChanged_);
    notes_ = notes;
    if (notes_) notesChanged_ = connect(notes_, &CallSharedNotes::changed, this, &CallNotesEditorSlot::follow);
    Q_EMIT notesChanged();
    follow();
}

void CallNotesEditorSlot::setShowing(bool showing)
{
    if (showing == showing_) return;
    showing_ = showing;
    Q_EMIT showingChanged();
    follow();
}

QQuickItem* CallNotesEditorSlot::view() const
{
    return held_ && held_->parentItem() == this ? held_.data() : nullptr;
}

void CallNotesEditorSlot::componentComplete()
{
    QQuickItem::componentComplete();
    follow();
}

void CallNotesEditorSlot::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    fit();
}

QQuickItem* CallNotesEditorSlot::pageView(QObject* page) const
{
    auto* web = qobject_cast<WebNotesPage*>(page);
    return web ? qobject_cast<QQuickItem*>(web->shownIn()) : nullptr;
}

QQuickItem* CallNotesEditorSlot::makeView(QObject* page)
{
    QQmlEngine* engine = qmlEngine(this);
    if (!engine) return nullptr;
    // In the engine's own context: the view may outlive the place that made it.
    QQmlComponent component(engine, editorView);
    QObject* made = component.createWithInitialProperties({{QStringLiteral("page"), QVariant::fromValue(page)}},
                                                          engine->rootContext());
    auto* view = qobject_cast<QQuickItem*>(made);
    if (!view) {
        qWarning("The notes editor could not be made: %s", qPrintable(component.errorString()));
        delete made;
        return nullptr;
    }
    QQmlEngine::setObjectOwnership(view, QQmlEngine::CppOwnership);
    view->setObjectName(viewName);
    return view;
}

void CallNotesEditorSlot::follow()
{
    if (!isComponentComplete() || !notes_) return;
    QObject* page = notes_->editor();
    // The view of a page that went goes too, at once: its page script would go on posting to a
    // channel that no longer holds the page.
    if (held_ && held_->parent() == this && (!page || pageView(page) != held_)) {
        QQuickItem* old = held_;
        disconnect(old, nullptr, this, nullptr);
        held_ = nullptr;
        delete old;
        Q_EMIT viewChanged();
    }
    if (!page) return;
    QQuickItem* view = pageView(page);
    if (!view) {
        if ((view = makeView(page))) take(view);
        return;
    }
    // Told once the view went with its place: this one makes the page another.
    connect(view, &QObject::destroyed, this, &CallNotesEditorSlot::follow,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    if (view->parentItem() != this && showing_) take(view);
}

void CallNotesEditorSlot::take(QQuickItem* view)
{
    if (view != held_) {
        if (held_) disconnect(held_, nullptr, this, nullptr);
        held_ = view;
        connect(view, &QQuickItem::parentChanged, this, &CallNotesEditorSlot::viewChanged);
        connect(view, &QObject::destroyed, this, &CallNotesEditorSlot::follow,
                Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    }
    view->setParentItem(this);
    view->setParent(this);
    fit();
    Q_EMIT viewChanged();
}

void CallNotesEditorSlot::fit()
{
    if (QQuickItem* here = view()) here->setSize(size());
}

} // namespace zelvo

#include "moc_CallNotesEditorSlot.cpp"
