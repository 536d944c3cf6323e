#pragma once

// The sheet "Assistant IA": one question at a time to the assistant service, its answer or an error
// text. Each opening of the sheet makes a new one, which starts empty; when it goes, the question
// on its way is cancelled and its answer dropped.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <exception>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Reports/LocalAssistantClient.h"

namespace zelvo {

class LocalAssistantView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the workspace")
    Q_PROPERTY(QString prompt READ prompt WRITE setPrompt NOTIFY changed)
    // The question is over the limit: "La question est trop longue." shows.
    Q_PROPERTY(bool tooLong READ tooLong NOTIFY changed)
    Q_PROPERTY(bool canAsk READ canAsk NOTIFY changed)
    // "Réponse en cours…" shows.
    Q_PROPERTY(bool asking READ asking NOTIFY changed)
    Q_PROPERTY(QString answer READ answer NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)

public:
    static inline const QString title = QStringLiteral("Assistant IA");
    static inline const QString notice =
        QStringLiteral("Le texte que tu envoies part directement chez le fournisseur extérieur de l’assistant, qui "
                       "s’en sert pour rédiger la réponse.");

    explicit LocalAssistantView(parlume::LocalAssistantClient client, QObject* parent = nullptr);
    ~LocalAssistantView() override;

    QString prompt() const { return prompt_; }
    void setPrompt(const QString& prompt);
    bool tooLong() const;
    bool canAsk() const;
    bool asking() const { return asking_; }
    QString answer() const { return answer_; }
    QString error() const { return error_; }

    Q_INVOKABLE void submit() { parlume::detach(submitNow()); }
    QCoro::Task<void> submitNow();

    // The text a failed question shows.
    static QString errorText(const std::exception_ptr& failure);

Q_SIGNALS:
    void changed();

private:
    parlume::LocalAssistantClient client_;
    QString prompt_;
    bool asking_ = false;
    QString answer_;
    QString error_;
    parlume::CancellationSource lifetime_;
};

} // namespace zelvo
