/*
 * Edits a copy of the stored enrolment address: open() reads it from the settings store into the
 * sheet, setAddress() changes only that copy, and save() passes it through
 * enrollmentRelayToStore() before writing it back. save() and cancel() do nothing while the sheet
 * is closed.
 */
#include "ZelvoChat/Preferences/EnrollmentRelaySheet.h"

#include "ParlumeCore/Build/BuildConstants.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Relay/RelayConfiguration.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Account/LinkedAccount.h"

namespace zelvo {

std::variant<QString, EnrollmentRelayRefusal> enrollmentRelayToStore(const QString& typed)
{
    const QString trimmed = typed.trimmed();
    // Blank input is a choice, not an error: three spaces trim to nothing and an empty string is
    // stored, without asking the address rules.
    if (trimmed.isEmpty()) return QString();
    try {
        return parlume::normalizedRelayAddress(trimmed);
    } catch (const parlume::MessagingError& error) {
        return EnrollmentRelayRefusal{error.description()};
    }
}

EnrollmentRelaySheet::EnrollmentRelaySheet(parlume::SettingsStore& store, QObject* parent)
    : QObject(parent), store_(store)
{}

QString EnrollmentRelaySheet::placeholder()
{
    return QString::fromLatin1(parlume::build::defaultRelayAddress);
}

void EnrollmentRelaySheet::setAddress(const QString& address)
{
    // Writing back the same text emits nothing, which ends the round trip of a field bound both
    // ways.
    if (address == address_) return;
    address_ = address;
    Q_EMIT changed();
}

void EnrollmentRelaySheet::open()
{
    address_ = store_.value(enrollmentRelayKey, QString());
    error_.clear();
    shown_ = true;
    Q_EMIT changed();
}

void EnrollmentRelaySheet::save()
{
    if (!shown_) return;
    const auto outcome = enrollmentRelayToStore(address_);
    if (const auto* refusal = std::get_if<EnrollmentRelayRefusal>(&outcome)) {
        error_ = refusal->text;
        Q_EMIT changed();
        return;
    }
    store_.setValue(enrollmentRelayKey, std::get<QString>(outcome));
    shown_ = false;
    Q_EMIT changed();
}

void EnrollmentRelaySheet::cancel()
{
    if (!shown_) return;
    shown_ = false;
    Q_EMIT changed();
}

} // namespace zelvo

#include "moc_EnrollmentRelaySheet.cpp"
