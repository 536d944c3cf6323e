#pragma once

// The sheets a message of the open transcript opens over the pane: its details (versions and
// reactions) and the forward sheet. One of each at most; the views show whichever is held. A
// forward that sends keeps its sheet until it ends, whatever the pane shows meanwhile. A closed
// sheet stays readable until the next one takes its place, so a view on its way out never reads
// a sheet that is gone.

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <vector>

#include "ZelvoChat/Bubble/MessageDetailSheet.h"
#include "ZelvoChat/Transcript/ForwardMessageSheet.h"

namespace zelvo {

class ConversationDirectory;

class MessageSheets : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Kept by a transcript pane")
    Q_PROPERTY(zelvo::MessageDetailSheet* detail READ detail NOTIFY detailChanged)
    Q_PROPERTY(bool showsDetail READ showsDetail NOTIFY detailChanged)
    Q_PROPERTY(zelvo::ForwardMessageSheet* forward READ forward NOTIFY forwardChanged)
    Q_PROPERTY(bool showsForward READ showsForward NOTIFY forwardChanged)

public:
    // Without a directory nothing can be forwarded.
    MessageSheets(ConversationDirectory* directory, ForwardMessageSheet::Environment forwarding,
                  QObject* parent = nullptr);

    MessageDetailSheet* detail() const { return detail_; }
    bool showsDetail() const { return showsDetail_; }
    ForwardMessageSheet* forward() const { return forward_; }
    bool showsForward() const { return showsForward_; }
    bool forwards() const { return directory_ != nullptr; }

    MessageDetailSheet* openDetail(BubbleReactions* bubble, QString sentText, MessageDetailSheet::Page page,
                                   MessageDetailSheet::Environment environment);
    ForwardMessageSheet* openForward(std::vector<ForwardMessagePart> parts);
    // The pane shows another conversation: the details go; a forward that sends stays.
    void conversationChanged();

Q_SIGNALS:
    void detailChanged();
    void forwardChanged();

private:
    void dropDetail();
    void dropForward();

    ConversationDirectory* directory_;
    ForwardMessageSheet::Environment forwarding_;
    QPointer<MessageDetailSheet> detail_;
    bool showsDetail_ = false;
    QPointer<ForwardMessageSheet> forward_;
    bool showsForward_ = false;
};

} // namespace zelvo
