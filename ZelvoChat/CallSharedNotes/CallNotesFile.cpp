/*
 * Turns the arrival of an export into one request for a file, then writes the export there. A
 * change of the notes reaches follow(), which compares export ids and marks a new one as pending
 * when this host shows the notes. save() and cancel() act on that pending id as long as the notes
 * still carry the same export.
 */
#include "ZelvoChat/CallSharedNotes/CallNotesFile.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace zelvo {

namespace {

const QString savedText = QStringLiteral("Notes enregistrées.");
const QString notWrittenText = QStringLiteral("Impossible d’écrire le fichier. Choisis un autre emplacement.");

} // namespace

void CallNotesFile::setNotes(CallSharedNotes* notes)
{
    if (notes_ == notes) return;
    disconnect(notesChanged_);
    notes_ = notes;
    if (notes_) notesChanged_ = connect(notes_, &CallSharedNotes::changed, this, &CallNotesFile::follow);
    // What is there already arrived before this file.
    seen_ = current();
    pending_.reset();
    Q_EMIT changed();
}

void CallNotesFile::setHost(CallNotesHostModel* host)
{
    if (host_ == host) return;
    host_ = host;
    Q_EMIT changed();
}

std::optional<QUuid> CallNotesFile::current() const
{
    if (!notes_ || !notes_->exportDocument()) return std::nullopt;
    return notes_->exportDocument()->id;
}

// The notes signal many kinds of change, so a new id is what tells an arrival. seen_ moves on even
// when this host is not showing, which keeps an export missed here from asking later.
void CallNotesFile::follow()
{
    const std::optional<QUuid> now = current();
    if (now != seen_) {
        seen_ = now;
        if (now && shown()) pending_ = now;
    }
    Q_EMIT changed();
}

void CallNotesFile::setShown(bool shown)
{
    if (shown_ == shown) return;
    shown_ = shown;
    Q_EMIT changed();
}

// A pending id counts while it is still the notes' current export. If A waits and B replaces it
// while the notes show elsewhere, nothing waits here any more.
std::optional<QUuid> CallNotesFile::waiting() const
{
    return pending_ && pending_ == current() ? pending_ : std::nullopt;
}

bool CallNotesFile::asksForFile() const
{
    return waiting().has_value();
}

QUrl CallNotesFile::offeredFile() const
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QUrl::fromLocalFile(QDir(folder).filePath(offeredName + QStringLiteral(".html")));
}

void CallNotesFile::save(const QUrl& file)
{
    const std::optional<QUuid> id = waiting();
    if (!id) return;
    // A URL that is not local leaves the path empty and ends in the same failure branch as a
    // failed write.
    QString path = file.isLocalFile() ? file.toLocalFile() : QString();
    // "notes" becomes "notes.html", while "notes.v2" already has a suffix and stays as typed.
    if (!path.isEmpty() && QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".html");
    bool written = false;
    if (!path.isEmpty()) {
        // Whole or not at all: a file left half written would pass for the notes.
        QSaveFile out(path);
        const QByteArray& html = notes_->exportDocument()->data;
        written = out.open(QIODevice::WriteOnly) && out.write(html) == html.size() && out.commit();
    }
    if (!written) {
        // pending_ is kept on this path, so the next save() finds the same export.
        notes_->reportSaveStatus(notWrittenText);
        Q_EMIT retry();
        return;
    }
    pending_.reset();
    notes_->reportSaveStatus(savedText);
    Q_EMIT changed();
}

void CallNotesFile::cancel()
{
    const std::optional<QUuid> id = waiting();
    if (!id) return;
    pending_.reset();
    Q_EMIT changed();
}

} // namespace zelvo
