#pragma once

// The level a conversation's header publishes upwards, so that the bar it sits in can draw its
// bottom edge from it. Any item below publishes with the attached `level` (0 for none); the item
// that reads sets the attached `collects` and reads `merged`: the level of its descendants merged
// in view order, where no level never replaces one already there and any level does. So the last
// level in view order wins, and `merged` is 0 only when no descendant publishes one. GUI thread.

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

#include "ParlumeCore/Security/ConversationSecurity.h"

class QQuickItem;

namespace zelvo {

class DesktopConversationSecurityLevel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Attached to the items of a header")
    // Named in full: the QML tools read the name as written.
    QML_ATTACHED(zelvo::DesktopConversationSecurityLevel)
    // 1 (critical) to 5 (optimal); 0 or any other value publishes none.
    Q_PROPERTY(int level READ levelValue WRITE setLevelValue NOTIFY levelChanged)
    Q_PROPERTY(bool collects READ collects WRITE setCollects NOTIFY collectsChanged)
    // What the descendants publish, merged; 0 for none.
    Q_PROPERTY(int merged READ mergedValue NOTIFY mergedChanged)

public:
    using Level = parlume::ConversationSecurity::Level;

    explicit DesktopConversationSecurityLevel(QObject* attachee = nullptr);
    ~DesktopConversationSecurityLevel() override;

    static DesktopConversationSecurityLevel* qmlAttachedProperties(QObject* object);

    // The merge of values in view order.
    static std::optional<Level> merge(const std::vector<std::optional<Level>>& values);

    std::optional<Level> level() const { return level_; }
    int levelValue() const { return level_ ? int(*level_) : 0; }
    void setLevelValue(int raw);
    bool collects() const { return collects_; }
    void setCollects(bool collects);
    std::optional<Level> merged() const { return merged_; }
    int mergedValue() const { return merged_ ? int(*merged_) : 0; }

Q_SIGNALS:
    void levelChanged();
    void collectsChanged();
    void mergedChanged();

private:
    // The items below this one that publish, read afresh in view order.
    void collect();
    // Tells the collecting items above that this one's level moved.
    void announce();

    QPointer<QQuickItem> item_;
    std::optional<Level> level_;
    bool collects_ = false;
    std::optional<Level> merged_;
    // The collecting items this one told of a level: they collect again when it goes.
    std::vector<QPointer<DesktopConversationSecurityLevel>> told_;
};

} // namespace zelvo
