#pragma once

// The sheet that forwards a message, or every photo of an album, to one contact or one group:
// the user picks a destination among the active contacts and the accepted groups, then sends.
// Each part is prepared on its own (a file is downloaded, encrypted again under a fresh key and
// staged for upload; the message is sealed for the new recipients) and then delivered; a run
// stops at the first failure and the next run resumes at that part, with the delivery it had
// already prepared. The account, the contact and the group are looked up again after every wait,
// so a forward never reaches a key that changed meanwhile. The sheet cannot be closed while it
// sends.

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Attachments/AttachmentBytes.h"
#include "ParlumeCore/Messages/MessageContent.h"
#include "ZelvoChat/Conversation/ConversationMessage.h"
#include "ZelvoChat/GroupViews/GroupAvatarLayout.h"
#include "ZelvoChat/Profiles/AvatarPicture.h"

namespace parlume {
class PreparedAttachment;
}

namespace zelvo {

class ConversationDirectory;

// One thing to forward: the message, the text it goes with (the text its bubble shows), and how
// its file is fetched decrypted (unused for a message without a file).
struct ForwardMessagePart {
    using Download = std::function<QCoro::Task<parlume::AttachmentBytes>(parlume::MessageFile)>;

    ConversationMessage message;
    QString text;
    Download download;
};

// One row of the destination list.
struct ForwardDestinationRow {
    Q_GADGET
    QML_VALUE_TYPE(forwardDestination)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(bool isGroup MEMBER isGroup)
    Q_PROPERTY(zelvo::AvatarPicture avatar MEMBER avatar)
    Q_PROPERTY(zelvo::GroupAvatarPicture groupAvatar MEMBER groupAvatar)

public:
    QUuid id;
    QString name;
    bool isGroup = false;
    AvatarPicture avatar;
    GroupAvatarPicture groupAvatar;

    bool operator==(const ForwardDestinationRow&) const = default;
};

// The active contacts (in the directory's order), then the accepted groups; each under its
// conversation's own title when one is set.
std::vector<ForwardDestinationRow> forwardDestinations(const ConversationDirectory& directory);

class ForwardMessageSheet : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Opened from a message's menu")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QList<zelvo::ForwardDestinationRow> destinations READ destinations NOTIFY destinationsChanged)
    Q_PROPERTY(bool choosing READ choosing NOTIFY stateChanged)
    Q_PROPERTY(QString destinationName READ destinationName NOTIFY stateChanged)
    Q_PROPERTY(bool destinationIsGroup READ destinationIsGroup NOTIFY stateChanged)
    Q_PROPERTY(QString progressText READ progressText NOTIFY stateChanged)
    Q_PROPERTY(QString error READ error NOTIFY stateChanged)
    Q_PROPERTY(QString sendTitle READ sendTitle NOTIFY stateChanged)
    Q_PROPERTY(bool sending READ sending NOTIFY stateChanged)
    Q_PROPERTY(bool showsChangeDestination READ showsChangeDestination NOTIFY stateChanged)
    Q_PROPERTY(bool closable READ closable NOTIFY stateChanged)

public:
    static inline const QString titleText = QStringLiteral("Transférer");
    static inline const QString sendText = QStringLiteral("Envoyer");
    static inline const QString retryText = QStringLiteral("Réessayer");

    struct Destination {
        QUuid id;
        QString name;
        bool isGroup = false;
        bool operator==(const Destination&) const = default;
    };

    // A delivery prepared for one part: everything is sealed, only the relay is left.
    using Delivery = std::function<QCoro::Task<void>()>;

    struct Environment {
        // The date the expiry of a message is compared with; none: the machine's.
        std::function<QDateTime()> currentDate;
        // Plays the sound of a delivered forward; none: silence.
        std::function<void()> playSent;
        // Stages a file for upload; none: on the thread pool. Tests stage in place.
        std::function<QCoro::Task<std::shared_ptr<parlume::PreparedAttachment>>(
            parlume::AttachmentBytes, parlume::MessageFile, std::optional<parlume::PhotoAlbum>)>
            stage;
    };

    ForwardMessageSheet(ConversationDirectory& directory, std::vector<ForwardMessagePart> parts,
                        Environment environment = {}, QObject* parent = nullptr);
    ~ForwardMessageSheet() override;

    QString title() const { return titleText; }
    QList<ForwardDestinationRow> destinations() const;
    bool choosing() const { return !destination_.has_value(); }
    QString destinationName() const { return destination_ ? destination_->name : QString(); }
    bool destinationIsGroup() const { return destination_ && destination_->isGroup; }
    // "2 sur 5 envoyés" once something was delivered.
    QString progressText() const;
    QString error() const { return error_.value_or(QString()); }
    QString sendTitle() const { return sentCount_ == 0 && error_ ? retryText : sendText; }
    bool sending() const { return sending_; }
    // Another destination can be chosen while nothing was sent and nothing is sealed for this one.
    bool showsChangeDestination() const { return sentCount_ == 0 && !pending_; }
    bool closable() const { return !sending_; }

    const std::vector<ForwardMessagePart>& parts() const { return parts_; }
    int sentCount() const { return int(sentCount_); }
    bool prepared() const { return bool(pending_); }
    const std::optional<Destination>& destination() const { return destination_; }
    const QUuid& albumID() const { return albumID_; }

    Q_INVOKABLE void choose(int row);
    void choose(Destination destination);
    Q_INVOKABLE void changeDestination();
    // Starts a run towards the chosen destination; nothing while one runs.
    Q_INVOKABLE void startSending();
    // Closes the sheet unless it sends.
    Q_INVOKABLE void close();

    // The run itself: delivers the parts from the first unsent one and stops at the first failure,
    // whose text it keeps. Never throws.
    QCoro::Task<void> send(Destination destination);
    // The delivery of `part` to `destination`, sealed and staged. Throws what stops it.
    QCoro::Task<Delivery> prepare(ForwardMessagePart part, Destination destination);

Q_SIGNALS:
    void stateChanged();
    void destinationsChanged();
    // Every part was delivered, or the user closed the sheet: the pane drops it.
    void closed();

private:
    bool expired(const ForwardMessagePart& part) const;
    QDateTime now() const;
    void fail(QString text);

    ConversationDirectory& directory_;
    std::vector<ForwardMessagePart> parts_;
    Environment environment_;
    std::optional<Destination> destination_;
    bool sending_ = false;
    std::size_t sentCount_ = 0;
    QUuid albumID_ = QUuid::createUuid();
    Delivery pending_;
    std::optional<QString> error_;
    // Cancelled first when the sheet goes: a run that outlives it touches nothing.
    parlume::CancellationSource lifetime_;
};

} // namespace zelvo
