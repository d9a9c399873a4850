#pragma once

// What the readers of a plant description share: the error they throw while reading (the
// loader turns it into its error text) and the reader of numbers.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace profinet::lab {

struct DescriptionError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] inline void fail(const std::string& path, const std::string& reason) {
    throw DescriptionError(path + ": " + reason);
}

// Numbers may be written as JSON numbers or as text ("0x002A"), since IDs read better in hex.
inline uint64_t number(const nlohmann::json& value, const std::string& path, uint64_t maximum) {
    uint64_t result = 0;
    if (value.is_number_unsigned()) {
        result = value.get<uint64_t>();
    } else if (value.is_string()) {
        auto digits = value.get<std::string>();
        size_t used = 0;
        try {
            result = std::stoull(digits, &used, 0);
        } catch (const std::exception&) {
            fail(path, "expected a number, got \"" + digits + "\"");
        }
        if (used != digits.size())
            fail(path, "expected a number, got \"" + digits + "\"");
    } else {
        fail(path, "expected a non-negative number");
    }
    if (result > maximum)
        fail(path, std::to_string(result) + " is larger than " + std::to_string(maximum));
    return result;
}

} // namespace profinet::lab
