/*
 * Keeps the state of the new chat panel and turns it into two row lists, the contacts to pick from
 * and the chosen ones. Changes in the directory go through rebuild, which reads and sorts the
 * contacts and then calls publish; a search, a pick or a change of the busy flag needs publish
 * alone. Texts and permissions are computed on demand from the same members, so one changed signal
 * covers them. Creation runs as a coroutine that may outlive the panel, so after its wait it tests
 * its token before it touches a member.
 */
#include "ZelvoChat/GroupViews/NewChatModel.h"

#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Directory/NameCollation.h"
#include "ZelvoChat/Directory/RelayErrorMessage.h"
#include "ZelvoChat/GroupViews/GroupOrdering.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace zelvo {

using parlume::MessagingError;

NewChatModel::NewChatModel(ConversationDirectory& directory, Host host, QObject* parent)
    : QObject(parent), directory_(directory), host_(std::move(host)), contacts_(new KeyedListModel(this)),
      chosen_(new KeyedListModel(this))
{
    // Whatever changes a contact's name, photo, pseudonym or availability.
    for (const auto signal :
         {&ConversationDirectory::settingsChanged, &ConversationDirectory::friendStatusChanged,
          &ConversationDirectory::chatPresentationsChanged, &ConversationDirectory::contactProfilesChanged})
        connect(&directory_, signal, this, &NewChatModel::rebuild);
    // Fills both lists at once, as no signal may come before the panel is shown.
    rebuild();
}

NewChatModel::~NewChatModel()
{
    // A creation still waiting sees the cancelled token when it resumes and leaves this object
    // alone.
    lifetime_.cancel();
}

// ----- The rules ----------------------------------------------------------------------------------

QString NewChatModel::prefixFitting(const QString& text, qsizetype bytes)
{
    // Cuts between graphemes, so neither a surrogate pair nor a letter with its combining marks is
    // split. For "aé" and 2 bytes, "a" takes 1, "é" would bring the total to 3, and "a" is
    // returned.
    if (utf8Size(text) <= bytes) return text;
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    qsizetype used = 0;
    for (qsizetype next = characters.toNextBoundary(); next != -1; next = characters.toNextBoundary()) {
        const qsizetype size = utf8Size(text.mid(end, next - end));
        if (used + size > bytes) break;
        used += size;
        end = next;
    }
    return text.left(end);
}

QString NewChatModel::defaultTitle(std::vector<QString> profileNames)
{
    // Blank names are dropped before joining, otherwise two separators would stand side by side.
    std::vector<QString> names;
    for (const QString& name : profileNames) {
        const QString trimmed = name.trimmed();
        if (!trimmed.isEmpty()) names.push_back(trimmed);
    }
    // Sorting makes the title independent of the order the contacts come in, so the same people
    // give the same name and attemptId can recognise a retry.
    sortByLocalizedName(names);
    QStringList joined(names.begin(), names.end());
    // The limit counts UTF-8 bytes, and each separator takes 4 of them, since its middle dot needs
    // 2. The trim takes off a space the cut may leave at the end.
    const QString title = prefixFitting(joined.join(titleSeparator), maximumTitleBytes).trimmed();
    return title.isEmpty() ? fallbackTitle : title;
}

QString NewChatModel::effectiveTitle(const QString& typed, const std::vector<QString>& profileNames)
{
    const QString trimmed = typed.trimmed();
    return trimmed.isEmpty() ? defaultTitle(profileNames) : trimmed;
}

QUuid NewChatModel::attemptId(const std::optional<Creation>& last, const QString& name, const std::set<QUuid>& members)
{
    // Both name and members must match. A retry for "Trip" with contacts A and B reuses the id;
    // renaming it or adding C gives a new one, since that is another group.
    if (last && last->name == name && last->members == members) return last->id;
    return QUuid::createUuid();
}

// ----- What the panel shows ---------------------------------------------------------------------

std::vector<QString> NewChatModel::profileNames(const std::vector<Contact>& contacts) const
{
    std::vector<QString> names;
    names.reserve(contacts.size());
    for (const Contact& contact : contacts)
        names.push_back(directory_.names().profileName(contact));
    return names;
}

std::vector<NewChatModel::Contact> NewChatModel::chosenContacts() const
{
    std::vector<Contact> chosen;
    // Without settings there are no contacts, so nothing counts as chosen whatever members_ holds.
    if (!directory_.context().settings()) return chosen;
    for (const Contact& contact : directory_.context().settings()->contacts) {
        // Asks the directory again instead of relying on sorted_, so a contact stopped since the
        // last rebuild is left out of the count, the title and the creation.
        if (members_.contains(contact.id) && !directory_.context().stoppedStatus(contact.id)) chosen.push_back(contact);
    }
    return chosen;
}

QString NewChatModel::countText() const
{
    const auto count = chosenContacts().size();
    if (count == 1) return QStringLiteral("1 sélectionné");
    return QString::number(count) + QStringLiteral(" sélectionnés");
}

QString NewChatModel::footerMessage() const
{
    // A failed creation takes precedence over the length warning. Only the typed title is
    // measured, because the default one is already cut to the limit.
    if (error_) return *error_;
    if (utf8Size(title_.trimmed()) > maximumTitleBytes) return tooLongText;
    return {};
}

bool NewChatModel::canCreate() const
{
    const auto chosen = chosenContacts();
    if (chosen.empty() || busy_) return false;
    // Measures the title that would really be used, so an empty field still allows creation under
    // the default name.
    const qsizetype size = utf8Size(effectiveTitle(title_, profileNames(chosen)));
    return size >= 1 && size <= maximumTitleBytes;
}

QString NewChatModel::emptyText() const
{
    // Tests the unfiltered list first: no contact at all and no match for the search have
    // different texts.
    if (sorted_.empty()) return noFriendText;
    if (contacts_->count() == 0) return noMatchText;
    return {};
}

void NewChatModel::rebuild()
{
    std::vector<Entry> available;
    if (directory_.context().settings()) {
        for (const Contact& contact : directory_.context().settings()->contacts) {
            if (directory_.context().stoppedStatus(contact.id)) continue;
            Entry entry;
            entry.contact = contact;
            const QString profileName = directory_.names().profileName(contact);
            entry.row.id = parlume::uuidText(contact.id);
            // The custom title replaces the profile name on the row, but both get a search key
            // below, so a renamed contact is still found by the profile name.
            entry.row.name = directory_.presentations().presentation(contact.id).customTitle.value_or(profileName);
            const auto profile = directory_.profiles().contactProfiles().find(contact.id);
            if (profile != directory_.profiles().contactProfiles().end() && profile->second.pseudo)
                entry.row.pseudoLabel = QStringLiteral("@") + *profile->second.pseudo;
            entry.row.avatar = AvatarPicture::of(directory_.names().avatar(contact.id), entry.row.name);
            entry.row.removeLabel = QStringLiteral("Retirer ") + entry.row.name;
            entry.nameKey = NameCollation::searchKey(entry.row.name);
            entry.profileKey = NameCollation::searchKey(profileName);
            entry.pseudoKey = NameCollation::searchKey(entry.row.pseudoLabel);
            available.push_back(std::move(entry));
        }
    }
    // The names are collected before the entries are moved, and their positions match those in
    // available, which order refers to.
    std::vector<QString> names;
    names.reserve(available.size());
    for (const Entry& entry : available)
        names.push_back(entry.row.name);
    sorted_.clear();
    std::vector<QUuid> ids;
    for (const std::size_t position : NameCollation::order(names)) {
        // The id must be read before the next line moves the entry away.
        ids.push_back(available[position].contact.id);
        sorted_.push_back(std::move(available[position]));
    }
    // A contact removed or blocked meanwhile is no longer chosen.
    if (ids != sortedIds_) {
        std::erase_if(members_, [&](const QUuid& id) { return std::find(ids.begin(), ids.end(), id) == ids.end(); });
        sortedIds_ = std::move(ids);
    }
    publish();
}

void NewChatModel::publish()
{
    const QString search = NameCollation::searchKey(contactSearch_.trimmed());
    // At seven chosen contacts the unchosen rows are disabled, while the chosen ones stay enabled
    // so that one can be taken out again.
    const bool full = members_.size() >= static_cast<std::size_t>(maximumChosen);
    std::vector<KeyedListModel::Entry> rows;
    std::vector<KeyedListModel::Entry> chips;
    for (const Entry& entry : sorted_) {
        NewChatContact row = entry.row;
        row.chosen = members_.contains(entry.contact.id);
        row.enabled = !busy_ && (row.chosen || !full);
        // Chips are made before the search filter, so a search never hides a chosen contact from
        // the strip.
        if (row.chosen) {
            NewChatContact chip = row;
            chip.enabled = !busy_;
            chips.push_back({row.id, QVariant::fromValue(chip)});
        }
        // A match in one of the three keys is enough to keep the row; an empty search keeps them
        // all.
        if (!search.isEmpty() && !NameCollation::containsForSearch(entry.nameKey, search) &&
            !NameCollation::containsForSearch(entry.profileKey, search) &&
            !NameCollation::containsForSearch(entry.pseudoKey, search))
            continue;
        rows.push_back({row.id, QVariant::fromValue(row)});
    }
    contacts_->apply(std::move(rows));
    chosen_->apply(std::move(chips));
    // Sent after both lists are in place, so a view reading emptyText or another property on this
    // signal finds the new rows.
    Q_EMIT changed();
}

// ----- Actions ----------------------------------------------------------------------------------

void NewChatModel::setContactSearch(const QString& search)
{
    if (search == contactSearch_) return;
    contactSearch_ = search;
    publish();
}

void NewChatModel::setTitle(const QString& title)
{
    if (title == title_) return;
    title_ = title;
    // The rows don't depend on the title, so the lists need not be built again.
    Q_EMIT changed();
}

void NewChatModel::toggle(const QString& id)
{
    // The id comes back from the view as text; one that does not parse is ignored, as is a pick
    // during a creation, whose members must stay as they were sent.
    const auto parsed = parlume::parseUuidStrict(id);
    if (!parsed || busy_) return;
    if (members_.contains(*parsed)) {
        members_.erase(*parsed);
    } else {
        // Removing needs no check, but adding takes only a listed contact and stops at the limit.
        // The view's disabled rows are thus not the only guard.
        const bool available = std::find(sortedIds_.begin(), sortedIds_.end(), *parsed) != sortedIds_.end();
        if (!available || members_.size() >= static_cast<std::size_t>(maximumChosen)) return;
        members_.insert(*parsed);
    }
    publish();
}

void NewChatModel::close()
{
    if (busy_) return;
    if (host_.closePanel)
        host_.closePanel();
    else if (host_.dismiss)
        host_.dismiss();
}

void NewChatModel::finish(const QUuid& conversation)
{
    // With closePanel set, nothing is closed here and only onCreate is called. A dismiss comes
    // before onCreate, so the sheet is told to go before the conversation opens.
    if (!host_.closePanel && host_.dismiss) host_.dismiss();
    if (host_.onCreate) host_.onCreate(conversation);
}

void NewChatModel::openExisting()
{
    const auto chosen = chosenContacts();
    if (busy_ || chosen.size() != 1) return;
    // A one-to-one conversation goes by the id of its contact, so nothing has to be created.
    finish(chosen.front().id);
}

void NewChatModel::setBusy(bool busy)
{
    if (busy == busy_) return;
    busy_ = busy;
    // Each row carries the busy flag in its enabled field, so the rows must be made again, not
    // just the property announced.
    publish();
}

void NewChatModel::create()
{
    parlume::detach(createNow());
}

QCoro::Task<void> NewChatModel::createNow()
{
    if (busy_) co_return;
    const parlume::CancellationToken lifetime = lifetime_.token();
    // Cleared before setBusy, whose changed signal then shows the footer without the old error.
    error_.reset();
    setBusy(true);
    const QString address = directory_.context().settings() ? directory_.context().settings()->address : QString();
    // The group exists once the directory made it, panel or no panel: the host still opens it.
    const std::function<void(QUuid)> onCreate = host_.onCreate;
    // These locals are copied out because the coroutine may resume after the panel is destroyed,
    // when host_ and directory_ can no longer be read.
    ConversationDirectory& directory = directory_;
    std::optional<QString> failure;
    std::optional<QUuid> created;
    try {
        const std::vector<Contact> chosen = chosenContacts();
        const QString name = effectiveTitle(title_, profileNames(chosen));
        // Repeats the test of canCreate, since contacts can change between the click and this
        // point. The throw lands in the catch below and becomes the footer's message.
        if (chosen.empty() || name.isEmpty() || utf8Size(name) > maximumTitleBytes)
            throw MessagingError(MessagingError::Case::invalidGroup);
        std::set<QUuid> ids;
        for (const Contact& contact : chosen)
            ids.insert(contact.id);
        // Stored before the request goes out, so that after a failure the next try finds this id.
        // It is kept on success too.
        attempt_ = Creation{attemptId(attempt_, name, ids), name, ids};
        const QUuid id = attempt_->id;
        created = co_await directory.groupCommands().createGroup(id, name, chosen);
    } catch (...) {
        // The panel went meanwhile: nothing of it is left to report a failure to.
        lifetime.throwIfCancelled();
        failure = relayErrorMessage(std::current_exception(), address);
    }
    // From here to the return only locals are used. A group made while the panel was going is
    // still handed to the host.
    if (lifetime.isCancelled()) {
        if (created && onCreate) onCreate(*created);
        co_return;
    }
    // Set before setBusy(false), so the signal it sends shows the error and the enabled rows
    // together. finish comes last, once the panel is no longer busy.
    error_ = failure;
    setBusy(false);
    if (created) finish(*created);
}

} // namespace zelvo

#include "moc_NewChatModel.cpp"
