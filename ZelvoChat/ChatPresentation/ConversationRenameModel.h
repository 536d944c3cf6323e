#pragma once

// The sheet that gives a conversation or a contact a name of this account's own, or takes it
// away: what the name is stored as is its opener's, through the save it hands in (absent: the
// default name shows again). The trimmed name takes 1 to 120 bytes of UTF-8 and no control or
// direction-override character, which would let a name pass for another; typing the default name
// clears the own one rather than storing a copy of it.

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

#include "ParlumeCore/Async/Guarded.h"

namespace zelvo {

class ConversationRenameModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by whoever opens the rename sheet")
    Q_PROPERTY(QString heading READ heading CONSTANT)
    Q_PROPERTY(QString fieldLabel READ fieldLabel CONSTANT)
    Q_PROPERTY(QString caption READ caption CONSTANT)
    // The field's placeholder: the name shown while none of the account's own is set.
    Q_PROPERTY(QString defaultTitle READ defaultTitle CONSTANT)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY changed)
    Q_PROPERTY(bool canSave READ canSave NOTIFY changed)
    // « Rétablir le nom d’origine »: only while a name of the account's own is set.
    Q_PROPERTY(bool showsRestore READ showsRestore CONSTANT)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)

public:
    using Save = std::function<QCoro::Task<void>(std::optional<QString>)>;

    static constexpr qsizetype maximumBytes = 120;
    static inline const QString failureText = QStringLiteral("Impossible d’enregistrer le nom. Réessaie.");

    ConversationRenameModel(QString defaultTitle, std::optional<QString> initialTitle, bool isContact, Save save,
                            QObject* parent = nullptr);
    ~ConversationRenameModel() override;

    QString heading() const;
    QString fieldLabel() const;
    QString caption() const;
    QString defaultTitle() const { return defaultTitle_; }
    QString title() const { return title_; }
    void setTitle(const QString& title);
    bool canSave() const { return acceptable(title_); }
    bool showsRestore() const { return initialTitle_.has_value(); }
    bool saving() const { return saving_; }
    QString error() const { return error_; }

    // Whether `title`, trimmed, can be stored as a name.
    static bool acceptable(const QString& title);

    // « Enregistrer » or Return in the field.
    Q_INVOKABLE void submit();
    // « Rétablir le nom d’origine », whatever the field holds.
    Q_INVOKABLE void restore() { parlume::detach(saveNow(std::nullopt)); }
    QCoro::Task<void> submitNow();
    QCoro::Task<void> saveNow(std::optional<QString> title);

Q_SIGNALS:
    void changed();
    // Saved: the sheet closes.
    void done();

private:
    QString defaultTitle_;
    std::optional<QString> initialTitle_;
    bool isContact_;
    Save save_;
    QString title_;
    bool saving_ = false;
    QString error_;
    parlume::CancellationSource lifetime_;
};

} // namespace zelvo
