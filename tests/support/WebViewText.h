#pragma once

// What a live web view of the application's views shows, read without running a script in its
// page (a view may have scripts off): how many times the engine's search finds a text in it.
// The tests link no part of the web engine, so its result is read through the meta-object system.

#include <QMetaMethod>
#include <QMetaObject>
#include <QMetaProperty>
#include <QQuickItem>
#include <QSignalSpy>

#include "support/TaskRunner.h"

namespace parlume::testing {

// -1 when the engine gave no answer.
inline int webViewMatches(QQuickItem* view, const QString& text)
{
    const QMetaObject* type = view->metaObject();
    const int finished = type->indexOfSignal("findTextFinished(QWebEngineFindTextResult)");
    if (finished < 0) return -1;
    QSignalSpy answers(view, type->method(finished));
    QMetaObject::invokeMethod(view, "findText", Q_ARG(QString, text));
    if (!processEventsUntil([&] { return !answers.isEmpty(); })) return -1;
    const QVariant result = answers.front().front();
    const QMetaObject* resultType = result.metaType().metaObject();
    if (!resultType) return -1;
    const int matches = resultType->indexOfProperty("numberOfMatches");
    return matches < 0 ? -1 : resultType->property(matches).readOnGadget(result.constData()).toInt();
}

} // namespace parlume::testing
