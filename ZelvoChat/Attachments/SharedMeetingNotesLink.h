#pragma once

// A call's shared notes, exported and sent as a message attachment: the bubble shows a link row
// rather than a file, and opening it reads the document into the row as plain text. The notes are
// HTML written by a peer: they are only turned into text (off the GUI thread), never rendered or
// handed to a browser, so nothing in them runs or loads. Once the message expired the link opens
// nothing. Main thread.

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

#include "ParlumeCore/Async/Cancellation.h"

namespace zelvo {

class SharedMeetingNotesLink : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Kept by its attachment bubble")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString openText READ openText CONSTANT)
    Q_PROPERTY(QString closeText READ closeText CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    // The notes as text once read; empty before.
    Q_PROPERTY(QString document READ document NOTIFY changed)
    Q_PROPERTY(bool isOpen READ isOpen NOTIFY changed)

public:
    using Download = std::function<QCoro::Task<QByteArray>(parlume::CancellationToken)>;

    static inline const QString titleText = QStringLiteral("Notes de la réunion");
    static inline const QString openLabel = QStringLiteral("Ouvrir les notes");
    static inline const QString closeLabel = QStringLiteral("Fermer les notes");
    static inline const QString failedText = QStringLiteral("Impossible d’ouvrir les notes de la réunion.");
    static inline const QString expiredText = QStringLiteral("Ces notes ont expiré.");

    SharedMeetingNotesLink(std::function<QDateTime()> currentDate, QObject* parent = nullptr);
    ~SharedMeetingNotesLink() override;

    // The message's expiry and the bytes of its document; another document closes what was read.
    void setAttachment(std::optional<QDateTime> expiresAt, Download download, bool sameDocument);

    QString title() const { return titleText; }
    QString openText() const { return openLabel; }
    QString closeText() const { return closeLabel; }
    bool loading() const { return loading_; }
    QString errorText() const { return error_; }
    QString document() const { return document_; }
    bool isOpen() const { return !document_.isEmpty(); }

    // Reads the notes into the row (again after a failure); nothing while reading or expired but
    // the error.
    Q_INVOKABLE void open();
    Q_INVOKABLE void close();

    // The text of the notes' HTML; blocking, any thread.
    static QString plainText(const QByteArray& html);

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> read(Download download, parlume::CancellationToken token);
    void stop();

    std::function<QDateTime()> currentDate_;
    std::optional<QDateTime> expiresAt_;
    Download download_;
    bool loading_ = false;
    QString error_;
    QString document_;
    parlume::CancellationSource lifetime_;
    std::unique_ptr<parlume::CancellationSource> reading_;
};

} // namespace zelvo
