#include "rpc/ProfinetRPCInventorySnapshot.hpp"

#include <charconv>

namespace profinet {

std::string ProfinetRPCInventorySnapshot::id() const {
    char digits[32];
    auto [end, error] = std::to_chars(digits, digits + sizeof digits, secondsSince1970(loadedAt));
    (void)error; // 32 characters hold the shortest form of every double
    return host + "-" + std::string(digits, end);
}

} // namespace profinet
