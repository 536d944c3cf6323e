#pragma once

// The stand-in of an avatar without a picture: the letters of the name on a colour of the
// conversation's own.

#include <QColor>
#include <QString>
#include <QUuid>

namespace zelvo {

// The first letter of the first two words that start with a letter or digit; "?" without any.
QString avatarInitials(const QString& name);
// A colour per id that stays the same from run to run.
QColor avatarColor(const QUuid& id);

} // namespace zelvo
