#pragma once

// A captured or cropped picture in 32-bit BGRA (a pixel read as a little-endian word has its alpha
// in the top byte), rows `bytesPerRow()` apart. Its pixels are reached only while it is locked,
// and every lock is paired with an unlock (`PixelBufferLock`), on every path. A pool hands out
// buffers of one size, made again only when the size changes.

#include <QRect>
#include <QSize>

#include <cstdint>
#include <memory>
#include <vector>

namespace zelvo {

class PixelBuffer {
public:
    enum class Access {
        read,
        write,
    };
    virtual ~PixelBuffer() = default;
    virtual QSize size() const = 0;
    virtual int bytesPerRow() const = 0;
    // False when the pixels cannot be reached now; then nothing is to be unlocked.
    virtual bool lock(Access access) = 0;
    virtual void unlock(Access access) = 0;
    // The first byte of the top row while locked; may be none.
    virtual std::uint8_t* base() = 0;
    // Where the picture came from on screen and the like: copied with the pixels.
    QRectF screenRect;
};

// Pixels held in memory of our own.
class MemoryPixelBuffer : public PixelBuffer {
public:
    explicit MemoryPixelBuffer(QSize size);
    QSize size() const override { return size_; }
    int bytesPerRow() const override { return size_.width() * 4; }
    bool lock(Access) override { return true; }
    void unlock(Access) override {}
    std::uint8_t* base() override { return pixels_.data(); }

private:
    QSize size_;
    std::vector<std::uint8_t> pixels_;
};

class PixelBufferPool {
public:
    virtual ~PixelBufferPool() = default;
    // None when no buffer can be had now.
    virtual std::shared_ptr<PixelBuffer> take() = 0;
};

// Makes the pool for a crop size; none when it cannot.
class PixelBufferPools {
public:
    virtual ~PixelBufferPools() = default;
    virtual std::unique_ptr<PixelBufferPool> make(QSize size) = 0;
    // Buffers of our own memory, reused once the frame that held them is let go.
    static PixelBufferPools& memory();
};

// Holds one buffer locked for the scope: `locked()` says whether the lock took, and only a lock
// that took is undone.
class PixelBufferLock {
public:
    PixelBufferLock(PixelBuffer& buffer, PixelBuffer::Access access)
        : buffer_(buffer), access_(access), locked_(buffer.lock(access))
    {}
    ~PixelBufferLock()
    {
        if (locked_) buffer_.unlock(access_);
    }
    PixelBufferLock(const PixelBufferLock&) = delete;
    PixelBufferLock& operator=(const PixelBufferLock&) = delete;
    bool locked() const { return locked_; }
    // The pixels, none unless locked and the buffer gives a base.
    std::uint8_t* base() const { return locked_ ? buffer_.base() : nullptr; }

private:
    PixelBuffer& buffer_;
    PixelBuffer::Access access_;
    bool locked_;
};

} // namespace zelvo
