#pragma once

#include <cstdint>
#include <cstdlib>

namespace profinet {

/// A number the environment names for a seeded simulation (its first seed, how many schedules),
/// or `otherwise`: CI runs the fixed set, a long search names more.
inline uint64_t numberFromEnvironment(const char* name, uint64_t otherwise) {
    const char* value = std::getenv(name);
    return value ? std::strtoull(value, nullptr, 10) : otherwise;
}

} // namespace profinet
