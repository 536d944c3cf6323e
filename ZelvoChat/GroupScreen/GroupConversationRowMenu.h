#pragma once

// The rows' menus of the group screen: a row's reply, its details and forward sheets, the edit of
// this account's own text, the correction of a voice message's transcript, a new lifetime for a
// row's messages and their deletion for the whole group after its confirmation. It reads the
// screen's rows and state and opens the screen's sheets and editors; made with the screen and gone
// with it.

#include <QString>
#include <QUuid>

#include <vector>

namespace zelvo {

class GroupConversationViewModel;

class GroupConversationRowMenu {
public:
    explicit GroupConversationRowMenu(GroupConversationViewModel& screen) : screen_(screen) {}

    void replyToRow(int row);
    void forwardRow(int row);
    void openRowDetail(int row, int page, const QString& emoji);
    // The details of the message with this id, on its reactions page at `emoji`.
    void openMessageDetail(const QUuid& message, const QString& emoji);
    bool rowEdited(int row) const;
    bool rowDeletable(int row) const;
    bool rowEditable(int row) const;
    void editRow(int row);
    bool rowTranscriptCorrectable(int row) const;
    void correctRowTranscript(int row);
    void changeRowLifetime(int row);
    void markForDeletion(std::vector<QUuid> messages);
    void askRowDeletion(int row);
    void confirmDeletion();
    void cancelDeletion();

private:
    // The messages of a row (an album's photos in row order).
    std::vector<QUuid> rowMessages(int row) const;

    GroupConversationViewModel& screen_;
};

} // namespace zelvo
