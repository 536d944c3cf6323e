/*
 * Holds the draft of a gender choice, filters the catalogue for the list and saves the result. The
 * constructor splits the stored gender into a catalogue choice or free words; resolvedGender joins
 * the two again, and validation, canSave and saveNow go by that one value. The setters and select
 * emit changed when a value differs, on which the derived properties are read again. saveNow
 * raises saving_ for the length of the request, which blocks a second save and changes of choice.
 */
#include "ZelvoChat/Profiles/ProfileGenderEditor.h"

#include <unicode/coll.h>
#include <unicode/stsearch.h>
#include <unicode/unistr.h>

#include <algorithm>

#include "ParlumeCore/Async/Guarded.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Directory/RelayErrorMessage.h"

namespace zelvo {

namespace {

icu::UnicodeString unicode(const QString& text)
{
    // The length is passed along, so a null character inside the text doesn't end it early.
    return icu::UnicodeString(reinterpret_cast<const char16_t*>(text.utf16()), int32_t(text.size()));
}

} // namespace

bool containsIgnoringCaseAndAccents(const QString& text, const QString& search)
{
    // An empty search matches everything, and both empty cases are settled here because ICU
    // refuses an empty pattern or target with an error.
    if (search.isEmpty()) return true;
    if (text.isEmpty()) return false;
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString pattern = unicode(search);
    const icu::UnicodeString target = unicode(text);
    icu::StringSearch searcher(pattern, target, icu::Locale("fr_FR"), nullptr, status);
    // Without a usable searcher the match still ignores case, but accents count again.
    if (U_FAILURE(status)) return text.contains(search, Qt::CaseInsensitive);
    // Primary strength: base letters only, so « e », « É » and « é » are one letter.
    searcher.getCollator()->setStrength(icu::Collator::PRIMARY);
    // The searcher prepared its pattern at the collator's earlier strength; reset makes it take up
    // the new one before the first search.
    searcher.reset();
    const int32_t found = searcher.first(status);
    return U_SUCCESS(status) && found != USEARCH_DONE;
}

bool containsControlCharacter(const QString& text)
{
    // Going by whole code points keeps a surrogate pair together, so its halves are not
    // categorised separately.
    for (const char32_t scalar : text.toUcs4())
        if (QChar::category(scalar) == QChar::Other_Control) return true;
    return false;
}

ProfileGenderEditor::ProfileGenderEditor(ConversationDirectory& directory,
                                         std::vector<parlume::ProfileGenderCategory> catalogue, QObject* parent)
    : QObject(parent), directory_(directory), catalogue_(std::move(catalogue))
{
    const auto& profile = directory_.context().ownProfile();
    initialGender_ = profile && profile->gender ? *profile->gender : QString();
    hasPrivateGender_ = !initialGender_.isEmpty() && profile && profile->shareGender == false;
    const bool listed = std::any_of(catalogue_.begin(), catalogue_.end(),
                                    [&](const auto& category) { return category.choices.contains(initialGender_); });
    // A stored gender that the catalogue lacks comes back as « Autre » with the stored words in
    // the custom field, so opening the sheet and resolving it gives the same text.
    if (listed) {
        choice_ = initialGender_;
    } else if (!initialGender_.isEmpty()) {
        choice_ = otherChoice;
        custom_ = initialGender_;
    }
}

ProfileGenderEditor::ProfileGenderEditor(ConversationDirectory& directory, QObject* parent)
    : ProfileGenderEditor(directory, parlume::ProfileGenderCategory::catalogue(), parent)
{}

ProfileGenderEditor::~ProfileGenderEditor()
{
    // A save still waiting finds its token cancelled when it resumes and throws before it touches
    // this object.
    lifetime_.cancel();
}

void ProfileGenderEditor::setCustom(const QString& custom)
{
    if (custom == custom_) return;
    custom_ = custom;
    Q_EMIT changed();
}

void ProfileGenderEditor::setSearch(const QString& search)
{
    if (search == search_) return;
    search_ = search;
    Q_EMIT changed();
}

QString ProfileGenderEditor::resolvedGender() const
{
    // With « Autre » chosen and only spaces typed, the result is the word « Autre » itself.
    if (choice_ == otherChoice && !custom_.trimmed().isEmpty()) return custom_.trimmed();
    return choice_;
}

bool ProfileGenderEditor::isValid() const
{
    const QString gender = resolvedGender();
    // The limit counts code points, not UTF-16 units: an emoji stored as a surrogate pair counts
    // as 1 of the 80. An empty gender is valid, which lets a choice be cleared and saved.
    return gender.toUcs4().size() <= longestGender && !containsControlCharacter(gender);
}

bool ProfileGenderEditor::canSave() const
{
    // An unchanged gender can be saved if it is still private, since saving is what shares it.
    return !saving_ && isValid() && (resolvedGender() != initialGender_ || hasPrivateGender_);
}

QList<GenderCategoryRows> ProfileGenderEditor::categories() const
{
    const QString search = search_.trimmed();
    QList<GenderCategoryRows> rows;
    for (const parlume::ProfileGenderCategory& category : catalogue_) {
        GenderCategoryRows row{.title = category.title};
        // A matching title keeps the whole category, even entries that don't match themselves.
        // Otherwise the entries are filtered, and a category left with none is dropped.
        if (search.isEmpty() || containsIgnoringCaseAndAccents(category.title, search)) {
            row.choices = category.choices;
        } else {
            for (const QString& choice : category.choices)
                if (containsIgnoringCaseAndAccents(choice, search)) row.choices.append(choice);
        }
        if (!row.choices.isEmpty()) rows.append(std::move(row));
    }
    return rows;
}

void ProfileGenderEditor::select(const QString& choice)
{
    if (saving_ || choice == choice_) return;
    choice_ = choice;
    Q_EMIT changed();
}

void ProfileGenderEditor::clearChoice()
{
    if (saving_) return;
    choice_.clear();
    custom_.clear();
    Q_EMIT changed();
}

QCoro::Task<void> ProfileGenderEditor::saveNow()
{
    if (!canSave()) co_return;
    // The token is taken before the wait, as lifetime_ may be gone by the time the coroutine
    // resumes.
    const parlume::CancellationToken lifetime = lifetime_.token();
    saving_ = true;
    error_.clear();
    Q_EMIT changed();
    // Copied before the wait: setCustom stays open during a save, and later typing must not alter
    // what is sent.
    const QString gender = resolvedGender();
    const QString address = directory_.context().settings() ? directory_.context().settings()->address : QString();
    std::optional<QString> failure;
    try {
        // Only the gender and whether it shows: the name and the status stay as they are.
        co_await directory_.profiles().saveProfile({.gender = gender, .shareGender = !gender.isEmpty()});
    } catch (...) {
        failure = saveFailedPrefix + relayErrorMessage(std::current_exception(), address);
    }
    // The failure waits in a local until this check has passed, because members may be written
    // only while the editor still exists.
    lifetime.throwIfCancelled();
    if (failure) {
        error_ = *failure;
        saving_ = false;
        Q_EMIT changed();
        co_return;
    }
    saving_ = false;
    Q_EMIT changed();
    Q_EMIT closed();
}

} // namespace zelvo

#include "moc_ProfileGenderEditor.cpp"
