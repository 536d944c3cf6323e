#pragma once

// The sheet in which the account chooses the gender its contacts see: one entry of the catalogue
// (searched by title or entry, without regard to case or accents), a gender in its own words after
// « Autre », or none. Saving sends only the gender and whether contacts see it. Made afresh each
// time the sheet opens, from the own profile of that moment.

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Friends/ProfileGenderCategory.h"

namespace zelvo {

class ConversationDirectory;

// One category as the list shows it: its title and the entries the search leaves.
struct GenderCategoryRows {
    Q_GADGET
    QML_VALUE_TYPE(genderCategoryRows)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QStringList choices MEMBER choices)

public:
    QString title;
    QStringList choices;

    bool operator==(const GenderCategoryRows&) const = default;
};

class ProfileGenderEditor : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(ProfileGenderEditorModel)
    QML_UNCREATABLE("Made by the own profile sheet")
    Q_PROPERTY(QString choice READ choice NOTIFY changed)
    Q_PROPERTY(QString custom READ custom WRITE setCustom NOTIFY changed)
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QString visibilityNote READ visibilityNote CONSTANT)
    Q_PROPERTY(bool showsCustom READ showsCustom NOTIFY changed)
    Q_PROPERTY(bool isValid READ isValid NOTIFY changed)
    Q_PROPERTY(bool canSave READ canSave NOTIFY changed)
    Q_PROPERTY(bool showsClear READ showsClear NOTIFY changed)
    Q_PROPERTY(QList<zelvo::GenderCategoryRows> categories READ categories NOTIFY changed)

public:
    static inline const QString otherChoice = QStringLiteral("Autre");
    static inline const QString privateNote =
        QStringLiteral("Ce genre est encore privé. Enregistre-le pour l’afficher à tes contacts.");
    static inline const QString sharedNote =
        QStringLiteral("Le genre que tu enregistres est visible par tes contacts.");
    static inline const QString invalidHint = QStringLiteral("Utilise au maximum 80 caractères sur une ligne.");
    static inline const QString saveFailedPrefix = QStringLiteral("Impossible d’enregistrer le genre. ");
    static constexpr qsizetype longestGender = 80;

    // `catalogue` is the library's own outside the tests.
    ProfileGenderEditor(ConversationDirectory& directory, std::vector<parlume::ProfileGenderCategory> catalogue,
                        QObject* parent = nullptr);
    explicit ProfileGenderEditor(ConversationDirectory& directory, QObject* parent = nullptr);
    ~ProfileGenderEditor() override;

    QString choice() const { return choice_; }
    QString custom() const { return custom_; }
    void setCustom(const QString& custom);
    QString search() const { return search_; }
    void setSearch(const QString& search);
    bool saving() const { return saving_; }
    QString error() const { return error_; }
    QString initialGender() const { return initialGender_; }
    bool hasPrivateGender() const { return hasPrivateGender_; }
    QString visibilityNote() const { return hasPrivateGender_ ? privateNote : sharedNote; }
    bool showsCustom() const { return choice_ == otherChoice; }
    // « Autre » with words of one's own gives those words (trimmed), else the choice itself.
    QString resolvedGender() const;
    // At most 80 scalars, no control character.
    bool isValid() const;
    bool canSave() const;
    bool showsClear() const { return !choice_.isEmpty(); }
    QList<GenderCategoryRows> categories() const;

    Q_INVOKABLE void select(const QString& choice);
    Q_INVOKABLE void clearChoice();
    Q_INVOKABLE void save() { parlume::detach(saveNow()); }
    QCoro::Task<void> saveNow();

Q_SIGNALS:
    void changed();
    // Saved: the sheet closes.
    void closed();

private:
    ConversationDirectory& directory_;
    std::vector<parlume::ProfileGenderCategory> catalogue_;
    QString choice_;
    QString custom_;
    QString initialGender_;
    bool hasPrivateGender_ = false;
    QString search_;
    bool saving_ = false;
    QString error_;
    parlume::CancellationSource lifetime_;
};

// Whether `text` holds `search` as a French reader means it: case and accents aside.
bool containsIgnoringCaseAndAccents(const QString& text, const QString& search);
// Whether a scalar of `text` is a control character (line breaks and tabs among them).
bool containsControlCharacter(const QString& text);

} // namespace zelvo
