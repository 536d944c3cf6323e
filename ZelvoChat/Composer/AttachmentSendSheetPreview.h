#pragma once

// The send sheet's large photo preview: the chosen photo (else the first) with its picture, kind
// icon and name, whether the strip of thumbnails shows under it, and whether « Retirer cette
// photo » is offered. Owned by the sheet, which it reads; it tells its changes with the sheet's.
// Main thread.

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace zelvo {

class AttachmentSendSheetModel;

class AttachmentSendSheetPreview : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by a send sheet")
    Q_PROPERTY(QUrl image READ image NOTIFY changed)
    Q_PROPERTY(QUrl icon READ icon NOTIFY changed)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(bool showsStrip READ showsStrip NOTIFY changed)
    Q_PROPERTY(bool showsRemovePhoto READ showsRemovePhoto NOTIFY changed)

public:
    explicit AttachmentSendSheetPreview(const AttachmentSendSheetModel& sheet, QObject* parent = nullptr);

    QUrl image() const;
    QUrl icon() const;
    QString name() const;
    bool showsStrip() const;
    bool showsRemovePhoto() const;

Q_SIGNALS:
    void changed();

private:
    const AttachmentSendSheetModel& sheet_;
};

} // namespace zelvo
