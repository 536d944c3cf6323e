#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>

namespace zelvo {

// Notes of a call kept privately on this device until they expire: the exported notes document.
struct PrivateMeetingNote {
    QUuid id;
    QString text;
    QDateTime expiresAt;

    bool operator==(const PrivateMeetingNote&) const = default;
};

} // namespace zelvo
