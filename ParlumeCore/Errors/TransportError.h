#pragma once

#include <QString>
#include <stdexcept>
#include <string>

namespace parlume {

// A failure of the network exchange itself, before any HTTP status could be read. The kinds stay
// distinguishable because callers decide on them (retry on a lost connection, never on a TLS
// failure or a cancellation).
class TransportError : public std::exception {
public:
    enum class Kind {
        timedOut,
        networkConnectionLost,
        cannotConnectToHost,
        cannotFindHost,
        notConnectedToInternet,
        cancelled,
        secureConnectionFailed,
        other,
    };

    TransportError(Kind kind, QString detail) : kind_(kind), detail_(std::move(detail))
    {
        utf8_ = std::string(kindName(kind_)) + ": " + detail_.toStdString();
    }

    Kind kind() const noexcept { return kind_; }
    const QString& detail() const noexcept { return detail_; }
    const char* what() const noexcept override { return utf8_.c_str(); }

    static const char* kindName(Kind k)
    {
        switch (k) {
        case Kind::timedOut:
            return "timedOut";
        case Kind::networkConnectionLost:
            return "networkConnectionLost";
        case Kind::cannotConnectToHost:
            return "cannotConnectToHost";
        case Kind::cannotFindHost:
            return "cannotFindHost";
        case Kind::notConnectedToInternet:
            return "notConnectedToInternet";
        case Kind::cancelled:
            return "cancelled";
        case Kind::secureConnectionFailed:
            return "secureConnectionFailed";
        case Kind::other:
            return "other";
        }
        return "?";
    }

private:
    Kind kind_;
    QString detail_;
    std::string utf8_;
};

} // namespace parlume
