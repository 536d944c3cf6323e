#pragma once

// The line under the peer's name in the header of a direct conversation: what the peer does right
// now, the most important status first, the others behind a popover, and the button that asks to
// be let into the peer's running call. Every decision is here; the view measures its three
// layouts and asks which one fits.

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimeZone>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <vector>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/LocalZone.h"
#include "ParlumeCore/Friends/DeviceProfile.h"

namespace parlume {
class ContinuousClock;
} // namespace parlume

namespace zelvo {

// One status of the line.
struct PresenceStatus {
    Q_GADGET
    QML_VALUE_TYPE(presenceStatus)
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString value MEMBER value)
    Q_PROPERTY(QString symbol MEMBER symbol)
    Q_PROPERTY(QUrl icon READ icon)
    // Drawn in the accent colour, in orange, else in the secondary colour.
    Q_PROPERTY(bool accent READ accent)
    Q_PROPERTY(bool orange READ orange)
    Q_PROPERTY(QString detail MEMBER detail)
    Q_PROPERTY(QString hover MEMBER hover)
    // The popover's text: the detail when there is one, else the value.
    Q_PROPERTY(QString fullText READ fullText)

public:
    enum class Tint {
        accent,
        orange,
        secondary
    };

    // The kind of status, also its heading in the popover; unique in one list.
    QString id;
    QString value;
    // A symbol drawn before the value; empty for none.
    QString symbol;
    Tint tint = Tint::secondary;
    QString detail;
    QString hover;

    QUrl icon() const;
    bool accent() const { return tint == Tint::accent; }
    bool orange() const { return tint == Tint::orange; }
    QString fullText() const { return detail.isEmpty() ? value : detail; }
    bool operator==(const PresenceStatus&) const = default;
};

class DesktopConversationPresence : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the conversation's model")
    // Nothing draws without a status.
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(zelvo::PresenceStatus first READ first NOTIFY changed)
    // The first status is a button opening the popover (in the two wider layouts).
    Q_PROPERTY(bool firstOpensDetails READ firstOpensDetails NOTIFY changed)
    // The popover's list in the two wider layouts, and in the narrowest one.
    Q_PROPERTY(QList<zelvo::PresenceStatus> extras READ extras NOTIFY changed)
    Q_PROPERTY(QList<zelvo::PresenceStatus> statuses READ statusList NOTIFY changed)
    // The car beside the title while the peer's profile says a car system is connected; it goes
    // with the line's status at the next redraw.
    Q_PROPERTY(bool showsCarPlay READ showsCarPlay NOTIFY changed)
    Q_PROPERTY(QString carPlayText READ carPlayText NOTIFY changed)
    Q_PROPERTY(QUrl carPlayIcon READ carPlayIcon NOTIFY changed)
    Q_PROPERTY(bool joinOffered READ joinOffered NOTIFY changed)
    Q_PROPERTY(bool joinRequested READ joinRequested NOTIFY changed)
    Q_PROPERTY(QString joinText READ joinText NOTIFY changed)
    Q_PROPERTY(QUrl joinIcon READ joinIcon NOTIFY changed)
    Q_PROPERTY(bool showingDetails READ showingDetails WRITE setShowingDetails NOTIFY showingDetailsChanged)
    Q_PROPERTY(QString statusHint READ statusHint CONSTANT)

public:
    static inline const QString statusHintText =
        QStringLiteral("Affiche le statut complet et les autres statuts disponibles.");
    static inline const QString joinText_ = QStringLiteral("Demander à rejoindre");
    static inline const QString joinSentText = QStringLiteral("Demande envoyée");

    // What the detail host hands the line.
    struct Inputs {
        // The peer's published profile; none while not loaded.
        std::optional<parlume::DeviceProfile> profile;
        // Present while the peer is in a call of this system (whether with the camera).
        std::optional<bool> callCamera;
        // The other people in the peer's call, as one text.
        std::optional<QString> participants;
        bool joinRequested = false;
        // Sends the join request; none when joining is not offered.
        std::function<void()> requestJoin;
    };

    // The statuses at `now`, by priority; absences are counted in `calendar`.
    static std::vector<PresenceStatus> statuses(const Inputs& inputs, const QDateTime& now, const QTimeZone& calendar);
    // The popover's list in the wider layouts: all statuses when the first has a detail, else all
    // but the first.
    static std::vector<PresenceStatus> extrasOf(const std::vector<PresenceStatus>& statuses);

    // Which layout fits `available` points: 1 (the status and the join button with its text),
    // 2 (the join button as its symbol; only when joining is offered), else 3 (the status always a
    // button, the row truncated). `full` and `iconOnly` are the measured widths of the first two.
    static int layoutFitting(double available, double full, double iconOnly, bool joinOffered);
    Q_INVOKABLE int layoutFor(double available, double full, double iconOnly) const
    {
        return layoutFitting(available, full, iconOnly, joinOffered());
    }

    // The line redraws every 30 seconds on `clock` at `date()`.
    DesktopConversationPresence(parlume::ContinuousClock& clock, std::function<QDateTime()> date,
                                QTimeZone calendar = parlume::localZone(), QObject* parent = nullptr);
    ~DesktopConversationPresence() override;

    void setInputs(Inputs inputs);
    const std::vector<PresenceStatus>& current() const { return statuses_; }

    bool shown() const { return !statuses_.empty(); }
    PresenceStatus first() const { return statuses_.empty() ? PresenceStatus{} : statuses_.front(); }
    bool firstOpensDetails() const { return !extrasOf(statuses_).empty(); }
    QList<PresenceStatus> extras() const;
    QList<PresenceStatus> statusList() const { return QList<PresenceStatus>(statuses_.begin(), statuses_.end()); }
    bool showsCarPlay() const { return carPlayStatus() != nullptr; }
    QString carPlayText() const { return showsCarPlay() ? carPlayStatus()->value : QString(); }
    QUrl carPlayIcon() const { return showsCarPlay() ? carPlayStatus()->icon() : QUrl(); }
    bool joinOffered() const;
    bool joinRequested() const { return inputs_.joinRequested; }
    QString joinText() const { return inputs_.joinRequested ? joinSentText : joinText_; }
    QUrl joinIcon() const;
    bool showingDetails() const { return showingDetails_; }
    void setShowingDetails(bool showing);
    QString statusHint() const { return statusHintText; }

    // The join button: sends the request once; nothing while it is sent or not offered.
    Q_INVOKABLE void requestJoin();

Q_SIGNALS:
    void changed();
    void showingDetailsChanged();

private:
    const PresenceStatus* carPlayStatus() const;
    void refresh();
    // Recomputes every 30 seconds from the last change of inputs.
    void restartTimeline();

    parlume::ContinuousClock& clock_;
    std::function<QDateTime()> date_;
    QTimeZone calendar_;
    Inputs inputs_;
    std::vector<PresenceStatus> statuses_;
    bool showingDetails_ = false;
    std::optional<parlume::CancellationSource> timeline_;
    parlume::CancellationSource lifetime_;
};

} // namespace zelvo
