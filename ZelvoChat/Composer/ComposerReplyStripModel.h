#pragma once

// The reply strip of the composer bar: the message the next one answers (its author or
// « Réponse », its excerpt, the answered photo's thumbnail) and its cancel button, or the sticker
// stuck on a message that comes loose with it. Owned by the bar, whose inputs it reads; it tells
// its changes with the bar's. GUI thread.

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include "ZelvoChat/Composer/ChatComposerBarModel.h"

namespace zelvo {

class ComposerReplyStripModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the composer bar")
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString excerpt READ excerpt NOTIFY changed)
    Q_PROPERTY(QString accessibleExcerpt READ accessibleExcerpt NOTIFY changed)
    Q_PROPERTY(QString cancelName READ cancelName NOTIFY changed)
    Q_PROPERTY(QUrl icon READ icon NOTIFY changed)
    // The answered photo's thumbnail beside the strip's texts; none when no photo is answered.
    Q_PROPERTY(zelvo::QuotedPhotoPreviewModel* photo READ photo NOTIFY photoChanged)
    Q_MOC_INCLUDE("ZelvoChat/Attachments/QuotedPhotoPreviewModel.h")
    Q_PROPERTY(bool cancelEnabled READ cancelEnabled NOTIFY changed)

public:
    ComposerReplyStripModel(const ChatComposerBarModel& bar, QObject* parent) : QObject(parent), bar_(bar) {}

    bool shown() const { return bar_.inputs().replyPreview.has_value(); }
    QString title() const;
    QString excerpt() const;
    QString accessibleExcerpt() const;
    QString cancelName() const;
    QUrl icon() const;
    QuotedPhotoPreviewModel* photo() const { return photo_; }
    void setPhoto(QuotedPhotoPreviewModel* photo);
    bool cancelEnabled() const { return bar_.inputs().replyPreview && !bar_.inputs().replyPreview->locked; }

Q_SIGNALS:
    void changed();
    void photoChanged();

private:
    const ChatComposerBarModel& bar_;
    QuotedPhotoPreviewModel* photo_ = nullptr;
};

} // namespace zelvo
