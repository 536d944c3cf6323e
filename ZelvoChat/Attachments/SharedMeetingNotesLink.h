#pragma once

// A call's shared notes, exported and sent as a message attachment: the bubble shows a link rather
// than a file. Opening it downloads the document and shows it read-only in a sheet
// (`SharedMeetingNotesDocument`), for as long as the message has not expired: the link is disabled
// once it has, a document that arrives after the expiry is dropped without a word, and an open
// sheet closes at the expiry instant. A failed download leaves its description under the link,
// cleared by the next try. Main thread.

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

#include "ParlumeCore/Async/Cancellation.h"
#include "ZelvoChat/Attachments/SharedMeetingNotesDocument.h"

namespace parlume {
class ContinuousClock;
}

namespace zelvo {

class SharedMeetingNotesLink : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Kept by its attachment bubble")
    Q_PROPERTY(QString openText READ openText CONSTANT)
    Q_PROPERTY(QString closeText READ closeText CONSTANT)
    Q_PROPERTY(bool canOpen READ canOpen NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    // The document the sheet shows; none while no sheet is open.
    Q_PROPERTY(zelvo::SharedMeetingNotesDocument* reading READ reading NOTIFY changed)

public:
    using Download = std::function<QCoro::Task<QByteArray>(parlume::CancellationToken)>;

    static inline const QString openLabel = QStringLiteral("Ouvrir les notes de la réunion");
    static inline const QString closeLabel = QStringLiteral("Fermer");

    // `currentDate` tells the message's expiry; `clock` (the machine's when none) waits for it.
    SharedMeetingNotesLink(std::function<QDateTime()> currentDate, parlume::ContinuousClock* clock = nullptr,
                           QObject* parent = nullptr);
    ~SharedMeetingNotesLink() override;

    // The message's expiry and the bytes of its document; another document closes the sheet.
    void setAttachment(std::optional<QDateTime> expiresAt, Download download, bool sameDocument);

    QString openText() const { return openLabel; }
    QString closeText() const { return closeLabel; }
    bool canOpen() const { return !loading_ && download_ && !expired(); }
    bool loading() const { return loading_; }
    QString errorText() const { return error_; }
    SharedMeetingNotesDocument* reading() const { return reading_; }

    // The link's press: downloads the document and opens its sheet.
    Q_INVOKABLE void open();
    // « Fermer », Escape or the sheet dismissed.
    Q_INVOKABLE void close();

Q_SIGNALS:
    void changed();

private:
    bool expired() const;
    QCoro::Task<void> read(Download download, parlume::CancellationToken token);
    QCoro::Task<void> closeAtExpiry(QDateTime expiresAt, parlume::CancellationToken token);
    void watchExpiry();
    void stop();

    std::function<QDateTime()> currentDate_;
    parlume::ContinuousClock& clock_;
    std::optional<QDateTime> expiresAt_;
    Download download_;
    bool loading_ = false;
    // The clock reached the expiry (the date may lag behind it by a little).
    bool lapsed_ = false;
    QString error_;
    QPointer<SharedMeetingNotesDocument> reading_;
    parlume::CancellationSource lifetime_;
    std::unique_ptr<parlume::CancellationSource> downloading_;
    std::unique_ptr<parlume::CancellationSource> expiry_;
};

} // namespace zelvo
