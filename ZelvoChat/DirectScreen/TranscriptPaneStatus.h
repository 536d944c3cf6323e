#pragma once

// What the direct transcript shows around its rows: the loading and empty states in place of the
// rows while there are none (« Chargement des messages… », « Aucun message »), and the status
// lines over them (the polling error, the messages whose key could not be verified), which take
// the top so the header no longer covers the rows. Owned by the transcript pane, which hands it
// the conversation shown and tells its changes with the pane's. GUI thread.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace zelvo {

class ConversationModel;
class TranscriptRowsModel;

class TranscriptPaneStatus : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the transcript pane")
    // No row yet and no poll has succeeded: « Chargement des messages… ».
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    // No row to show: « Aucun message ».
    Q_PROPERTY(bool empty READ empty NOTIFY changed)
    // What shows in place of the rows while there are none: one of the two texts above.
    Q_PROPERTY(QString placeholder READ placeholder NOTIFY changed)
    Q_PROPERTY(bool showsPollingError READ showsPollingError NOTIFY changed)
    Q_PROPERTY(QString pollingError READ pollingError NOTIFY changed)
    Q_PROPERTY(bool showsUnreadable READ showsUnreadable NOTIFY changed)
    Q_PROPERTY(QString unreadableText READ unreadableText NOTIFY changed)
    // The status lines take the top: the header no longer covers the rows.
    Q_PROPERTY(bool statusShown READ statusShown NOTIFY changed)

public:
    static inline const QString loadingText = QStringLiteral("Chargement des messages…");
    static inline const QString emptyText = QStringLiteral("Aucun message");
    static inline const QString unreadablePrefix = QStringLiteral("Messages dont la clé n’a pas pu être vérifiée : ");

    explicit TranscriptPaneStatus(const TranscriptRowsModel& rows, QObject* parent = nullptr);

    // The conversation shown (none: nothing) and whether it is stopped.
    void setConversation(const ConversationModel* model, bool stopped);

    bool loading() const;
    bool empty() const;
    QString placeholder() const;
    bool showsPollingError() const { return !pollingError().isEmpty(); }
    QString pollingError() const;
    bool showsUnreadable() const;
    QString unreadableText() const;
    bool statusShown() const { return showsPollingError() || showsUnreadable(); }

Q_SIGNALS:
    void changed();

private:
    const TranscriptRowsModel& rows_;
    const ConversationModel* model_ = nullptr;
    bool stopped_ = false;
};

} // namespace zelvo
