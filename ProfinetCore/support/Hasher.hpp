/*
 * Folds values of mixed types into one running hash. Each call picks at compile time how to break
 * its value down: enums by their number, optionals, vectors and sets by recursion, the rest
 * through std::hash. Mixing depends on the state so far, so fields must be passed in the same
 * order wherever equal hashes are expected.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

namespace profinet {

/// Feeds values in order into one hash; records hash every field this way so that
/// equal records hash equally.
class Hasher {
public:
    template <class T> Hasher& combine(const T& value) {
        if constexpr (std::is_enum_v<T>) {
            mix(static_cast<std::size_t>(value));
        } else if constexpr (isOptional<T>::value) {
            // The presence flag goes in first, so an empty optional and one holding 0 feed
            // different sequences.
            mix(value.has_value() ? 1U : 0U);
            if (value) {
                combine(*value);
            }
        } else if constexpr (isRange<T>::value) {
            // The size marks where a list ends: {1},{2,3} and {1,2},{3} would otherwise feed the
            // same values.
            mix(value.size());
            for (const auto& element : value) {
                combine(element);
            }
        } else {
            mix(std::hash<T>{}(value));
        }
        return *this;
    }

    template <class... T> Hasher& combineAll(const T&... values) {
        (combine(values), ...);
        return *this;
    }

    std::size_t finalize() const { return state; }

private:
    template <class T> struct isOptional : std::false_type {};
    template <class T> struct isOptional<std::optional<T>> : std::true_type {};
    template <class T> struct isRange : std::false_type {};
    template <class T> struct isRange<std::vector<T>> : std::true_type {};
    template <class T> struct isRange<std::set<T>> : std::true_type {};

    void mix(std::size_t value) {
        // boost::hash_combine's mixing step, widened to 64 bits.
        state ^= value + 0x9e3779b97f4a7c15ULL + (state << 6) + (state >> 2);
    }

    std::size_t state = 0xcbf29ce484222325ULL;
};

} // namespace profinet
