/*
 * Keeps the state of one bubble's emoji picker and fills its list from the catalogue. Opening,
 * changing category and a change of the bubble's selection all lead to refresh, which rebuilds the
 * list for the group shown or empties it while closed. The picker writes nothing itself: choose
 * and withdraw close it, then hand over to the bubble's reactions, whose changed signal it passes
 * on as its own.
 */
#include "ZelvoChat/Bubble/BubbleReactionPicker.h"

#include "ParlumeCore/Messages/SingleEmoji.h"
#include "ZelvoChat/Bubble/BubbleReactions.h"

#include <algorithm>

namespace zelvo {

using parlume::MessageReactions;

BubbleReactionPicker::BubbleReactionPicker(BubbleReactions& reactions, QObject* parent)
    : QObject(parent), reactions_(reactions)
{
    connect(&reactions_, &BubbleReactions::changed, this, &BubbleReactionPicker::changed);
}

void BubbleReactionPicker::setOpen(bool open)
{
    // Only opening needs the right to react; closing goes through even after that right is lost.
    if (open && !reactions_.canReact()) return;
    if (open == open_) return;
    open_ = open;
    refresh();
    Q_EMIT changed();
}

QStringList BubbleReactionPicker::categories() const
{
    QStringList titles;
    for (const auto& group : MessageReactions::groups())
        titles << group.title;
    return titles;
}

void BubbleReactionPicker::setCategory(int category)
{
    if (category == category_) return;
    category_ = category;
    refresh();
    Q_EMIT categoryChanged();
}

ReactionChoiceList* BubbleReactionPicker::emojis()
{
    if (!emojis_) {
        emojis_ = new ReactionChoiceList(this);
        refresh();
    }
    return emojis_;
}

QString BubbleReactionPicker::withdrawTitle() const
{
    const std::size_t own = reactions_.ownSelection().size();
    // Counts distinct emojis, not times: one emoji chosen three times still gives withdrawOne.
    return own == 0 ? QString() : own == 1 ? withdrawOne : withdrawMany;
}

void BubbleReactionPicker::refresh()
{
    if (!emojis_) return;
    const std::vector<QString> own = reactions_.ownSelection();
    const auto selected = [&](const QString& emoji) { return std::ranges::find(own, emoji) != own.end(); };
    std::vector<ReactionChoiceList::Choice> choices;
    const auto& groups = MessageReactions::groups();
    // Only the group shown, and only while the picker is open: the other bubbles hold none.
    if (open_ && category_ >= 0 && std::size_t(category_) < groups.size()) {
        // toggleReaction keeps emojis in their withDarkSkinTone form, so the catalogue's is
        // converted for the comparison only and listed as it is.
        for (const QString& emoji : groups[std::size_t(category_)].emojis)
            choices.push_back({emoji, QString(), selected(parlume::SingleEmoji::withDarkSkinTone(emoji))});
    }
    emojis_->update(std::move(choices));
}

void BubbleReactionPicker::choose(const QString& emoji)
{
    setOpen(false);
    reactions_.toggleReaction(emoji, 0, true);
}

void BubbleReactionPicker::withdraw()
{
    setOpen(false);
    reactions_.withdraw();
}

} // namespace zelvo

#include "moc_BubbleReactionPicker.cpp"
