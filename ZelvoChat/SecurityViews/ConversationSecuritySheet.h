#pragma once

// « Sécurité de la conversation »: the sheet a conversation's security entry opens. The criteria
// of the assessment, this device's fingerprint and each participant's key state (a checkable key
// opens « Vérifier la clé »), every participant's rated software lines, the devices of the account
// and of each contact among them, every browser reported, and the level they make together. Evaluated when it opens, again whenever a review, a profile or the settings change,
// and once a minute while it is open; the reviews are decoded once per evaluation. GUI thread.

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QQmlListProperty>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ZelvoChat/Security/ConversationIdentityReview.h"
#include "ZelvoChat/Security/ConversationSecurity.h"

namespace zelvo {

class ConversationDirectory;
class ConversationSecurityWatch;
class MediaRoom;
class IdentityVerificationView;
class ConversationDeviceInventory;

// One rated row of the sheet.
struct SecuritySheetRow {
    Q_GADGET
    QML_VALUE_TYPE(securitySheetRow)
    // What the row stands for: a participant's id, a software line's id, a criterion's name.
    Q_PROPERTY(QString key MEMBER key)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString detail MEMBER detail)
    // 1 (critical) to 5 (optimal).
    Q_PROPERTY(int level MEMBER level)
    // A participant whose key can be checked: the row opens « Vérifier la clé ».
    Q_PROPERTY(bool opensDetails MEMBER opensDetails)

public:
    QString key;
    QString title;
    QString detail;
    int level = 3;
    bool opensDetails = false;

    bool operator==(const SecuritySheetRow&) const = default;
};

class ConversationSecuritySheet : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application object")
    Q_PROPERTY(bool showing READ showing NOTIFY changed)
    Q_PROPERTY(int level READ level NOTIFY changed)
    Q_PROPERTY(QString levelLabel READ levelLabel NOTIFY changed)
    // Messages, then the call's media and tunnel while a call of this conversation runs.
    Q_PROPERTY(QList<zelvo::SecuritySheetRow> criteria READ criteria NOTIFY changed)
    // « Ton empreinte »: this device's fingerprint in groups of eight; empty without a key.
    Q_PROPERTY(QString ownFingerprint READ ownFingerprint NOTIFY changed)
    Q_PROPERTY(QList<zelvo::SecuritySheetRow> identities READ identities NOTIFY changed)
    Q_PROPERTY(QList<zelvo::SecuritySheetRow> software READ software NOTIFY changed)
    // « Appareils »: « Mes appareils », then the devices of each participant who is a contact.
    Q_PROPERTY(zelvo::ConversationDeviceInventory* ownDevices READ ownDevices NOTIFY devicesChanged)
    Q_PROPERTY(QQmlListProperty<zelvo::ConversationDeviceInventory> contactDeviceLists READ contactDeviceLists NOTIFY
                   devicesChanged)
    // « Navigateurs »: this computer's default browser once checked, then each participant's.
    Q_PROPERTY(QList<zelvo::SecuritySheetRow> browsers READ browsers NOTIFY changed)
    // Said when no participant's last report names a browser.
    Q_PROPERTY(QString browsersNote READ browsersNote NOTIFY changed)
    Q_PROPERTY(zelvo::IdentityVerificationView* verification READ verification CONSTANT)
    Q_MOC_INCLUDE("ZelvoChat/SecurityViews/IdentityVerificationView.h")
    Q_MOC_INCLUDE("ZelvoChat/SecurityViews/ConversationDeviceInventory.h")

public:
    using Level = ConversationSecurity::Level;
    using Identity = ConversationIdentityReview::Identity;

    // What a call of the conversation contributes, when one runs.
    struct CallSecurity {
        parlume::ConversationSecurity::Encryption media = parlume::ConversationSecurity::Encryption::unknown;
        parlume::ConversationSecurity::Tunnel tunnel = parlume::ConversationSecurity::Tunnel::unknown;
    };

    struct Environment {
        ConversationDirectory* directory = nullptr;
        IdentityVerificationView* verification = nullptr;
        // The advisory catalogue; none: the protocol library's own.
        const std::optional<ConversationSecurity::Catalog>* catalog = nullptr;
        // The date evaluations are made at; the directory's when none is given.
        std::function<QDateTime()> currentDate;
        // The call of a conversation, none when no call of it runs.
        std::function<std::optional<CallSecurity>(const QUuid& conversation)> call;
    };

    explicit ConversationSecuritySheet(Environment environment, QObject* parent = nullptr);
    ~ConversationSecuritySheet() override;

    // Opens the sheet of a direct conversation (the contact's id) or of a group (its id).
    void open(const QUuid& conversation);
    Q_INVOKABLE void close();
    // A participant row pressed: « Vérifier la clé » for that member, when its key can be checked.
    Q_INVOKABLE void verifyMember(const QString& key);

    // The participants other than this account, as the sheet lists them.
    std::vector<ConversationSecurityMember> members() const;

    bool showing() const { return showing_; }
    int level() const { return int(level_); }
    QString levelLabel() const { return ConversationSecurity::label(level_); }
    QList<SecuritySheetRow> criteria() const { return criteria_; }
    QString ownFingerprint() const { return ownFingerprint_; }
    QList<SecuritySheetRow> identities() const { return identities_; }
    QList<SecuritySheetRow> software() const { return software_; }
    ConversationDeviceInventory* ownDevices() const { return ownDevices_.get(); }
    QList<ConversationDeviceInventory*> contactDevices() const;
    QQmlListProperty<ConversationDeviceInventory> contactDeviceLists();
    QList<SecuritySheetRow> browsers() const { return browsers_; }
    QString browsersNote() const { return browsersNote_; }
    IdentityVerificationView* verification() const { return environment_.verification; }

    // What a call's media room gives the sheet: not connected, media unknown and tunnel unknown;
    // connected, the tunnel is not in use, and the media are encrypted end to end when the room
    // seals them and every publication, this device's and the others', opens under the call's key
    // (unknown while nothing is published yet).
    static CallSecurity callSecurity(const MediaRoom& room);
    // Evaluates the open sheet again: the call it shows changed.
    void reevaluate();

    // The row detail of a participant's key state.
    static QString keyStatusText(Identity identity, bool byInvitation);

Q_SIGNALS:
    void changed();
    void devicesChanged();

private:
    void evaluate();
    void followMembers(const std::vector<ConversationSecurityMember>& members);

    Environment environment_;
    ConversationDirectory& directory_;
    bool showing_ = false;
    QUuid conversation_;
    Level level_ = Level::review;
    QList<SecuritySheetRow> criteria_;
    QString ownFingerprint_;
    QList<SecuritySheetRow> identities_;
    QList<SecuritySheetRow> software_;
    QList<SecuritySheetRow> browsers_;
    QString browsersNote_;
    std::unique_ptr<ConversationDeviceInventory> ownDevices_;
    std::vector<std::unique_ptr<ConversationDeviceInventory>> contactDevices_;
    // The same lists as the views read them.
    QList<ConversationDeviceInventory*> contactDeviceView_;
    std::unique_ptr<ConversationSecurityWatch> watch_;
};

} // namespace zelvo

Q_DECLARE_METATYPE(zelvo::SecuritySheetRow)
