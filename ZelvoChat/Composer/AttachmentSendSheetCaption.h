#pragma once

// The send sheet's one caption, sent with the first file that goes out: its text, typed or grown
// by the emoji palette, which no longer changes once sending was tried. Owned by the sheet, which
// sends its text and says whether it may still change. Main thread.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace zelvo {

class AttachmentSendSheetModel;

class AttachmentSendSheetCaption : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by a send sheet")
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY changed)
    Q_PROPERTY(QStringList emojis READ emojis CONSTANT)

public:
    AttachmentSendSheetCaption(const AttachmentSendSheetModel& sheet, QString text, QObject* parent = nullptr);

    const QString& text() const { return text_; }
    void setText(const QString& text);
    QStringList emojis() const;
    Q_INVOKABLE void appendEmoji(const QString& emoji);

Q_SIGNALS:
    void changed();

private:
    const AttachmentSendSheetModel& sheet_;
    QString text_;
};

} // namespace zelvo
