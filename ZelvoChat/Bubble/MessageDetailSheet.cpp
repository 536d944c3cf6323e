/*
 * Turns a bubble's current edits and reactions into rows for a two-page sheet. Nothing computed is
 * cached: each getter reads the bubble again, and the changed signal tells QML to do so. The sheet
 * itself keeps only the sent text, the message id, the page, the focused emoji and the inspected
 * chip. The bubble is held by a QPointer, so once it is destroyed the getters fall back to empty
 * values or to the sent text alone. Withdrawals are handed to the bubble, and the rows are then
 * read afresh.
 */
#include "ZelvoChat/Bubble/MessageDetailSheet.h"

#include <algorithm>

#include "ZelvoChat/Bubble/BubbleReactions.h"
#include "ZelvoChat/Bubble/MessageTimeText.h"

namespace zelvo {

std::vector<MessageVersionRow> messageVersions(const QString& sentText, const QUuid& author,
                                               const MessageDecorations& decorations)
{
    std::vector<QString> texts{sentText};
    // Edits recorded under anyone but the author are no versions of the message.
    if (const auto own = decorations.editHistory.find(author); own != decorations.editHistory.end())
        texts.insert(texts.end(), own->second.begin(), own->second.end());
    // The number of edits is also the index of the last text. Three edits give four rows:
    // Original, Version 2, Version 3, Version actuelle.
    const std::size_t edits = texts.size() - 1;
    std::vector<MessageVersionRow> rows;
    rows.reserve(texts.size());
    for (std::size_t position = 0; position < texts.size(); ++position) {
        MessageVersionRow row;
        // Position 0 is tested first because without edits it is also the last position, and a
        // message never edited must read Original.
        if (position == 0)
            row.label = QStringLiteral("Original");
        else if (position == edits)
            row.label = QStringLiteral("Version actuelle");
        else
            row.label = QStringLiteral("Version %1").arg(position + 1);
        row.captionless = texts[position].isEmpty();
        row.text = row.captionless ? QStringLiteral("Sans légende") : texts[position];
        rows.push_back(std::move(row));
    }
    return rows;
}

// Makes one row for each group and one chip for each person in it, in the order given.
// MessageDetailSheet::focusedRow() relies on this: it uses an index into the groups as a row
// number.
std::vector<ReactionDetailRow> reactionDetailRows(const std::vector<ReactionGroup>& groups,
                                                  const ReactionDetailInputs& inputs, const MessageTimeText& times)
{
    std::vector<ReactionDetailRow> rows;
    rows.reserve(groups.size());
    for (const ReactionGroup& group : groups) {
        ReactionDetailRow row{.emoji = group.emoji};
        for (const ReactionPerson& person : group.people) {
            ReactionChipRow chip;
            chip.emoji = group.emoji;
            // The view's text form of the id; inspect() and dismissInspection() turn such a text
            // back into a QUuid.
            chip.device = person.device.toString(QUuid::WithoutBraces).toUpper();
            chip.name = person.name;
            chip.avatar =
                AvatarPicture::of(person.photo.isEmpty() ? std::nullopt : std::optional(person.photo), person.name);
            const auto count = qsizetype(person.times.size());
            chip.countText = QStringLiteral("×%1").arg(count);
            chip.wroteMessage = person.device == inputs.author;
            chip.caption = chip.wroteMessage ? person.name + ReactionChipRow::authorSuffix : person.name;
            chip.accessibleValue =
                count == 1 ? QStringLiteral("1 réaction") : QStringLiteral("%1 réactions").arg(count);
            // Every time in a chip belongs to the same person, so whether its lines are removable
            // is decided once for the chip.
            const bool own = inputs.device && *inputs.device == person.device && inputs.decorate;
            // A placement without a recorded time still gets a line, so the lines match the count
            // shown.
            for (const MessageDecorations::Time& time : person.times)
                chip.times.append(
                    {.text = time ? times.text(*time, inputs.day) : ReactionChipRow::unknownTime, .removable = own});
            // Five times take 145 points; six would take 174 and are held at 168.
            chip.timesHeight = std::min(29.0 * double(count), 168.0);
            chip.inspected = inputs.inspected == InspectedReaction{group.emoji, person.device};
            row.chips.append(std::move(chip));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// The message id is copied so that message() still answers after the bubble is gone.
// `environment.times` is a plain pointer that the sheet does not own, so it must outlive the
// sheet.
MessageDetailSheet::MessageDetailSheet(BubbleReactions* bubble, QString sentText, Page page, Environment environment,
                                       QObject* parent)
    : QObject(parent), bubble_(bubble), message_(bubble ? bubble->inputs().message : QUuid()),
      sentText_(std::move(sentText)), page_(page), environment_(std::move(environment))
{
    if (bubble) connect(bubble, &BubbleReactions::changed, this, &MessageDetailSheet::changed);
}

void MessageDetailSheet::showPage(int page)
{
    // Any number other than reactionsPage, including one out of range from QML, means the history
    // page.
    const int next = page == reactionsPage ? reactionsPage : history;
    if (next == page_) return;
    page_ = next;
    Q_EMIT pageChanged();
}

std::vector<ReactionGroup> MessageDetailSheet::groups() const
{
    return bubble_ ? bubble_->reactionGroups(environment_.lookup) : std::vector<ReactionGroup>{};
}

QList<MessageVersionRow> MessageDetailSheet::versions() const
{
    // Stands in for the decorations once the bubble is gone; the page then shows the sent text as
    // its single version.
    const MessageDecorations none;
    const auto rows = messageVersions(sentText_, bubble_ ? bubble_->inputs().author : QUuid(),
                                      bubble_ ? bubble_->inputs().decorations : none);
    return QList<MessageVersionRow>(rows.begin(), rows.end());
}

QList<ReactionDetailRow> MessageDetailSheet::reactions() const
{
    if (!bubble_ || !environment_.times) return {};
    // The device is passed only while the bubble can react, so otherwise no time is marked
    // removable. Without a day function, today's date is used.
    const ReactionDetailInputs inputs{.author = bubble_->inputs().author,
                                      .device = bubble_->canReact() ? bubble_->ownDevice() : std::nullopt,
                                      .decorate = bubble_->canReact(),
                                      .inspected = inspected_,
                                      .day = environment_.day ? environment_.day() : QDate::currentDate()};
    const auto rows = reactionDetailRows(groups(), inputs, *environment_.times);
    return QList<ReactionDetailRow>(rows.begin(), rows.end());
}

QString MessageDetailSheet::actionError() const
{
    return bubble_ ? bubble_->actionError() : QString();
}

// Looked up on each call, since groups may come and go. Gives -1 when nothing is focused or when
// the focused emoji no longer has a group.
int MessageDetailSheet::focusedRow() const
{
    if (!focused_) return -1;
    const auto rows = groups();
    const auto found = std::ranges::find_if(rows, [&](const ReactionGroup& group) { return group.emoji == *focused_; });
    return found == rows.end() ? -1 : int(found - rows.begin());
}

void MessageDetailSheet::focus(const QString& emoji)
{
    showPage(reactionsPage);
    focused_ = emoji;
    inspected_.reset();
    // Two signals are needed: focusChanged covers the row to scroll to, and changed covers the
    // chips, whose inspected flag was just cleared.
    Q_EMIT focusChanged();
    Q_EMIT changed();
}

void MessageDetailSheet::inspect(const QString& emoji, const QString& device)
{
    // Replaces any earlier chip, so only one is inspected at a time.
    inspected_ = InspectedReaction{emoji, QUuid::fromString(device)};
    Q_EMIT changed();
}

void MessageDetailSheet::dismissInspection(const QString& emoji, const QString& device)
{
    // Also unequal when nothing is inspected, so a repeated dismissal sends no signal.
    if (inspected_ != InspectedReaction{emoji, QUuid::fromString(device)}) return;
    inspected_.reset();
    Q_EMIT changed();
}

void MessageDetailSheet::withdraw(const QString& emoji, int position)
{
    if (!bubble_ || !bubble_->canReact()) return;
    const auto own = bubble_->ownDevice();
    if (!own) return;
    // The chip goes with its last placement, and its popover with it.
    for (const ReactionGroup& group : groups()) {
        if (group.emoji != emoji) continue;
        for (const ReactionPerson& person : group.people) {
            if (person.device == *own && person.times.size() == 1) inspected_.reset();
        }
    }
    // Comes after the loop because the loop must count the placements as they were before the
    // withdrawal.
    bubble_->toggleReaction(emoji, position, false);
    Q_EMIT changed();
}

// Only announces the wish to close; the sheet neither hides nor deletes itself here.
void MessageDetailSheet::close()
{
    Q_EMIT closed();
}

} // namespace zelvo

#include "moc_MessageDetailSheet.cpp"
