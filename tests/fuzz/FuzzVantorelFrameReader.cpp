// libFuzzer target: the frame reader on a stream from any local process, cut into pieces whose
// sizes the first input byte chooses; with a small limit, so that oversized frames are found.
#include "protocol/VantorelFrame.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::size_t pieceSize = std::size_t(data[0] % 32) + 1;
    const std::span<const uint8_t> stream(data + 1, size - 1);
    profinet::VantorelFrameReader reader(256);
    for (std::size_t offset = 0; offset < stream.size(); offset += pieceSize) {
        reader.append(stream.subspan(offset, std::min(pieceSize, stream.size() - offset)));
        while (true) {
            const auto next = reader.next();
            if (!next) {
                if (next.error().kind == profinet::VantorelFrameError::Kind::notAFrame) {
                    return 0;
                }
                continue;
            }
            if (!*next) {
                break;
            }
            if ((*next)->payload.size() > 256) {
                __builtin_trap();
            }
        }
    }
    return 0;
}
