#pragma once

// The form in which the own status is written: the editing model over the form's text field, the
// decorative templates around the own name, the counter against the 50-character limit, and the
// save, which sends only the status text and its runs. One save at a time; a failure keeps the
// form open with what was typed.

#include <QCoroTask>
#include <QObject>
#include <QQuickTextDocument>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include "ParlumeCore/Async/Cancellation.h"
#include "ZelvoChat/ProfileStatus/ProfileStatusEditing.h"

namespace zelvo {

class ConversationDirectory;

class ProfileStatusEditor : public QObject {
    Q_OBJECT
    // The form's view is ProfileStatusEditor.qml.
    QML_NAMED_ELEMENT(ProfileStatusEditorModel)
    QML_UNCREATABLE("Made with the own profile card")
    Q_PROPERTY(zelvo::ProfileStatusEditing* editing READ editing CONSTANT)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool overLimit READ overLimit NOTIFY changed)
    Q_PROPERTY(QString counterText READ counterText NOTIFY changed)
    // The templates filled in with the own name, and whether each fits the limit.
    Q_PROPERTY(QStringList templates READ templates NOTIFY changed)
    Q_PROPERTY(QVariantList templatesEnabled READ templatesEnabled NOTIFY changed)
    Q_PROPERTY(QStringList inkTitles READ inkTitles CONSTANT)
    Q_PROPERTY(QStringList typefaceTitles READ typefaceTitles CONSTANT)

public:
    static inline const QString saveFailedText = QStringLiteral("Impossible d’enregistrer le statut. Réessaie.");
    static const QStringList templateTexts;

    explicit ProfileStatusEditor(ConversationDirectory& directory, QObject* parent = nullptr);
    ~ProfileStatusEditor() override;

    ProfileStatusEditing* editing() { return &editing_; }
    bool saving() const { return saving_; }
    QString error() const { return error_; }
    bool overLimit() const { return editing_.count() > ProfileStatusEditing::longestStatus; }
    QString counterText() const;
    // The own display name (even empty), else the profile's @, else the directory's, else « Pseudo ».
    QString templateName() const;
    QStringList templates() const;
    QVariantList templatesEnabled() const;
    QStringList inkTitles() const;
    QStringList typefaceTitles() const;

    // The form's field was made: the own status loads into it.
    Q_INVOKABLE void attach(QQuickTextDocument* document);
    Q_INVOKABLE void save();
    // The clipboard's plain text, empty when it holds none (a picture, files).
    Q_INVOKABLE QString clipboardText() const;
    QCoro::Task<void> saveNow();

Q_SIGNALS:
    void changed();
    // Saved: the form closes.
    void closed();

private:
    ConversationDirectory& directory_;
    ProfileStatusEditing editing_;
    bool saving_ = false;
    QString error_;
    parlume::CancellationSource lifetime_;
};

} // namespace zelvo
