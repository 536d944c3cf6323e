#pragma once

// The links to a conversation's private meeting notes, above its typing line: one per note still
// valid, oldest first, all reading the same; a link opens the note's text in a sheet, which closes
// by itself once the note is gone. A conversation without notes shows nothing.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <vector>

#include "ZelvoChat/Directory/PrivateMeetingNote.h"

namespace zelvo {

class ConversationDirectory;

class PrivateMeetingNotesLinksModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the conversation pane")
    Q_PROPERTY(int count READ count NOTIFY changed)
    Q_PROPERTY(QString linkLabel READ linkLabel CONSTANT)
    Q_PROPERTY(bool showsSheet READ showsSheet NOTIFY changed)
    Q_PROPERTY(QString sheetTitle READ sheetTitle CONSTANT)
    Q_PROPERTY(QString sheetText READ sheetText NOTIFY changed)
    Q_PROPERTY(QString closeLabel READ closeLabel CONSTANT)

public:
    static inline const QString linkText = QStringLiteral("Notes de la réunion · privées");
    static inline const QString sheetTitleText = QStringLiteral("Notes de la réunion");
    static inline const QString closeText = QStringLiteral("Fermer");

    // `now` (the machine's date when none) decides which notes are still valid.
    PrivateMeetingNotesLinksModel(ConversationDirectory& directory, std::function<QDateTime()> now,
                                  QObject* parent = nullptr);

    // The conversation whose notes show; none shows nothing.
    void setChat(std::optional<QUuid> chat);
    // The notes still valid, in the directory's order.
    std::vector<PrivateMeetingNote> notes() const;
    int count() const { return int(notes_.size()); }
    QString linkLabel() const { return linkText; }
    bool showsSheet() const { return selectedNote().has_value(); }
    QString sheetTitle() const { return sheetTitleText; }
    QString sheetText() const;
    QString closeLabel() const { return closeText; }

    // The link at this place opens its note.
    Q_INVOKABLE void open(int index);
    // « Fermer », Escape or the sheet dismissed.
    Q_INVOKABLE void close();

Q_SIGNALS:
    void changed();

private:
    std::optional<PrivateMeetingNote> selectedNote() const;
    void refresh();

    ConversationDirectory& directory_;
    std::function<QDateTime()> now_;
    std::optional<QUuid> chat_;
    std::vector<PrivateMeetingNote> notes_;
    std::optional<QUuid> selected_;
};

} // namespace zelvo
