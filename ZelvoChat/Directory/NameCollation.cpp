/*
 * Compares, sorts and searches names, using ICU's French collation for the order. A direct
 * comparison asks the collator each time, while sorting a list computes one byte key per name and
 * then orders positions by those keys. Both paths use the same thread-local collator and so agree
 * on the order. The search form is built apart from it, by Unicode decomposition and case folding,
 * and serves for matching, not for sorting.
 */
#include "ZelvoChat/Directory/NameCollation.h"

#include <unicode/ucol.h>

#include <algorithm>
#include <memory>
#include <numeric>

namespace zelvo {

namespace {

struct CollatorClose {
    void operator()(UCollator* collator) const { ucol_close(collator); }
};

// One collator per thread: ICU collators are not shared between threads.
UCollator* frenchCollator()
{
    thread_local const std::unique_ptr<UCollator, CollatorClose> collator = [] {
        UErrorCode status = U_ZERO_ERROR;
        UCollator* made = ucol_open("fr", &status);
        if (U_FAILURE(status)) {
            // The root order still sorts letters; only the French tailoring would be missing.
            status = U_ZERO_ERROR;
            made = ucol_open("", &status);
        }
        // Secondary strength stops at accents: élodie and Élodie compare equal, elodie and élodie
        // do not.
        ucol_setAttribute(made, UCOL_STRENGTH, UCOL_SECONDARY, &status);
        ucol_setAttribute(made, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
        return std::unique_ptr<UCollator, CollatorClose>(made);
    }();
    return collator.get();
}

const UChar* units(const QString& text)
{
    return reinterpret_cast<const UChar*>(text.utf16());
}

} // namespace

int NameCollation::compare(const QString& first, const QString& second)
{
    return ucol_strcoll(frenchCollator(), units(first), static_cast<int32_t>(first.size()), units(second),
                        static_cast<int32_t>(second.size()));
}

QByteArray NameCollation::sortKey(const QString& name)
{
    UCollator* collator = frenchCollator();
    const auto length = static_cast<int32_t>(name.size());
    QByteArray key(64, Qt::Uninitialized);
    int32_t needed = ucol_getSortKey(collator, units(name), length, reinterpret_cast<uint8_t*>(key.data()),
                                     static_cast<int32_t>(key.size()));
    // ICU returns the size the key needs even when the buffer is too small. A key of 80 bytes does
    // not fit the first 64, so the buffer grows to 80 and the key is written again.
    if (needed > key.size()) {
        key.resize(needed);
        needed = ucol_getSortKey(collator, units(name), length, reinterpret_cast<uint8_t*>(key.data()), needed);
    }
    // The key ends with a zero byte that takes no part in the comparison.
    key.resize(std::max(0, needed - 1));
    return key;
}

std::vector<std::size_t> NameCollation::order(const std::vector<QString>& names)
{
    std::vector<QByteArray> keys;
    keys.reserve(names.size());
    for (const QString& name : names)
        keys.push_back(sortKey(name));
    std::vector<std::size_t> positions(names.size());
    std::iota(positions.begin(), positions.end(), std::size_t{0});
    // Sorting positions leaves the names in place: Groupe 10 followed by Groupe 9 gives 1, 0.
    std::stable_sort(positions.begin(), positions.end(),
                     [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    return positions;
}

QString NameCollation::searchKey(const QString& text)
{
    // Decomposed, a letter and its accents are separate code points: the marks are dropped.
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString key;
    key.reserve(decomposed.size());
    for (const QChar unit : decomposed) {
        const auto category = unit.category();
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
            category == QChar::Mark_Enclosing)
            continue;
        key.append(unit);
    }
    // Folded after the marks are gone: Élodie becomes Elodie, then elodie.
    return key.toCaseFolded();
}

} // namespace zelvo
