#pragma once

// The file a save of the shared notes goes into. Each host that shows the notes has one: when an
// export of the document is ready and this host shows the notes, it asks for a file (the view's
// save dialog, "Notes de la visio" offered), then writes the export's HTML there whole or not at
// all. A file that cannot be written is told in the notes' save status and the export stays for
// another file; a cancelled dialog drops that export only.

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include "ZelvoChat/CallSharedNotes/CallSharedNotes.h"

namespace zelvo {

class CallNotesFile : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(zelvo::CallSharedNotes* notes READ notes WRITE setNotes NOTIFY changed)
    // Whether this host shows the notes now: only that host asks for a file.
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY changed)
    // An export waits for a file chosen on this host.
    Q_PROPERTY(bool asksForFile READ asksForFile NOTIFY changed)
    Q_PROPERTY(QUrl offeredFile READ offeredFile CONSTANT)

public:
    static inline const QString offeredName = QStringLiteral("Notes de la visio");

    explicit CallNotesFile(QObject* parent = nullptr) : QObject(parent) {}

    CallSharedNotes* notes() const { return notes_; }
    void setNotes(CallSharedNotes* notes);
    bool shown() const { return shown_; }
    void setShown(bool shown);
    bool asksForFile() const;
    QUrl offeredFile() const;

    // Writes the waiting export to `file`; a name without an extension gets ".html".
    Q_INVOKABLE void save(const QUrl& file);
    Q_INVOKABLE void cancel();

Q_SIGNALS:
    void changed();
    // The dialog asks again: the last file could not be written.
    void retry();

private:
    std::optional<QUuid> waiting() const;

    QPointer<CallSharedNotes> notes_;
    QMetaObject::Connection notesChanged_;
    bool shown_ = false;
    // The last export written or dropped: it asks no more.
    std::optional<QUuid> handled_;
};

} // namespace zelvo
