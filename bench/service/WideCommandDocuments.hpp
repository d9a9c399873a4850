#pragma once

#include "protocol/VantorelFrame.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace profinet::bench {

/// A health command with an array of `elements` copies of `value` under a member no decoder
/// reads, padded with blanks to the largest frame: what a hostile client sends to keep the
/// service's decoding busy.
inline std::string wideArrayCommand(std::string_view value, std::size_t elements) {
    std::string document = R"({"health":{},"x":[)" + std::string(value);
    for (std::size_t index = 1; index < elements; ++index) {
        document += ',';
        document += value;
    }
    const std::size_t blanks = VantorelFrame::maximumPayloadSize - document.size() - 2;
    return document + std::string(blanks, ' ') + "]}";
}

} // namespace profinet::bench
