#pragma once

// The relay set-up form: the relay settings of this device and the identity of the other device
// of a one-to-one pairing, edited as one relay configuration and handed to the presenter's save
// operation. The form checks nothing itself beyond trimming what was typed: any refusal comes from
// the save operation, in its own words.

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <vector>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Relay/RelayConfiguration.h"

namespace zelvo {

class SetupView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The form is opened by the view that saves it")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(bool showsThisDevice READ showsThisDevice CONSTANT)
    Q_PROPERTY(bool showsOtherDevice READ showsOtherDevice CONSTANT)
    Q_PROPERTY(bool peerIDEditable READ peerIDEditable CONSTANT)
    Q_PROPERTY(QString publicKey READ publicKey CONSTANT)
    Q_PROPERTY(QString address READ address WRITE setAddress NOTIFY draftChanged)
    Q_PROPERTY(QString deviceID READ deviceID WRITE setDeviceID NOTIFY draftChanged)
    Q_PROPERTY(QString token READ token WRITE setToken NOTIFY draftChanged)
    Q_PROPERTY(QString peerID READ peerID WRITE setPeerID NOTIFY draftChanged)
    Q_PROPERTY(QString peerKey READ peerKey WRITE setPeerKey NOTIFY draftChanged)
    Q_PROPERTY(QString peerName READ peerName WRITE setPeerName NOTIFY draftChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)

public:
    // Which form shows: its title and its sections. A mode is its own identity, so a presenter
    // shows one sheet per distinct mode.
    struct Mode {
        enum class Kind {
            initial,     // this device and the other one
            device,      // this device only
            addContact,  // the other device, a new one
            editContact, // the other device, an existing contact whose id stays
        };
        Kind kind = Kind::initial;
        QUuid contact; // editContact only

        static Mode initial() { return {Kind::initial, {}}; }
        static Mode device() { return {Kind::device, {}}; }
        static Mode addContact() { return {Kind::addContact, {}}; }
        static Mode editContact(const QUuid& contact) { return {Kind::editContact, contact}; }

        // The other device is a new peer: its identifier can be typed.
        bool isNewPeer() const { return kind == Kind::initial || kind == Kind::addContact; }

        bool operator==(const Mode&) const = default;
        friend size_t qHash(const Mode& mode, size_t seed = 0)
        {
            return mode.kind == Kind::editContact ? qHashMulti(seed, 3, mode.contact)
                                                  : qHashMulti(seed, int(mode.kind));
        }
    };

    // One input of the form, in the order shown.
    struct Field {
        enum class Key {
            address,
            deviceID,
            token,
            peerName,
            peerID,
            peerKey,
        };
        Key key;
        QString label;
        // Typed without being shown (the bearer token).
        bool secure = false;
        bool enabled = true;

        bool operator==(const Field&) const = default;
    };
    struct Section {
        QString title;
        std::vector<Field> fields;

        bool operator==(const Section&) const = default;
    };

    // Stores the settings; may throw (a MessagingError or another exception) to refuse them.
    using Save = std::function<QCoro::Task<void>(parlume::RelayConfiguration)>;

    SetupView(Mode mode, parlume::RelayConfiguration draft, QString publicKey, Save save, QObject* parent = nullptr);
    // Cancels the object's coroutines first thing, so that none resumes into it.
    ~SetupView() override { lifetime_.cancel(); }

    const Mode& mode() const { return mode_; }
    QString title() const;
    bool showsThisDevice() const { return mode_.kind == Mode::Kind::initial || mode_.kind == Mode::Kind::device; }
    bool showsOtherDevice() const { return mode_.kind != Mode::Kind::device; }
    bool peerIDEditable() const { return mode_.isNewPeer(); }
    // The sections shown, in order, with their inputs.
    std::vector<Section> sections() const;

    const QString& publicKey() const { return publicKey_; }
    const parlume::RelayConfiguration& draft() const { return draft_; }
    QString address() const { return draft_.address; }
    QString deviceID() const { return draft_.deviceID; }
    QString token() const { return draft_.token; }
    QString peerID() const { return draft_.peerID; }
    QString peerKey() const { return draft_.peerKey; }
    QString peerName() const { return draft_.peerName; }
    void setAddress(const QString& value) { write(draft_.address, value); }
    void setDeviceID(const QString& value) { write(draft_.deviceID, value); }
    void setToken(const QString& value) { write(draft_.token, value); }
    void setPeerID(const QString& value) { write(draft_.peerID, value); }
    void setPeerKey(const QString& value) { write(draft_.peerKey, value); }
    void setPeerName(const QString& value) { write(draft_.peerName, value); }

    // The last failure of a save, in its own words; empty for none. Only a failing save writes it.
    const QString& error() const { return error_; }

    // Each time the address field comes on screen: the address in its canonical form when it is
    // one, else left as typed, silently.
    Q_INVOKABLE void normalizeAddress();
    // "Partager la clé publique": the public key's text on the clipboard.
    Q_INVOKABLE void sharePublicKey() const;
    // "Enregistrer": trims every field (the form shows them trimmed from then on), hands the draft
    // to the save operation and closes the sheet when it succeeds; a failure keeps the sheet open
    // with its text as the error. True when the settings were saved.
    QCoro::Task<bool> save();
    Q_INVOKABLE void saveFromView();
    // "Annuler": closes the sheet without saving.
    Q_INVOKABLE void cancel();

Q_SIGNALS:
    void draftChanged();
    void errorChanged();
    // The sheet closes.
    void dismissed();

private:
    // Every coroutine of the object takes its token, combined with the run's where there is one.
    parlume::CancellationSource lifetime_;
    void write(QString& field, const QString& value);

    Mode mode_;
    parlume::RelayConfiguration draft_;
    QString publicKey_;
    Save save_;
    QString error_;
};

} // namespace zelvo
