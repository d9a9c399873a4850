#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace profinet::bench {

/// The low 48 bits of `value` as a MAC address text ("00:1b:1b:00:00:08").
inline std::string macText(uint64_t value) {
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", unsigned(value >> 40 & 0xFF),
                  unsigned(value >> 32 & 0xFF), unsigned(value >> 24 & 0xFF),
                  unsigned(value >> 16 & 0xFF), unsigned(value >> 8 & 0xFF),
                  unsigned(value & 0xFF));
    return text;
}

} // namespace profinet::bench
