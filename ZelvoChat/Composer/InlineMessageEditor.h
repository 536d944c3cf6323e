#pragma once

// One edit at a time of a message already sent (or of a voice message's transcript), in place of
// the composer: the text being edited, whether an edit is open or being saved, the last failure,
// and the operation that stores the new text, which whoever began the edit chose. A revision
// changes whenever an edit begins or ends, so a save that completes after its edit was cancelled
// or replaced changes nothing. The editing composer bar shows the text and saves it. Lives on the
// GUI thread.

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Messages/MessageLifetime.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace parlume {
class ContinuousClock;
}

namespace zelvo {

class ChatComposerBarModel;

class InlineMessageEditor : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its conversation screen")
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool active READ active NOTIFY stateChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY stateChanged)
    Q_PROPERTY(bool editingTranscript READ editingTranscript NOTIFY stateChanged)
    Q_PROPERTY(bool showsError READ showsError NOTIFY stateChanged)
    Q_PROPERTY(QString error READ errorText NOTIFY stateChanged)
    Q_PROPERTY(bool canSave READ canSave NOTIFY stateChanged)
    // The header: what is edited, and the cancel button.
    Q_PROPERTY(QString title READ title NOTIFY stateChanged)
    Q_PROPERTY(QUrl titleIcon READ titleIcon NOTIFY stateChanged)
    Q_PROPERTY(bool cancelEnabled READ cancelEnabled NOTIFY stateChanged)
    Q_PROPERTY(QString cancelName READ cancelName CONSTANT)
    // The composer bar of the edit: the text, saved by its send button or Return.
    Q_PROPERTY(zelvo::ChatComposerBarModel* bar READ bar CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/Composer/ChatComposerBarModel.h")

public:
    // Stores the new text; throws what failed.
    using Operation = std::function<QCoro::Task<void>(QString)>;

    static constexpr qsizetype maximumMessageBytes = 8192;
    static constexpr qsizetype maximumTranscriptBytes = 256000;
    static inline const QString messageTitle = QStringLiteral("Modification du message");
    static inline const QString transcriptTitle = QStringLiteral("Modification de la transcription");
    static inline const QString cancelText = QStringLiteral("Annuler la modification");

    InlineMessageEditor(parlume::ContinuousClock& clock, std::function<QDateTime()> currentDate,
                        QObject* parent = nullptr);
    ~InlineMessageEditor() override;

    const QString& text() const { return text_; }
    void setText(const QString& text);
    bool active() const { return active_; }
    bool saving() const { return saving_; }
    bool editingTranscript() const { return editingTranscript_; }
    const std::optional<QString>& error() const { return error_; }
    bool showsError() const { return error_.has_value(); }
    QString errorText() const { return error_.value_or(QString()); }
    const QString& original() const { return original_; }
    QString title() const { return editingTranscript_ ? transcriptTitle : messageTitle; }
    QUrl titleIcon() const;
    bool cancelEnabled() const { return !saving_; }
    QString cancelName() const { return cancelText; }
    ChatComposerBarModel* bar() const { return bar_; }

    // Opens an edit of `text`; ignored while a save runs.
    void begin(const QString& text, bool editingTranscript, Operation save);
    // Ends the open edit; a save still running is forgotten.
    Q_INVOKABLE void cancel();
    // The cancel button and Escape: nothing while a save runs.
    Q_INVOKABLE void cancelByUser();
    // The edited text as it would be stored: every emoji that has skin tones in its dark tone.
    QString normalisedText() const;
    bool canSave() const;
    // Starts storing the normalised text when it may; the outcome arrives later.
    Q_INVOKABLE void save();

    // The conversation's lifetime button, handed through to the bar as the screen shows it.
    void setConversationDuration(std::optional<parlume::ConversationTimer> timer, bool updating,
                                 std::function<void(parlume::ConversationTimer)> apply);

Q_SIGNALS:
    void textChanged();
    void stateChanged();

private:
    QCoro::Task<void> run(Operation operation, QString text, QUuid revision, parlume::CancellationToken token);
    void updateBar();

    ChatComposerBarModel* bar_;
    QString text_;
    bool active_ = false;
    bool saving_ = false;
    std::optional<QString> error_;
    bool editingTranscript_ = false;
    QString original_;
    Operation operation_;
    QUuid revision_ = QUuid::createUuid();
    std::optional<parlume::ConversationTimer> timer_;
    bool updatingTimer_ = false;
    std::function<void(parlume::ConversationTimer)> applyTimer_;
    // Cancelled first when the object goes.
    parlume::CancellationSource lifetime_;
};

} // namespace zelvo
