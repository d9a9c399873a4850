// The service's global allocation functions: every block carries a small header naming the
// account it was charged to (none outside a client's work), so that its free releases that
// account on whatever thread it happens. Linked into the service and the tests that measure
// it, never into the application.

#include "memory/VantorelMemoryTracker.hpp"

#include <malloc.h>

#include <cstdlib>
#include <new>

namespace {

using profinet::VantorelMemoryTracker::Account;

// Keeps the blocks as aligned as malloc's own (16 bytes on x86-64 and arm64).
struct alignas(alignof(std::max_align_t)) Header {
    Account* account;
    std::size_t cost;
};
static_assert(sizeof(Header) % alignof(std::max_align_t) == 0);

void* allocate(std::size_t size) noexcept {
    void* block = std::malloc(sizeof(Header) + size);
    if (block == nullptr) {
        return nullptr;
    }
    auto* header = static_cast<Header*>(block);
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

void* allocateOrThrow(std::size_t size) {
    while (true) {
        if (void* block = allocate(size)) {
            return block;
        }
        if (auto handler = std::get_new_handler()) {
            handler();
        } else {
            throw std::bad_alloc();
        }
    }
}

void deallocate(void* pointer) noexcept {
    if (pointer == nullptr) {
        return;
    }
    auto* header = static_cast<Header*>(pointer) - 1;
    if (header->account != nullptr) {
        profinet::VantorelMemoryTracker::release(*header->account, header->cost);
    }
    std::free(header);
}

// Over-aligned blocks (none of the service's own types ask for them) go to the allocator
// uncounted; their own delete forms free them.
void* allocateAligned(std::size_t size, std::align_val_t alignment) noexcept {
    const auto align = static_cast<std::size_t>(alignment);
    return std::aligned_alloc(align, (size + align - 1) / align * align);
}

const bool registered = [] {
    profinet::VantorelMemoryTracker::hooksPresent();
    return true;
}();

} // namespace

void* operator new(std::size_t size) {
    return allocateOrThrow(size);
}
void* operator new[](std::size_t size) {
    return allocateOrThrow(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void operator delete(void* pointer) noexcept {
    deallocate(pointer);
}
void operator delete[](void* pointer) noexcept {
    deallocate(pointer);
}
void operator delete(void* pointer, std::size_t) noexcept {
    deallocate(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept {
    deallocate(pointer);
}
void operator delete(void* pointer, const std::nothrow_t&) noexcept {
    deallocate(pointer);
}
void operator delete[](void* pointer, const std::nothrow_t&) noexcept {
    deallocate(pointer);
}

void* operator new(std::size_t size, std::align_val_t alignment) {
    if (void* block = allocateAligned(size, alignment)) {
        return block;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return operator new(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocateAligned(size, alignment);
}
void operator delete(void* pointer, std::align_val_t) noexcept {
    std::free(pointer);
}
void operator delete[](void* pointer, std::align_val_t) noexcept {
    std::free(pointer);
}
void operator delete(void* pointer, std::size_t, std::align_val_t) noexcept {
    std::free(pointer);
}
void operator delete[](void* pointer, std::size_t, std::align_val_t) noexcept {
    std::free(pointer);
}
void operator delete(void* pointer, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(pointer);
}
void operator delete[](void* pointer, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(pointer);
}
