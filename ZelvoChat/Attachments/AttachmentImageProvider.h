#pragma once

// Decoded attachment pictures reach the views as "image://attachments/<owner>/<revision>": the
// bubble models publish the picture they decoded off the GUI thread, and the views' loader only
// hands the ready image over. Nothing is decoded here. Thread-safe: the models write on the GUI
// thread, the loader reads on its own.

#include <QHash>
#include <QImage>
#include <QMutex>
#include <QQuickImageProvider>
#include <QString>
#include <QUrl>

#include <optional>

namespace zelvo {

class AttachmentImages {
public:
    static AttachmentImages& shared();

    // The address of the owner's picture, new at each call, so the views load it again.
    QUrl publish(const QString& owner, QImage image);
    void withdraw(const QString& owner);
    // The picture of an address's path ("<owner>/<revision>"); null when it was withdrawn or
    // replaced since.
    QImage image(const QString& id) const;
    std::size_t count() const;

private:
    mutable QMutex mutex_;
    struct Published {
        quint64 revision = 0;
        QImage image;
    };
    QHash<QString, Published> images_;
    quint64 revisions_ = 0;
};

// One owner's published picture: a new address at each picture shown, withdrawn with none and when
// the owner goes.
class PublishedImage {
public:
    explicit PublishedImage(QString owner) : owner_(std::move(owner)) {}
    ~PublishedImage() { AttachmentImages::shared().withdraw(owner_); }
    PublishedImage(const PublishedImage&) = delete;
    PublishedImage& operator=(const PublishedImage&) = delete;

    const QUrl& show(const std::optional<QImage>& image)
    {
        if (image) {
            url_ = AttachmentImages::shared().publish(owner_, *image);
        } else {
            url_ = QUrl();
            AttachmentImages::shared().withdraw(owner_);
        }
        return url_;
    }
    const QUrl& url() const { return url_; }

private:
    QString owner_;
    QUrl url_;
};

class AttachmentImageProvider : public QQuickImageProvider {
public:
    static inline const QString name = QStringLiteral("attachments");

    AttachmentImageProvider();
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};

} // namespace zelvo
