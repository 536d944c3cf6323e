#pragma once

// The problem report's picture and video: the picture pasted or given, turned into the report's
// PNG off the main thread (a newer one, or its removal, supersedes one being converted), and the
// video file chosen, read off the main thread. Both are kept in the form's draft; a refusal is the
// form's failure text.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <functional>
#include <optional>

#include "ParlumeCore/Async/Cancellation.h"

namespace zelvo {

struct BugReportDraft;

class BugReportAttachments : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with the problem report form")
    Q_PROPERTY(bool hasImage READ hasImage NOTIFY changed)
    // The attached PNG as a data URL, for its preview; empty without one.
    Q_PROPERTY(QString imageSource READ imageSource NOTIFY changed)
    Q_PROPERTY(bool preparingImage READ preparingImage NOTIFY changed)
    Q_PROPERTY(QString videoName READ videoName NOTIFY changed)
    Q_PROPERTY(QString videoSize READ videoSize NOTIFY changed)
    Q_PROPERTY(bool preparingVideo READ preparingVideo NOTIFY changed)

public:
    // What the form lends: whether it is sending (no video is read then) and its failure text.
    struct Form {
        std::function<bool()> sending;
        std::function<void(const QString&)> setFailure;
    };
    BugReportAttachments(BugReportDraft& draft, Form form, QObject* parent = nullptr);
    ~BugReportAttachments() override;

    bool hasImage() const;
    QString imageSource() const;
    bool preparingImage() const { return preparingImage_; }
    QString videoName() const;
    QString videoSize() const;
    bool preparingVideo() const { return preparingVideo_; }

    // Picture bytes of any format, turned into the report's PNG; a newer one supersedes it.
    void prepareImage(const QByteArray& bytes);
    // The clipboard's picture, else a word that there is none.
    Q_INVOKABLE void pasteImage();
    // A paste into the description: true when the clipboard held a picture, which is attached in
    // place of any text.
    Q_INVOKABLE bool pasteImageIntoDescription();
    Q_INVOKABLE void removeImage();

    Q_INVOKABLE void loadVideo(const QUrl& file);
    Q_INVOKABLE void removeVideo();

    // The clipboard's PNG, else its TIFF, else none.
    static std::optional<QByteArray> clipboardImageData();
    // A size as the form shows it (« 2,0 Mo »).
    static QString sizeText(qint64 bytes);

Q_SIGNALS:
    void changed();
    // A picture converted or a video read, taken or refused.
    void settled();

private:
    QCoro::Task<void> convertImage(QByteArray bytes, QUuid token);
    QCoro::Task<void> readVideo(QString path);

    BugReportDraft& draft_;
    Form form_;
    bool preparingImage_ = false;
    bool preparingVideo_ = false;
    QUuid imageRevision_ = QUuid::createUuid();
    parlume::CancellationSource lifetime_;
};

} // namespace zelvo
