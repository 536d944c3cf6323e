#pragma once

// The attachment row of the composer bar and its paperclip: the attachment that goes with the
// next message over the field ("Autocollant", "Message vocal" or its file name, its size, the
// symbol of its kind, its picture) with its remove button, and the paperclip before the field,
// whose files go the way files dropped on the field go. Owned by the bar, whose inputs and
// operations it reads; it tells its changes with the bar's. GUI thread.

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include "ZelvoChat/Composer/ChatComposerBarModel.h"

namespace zelvo {

class ComposerAttachmentModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the composer bar")
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(QString size READ size NOTIFY changed)
    Q_PROPERTY(QUrl icon READ icon NOTIFY changed)
    Q_PROPERTY(QUrl image READ image NOTIFY changed)
    Q_PROPERTY(int pixels READ pixels NOTIFY changed)
    Q_PROPERTY(bool removable READ removable NOTIFY changed)
    // The paperclip, and whether it takes files now.
    Q_PROPERTY(bool showsAttach READ showsAttach NOTIFY changed)
    Q_PROPERTY(bool attachEnabled READ attachEnabled NOTIFY changed)
    // Where the paperclip's file chooser opens: the Documents folder, else home.
    Q_PROPERTY(QUrl chooserFolder READ chooserFolder CONSTANT)
    Q_PROPERTY(QString attachTitle READ attachTitle CONSTANT)

public:
    static inline const QString attachText = QStringLiteral("Joindre un fichier");

    ComposerAttachmentModel(const ChatComposerBarModel& bar, QObject* parent) : QObject(parent), bar_(bar) {}

    bool shown() const { return bar_.inputs().hasAttachment; }
    const QString& name() const { return bar_.inputs().attachmentName; }
    const QString& size() const { return bar_.inputs().attachmentSize; }
    const QUrl& icon() const { return bar_.inputs().attachmentIcon; }
    const QUrl& image() const { return bar_.inputs().attachmentImage; }
    int pixels() const { return bar_.inputs().attachmentPixels; }
    bool removable() const { return !bar_.inputs().locked && static_cast<bool>(bar_.operations().removeAttachment); }
    bool showsAttach() const { return static_cast<bool>(bar_.operations().dropFiles); }
    bool attachEnabled() const { return showsAttach() && !bar_.inputs().locked && !bar_.inputs().recording; }
    QUrl chooserFolder() const;
    QString attachTitle() const { return attachText; }

Q_SIGNALS:
    void changed();

private:
    const ChatComposerBarModel& bar_;
};

} // namespace zelvo
