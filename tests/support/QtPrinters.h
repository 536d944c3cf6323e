#pragma once

// Readable test output for the Qt value types: gtest would otherwise print a QString as a list of
// two-byte objects. Found by argument-dependent lookup, so they live in the global namespace
// where Qt declares these types.

#include <QSizeF>
#include <QString>
#include <QUuid>

#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QUuid& id, std::ostream* out)
{
    *out << id.toString(QUuid::WithoutBraces).toUpper().toStdString();
}

inline void PrintTo(const QSizeF& size, std::ostream* out)
{
    *out << size.width() << " × " << size.height();
}
