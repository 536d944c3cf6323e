#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <vector>

namespace zelvo {

// The order in which names are listed to a French reader: case ignored, runs of digits compared by
// value ("Groupe 9" before "Groupe 10"), accents counted only where the letters are otherwise equal.
struct NameCollation {
    // Negative, zero or positive as `first` sorts before, with or after `second`.
    static int compare(const QString& first, const QString& second);
    // The collation key of a name: keys compare as bytes in the order of their names.
    static QByteArray sortKey(const QString& name);
    // The positions of `names` in sorted order, equal names keeping their order; one key per name.
    static std::vector<std::size_t> order(const std::vector<QString>& names);
    // The form of a text that a search compares: accents and other marks dropped, case folded
    // ("Élodie" and "elodie" alike). A text contains a search when its key contains the search's.
    static QString searchKey(const QString& text);
    static bool containsForSearch(const QString& textKey, const QString& searchKey)
    {
        return textKey.contains(searchKey);
    }
};

} // namespace zelvo
