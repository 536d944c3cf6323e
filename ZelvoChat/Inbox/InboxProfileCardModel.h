#pragma once

// The own profile card at the head of the sidebar: the account's avatar, its name and pseudonym,
// its status message, and the round availability button whose menu sets the availability in one
// click (no status, temporarily unavailable, unavailable for a while). The button's words follow
// the clock every 10 seconds; a choice starts from the availability the relay holds now and keeps
// the status message.

#include <QColor>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <functional>
#include <optional>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Async/Guarded.h"
#include "ZelvoChat/ProfileStatus/ProfileStatusEditor.h"
#include "ZelvoChat/ProfileStatus/StatusMessageText.h"
#include "ZelvoChat/Profiles/AvatarPicture.h"
#include "ZelvoChat/Profiles/OwnProfileViewModel.h"
#include "ZelvoChat/Profiles/ProfilePresenceEditor.h"

namespace zelvo {

class ConversationDirectory;

// The availability button as it reads at one moment.
struct InboxAvailability {
    Q_GADGET
    QML_VALUE_TYPE(inboxAvailability)
    Q_PROPERTY(QString label MEMBER label)
    Q_PROPERTY(QString value MEMBER value)
    Q_PROPERTY(QString tooltip MEMBER tooltip)
    Q_PROPERTY(QString symbol MEMBER symbol)
    Q_PROPERTY(bool orange MEMBER orange)
    Q_PROPERTY(bool noStatus MEMBER noStatus)

public:
    QString label;
    // The label, and " · retour " with the day when the account is back at a known time.
    QString value;
    QString tooltip;
    QString symbol;
    bool orange = false;
    // « Aucun statut » carries the check mark in the menu.
    bool noStatus = true;

    bool operator==(const InboxAvailability&) const = default;
};

class InboxProfileCardModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with the workspace layout's model")
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    // The display name, else "@" and the pseudonym, else « Mon profil ».
    Q_PROPERTY(QString name READ name NOTIFY changed)
    // "@" and the pseudonym beside a display name; empty otherwise.
    Q_PROPERTY(QString pseudoLine READ pseudoLine NOTIFY changed)
    Q_PROPERTY(zelvo::AvatarPicture avatar READ avatar NOTIFY changed)
    Q_PROPERTY(zelvo::InboxAvailability availability READ availability NOTIFY changed)
    // The status message as plain text; empty without one.
    Q_PROPERTY(QString message READ message NOTIFY changed)
    // The same with its style runs, as every status is drawn.
    Q_PROPERTY(zelvo::StatusMessage styledMessage READ styledMessage NOTIFY changed)
    Q_PROPERTY(bool savingStatus READ savingStatus NOTIFY changed)
    Q_PROPERTY(QString statusError READ statusError NOTIFY changed)
    // « 5 min » … « 24 h », in the order of `durations`.
    Q_PROPERTY(QStringList durationTitles READ durationTitles CONSTANT)
    // The form that writes it.
    Q_PROPERTY(zelvo::ProfileStatusEditor* statusEditor READ statusEditor CONSTANT)
    // The call running on this device, on the avatar's corner: the badge's symbol and colour, and
    // the avatar's accessibility value « En appel vidéo » or « En appel audio »; empty without.
    Q_PROPERTY(QUrl callIcon READ callIcon NOTIFY changed)
    Q_PROPERTY(QColor callColor READ callColor CONSTANT)
    Q_PROPERTY(QString callText READ callText NOTIFY changed)
    // The reduce-transparency wish: the card lies on the opaque window colour, its tint at 88 %
    // and without the highlight; otherwise on the translucent fill, its tint at 63 %, highlighted.
    Q_PROPERTY(bool reduceTransparency READ reduceTransparency NOTIFY changed)
    Q_PROPERTY(qreal tintOpacity READ tintOpacity NOTIFY changed)
    // The own profile sheet the card opens; null where none was given.
    Q_PROPERTY(zelvo::OwnProfileViewModel* ownProfile READ ownProfile CONSTANT)
    // The planned-absence sheet while it is open; null otherwise.
    Q_PROPERTY(zelvo::ProfilePresenceEditor* presenceEditor READ presenceEditor NOTIFY presenceEditorChanged)

public:
    static inline const std::array<int, 8> durations{5, 15, 30, 60, 120, 240, 480, 1440};

    InboxProfileCardModel(ConversationDirectory& directory, parlume::ContinuousClock& clock,
                          std::function<QDateTime()> currentDate, QTimeZone calendar, std::function<void()> openProfile,
                          QObject* parent = nullptr);
    ~InboxProfileCardModel() override;

    // Only with an account.
    bool shown() const;
    QString name() const;
    QString pseudoLine() const;
    AvatarPicture avatar() const;
    InboxAvailability availability() const;
    QString message() const;
    StatusMessage styledMessage() const;
    bool savingStatus() const { return savingStatus_; }
    QString statusError() const { return statusError_; }
    QStringList durationTitles() const;
    ProfileStatusEditor* statusEditor() { return &statusEditor_; }
    OwnProfileViewModel* ownProfile() const { return ownProfile_; }
    QUrl callIcon() const;
    QColor callColor() const;
    QString callText() const;
    bool reduceTransparency() const { return reduceTransparency_; }
    qreal tintOpacity() const { return reduceTransparency_ ? 0.88 : 0.63; }
    // Whether a call runs on this device, and with the camera; the composition says when it changes.
    void setCallCamera(std::function<std::optional<bool>()> camera);
    void callChanged();
    void setReduceTransparency(bool reduce);
    // Takes the sheet as its child; once, before the views read it.
    void setOwnProfile(OwnProfileViewModel* sheet);
    Q_INVOKABLE void openProfile();
    ProfilePresenceEditor* presenceEditor() const { return presenceEditor_; }
    // « Absence programmée… » opens the sheet, loading afresh; closing drops its draft.
    Q_INVOKABLE void editPresence();
    Q_INVOKABLE void closePresenceEditor();

    // The menu's items: none, indefinite, or one of `durations` in minutes.
    Q_INVOKABLE void chooseNoStatus() { parlume::detach(choose(std::nullopt, false)); }
    Q_INVOKABLE void chooseTemporary() { parlume::detach(choose(std::nullopt, true)); }
    // The index-th of `durations`.
    Q_INVOKABLE void chooseDurationAt(int index)
    {
        if (index >= 0 && index < int(durations.size())) parlume::detach(choose(durations[size_t(index)], false));
    }
    QCoro::Task<void> choose(std::optional<int> minutes, bool indefinite);

Q_SIGNALS:
    void changed();
    void presenceEditorChanged();

private:
    static QCoro::Task<void> timeline(InboxProfileCardModel* model, parlume::CancellationToken token);

    ConversationDirectory& directory_;
    parlume::ContinuousClock& clock_;
    std::function<QDateTime()> currentDate_;
    QTimeZone calendar_;
    std::function<void()> openProfile_;
    ProfileStatusEditor statusEditor_;
    OwnProfileViewModel* ownProfile_ = nullptr;
    ProfilePresenceEditor* presenceEditor_ = nullptr;
    std::function<std::optional<bool>()> callCamera_;
    std::optional<bool> shownCall_;
    bool reduceTransparency_ = false;
    bool savingStatus_ = false;
    QString statusError_;
    parlume::CancellationSource lifetime_;
};

// The availability the menu's choice saves, from the one the relay holds: absences over by now go;
// « Aucun statut » also ends the absence running now; the status message is kept.
parlume::ProfilePresence chosenPresence(parlume::ProfilePresence base, std::optional<int> minutes, bool indefinite,
                                        std::int64_t now);

} // namespace zelvo
