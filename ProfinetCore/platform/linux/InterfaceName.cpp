#include "platform/linux/InterfaceName.hpp"

#include <net/if.h>

#include <algorithm>

namespace profinet {

bool isSafeInterfaceName(std::string_view name) {
    // IFNAMSIZ counts the terminating zero byte.
    if (name.empty() || name.size() >= IFNAMSIZ || name == "." || name == ".." ||
        name.front() == '-') {
        return false;
    }
    // The kernel's own test (dev_valid_name) refuses isspace() characters in the C locale.
    return std::none_of(name.begin(), name.end(), [](char character) {
        return character == '/' || character == ':' || character == ' ' || character == '\t' ||
               character == '\n' || character == '\v' || character == '\f' || character == '\r' ||
               character == '\0';
    });
}

} // namespace profinet
