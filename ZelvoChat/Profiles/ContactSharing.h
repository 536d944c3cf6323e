#pragma once

// « Ce que je partage »: for one contact, the three switches of what the account shows that
// contact (its focus status, with whom it is in a call, when another application uses the
// microphone or the camera). Each choice is a list the relay keeps; a switch shows what the
// relay last reported and moves only once a change was accepted and read back.

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/Guarded.h"

namespace zelvo {

class ConversationDirectory;

struct SharingSwitch {
    Q_GADGET
    QML_VALUE_TYPE(sharingSwitch)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString explanation MEMBER explanation)
    // Under the external-media switch while this computer shares nothing.
    Q_PROPERTY(QString note MEMBER note)
    Q_PROPERTY(bool on MEMBER on)
    Q_PROPERTY(bool enabled MEMBER enabled)
    Q_PROPERTY(QString failure MEMBER failure)
    Q_PROPERTY(QString identifier MEMBER identifier)

public:
    QString title;
    QString explanation;
    QString note;
    bool on = false;
    bool enabled = false;
    QString failure;
    QString identifier;

    bool operator==(const SharingSwitch&) const = default;
};

class ContactSharing : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(ContactSharingModel)
    QML_UNCREATABLE("Made by the settings of a direct conversation")
    // Focus, call presence, external media, in this order.
    Q_PROPERTY(QList<zelvo::SharingSwitch> switches READ switches NOTIFY changed)

public:
    enum class Kind {
        focus,
        callPresence,
        externalMedia
    };
    Q_ENUM(Kind)

    static inline const QString entryTitle = QStringLiteral("Ce que je partage");

    // `sharingOnThisComputer` reads the preference that this computer shares its camera and
    // microphone use at all.
    ContactSharing(ConversationDirectory& directory, QUuid contact, std::function<bool()> sharingOnThisComputer,
                   QObject* parent = nullptr);
    ~ContactSharing() override;

    QList<SharingSwitch> switches() const;
    Q_INVOKABLE void change(int kind, bool enabled) { parlume::detach(changeNow(Kind(kind), enabled)); }
    QCoro::Task<void> changeNow(Kind kind, bool enabled);

Q_SIGNALS:
    void changed();

private:
    ConversationDirectory& directory_;
    QUuid contact_;
    std::function<bool()> sharingOnThisComputer_;
    // One change at a time per switch, and its last failure, by kind.
    bool saving_[3] = {false, false, false};
    QString failure_[3];
    parlume::CancellationSource lifetime_;
};

} // namespace zelvo
