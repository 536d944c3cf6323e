#pragma once

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <map>
#include <memory>

#include "ParlumeCore/Async/Cancellation.h"

namespace zelvo {

// The shared cache of attachment previews of the composer and the transcript. Every entry belongs to
// one generation; a reset starts a new one, so work begun for the old account finds its generation
// gone and keeps nothing. Main thread only.
class AttachmentPreviewCache {
public:
    static AttachmentPreviewCache& shared();

    const QUuid& generation() const { return generation_; }
    std::int64_t byteTotal() const { return byteTotal_; }
    std::size_t entryCount() const { return entries_.size(); }

    // Forgets everything: a new generation, the pending task cancelled, no entries.
    void reset();
    // Forgets the preview of one message (keyed by its upper-case id text) and its byte cost; an
    // absent entry changes nothing.
    void removeEntry(const QUuid& message);

private:
    QUuid generation_ = QUuid::createUuid();
    std::unique_ptr<parlume::CancellationSource> pendingTask_;
    std::map<QString, QByteArray> entries_;
    std::int64_t byteTotal_ = 0;
};

} // namespace zelvo
