#pragma once

// The file a save of the shared notes goes into. Each host of the notes has one: when an export of
// the document arrives while this host shows the notes, it asks for a file (the view's save
// dialog, "Notes de la visio" offered), then writes the export's HTML there whole or not at all.
// An export that arrived while the notes showed elsewhere, or before this host was made, asks
// nothing here, not even once the notes come here: one export, one dialog. A file that cannot be
// written is told in the notes' save status and the export stays for another file; a cancelled
// dialog drops that export only.

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include "ZelvoChat/CallSharedNotes/CallNotesHostModel.h"
#include "ZelvoChat/CallSharedNotes/CallSharedNotes.h"

namespace zelvo {

class CallNotesFile : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(zelvo::CallSharedNotes* notes READ notes WRITE setNotes NOTIFY changed)
    // Whether this host shows the notes now: only that host asks for a file. Read from `notesHost`
    // when set, at the very moment an export arrives, which no binding could follow.
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY changed)
    Q_PROPERTY(zelvo::CallNotesHostModel* notesHost READ host WRITE setHost NOTIFY changed)
    // An export waits for a file chosen on this host.
    Q_PROPERTY(bool asksForFile READ asksForFile NOTIFY changed)
    Q_PROPERTY(QUrl offeredFile READ offeredFile CONSTANT)

public:
    static inline const QString offeredName = QStringLiteral("Notes de la visio");

    explicit CallNotesFile(QObject* parent = nullptr) : QObject(parent) {}

    CallSharedNotes* notes() const { return notes_; }
    void setNotes(CallSharedNotes* notes);
    bool shown() const { return host_ ? host_->showsOverlay() : shown_; }
    void setShown(bool shown);
    CallNotesHostModel* host() const { return host_; }
    void setHost(CallNotesHostModel* host);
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
    std::optional<QUuid> current() const;
    std::optional<QUuid> waiting() const;
    void follow();

    QPointer<CallSharedNotes> notes_;
    QMetaObject::Connection notesChanged_;
    bool shown_ = false;
    QPointer<CallNotesHostModel> host_;
    // The last export this file saw arrive, and the one that waits here for a file.
    std::optional<QUuid> seen_;
    std::optional<QUuid> pending_;
};

} // namespace zelvo
