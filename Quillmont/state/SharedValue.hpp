#pragma once

#include <cstddef>
#include <memory>
#include <utility>

namespace quillmont {

/// A value the main thread replaces as a whole and background work reads: a copy shares the
/// stored value instead of duplicating it, and a replacement stores a new value, so what a
/// background task was handed never changes under it. Reads look like reads of the value.
template <class T> class SharedValue {
public:
    SharedValue() : value_(std::make_shared<const T>()) {}
    // Implicit, so that a plain value can be assigned and compared.
    SharedValue(T value) : value_(std::make_shared<const T>(std::move(value))) {}

    const T& get() const { return *value_; }
    operator const T&() const { return *value_; }
    const T* operator->() const { return value_.get(); }

    auto begin() const { return value_->begin(); }
    auto end() const { return value_->end(); }
    std::size_t size() const { return value_->size(); }
    bool empty() const { return value_->empty(); }
    decltype(auto) operator[](std::size_t index) const { return (*value_)[index]; }
    decltype(auto) front() const { return value_->front(); }
    decltype(auto) back() const { return value_->back(); }

    friend bool operator==(const SharedValue& left, const SharedValue& right) {
        return left.value_ == right.value_ || *left.value_ == *right.value_;
    }

private:
    std::shared_ptr<const T> value_;
};

} // namespace quillmont
