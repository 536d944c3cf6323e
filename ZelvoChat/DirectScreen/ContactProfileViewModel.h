#pragma once

// « Profil du contact »: what the account knows of one contact, read from the directory and
// refreshed from the relay each time the panel comes on screen: the names, the nickname kept on
// this device, the custom status, the planned absences, the gender, the availability, the device
// it last reported, and the entry to its connection settings. What the peer published is shown as
// plain text; the nickname and the connection settings are the only edits.

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimeZone>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

#include <QCoroTask>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Friends/DeviceProfile.h"
#include "ZelvoChat/ProfileStatus/StatusMessageText.h"
#include "ZelvoChat/Profiles/AvatarPicture.h"

namespace zelvo {

class ConversationDirectory;
class ContactPresenceLine;
class ProfileAbsenceCalendar;
class SetupView;

// A labelled row of the reported device.
struct ProfileDetailRow {
    Q_GADGET
    QML_VALUE_TYPE(profileDetailRow)
    Q_PROPERTY(QString label MEMBER label)
    Q_PROPERTY(QString value MEMBER value)

public:
    QString label;
    QString value;

    bool operator==(const ProfileDetailRow&) const = default;
};

// The rows of « Dernier appareil signalé » for a reported client at `now`: the version and the
// device, the system and the browser when known, the time of the report when it is valid.
QList<ProfileDetailRow> reportedDeviceRows(const parlume::ProfileClient& client, const QDateTime& now,
                                           const QTimeZone& calendar);

// What a contact published, as the account shows it: nothing while the relationship is stopped.
std::optional<parlume::DeviceProfile> shownContactProfile(const ConversationDirectory& directory, QUuid contact);
// The name the account shows for the contact: its nickname, else the name of its profile.
QString contactShownName(const ConversationDirectory& directory, QUuid contact);
// « @pseudo » of that profile; empty without a pseudonym.
QString contactPseudoText(const std::optional<parlume::DeviceProfile>& profile);
// The contact's picture under `name`, marked while one of their absences runs at `now`.
AvatarPicture contactAvatar(const ConversationDirectory& directory, QUuid contact, const QString& name,
                            const QDateTime& now);

class ContactProfileViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Opened from a direct conversation's settings")
    // The name the avatar and the header carry: the nickname, else the profile name.
    Q_PROPERTY(QString shownName READ shownName NOTIFY changed)
    Q_PROPERTY(zelvo::AvatarPicture avatar READ avatar NOTIFY changed)
    // « Nom d’usage »: the profile's name, never the nickname.
    Q_PROPERTY(QString profileName READ profileName NOTIFY changed)
    // « @pseudo »; empty without a pseudonym.
    Q_PROPERTY(QString pseudo READ pseudo NOTIFY changed)
    // The nickname; empty without one.
    Q_PROPERTY(QString nickname READ nickname NOTIFY changed)
    // « Modifier le surnom » with a nickname, else « Ajouter un surnom ».
    Q_PROPERTY(QString nicknameAction READ nicknameAction NOTIFY changed)
    Q_PROPERTY(bool showsMessage READ showsMessage NOTIFY changed)
    Q_PROPERTY(zelvo::StatusMessage message READ message NOTIFY changed)
    // The gender as published, else « Non communiqué ».
    Q_PROPERTY(QString gender READ gender NOTIFY changed)
    Q_PROPERTY(zelvo::ContactPresenceLine* presence READ presence CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/Profiles/ContactPresenceLine.h")
    Q_PROPERTY(zelvo::ProfileAbsenceCalendar* absences READ absences CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/Profiles/ProfileAbsenceCalendar.h")
    // « Dernier appareil signalé », left out for a stopped relationship.
    Q_PROPERTY(bool showsReportedDevice READ showsReportedDevice NOTIFY changed)
    // Its rows; empty when nothing was reported (« Informations indisponibles »).
    Q_PROPERTY(QList<zelvo::ProfileDetailRow> reportedDevice READ reportedDevice NOTIFY changed)
    // « Réglages avancés » is usable: this device, the account and the contact are all known.
    Q_PROPERTY(bool canEditConnection READ canEditConnection NOTIFY changed)
    // The nickname form while open: its text, and the connection form while open.
    Q_PROPERTY(bool editingNickname READ editingNickname NOTIFY changed)
    Q_PROPERTY(zelvo::SetupView* connection READ connection NOTIFY changed)
    Q_MOC_INCLUDE("ZelvoChat/Setup/SetupView.h")

public:
    struct Environment {
        parlume::ContinuousClock* clock = nullptr;
        std::function<QDateTime()> currentDate;
        QTimeZone calendar;
        bool reduceMotion = false;
    };

    ContactProfileViewModel(ConversationDirectory& directory, QUuid contact, Environment environment,
                            QObject* parent = nullptr);
    ~ContactProfileViewModel() override;

    QUuid contact() const { return contact_; }
    QString shownName() const;
    AvatarPicture avatar() const;
    QString profileName() const;
    QString pseudo() const;
    QString nickname() const;
    QString nicknameAction() const;
    bool showsMessage() const;
    StatusMessage message() const;
    QString gender() const;
    ContactPresenceLine* presence() const { return presence_; }
    ProfileAbsenceCalendar* absences() const { return absences_; }
    bool showsReportedDevice() const;
    QList<ProfileDetailRow> reportedDevice() const;
    bool canEditConnection() const;
    bool editingNickname() const { return editingNickname_; }
    SetupView* connection() const { return connection_; }

    // Reads the contact's profile from the relay again; a failure keeps what was shown.
    QCoro::Task<void> refresh();
    Q_INVOKABLE void start() { parlume::detach(refresh()); }

    // The nickname form: opens, saves `title` (trimmed; the profile's name or nothing clears the
    // nickname), « Rétablir le nom d’origine » clears it, or closes without a change.
    Q_INVOKABLE void editNickname();
    Q_INVOKABLE void saveNickname(const QString& title);
    Q_INVOKABLE void restoreOriginalName() { saveNickname({}); }
    Q_INVOKABLE void cancelNickname();
    // « Réglages avancés »: the connection form of this contact, or nothing while it cannot be.
    Q_INVOKABLE void editConnection();

Q_SIGNALS:
    void changed();

private:
    std::optional<parlume::DeviceProfile> profile() const;
    bool stopped() const;

    ConversationDirectory& directory_;
    QUuid contact_;
    Environment environment_;
    ContactPresenceLine* presence_ = nullptr;
    ProfileAbsenceCalendar* absences_ = nullptr;
    bool editingNickname_ = false;
    SetupView* connection_ = nullptr;
    parlume::CancellationSource lifetime_;
};

} // namespace zelvo
