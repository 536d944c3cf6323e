/*
 * Keeps the flags from which the area's properties derive, and passes the contact's id to the
 * notes model only while typing may show, so closing or stopping a conversation clears its links
 * too.
 */
#include "ZelvoChat/DirectScreen/DirectPaneComposerArea.h"

#include "ZelvoChat/Inbox/ConversationTyping.h"
#include "ZelvoChat/Transcript/PrivateMeetingNotesLinksModel.h"

namespace zelvo {

DirectPaneComposerArea::DirectPaneComposerArea(ConversationDirectory& directory, ConversationTyping* typing,
                                               std::function<QDateTime()> currentDate, QObject* parent)
    : QObject(parent), typing_(typing),
      meetingNotes_(new PrivateMeetingNotesLinksModel(directory, std::move(currentDate), this))
{
    typing_->setParent(this);
}

void DirectPaneComposerArea::show(bool open, bool stopped, std::optional<QUuid> contact)
{
    // Compared before the fields are overwritten, so repeating the same state sends no signal.
    const bool changes = open != open_ || stopped != stopped_ || contact != contact_;
    open_ = open;
    stopped_ = stopped;
    contact_ = contact;
    meetingNotes_->setChat(showsTyping() ? contact_ : std::nullopt);
    if (changes) Q_EMIT changed();
}

} // namespace zelvo
