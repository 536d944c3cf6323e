#pragma once

// The relay address sheet of a device without an account: the relay a later account creation or
// device linking on this computer uses ("enrollment-relay"; empty: the default relay). What is
// typed is stored only once it is a relay address: trimmed, "https://" put before an address
// without a scheme, the trailing "/" dropped; plain http only for the local relay.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <variant>

namespace parlume {
class SettingsStore;
}

namespace zelvo {

// The text to store for what was typed, or the error to show (the relay rules' own sentence).
struct EnrollmentRelayRefusal {
    QString text;
};
std::variant<QString, EnrollmentRelayRefusal> enrollmentRelayToStore(const QString& typed);

class EnrollmentRelaySheet : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with the preferences")
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString address READ address WRITE setAddress NOTIFY changed)
    // The last refusal, shown in red under the field until the sheet opens again.
    Q_PROPERTY(QString error READ error NOTIFY changed)
    // The field's placeholder: the default relay.
    Q_PROPERTY(QString placeholder READ placeholder CONSTANT)

public:
    explicit EnrollmentRelaySheet(parlume::SettingsStore& store, QObject* parent = nullptr);

    bool shown() const { return shown_; }
    QString address() const { return address_; }
    void setAddress(const QString& address);
    QString error() const { return error_; }
    static QString placeholder();

    // Opens on the stored address, without an error.
    Q_INVOKABLE void open();
    // « Enregistrer »: stored and closed, or the refusal shown and the sheet left open.
    Q_INVOKABLE void save();
    // « Annuler »: closed; the stored address is unchanged.
    Q_INVOKABLE void cancel();

Q_SIGNALS:
    void changed();

private:
    parlume::SettingsStore& store_;
    bool shown_ = false;
    QString address_;
    QString error_;
};

} // namespace zelvo
