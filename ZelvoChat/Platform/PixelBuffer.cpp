#include "ZelvoChat/Platform/PixelBuffer.h"

namespace zelvo {

MemoryPixelBuffer::MemoryPixelBuffer(QSize size)
    : size_(size), pixels_(static_cast<std::size_t>(std::max(0, size.width())) * std::max(0, size.height()) * 4)
{}

namespace {

// Keeps the buffers it made; one no frame holds any more is handed out again.
class MemoryPool : public PixelBufferPool {
public:
    explicit MemoryPool(QSize size) : size_(size) {}
    std::shared_ptr<PixelBuffer> take() override
    {
        for (const auto& buffer : buffers_)
            if (buffer.use_count() == 1) return buffer;
        // A receiver that holds many frames must not make the pool grow without end.
        if (buffers_.size() >= 8) return nullptr;
        buffers_.push_back(std::make_shared<MemoryPixelBuffer>(size_));
        return buffers_.back();
    }

private:
    QSize size_;
    std::vector<std::shared_ptr<PixelBuffer>> buffers_;
};

class MemoryPools : public PixelBufferPools {
public:
    std::unique_ptr<PixelBufferPool> make(QSize size) override
    {
        if (size.width() <= 0 || size.height() <= 0) return nullptr;
        return std::make_unique<MemoryPool>(size);
    }
};

} // namespace

PixelBufferPools& PixelBufferPools::memory()
{
    static MemoryPools pools;
    return pools;
}

} // namespace zelvo
