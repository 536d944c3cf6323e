/*
 * Holds a snapshot of the chosen conversation's unexpired notes, plus the id of the note open in
 * the sheet. A directory change or a new chat rebuilds the snapshot through refresh(); the count,
 * the sheet and open() all work from it. One signal, changed(), announces every update.
 */
#include "ZelvoChat/Transcript/PrivateMeetingNotesLinksModel.h"

#include "ZelvoChat/Directory/ConversationDirectory.h"

#include <algorithm>

namespace zelvo {

PrivateMeetingNotesLinksModel::PrivateMeetingNotesLinksModel(ConversationDirectory& directory,
                                                             std::function<QDateTime()> now, QObject* parent)
    : QObject(parent), directory_(directory), now_(std::move(now))
{
    connect(&directory_, &ConversationDirectory::privateMeetingNotesChanged, this,
            &PrivateMeetingNotesLinksModel::refresh);
}

void PrivateMeetingNotesLinksModel::setChat(std::optional<QUuid> chat)
{
    if (chat == chat_) return;
    chat_ = chat;
    selected_.reset();
    refresh();
}

std::vector<PrivateMeetingNote> PrivateMeetingNotesLinksModel::notes() const
{
    std::vector<PrivateMeetingNote> valid;
    if (!chat_) return valid;
    const auto& all = directory_.meetingNotes().privateMeetingNotes();
    const auto found = all.find(*chat_);
    if (found == all.end()) return valid;
    for (const PrivateMeetingNote& note : found->second) {
        const QDateTime now = now_ ? now_() : QDateTime::currentDateTimeUtc();
        // Strict comparison: a note expiring at 12:00 is already left out at 12:00 exactly.
        if (note.expiresAt > now) valid.push_back(note);
    }
    return valid;
}

std::optional<PrivateMeetingNote> PrivateMeetingNotesLinksModel::selectedNote() const
{
    if (!selected_) return std::nullopt;
    // Looked up by id, since a refresh can shift a note's place in the list.
    const auto found = std::ranges::find(notes_, *selected_, &PrivateMeetingNote::id);
    return found == notes_.end() ? std::nullopt : std::optional(*found);
}

QString PrivateMeetingNotesLinksModel::sheetText() const
{
    const auto note = selectedNote();
    return note ? note->text : QString();
}

void PrivateMeetingNotesLinksModel::open(int index)
{
    // The negative test comes before the unsigned cast; with two notes, 0 and 1 open, while -1 and
    // 2 do nothing.
    if (index < 0 || std::size_t(index) >= notes_.size()) return;
    selected_ = notes_[std::size_t(index)].id;
    Q_EMIT changed();
}

void PrivateMeetingNotesLinksModel::close()
{
    if (!selected_) return;
    selected_.reset();
    Q_EMIT changed();
}

void PrivateMeetingNotesLinksModel::refresh()
{
    // Replaced before the selection is checked, because selectedNote() searches notes_.
    notes_ = notes();
    // A note gone takes its sheet with it.
    if (selected_ && !selectedNote()) selected_.reset();
    Q_EMIT changed();
}

} // namespace zelvo

#include "moc_PrivateMeetingNotesLinksModel.cpp"
