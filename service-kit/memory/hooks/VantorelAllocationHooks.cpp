// The service's global allocation functions: every block carries a small header naming the
// account it was charged to (none outside a client's work), so that its free releases that
// account on whatever thread it happens. Linked into the service and the tests that measure
// it, never into the application.

#include "memory/VantorelMemoryTracker.hpp"

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <new>

namespace {

using profinet::VantorelMemoryTracker::Account;

// Keeps the blocks as aligned as malloc's own (16 bytes on x86-64 and arm64).
struct alignas(alignof(std::max_align_t)) Header {
    Account* account;
    std::size_t cost;
};
static_assert(sizeof(Header) % alignof(std::max_align_t) == 0);

constexpr std::size_t defaultAlignment = __STDCPP_DEFAULT_NEW_ALIGNMENT__;

// Where the caller's bytes begin in a block: right after the header, or at the first multiple of
// a larger alignment, the header just before them.
constexpr std::size_t offsetFor(std::size_t alignment) {
    return std::max(alignment, sizeof(Header));
}

// A block of `size` bytes aligned to `alignment` (a power of two) behind its header, charged to
// the running thread's account. A size the header would make wrap around fails, as one the
// allocator cannot provide does: it once returned a block of a few bytes.
void* allocate(std::size_t size, std::size_t alignment) noexcept {
    const std::size_t offset = offsetFor(alignment);
    if (size > std::numeric_limits<std::size_t>::max() - offset - alignment) {
        return nullptr;
    }
    void* block = alignment <= alignof(std::max_align_t)
                      ? std::malloc(offset + size)
                      : std::aligned_alloc(alignment, (offset + size + alignment - 1) / alignment *
                                                          alignment);
    if (block == nullptr) {
        return nullptr;
    }
    auto* header = reinterpret_cast<Header*>(static_cast<char*>(block) + offset) - 1;
    header->account = profinet::VantorelMemoryTracker::current();
    header->cost = 0;
    if (header->account != nullptr) {
        // What the allocator takes for the block: its usable bytes and its chunk's size field,
        // so that the counts agree with the allocator's own.
        header->cost = ::malloc_usable_size(block) + sizeof(std::size_t);
        profinet::VantorelMemoryTracker::charge(*header->account, header->cost);
    }
    return header + 1;
}

void* allocateOrThrow(std::size_t size, std::size_t alignment) {
    while (true) {
        if (void* block = allocate(size, alignment)) {
            return block;
        }
        if (auto handler = std::get_new_handler()) {
            handler();
        } else {
            throw std::bad_alloc();
        }
    }
}

void deallocate(void* pointer, std::size_t alignment) noexcept {
    if (pointer == nullptr) {
        return;
    }
    auto* header = static_cast<Header*>(pointer) - 1;
    if (header->account != nullptr) {
        profinet::VantorelMemoryTracker::release(*header->account, header->cost);
    }
    std::free(static_cast<char*>(pointer) - offsetFor(alignment));
}

const bool registered = [] {
    profinet::VantorelMemoryTracker::hooksPresent();
    return true;
}();

} // namespace

void* operator new(std::size_t size) {
    return allocateOrThrow(size, defaultAlignment);
}
void* operator new[](std::size_t size) {
    return allocateOrThrow(size, defaultAlignment);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size, defaultAlignment);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size, defaultAlignment);
}
void operator delete(void* pointer) noexcept {
    deallocate(pointer, defaultAlignment);
}
void operator delete[](void* pointer) noexcept {
    deallocate(pointer, defaultAlignment);
}
void operator delete(void* pointer, std::size_t) noexcept {
    deallocate(pointer, defaultAlignment);
}
void operator delete[](void* pointer, std::size_t) noexcept {
    deallocate(pointer, defaultAlignment);
}
void operator delete(void* pointer, const std::nothrow_t&) noexcept {
    deallocate(pointer, defaultAlignment);
}
void operator delete[](void* pointer, const std::nothrow_t&) noexcept {
    deallocate(pointer, defaultAlignment);
}

void* operator new(std::size_t size, std::align_val_t alignment) {
    return allocateOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return allocateOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocate(size, static_cast<std::size_t>(alignment));
}
void operator delete(void* pointer, std::align_val_t alignment) noexcept {
    deallocate(pointer, static_cast<std::size_t>(alignment));
}
void operator delete[](void* pointer, std::align_val_t alignment) noexcept {
    deallocate(pointer, static_cast<std::size_t>(alignment));
}
void operator delete(void* pointer, std::size_t, std::align_val_t alignment) noexcept {
    deallocate(pointer, static_cast<std::size_t>(alignment));
}
void operator delete[](void* pointer, std::size_t, std::align_val_t alignment) noexcept {
    deallocate(pointer, static_cast<std::size_t>(alignment));
}
void operator delete(void* pointer, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    deallocate(pointer, static_cast<std::size_t>(alignment));
}
void operator delete[](void* pointer, std::align_val_t alignment,
                       const std::nothrow_t&) noexcept {
    deallocate(pointer, static_cast<std::size_t>(alignment));
}
