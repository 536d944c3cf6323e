#pragma once

// The own profile sheet: the photo (chosen from a file, shown large, removed), « Nom d’usage »,
// « Nom d’utilisateur », the gender and the styled status, read from the directory; the editing
// form that replaces the rows, its rule for « Enregistrer » and its save, one field after the
// other (the username, the name, the photo), each skipped once it took effect. The username is
// checked and sent in the form the relay keeps (trimmed, without "@", lower case); a name that
// holds control or direction-override characters is refused.

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/Guarded.h"
#include "ZelvoChat/ProfileStatus/ProfileStatusEditor.h"
#include "ZelvoChat/ProfileStatus/StatusMessageText.h"
#include "ZelvoChat/Profiles/AvatarPicture.h"
#include "ZelvoChat/Profiles/ProfileGenderEditor.h"

namespace zelvo {

class ConversationDirectory;

// The rows and the header as they read now.
struct OwnProfileRows {
    Q_GADGET
    QML_VALUE_TYPE(ownProfileRows)
    Q_PROPERTY(zelvo::AvatarPicture avatar MEMBER avatar)
    Q_PROPERTY(QString avatarLabel MEMBER avatarLabel)
    Q_PROPERTY(QString displayName MEMBER displayName)
    Q_PROPERTY(QString pseudo MEMBER pseudo)
    Q_PROPERTY(bool hasPseudo MEMBER hasPseudo)
    Q_PROPERTY(QString gender MEMBER gender)
    Q_PROPERTY(bool hasGender MEMBER hasGender)
    Q_PROPERTY(zelvo::StatusMessage status MEMBER status)
    Q_PROPERTY(bool hasStatus MEMBER hasStatus)
    Q_PROPERTY(QString photoButton MEMBER photoButton)
    Q_PROPERTY(bool showsRemovePhoto MEMBER showsRemovePhoto)
    Q_PROPERTY(bool photoButtonsEnabled MEMBER photoButtonsEnabled)
    Q_PROPERTY(bool editButtonsEnabled MEMBER editButtonsEnabled)
    Q_PROPERTY(bool genderEnabled MEMBER genderEnabled)
    Q_PROPERTY(bool statusEnabled MEMBER statusEnabled)
    Q_PROPERTY(bool copied MEMBER copied)
    Q_PROPERTY(zelvo::AvatarPicture preview MEMBER preview)

public:
    AvatarPicture avatar;
    QString avatarLabel;
    // « Non renseigné » without one; the names drawn inside a direction isolate.
    QString displayName;
    QString pseudo;
    bool hasPseudo = false;
    QString gender;
    bool hasGender = false;
    StatusMessage status;
    bool hasStatus = false;
    QString photoButton;
    bool showsRemovePhoto = false;
    bool photoButtonsEnabled = false;
    bool editButtonsEnabled = false;
    bool genderEnabled = false;
    bool statusEnabled = false;
    // « Copié » after the username was copied.
    bool copied = false;
    // The photo at its large size, for the preview: no name, so a photo that does not decode
    // shows the person symbol.
    AvatarPicture preview;

    bool operator==(const OwnProfileRows&) const = default;
};

class OwnProfileViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with the workspace layout's model")
    Q_PROPERTY(zelvo::OwnProfileRows rows READ rows NOTIFY changed)
    Q_PROPERTY(bool editing READ editing NOTIFY changed)
    Q_PROPERTY(bool working READ working NOTIFY changed)
    Q_PROPERTY(bool loadingPhoto READ loadingPhoto NOTIFY changed)
    Q_PROPERTY(bool importingPhoto READ importingPhoto WRITE setImportingPhoto NOTIFY changed)
    Q_PROPERTY(bool viewingPhoto READ viewingPhoto WRITE setViewingPhoto NOTIFY changed)
    Q_PROPERTY(bool editingStatus READ editingStatus WRITE setEditingStatus NOTIFY changed)
    Q_PROPERTY(bool showsNameField READ showsNameField NOTIFY changed)
    Q_PROPERTY(bool showsUsernameField READ showsUsernameField NOTIFY changed)
    Q_PROPERTY(QString draftDisplayName READ draftDisplayName WRITE setDraftDisplayName NOTIFY changed)
    Q_PROPERTY(QString draftPseudo READ draftPseudo WRITE setDraftPseudo NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool canSave READ canSave NOTIFY changed)
    Q_PROPERTY(zelvo::ProfileStatusEditor* statusEditor READ statusEditor CONSTANT)
    // Made anew at each opening of the gender sheet; null while it is closed.
    Q_PROPERTY(zelvo::ProfileGenderEditor* genderEditor READ genderEditor NOTIFY genderEditorChanged)

public:
    enum class Field {
        all,
        displayName,
        username,
        photo
    };
    Q_ENUM(Field)

    static inline const QString notSet = QStringLiteral("Non renseigné");
    static inline const QString unreadablePhotoText = QStringLiteral("Impossible de lire cette image.");
    static constexpr qsizetype longestDisplayName = 64;

    // `copy` puts a text on the clipboard; `onSaved` runs after a whole save.
    OwnProfileViewModel(ConversationDirectory& directory, std::function<void(const QString&)> copy,
                        QObject* parent = nullptr);
    ~OwnProfileViewModel() override;

    OwnProfileRows rows() const;
    bool editing() const { return editing_; }
    bool working() const { return working_; }
    bool loadingPhoto() const { return loadingPhoto_; }
    bool importingPhoto() const { return importingPhoto_; }
    void setImportingPhoto(bool importing);
    bool viewingPhoto() const { return viewingPhoto_; }
    void setViewingPhoto(bool viewing);
    bool editingStatus() const { return editingStatus_; }
    void setEditingStatus(bool editing);
    bool showsNameField() const { return field_ == Field::all || field_ == Field::displayName; }
    bool showsUsernameField() const { return field_ == Field::all || field_ == Field::username; }
    QString draftDisplayName() const { return draftDisplayName_; }
    void setDraftDisplayName(const QString& name);
    QString draftPseudo() const { return draftPseudo_; }
    void setDraftPseudo(const QString& pseudo);
    const std::optional<QByteArray>& draftAvatar() const { return draftAvatar_; }
    bool changedAvatar() const { return changedAvatar_; }
    QString error() const { return error_; }
    bool canSave() const;
    ProfileStatusEditor* statusEditor() { return &statusEditor_; }
    ProfileGenderEditor* genderEditor() const { return genderEditor_; }

    // The sheet came on screen: it starts afresh (an account without pseudonym or settings with the
    // form open on every field), and the relay's values are read again.
    Q_INVOKABLE void appeared() { parlume::detach(appearedNow()); }
    QCoro::Task<void> appearedNow();
    // A `Field`, as the views hand it.
    Q_INVOKABLE void beginEditing(int field);
    Q_INVOKABLE void avatarTapped();
    Q_INVOKABLE void selectPhoto();
    Q_INVOKABLE void removePhoto();
    // The chooser's answer: a file, or a failure other than the user's cancel.
    Q_INVOKABLE void photoChosen(const QUrl& file) { parlume::detach(loadPhotoNow(file)); }
    QCoro::Task<void> loadPhotoNow(QUrl file);
    Q_INVOKABLE void photoFailed();
    Q_INVOKABLE void cancelEditing();
    Q_INVOKABLE void save() { parlume::detach(saveNow()); }
    QCoro::Task<void> saveNow();
    Q_INVOKABLE void openGender();
    Q_INVOKABLE void closeGender();
    // « @pseudo » to the clipboard; « Copié » shows until the rows change.
    Q_INVOKABLE void copyPseudo();

Q_SIGNALS:
    void changed();
    void genderEditorChanged();
    // A whole save went through.
    void saved();

private:
    void notify();

    ConversationDirectory& directory_;
    std::function<void(const QString&)> copy_;
    ProfileStatusEditor statusEditor_;
    ProfileGenderEditor* genderEditor_ = nullptr;
    Field field_ = Field::all;
    bool editing_ = false;
    bool working_ = false;
    bool importingPhoto_ = false;
    bool loadingPhoto_ = false;
    int photoGeneration_ = 0;
    std::optional<QByteArray> draftAvatar_;
    bool changedAvatar_ = false;
    QString draftPseudo_;
    QString draftDisplayName_;
    bool viewingPhoto_ = false;
    bool editingStatus_ = false;
    QString error_;
    bool copied_ = false;
    parlume::CancellationSource lifetime_;
};

// Trimmed, one leading "@" dropped, lower case: what the relay keeps.
QString normalisedPseudo(const QString& typed);
// Control characters and the direction embeddings, overrides and isolates are refused in a name:
// they would change how the names around it read.
bool isDisplayableName(const QString& name);
// A name as the views draw it: inside a first-strong isolate, so that its direction stays its own.
QString isolatedName(const QString& name);

} // namespace zelvo
