#pragma once

// The rows of a direct conversation's settings that act on the relationship with its contact:
// block or delete an active friend, lift a block this account set. Each action waits for its
// confirmation, then goes to the relay through the directory, whose refreshed friend status
// changes the rows offered.

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Friends/FriendsClient.h"
#include "ZelvoChat/Profiles/AvatarPicture.h"

namespace zelvo {

class ConversationSoundsSectionModel;
class ContactPresenceLine;
class ContactSharing;
class ConversationNotificationSettingsModel;
class ConversationOrganizationSettingsModel;
class ProfileAbsenceCalendar;
class ContactProfileViewModel;

class ConversationDirectory;

class ConversationContactSettingsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the settings of a direct conversation")
    // An active friendship: "Bloquer le contact…" and "Supprimer le contact…".
    Q_PROPERTY(bool offersBlock READ offersBlock NOTIFY changed)
    // This account blocked the contact: "Débloquer le contact…".
    Q_PROPERTY(bool offersUnblock READ offersUnblock NOTIFY changed)
    // « Vérifier l’empreinte »: an active contact whose key can be compared, once the application
    // says how to open the key-verification sheet.
    Q_PROPERTY(bool showsKeyVerification READ showsKeyVerification NOTIFY changed)
    Q_PROPERTY(bool working READ working NOTIFY changed)
    // "ZelvoBeat en solo": the conversation's own ring and message sound; none without the sounds.
    Q_PROPERTY(zelvo::ConversationSoundsSectionModel* sounds READ sounds CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/Sounds/ConversationSoundsSectionModel.h")
    // The contact's presence lines and « Ce que je partage »; none where the panel was made
    // without them.
    Q_PROPERTY(zelvo::ContactPresenceLine* presence READ presence CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/Profiles/ContactPresenceLine.h")
    Q_PROPERTY(zelvo::ContactSharing* sharing READ sharing CONSTANT)
    // « Absences prévues » of the contact; none where the panel was made without it.
    Q_PROPERTY(zelvo::ProfileAbsenceCalendar* absences READ absences CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/Profiles/ProfileAbsenceCalendar.h")
    // The contact's profile while its panel shows; none otherwise.
    Q_PROPERTY(zelvo::ContactProfileViewModel* profile READ profile NOTIFY profileChanged)
    Q_MOC_INCLUDE("ZelvoChat/DirectScreen/ContactProfileViewModel.h")
    Q_MOC_INCLUDE("ZelvoChat/Profiles/ContactSharing.h")
    // « Notifications et sons » and « Organisation » with « Supprimer la conversation… »; none
    // where the panel was made without them.
    Q_PROPERTY(zelvo::ConversationNotificationSettingsModel* notifications READ notifications CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/ChatPresentation/ConversationNotificationSettingsModel.h")
    Q_PROPERTY(zelvo::ConversationOrganizationSettingsModel* organization READ organization CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/ChatPresentation/ConversationOrganizationSettingsModel.h")
    // « Couleurs et fond d’écran »: false where the panel was made without its page.
    Q_PROPERTY(bool offersAppearance READ offersAppearance CONSTANT)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    // The identity atop the panel: the contact's picture and « @pseudo » (empty without one).
    Q_PROPERTY(zelvo::AvatarPicture avatar READ avatar NOTIFY identityChanged)
    Q_PROPERTY(QString pseudo READ pseudo NOTIFY identityChanged)
    // The confirmation of the action waiting for it, shown while one waits.
    Q_PROPERTY(bool confirming READ confirming NOTIFY changed)
    Q_PROPERTY(QString confirmationTitle READ confirmationTitle NOTIFY changed)
    Q_PROPERTY(QString confirmationMessage READ confirmationMessage NOTIFY changed)
    Q_PROPERTY(bool confirmationDestructive READ confirmationDestructive NOTIFY changed)

public:
    using Control = parlume::FriendsClient::Control;

    static inline const QString blockTitle = QStringLiteral("Bloquer le contact");
    static inline const QString removeTitle = QStringLiteral("Supprimer le contact");
    static inline const QString unblockTitle = QStringLiteral("Débloquer le contact");
    static inline const QString archivedMessage =
        QStringLiteral("La conversation sera archivée et l’envoi de nouveaux messages sera désactivé.");
    static inline const QString unblockMessage =
        QStringLiteral("Une nouvelle invitation sera nécessaire pour reprendre la conversation.");

    // The other rows of the panel it holds.
    struct Sections {
        ContactPresenceLine* presence = nullptr;
        ContactSharing* sharing = nullptr;
        ConversationNotificationSettingsModel* notifications = nullptr;
        ConversationOrganizationSettingsModel* organization = nullptr;
        // Shows the conversation's appearance page in place of the settings.
        std::function<void()> openAppearance;
        // The date the picture's leave mark is read at; the machine's without one.
        std::function<QDateTime()> currentDate;
    };

    // Takes every section as its child.
    ConversationContactSettingsModel(ConversationDirectory& directory, QUuid contact, Sections sections,
                                     QObject* parent);
    ~ConversationContactSettingsModel() override;

    QUuid contact() const { return contact_; }
    ConversationSoundsSectionModel* sounds() const { return sounds_; }
    ContactPresenceLine* presence() const { return presence_; }
    ContactSharing* sharing() const { return sharing_; }
    ConversationNotificationSettingsModel* notifications() const { return notifications_; }
    ConversationOrganizationSettingsModel* organization() const { return organization_; }
    bool offersAppearance() const { return bool(openAppearance_); }
    Q_INVOKABLE void openAppearance()
    {
        if (openAppearance_) openAppearance_();
    }
    bool showsKeyVerification() const;
    // Opens « Vérifier la clé » for a contact, its own id as the conversation.
    void setVerifyFingerprint(std::function<void(QUuid)> open);
    Q_INVOKABLE void verifyFingerprint()
    {
        if (verifyFingerprint_ && showsKeyVerification()) verifyFingerprint_(contact_);
    }
    ProfileAbsenceCalendar* absences() const { return absences_; }
    // Takes the strip as its child; once, before the views read it.
    void setAbsences(ProfileAbsenceCalendar* absences);
    ContactProfileViewModel* profile() const { return profile_; }
    // How the profile is made, with this object as its parent; without it no profile shows.
    void setProfileView(std::function<ContactProfileViewModel*(QObject* parent)> make)
    {
        makeProfile_ = std::move(make);
    }
    // Makes the profile afresh, refreshed from the relay, when it comes on screen; drops it when it goes.
    void showProfile(bool shown);
    AvatarPicture avatar() const;
    QString pseudo() const;
    bool offersBlock() const;
    bool offersUnblock() const;
    bool working() const { return working_; }
    QString error() const { return error_; }
    bool confirming() const { return operation_.has_value(); }
    QString confirmationTitle() const;
    QString confirmationMessage() const;
    bool confirmationDestructive() const { return operation_ && *operation_ != Control::unblock; }

    // A row: its action waits for the confirmation.
    Q_INVOKABLE void askBlock() { ask(Control::block); }
    Q_INVOKABLE void askRemove() { ask(Control::remove); }
    Q_INVOKABLE void askUnblock() { ask(Control::unblock); }
    // The confirmation closed without its action.
    Q_INVOKABLE void dismiss();
    Q_INVOKABLE void confirm() { parlume::detach(confirmNow()); }
    QCoro::Task<void> confirmNow();

Q_SIGNALS:
    void profileChanged();
    void changed();
    void identityChanged();

private:
    void ask(Control control);

    ConversationDirectory& directory_;
    QUuid contact_;
    ConversationSoundsSectionModel* sounds_ = nullptr;
    ContactPresenceLine* presence_ = nullptr;
    ContactSharing* sharing_ = nullptr;
    ConversationNotificationSettingsModel* notifications_ = nullptr;
    ConversationOrganizationSettingsModel* organization_ = nullptr;
    std::function<void()> openAppearance_;
    std::function<void(QUuid)> verifyFingerprint_;
    std::function<QDateTime()> currentDate_;
    ProfileAbsenceCalendar* absences_ = nullptr;
    std::function<ContactProfileViewModel*(QObject*)> makeProfile_;
    ContactProfileViewModel* profile_ = nullptr;
    std::optional<Control> operation_;
    bool working_ = false;
    QString error_;
    parlume::CancellationSource lifetime_;
};

} // namespace zelvo
