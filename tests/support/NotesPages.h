#pragma once

// What a user does in the shared notes' editor page shown by a window (its web view): typing at the
// end of the notes through the page's own input event, as a keystroke does, and reading the notes
// as the page shows them.

#include <QJSEngine>
#include <QJsonArray>
#include <QJsonDocument>
#include <QQuickItem>
#include <QtQml/qqml.h>

#include <optional>

#include "support/TaskRunner.h"

namespace parlume::testing {

inline void typeInNotes(QQuickItem* page, const QString& text)
{
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    const QString literal = QString::fromUtf8(array.sliced(1, array.size() - 2));
    QMetaObject::invokeMethod(
        page, "runJavaScript",
        Q_ARG(QString, QStringLiteral("(function () { const area = document.getElementById('notes'); "
                                      "area.value = area.value + %1; "
                                      "area.dispatchEvent(new Event('input')); })()")
                           .arg(literal)));
}

// The text the page's notes area holds, asked of the page and waited for; none when the page
// does not answer.
inline std::optional<QString> notesShown(QQuickItem* page)
{
    QJSEngine* engine = qjsEngine(page);
    if (!engine) return std::nullopt;
    QJSValue answer = engine->newObject();
    const QJSValue keep =
        engine->evaluate(QStringLiteral("(function (answer) { return function (text) { answer.text = text; }; })"))
            .call({answer});
    QMetaObject::invokeMethod(page, "runJavaScript",
                              Q_ARG(QString, QStringLiteral("document.getElementById('notes').value")),
                              Q_ARG(QJSValue, keep));
    if (!processEventsUntil([&] { return answer.hasProperty(QStringLiteral("text")); })) return std::nullopt;
    return answer.property(QStringLiteral("text")).toString();
}

} // namespace parlume::testing
