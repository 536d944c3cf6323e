#pragma once

// The "ZelvoBeat en solo" section of a conversation's settings: its own incoming-call sound and
// message sound, each with its picker and a listen button. A pick is stored through the relay
// and shows once stored; the section is disabled while one is being saved, and a failure shows
// in red until a later pick succeeds.

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <memory>

#include "ZelvoChat/Sounds/ConversationSoundSettings.h"

namespace zelvo {

class ConversationSoundsSectionModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with a conversation's settings")
    Q_PROPERTY(QStringList callTitles READ callTitles NOTIFY changed)
    Q_PROPERTY(QStringList messageTitles READ messageTitles NOTIFY changed)
    Q_PROPERTY(int callIndex READ callIndex NOTIFY changed)
    Q_PROPERTY(int messageIndex READ messageIndex NOTIFY changed)
    Q_PROPERTY(bool enabled READ enabled NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)

public:
    ConversationSoundsSectionModel(ConversationSoundSettings* sounds, QUuid chat, QObject* parent = nullptr);
    ~ConversationSoundsSectionModel() override;

    QUuid chat() const { return chat_; }
    QStringList callTitles() const { return titles(SoundSlot::call); }
    QStringList messageTitles() const { return titles(SoundSlot::notification); }
    int callIndex() const { return index(SoundSlot::call); }
    int messageIndex() const { return index(SoundSlot::notification); }
    bool enabled() const { return sounds_ && !sounds_->working(); }
    QString error() const { return error_; }
    // Whether a preview was made and not stopped since (with or without a sound output).
    bool previewing() const { return preview_ != nullptr; }

    // The row of the call (true) or of the message; an index into its titles.
    Q_INVOKABLE void pick(bool call, int index);
    Q_INVOKABLE void preview(bool call);
    Q_INVOKABLE void stopPreview();

    // The running pick, for tests that wait for it.
    QCoro::Task<void> picking(bool call, int index);

Q_SIGNALS:
    void changed();

private:
    QStringList titles(SoundSlot slot) const;
    int index(SoundSlot slot) const;

    QPointer<ConversationSoundSettings> sounds_;
    QUuid chat_;
    QString error_;
    std::unique_ptr<WavePlayback> preview_;
};

} // namespace zelvo
