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

#include "ZelvoChat/CallSharedNotes/CallSharedNotes.h"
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

// What the script `expression` gives in the page, asked of the page and waited for; none when the
// page does not answer. A script that throws gives undefined.
inline std::optional<QJSValue> askNotesPage(QQuickItem* page, const QString& expression)
{
    QJSEngine* engine = page ? qjsEngine(page) : nullptr;
    if (!engine) return std::nullopt;
    QJSValue answer = engine->newObject();
    const QJSValue keep =
        engine->evaluate(QStringLiteral("(function (answer) { return function (value) { answer.value = value; }; })"))
            .call({answer});
    QMetaObject::invokeMethod(page, "runJavaScript", Q_ARG(QString, expression), Q_ARG(QJSValue, keep));
    if (!processEventsUntil([&] { return answer.hasProperty(QStringLiteral("value")); })) return std::nullopt;
    return answer.property(QStringLiteral("value"));
}

// The text the page's notes area holds; none when the page does not answer.
inline std::optional<QString> notesShown(QQuickItem* page)
{
    const std::optional<QJSValue> value = askNotesPage(page, QStringLiteral("document.getElementById('notes').value"));
    if (!value || !value->isString()) return std::nullopt;
    return value->toString();
}

// Whether the page's notes area takes typing: the page was told its room and who writes.
inline bool notesEditable(QQuickItem* page)
{
    const std::optional<QJSValue> value =
        askNotesPage(page, QStringLiteral("(function () { const area = document.getElementById('notes'); "
                                          "return area !== null && !area.disabled; })()"));
    return value && value->toBool();
}

// The notes as `notes` export them now, as the end of the meeting would; empty while they cannot
// be read.
inline QString notesText(zelvo::CallSharedNotes& notes)
{
    try {
        return runTask(notes.exportForEnd()).text;
    } catch (...) {
        return {};
    }
}

} // namespace parlume::testing
