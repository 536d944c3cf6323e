#pragma once

// What a person does to the items of a window in the tests: finding the item that shows a text,
// clicking it, typing.

#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QUrl>

#include <vector>

namespace parlume::testing {

// The items under `item` that a view of ours may hold. A web view's own are the browser engine's,
// whose classes carry no run-time type information (the engine is built without it): nothing of
// ours is there, and a call on one from this checked code is taken by the sanitizers for a call on
// a broken object.
inline QList<QQuickItem*> viewChildItems(QQuickItem* item)
{
    if (item->inherits("QQuickWebEngineView")) return {};
    return item->childItems();
}

// The items named `name` that the window draws (shown and not transparent), through the visual
// tree.
inline void drawnNamed(QQuickItem* item, const QString& name, std::vector<QQuickItem*>& found)
{
    if (!item->isVisible() || item->opacity() == 0) return;
    if (item->objectName() == name) found.push_back(item);
    for (QQuickItem* child : viewChildItems(item))
        drawnNamed(child, name, found);
}

// What the user sees of an application window: its own items, then those of the shown windows it
// opened (the call window of the workspace).
inline std::vector<QQuickItem*> windowContents(QQuickWindow& window)
{
    std::vector<QQuickItem*> contents{window.contentItem()};
    for (QQuickWindow* opened : window.findChildren<QQuickWindow*>()) {
        if (opened->isVisible()) contents.push_back(opened->contentItem());
    }
    return contents;
}

inline std::vector<QQuickItem*> drawnNamed(QQuickWindow& window, const QString& name)
{
    std::vector<QQuickItem*> found;
    for (QQuickItem* content : windowContents(window))
        drawnNamed(content, name, found);
    return found;
}

// The one item named `name` that the window draws; none when it draws none, or several.
inline QQuickItem* drawnOne(QQuickWindow& window, const QString& name)
{
    const std::vector<QQuickItem*> found = drawnNamed(window, name);
    return found.size() == 1 ? found.front() : nullptr;
}

// The texts of those items, in the same order.
inline QStringList drawnTexts(QQuickWindow& window, const QString& name)
{
    QStringList out;
    for (QQuickItem* item : drawnNamed(window, name))
        out << item->property("text").toString();
    return out;
}

// The item on screen under `item` that shows `text`; with `clicks`, one that reacts to a click (a
// button, a row) and is enabled: a disabled button takes no click from the user, and a story that
// pressed one would act where the user cannot.
inline QQuickItem* shown(QQuickItem* item, const QString& text, bool clicks)
{
    if (!item->isVisible()) return nullptr;
    if (item->property("text").toString() == text &&
        (!clicks || (item->metaObject()->indexOfSignal("clicked()") >= 0 && item->isEnabled())))
        return item;
    for (QQuickItem* child : viewChildItems(item)) {
        if (QQuickItem* found = shown(child, text, clicks)) return found;
    }
    return nullptr;
}

inline QQuickItem* shown(QQuickWindow* window, const QString& text, bool clicks)
{
    for (QQuickItem* content : windowContents(*window)) {
        if (QQuickItem* found = shown(content, text, clicks)) return found;
    }
    return nullptr;
}

inline QQuickItem* shown(QQuickWindow* window, const QString& text)
{
    return shown(window, text, false);
}

inline QQuickItem* clickable(QQuickWindow* window, const QString& text)
{
    return shown(window, text, true);
}

inline bool click(QQuickWindow* window, const QString& text)
{
    QQuickItem* item = clickable(window, text);
    return item && QMetaObject::invokeMethod(item, "clicked");
}

// Types `text` (ASCII) into the window's focused item, key after key.
inline void type(QQuickWindow* window, const char* text)
{
    for (const char* key = text; *key; ++key)
        QTest::keyClick(window, *key);
}

// Chooses `file` in the file chooser the window shows (Qt's own dialog, as on a desktop without a
// portal) and presses its « Ouvrir »; false when no chooser is open.
inline bool chooseInFileDialog(QQuickWindow& window, const QUrl& file)
{
    for (QObject* dialog : window.findChildren<QObject*>()) {
        if (!dialog->inherits("QQuickFileDialogImpl") || !dialog->property("visible").toBool()) continue;
        dialog->setProperty("selectedFile", file);
        return QMetaObject::invokeMethod(dialog, "accept");
    }
    return false;
}

// The file chooser the window shows (Qt's own dialog); none when none is open.
inline QObject* shownFileDialog(QQuickWindow& window)
{
    for (QObject* dialog : window.findChildren<QObject*>()) {
        if (dialog->inherits("QQuickFileDialogImpl") && dialog->property("visible").toBool()) return dialog;
    }
    return nullptr;
}

// The folder that the file chooser the window shows is in; empty when none is open.
inline QUrl shownFileDialogFolder(QQuickWindow& window)
{
    const QObject* dialog = shownFileDialog(window);
    return dialog ? dialog->property("currentFolder").toUrl() : QUrl();
}

// Picks the row that reads `row` in the drawn combo box named `name`, as the user's choice does;
// false when the box is not drawn or offers no such row.
inline bool chooseInBox(QQuickWindow& window, const QString& name, const QString& row)
{
    QQuickItem* box = drawnOne(window, name);
    const QStringList rows = box ? box->property("model").toStringList() : QStringList();
    return rows.contains(row) && QMetaObject::invokeMethod(box, "activated", Q_ARG(int, int(rows.indexOf(row))));
}

// The window's item named `name`, shown or not; none without one.
inline QQuickItem* namedItem(QQuickWindow& window, const char* name)
{
    return window.findChild<QQuickItem*>(QString::fromLatin1(name));
}

// Clicks the middle of `target` as laid out now: the window renders a frame first, so the views
// have placed what the models changed.
inline void clickCentre(QQuickWindow& window, QQuickItem* target)
{
    if (!target) return;
    window.grabWindow();
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QTest::mouseClick(&window, Qt::LeftButton, {}, centre.toPoint());
}

// The delegate of a list view's row.
inline QQuickItem* listRow(QQuickItem* list, int index)
{
    QQuickItem* delegate = nullptr;
    if (list) QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, delegate), Q_ARG(int, index));
    return delegate;
}

} // namespace parlume::testing
