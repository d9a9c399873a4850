#pragma once

#include <algorithm>
#include <compare>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

namespace profinet {

/// An immutable list of records, each held by a shared pointer. Consecutive versions of a
/// collection share the records that did not change, so making the next version costs a pointer
/// copy per unchanged record and a new record only per change; copying a list costs one pointer
/// copy. It reads like a vector of `const T&`.
template <class T> class SharedRecords {
public:
    using Record = std::shared_ptr<const T>;
    using value_type = T;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = const T&;
    using const_reference = const T&;

    /// Walks the records as `const T&`.
    class iterator {
    public:
        using iterator_concept = std::random_access_iterator_tag;
        using iterator_category = std::random_access_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = const T*;
        using reference = const T&;

        iterator() = default;
        explicit iterator(typename std::vector<Record>::const_iterator at) : at(at) {}

        const T& operator*() const { return **at; }
        const T* operator->() const { return at->get(); }
        const T& operator[](difference_type offset) const { return *at[offset]; }
        iterator& operator++() { return ++at, *this; }
        iterator operator++(int) { return iterator(at++); }
        iterator& operator--() { return --at, *this; }
        iterator operator--(int) { return iterator(at--); }
        iterator& operator+=(difference_type offset) { return at += offset, *this; }
        iterator& operator-=(difference_type offset) { return at -= offset, *this; }
        friend iterator operator+(iterator it, difference_type offset) { return it += offset; }
        friend iterator operator+(difference_type offset, iterator it) { return it += offset; }
        friend iterator operator-(iterator it, difference_type offset) { return it -= offset; }
        friend difference_type operator-(const iterator& left, const iterator& right) {
            return left.at - right.at;
        }
        friend bool operator==(const iterator&, const iterator&) = default;
        friend auto operator<=>(const iterator& left, const iterator& right) {
            return left.at <=> right.at;
        }

    private:
        typename std::vector<Record>::const_iterator at;
    };
    using const_iterator = iterator;

    SharedRecords() = default;
    /// Each value becomes a record of its own: for lists made whole (tests, one-shot results).
    SharedRecords(std::vector<T> values) { // NOLINT: a list of values converts implicitly
        std::vector<Record> made;
        made.reserve(values.size());
        for (auto& value : values) {
            made.push_back(std::make_shared<const T>(std::move(value)));
        }
        *this = fromRecords(std::move(made));
    }
    SharedRecords(std::initializer_list<T> values) : SharedRecords(std::vector<T>(values)) {}
    /// The list of these records, none of them null.
    static SharedRecords fromRecords(std::vector<Record> records) {
        SharedRecords list;
        if (!records.empty()) {
            list.items = std::make_shared<const std::vector<Record>>(std::move(records));
        }
        return list;
    }

    std::size_t size() const { return items ? items->size() : 0; }
    bool empty() const { return size() == 0; }
    iterator begin() const { return iterator(all().begin()); }
    iterator end() const { return iterator(all().end()); }
    const T& operator[](std::size_t index) const { return *all()[index]; }
    const T& front() const { return *all().front(); }
    const T& back() const { return *all().back(); }

    /// The shared record at `index`: the same pointer in every list that shares it.
    const Record& record(std::size_t index) const { return all()[index]; }
    const std::vector<Record>& records() const { return all(); }
    /// The records copied out as values.
    std::vector<T> values() const { return {begin(), end()}; }

    /// Equal records in the same order; a shared record is equal without a look inside.
    friend bool operator==(const SharedRecords& left, const SharedRecords& right) {
        if (left.items == right.items) {
            return true;
        }
        if (left.size() != right.size()) {
            return false;
        }
        for (std::size_t index = 0; index < left.size(); ++index) {
            const auto& first = left.record(index);
            const auto& second = right.record(index);
            if (first != second && !(*first == *second)) {
                return false;
            }
        }
        return true;
    }
    friend bool operator==(const SharedRecords& left, const std::vector<T>& right) {
        return left.size() == right.size() && std::equal(left.begin(), left.end(), right.begin());
    }

private:
    const std::vector<Record>& all() const {
        static const std::vector<Record> none;
        return items ? *items : none;
    }

    std::shared_ptr<const std::vector<Record>> items;
};

} // namespace profinet
