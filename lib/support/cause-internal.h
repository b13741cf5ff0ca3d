/* The cause of a failure, carried from where it is found to where it is said; not installed. */
#ifndef ZARNEL_CAUSE_INTERNAL_H
#define ZARNEL_CAUSE_INTERNAL_H

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <string>

#include "zexport.h"

/* Why one piece of work failed, in one sentence. The first cause told is kept and every later one
   is dropped, so that a failure which sets off others is named by the one that started it.
   The text is the record's own, or a caller's buffer: a C interface that hands its cause out in a
   buffer of the caller's size binds a record to it, and every text then goes straight into the
   buffer, cut to its size and always terminated (no memory is needed, so a cause is kept even when
   memory ran out). A record bound to no buffer (null, or size 0) keeps nothing. The record's own
   text needs memory: when there is none for it, it stays as it was. Nothing here throws. */
class Cause {
public:
    Cause() = default;
    /* Bound to buffer of size bytes, which is emptied now. */
    Cause(char *buffer, size_t size) noexcept
        : kind_(buffer != nullptr && size > 0 ? Kind::Buffer : Kind::None), buffer_(buffer), size_(size)
    {
        if (kind_ == Kind::Buffer)
            buffer_[0] = '\0';
    }
    Cause(const Cause &) = delete;
    Cause &operator=(const Cause &) = delete;

    bool empty() const noexcept { return *text() == '\0'; }

    /* The text, "" while there is none; valid until the record changes. */
    const char *text() const noexcept
    {
        switch (kind_) {
        case Kind::Buffer: return buffer_;
        case Kind::None: return "";
        default: return own_.c_str();
        }
    }

    void clear() noexcept
    {
        if (kind_ == Kind::Buffer)
            buffer_[0] = '\0';
        own_.clear();
    }

    /* Keeps the text that fmt forms as printf does, unless a cause is kept already. */
    ZARNEL_PRINTF(2, 3) void tell(const char *fmt, ...) noexcept
    {
        va_list ap;
        va_start(ap, fmt);
        vtell(fmt, ap);
        va_end(ap);
    }

    void vtell(const char *fmt, va_list ap) noexcept
    {
        if (!empty())
            return;
        if (kind_ == Kind::Buffer) {
            std::vsnprintf(buffer_, size_, fmt, ap);
            return;
        }
        if (kind_ == Kind::None)
            return;
        va_list count;
        va_copy(count, ap);
        int n = std::vsnprintf(nullptr, 0, fmt, count);
        va_end(count);
        if (n <= 0)
            return;
        try {
            own_.resize(static_cast<size_t>(n) + 1);
            std::vsnprintf(own_.data(), own_.size(), fmt, ap);
            own_.resize(static_cast<size_t>(n));
        } catch (...) {
            own_.clear();
        }
    }

private:
    enum class Kind { Own, Buffer, None };
    Kind kind_ = Kind::Own;
    char *buffer_ = nullptr;
    size_t size_ = 0;
    std::string own_;
};

#endif
