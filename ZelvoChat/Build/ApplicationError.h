#pragma once

// A failure of the application's own, not of the relay: domain "ZelvoChat", code 1, with the
// French text the user sees.

#include <QString>

#include <stdexcept>

namespace zelvo {

class ApplicationError : public std::runtime_error {
public:
    static inline const QString domain = QStringLiteral("ZelvoChat");
    static constexpr int code = 1;

    // A file handed to the composer while a failed message waits for its retry.
    static inline const QString pendingRetryText =
        QStringLiteral("Un message attend encore d’être renvoyé : envoie-le ou retire-le avant ce fichier.");
    // A group call asked for where calls cannot start yet.
    static inline const QString groupCallsUnavailableText =
        QStringLiteral("Les appels de groupe ne sont pas encore disponibles sur cet appareil.");

    explicit ApplicationError(QString description)
        : std::runtime_error(description.toStdString()), description_(std::move(description))
    {}

    const QString& description() const { return description_; }

private:
    QString description_;
};

} // namespace zelvo
