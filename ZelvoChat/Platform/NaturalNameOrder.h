#pragma once

// Names in the order a file manager lists them: text by the user's language (the system's
// collation), case ignored, runs of digits by their value ("Caméra 2" before "Caméra 10").

#include <QCollator>
#include <QString>

namespace zelvo {

class NaturalNameOrder {
public:
    NaturalNameOrder();
    // Below zero when `first` comes first, zero when they rank alike.
    int compare(const QString& first, const QString& second) const;
    bool operator()(const QString& first, const QString& second) const { return compare(first, second) < 0; }

private:
    QCollator collator_;
};

} // namespace zelvo
