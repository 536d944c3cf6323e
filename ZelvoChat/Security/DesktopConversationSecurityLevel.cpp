/*
 * Lets items in a QML tree publish a level that collecting ancestors read back merged. A change of
 * level or of parent goes up through announce(), which has each collecting ancestor run collect();
 * that walks its subtree again and merges what it finds. No level travels with the call: a
 * collector reads level_ as it stands at that moment. told_ keeps the way back, the collectors
 * that counted this object and must read again once it moves away or is destroyed.
 */
#include "ZelvoChat/Security/DesktopConversationSecurityLevel.h"

#include <QQuickItem>
#include <QtQml/qqml.h>

#include <algorithm>
#include <functional>

namespace zelvo {

namespace {

// The false argument keeps the lookup from creating an attached object, so walking the tree adds
// none to items that never used one; those give null.
DesktopConversationSecurityLevel* attachedTo(QQuickItem* item)
{
    return qobject_cast<DesktopConversationSecurityLevel*>(
        qmlAttachedPropertiesObject<DesktopConversationSecurityLevel>(item, false));
}

} // namespace

DesktopConversationSecurityLevel::DesktopConversationSecurityLevel(QObject* attachee)
    : QObject(attachee), item_(qobject_cast<QQuickItem*>(attachee))
{
    // Moved under another item, its level now counts there.
    if (item_) connect(item_, &QQuickItem::parentChanged, this, &DesktopConversationSecurityLevel::announce);
}

DesktopConversationSecurityLevel::~DesktopConversationSecurityLevel()
{
    // The item goes first: on the next turn the collectors no longer find it.
    for (const auto& collector : told_) {
        // Queued, so the collector reads the tree after this destruction is over. The collector is
        // also the context object: if it goes first, Qt drops the call.
        if (collector)
            QMetaObject::invokeMethod(
                collector.data(), [collector] { collector->collect(); }, Qt::QueuedConnection);
    }
}

DesktopConversationSecurityLevel* DesktopConversationSecurityLevel::qmlAttachedProperties(QObject* object)
{
    return new DesktopConversationSecurityLevel(object);
}

std::optional<DesktopConversationSecurityLevel::Level>
DesktopConversationSecurityLevel::merge(const std::vector<std::optional<Level>>& values)
{
    std::optional<Level> merged;
    for (const auto& value : values) {
        // An empty value is skipped, not merged: {5, none, 2, none} gives 2.
        if (value) merged = value;
    }
    return merged;
}

void DesktopConversationSecurityLevel::setLevelValue(int raw)
{
    const std::optional<Level> level = parlume::ConversationSecurity::levelFromRaw(raw);
    if (level == level_) return;
    level_ = level;
    Q_EMIT levelChanged();
    // Must follow the assignment, since collectors read level_ directly.
    announce();
}

void DesktopConversationSecurityLevel::setCollects(bool collects)
{
    if (collects == collects_) return;
    collects_ = collects;
    Q_EMIT collectsChanged();
    collect();
}

void DesktopConversationSecurityLevel::collect()
{
    // An item being destroyed publishes nothing more to its views.
    if (!item_) return;
    std::optional<Level> merged;
    // With collecting off, merged stays empty, so switching it off also clears what was published
    // before.
    if (collects_) {
        std::vector<std::optional<Level>> values;
        // Depth first, an item before its children: a child's level replaces its parent's. The
        // item itself is not read, so its own level never counts in its own merge.
        const std::function<void(QQuickItem*)> below = [&](QQuickItem* item) {
            for (QQuickItem* child : item->childItems()) {
                if (DesktopConversationSecurityLevel* attached = attachedTo(child)) {
                    values.push_back(attached->level_);
                    // Gone, it tells this one to collect again.
                    if (std::find(attached->told_.begin(), attached->told_.end(), this) == attached->told_.end())
                        attached->told_.emplace_back(this);
                }
                below(child);
            }
        };
        below(item_);
        merged = merge(values);
    }
    if (merged == merged_) return;
    merged_ = merged;
    Q_EMIT mergedChanged();
}

void DesktopConversationSecurityLevel::announce()
{
    // Built apart from told_, because collect() on an ancestor may append to told_ while these
    // loops run.
    std::vector<QPointer<DesktopConversationSecurityLevel>> collectors;
    for (QQuickItem* above = item_ ? item_->parentItem() : nullptr; above; above = above->parentItem()) {
        if (DesktopConversationSecurityLevel* attached = attachedTo(above); attached && attached->collects_)
            collectors.emplace_back(attached);
    }
    // Those it told before and no longer lies under learn that it left.
    for (const auto& earlier : told_) {
        if (earlier && std::find(collectors.begin(), collectors.end(), earlier) == collectors.end()) earlier->collect();
    }
    for (const auto& collector : collectors)
        collector->collect();
    told_ = std::move(collectors);
}

} // namespace zelvo

#include "moc_DesktopConversationSecurityLevel.cpp"
