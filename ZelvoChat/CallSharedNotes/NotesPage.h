#pragma once

// The editor page of the shared notes as the notes model talks to it: four calls into the page and
// the messages the page posts back. The application's page runs in a web view
// (`WebNotesPage`); the tests give a page of their own.

#include <QCoroTask>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <functional>
#include <memory>

class QObject;

namespace zelvo {

class NotesPage {
public:
    virtual ~NotesPage() = default;

    // Each call throws when the page could not run it.
    virtual QCoro::Task<void> configure(QJsonObject config) = 0;
    virtual QCoro::Task<void> receive(QJsonObject packet, QString sender) = 0;
    virtual QCoro::Task<void> connected(bool value) = 0;
    // An object with the texts "html" and "text".
    virtual QCoro::Task<QJsonValue> exportDocument() = 0;
    // What shows the page in a view; none for a page without one.
    virtual QObject* view() { return nullptr; }
};

// Makes the page and starts loading it; every message the page posts goes to `onMessage` (as the
// page posted it, unchecked). None when the page is not shipped.
using NotesPageFactory =
    std::function<std::unique_ptr<NotesPage>(std::function<void(const QJsonValue& message)> onMessage)>;

} // namespace zelvo
