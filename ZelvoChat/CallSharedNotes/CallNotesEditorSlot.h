#pragma once

// Where a host of the notes shows the editor page: the page's one web view, moved into the host
// that shows the notes without reloading it, so that what was typed, the page's document and its
// connection stay. A page never has two views: the first place that finds the page without one
// makes it, and the place that holds the view owns it. A place that does not show the notes keeps
// the view it holds, hidden, so that the page goes on taking in what the others write. The view
// goes with the place that holds it (never handed over while that place is being destroyed, when
// its window may be going too, with the engine) and with its page (the end of the call); a place
// left makes the page a view again, and the page, loaded anew, takes the others' document back.

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include "ZelvoChat/CallSharedNotes/CallSharedNotes.h"

namespace zelvo {

class CallNotesEditorSlot : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(zelvo::CallSharedNotes* notes READ notes WRITE setNotes NOTIFY notesChanged)
    // The host of this place shows the notes: the view comes here.
    Q_PROPERTY(bool showing READ showing WRITE setShowing NOTIFY showingChanged)
    // The page's view while it stands here; null otherwise.
    Q_PROPERTY(QQuickItem* view READ view NOTIFY viewChanged)

public:
    static inline const QString viewName = QStringLiteral("callNotesPage");

    explicit CallNotesEditorSlot(QQuickItem* parent = nullptr);
    ~CallNotesEditorSlot() override;

    CallSharedNotes* notes() const { return notes_; }
    void setNotes(CallSharedNotes* notes);
    bool showing() const { return showing_; }
    void setShowing(bool showing);
    QQuickItem* view() const;

Q_SIGNALS:
    void notesChanged();
    void showingChanged();
    void viewChanged();

protected:
    void componentComplete() override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    // Makes the view when the page has none, and takes it when this place shows or it stands nowhere.
    void follow();
    QQuickItem* pageView(QObject* page) const;
    QQuickItem* makeView(QObject* page);
    void take(QQuickItem* view);
    void fit();

    QPointer<CallSharedNotes> notes_;
    QMetaObject::Connection notesChanged_;
    bool showing_ = false;
    QPointer<QQuickItem> held_;
};

} // namespace zelvo
