/*
 * Ties a descriptor to one owner at a time: moving hands it on, copying is ruled out, so it is
 * closed once.
 */
#pragma once

#include <unistd.h>

#include <utility>

namespace profinet {

/// An open file descriptor, closed with the object; -1 holds none.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int value) : value_(value) {}
    ~FileDescriptor() {
        if (value_ >= 0) {
            ::close(value_);
        }
    }
    FileDescriptor(FileDescriptor&& other) noexcept : value_(std::exchange(other.value_, -1)) {}
    // The descriptor held before goes to `other` and is closed when that ends: 3 assigned from 5
    // leaves 5 here, 3 there.
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        std::swap(value_, other.value_);
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return value_; }
    bool isOpen() const { return value_ >= 0; }

private:
    int value_ = -1;
};

} // namespace profinet
