#pragma once

// The composer's draft of one conversation: the text being written. Its conversation model keeps
// one for its whole life; a send clears it and gives it back when the send fails.

#include <QObject>
#include <QString>

namespace zelvo {

class ConversationDraft : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)

public:
    using QObject::QObject;

    const QString& text() const { return text_; }
    void setText(const QString& text)
    {
        if (text_ == text) return;
        text_ = text;
        Q_EMIT textChanged();
    }

Q_SIGNALS:
    void textChanged();

private:
    QString text_;
};

} // namespace zelvo
