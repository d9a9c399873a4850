// libFuzzer target: the service's reading of a command from any local process. A command that
// reads must write and read back to the same value.
#include "protocol/VantorelCodec.hpp"
#include "protocol/VantorelCommand.hpp"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace codec = profinet::VantorelCodec;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto command = codec::decode<profinet::VantorelCommand>(text);
    if (command) {
        const auto encoded = codec::encode(*command);
        if (!encoded) {
            __builtin_trap();
        }
        const auto again = codec::decode<profinet::VantorelCommand>(*encoded);
        if (!again || !(*again == *command)) {
            __builtin_trap();
        }
    }
    return 0;
}
