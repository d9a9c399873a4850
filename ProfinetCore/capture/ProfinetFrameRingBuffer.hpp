#pragma once

#include "model/ProfinetCapturedFrame.hpp"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/strand.hpp>

#include <cstdint>
#include <deque>
#include <vector>

namespace profinet {

/// Keeps the newest captured frames up to a byte limit, dropping the oldest first. An actor:
/// its frames live on its own strand, and the operations may be awaited from any executor.
class ProfinetFrameRingBuffer {
public:
    /// The smallest limit: smaller ones are raised to it.
    static constexpr int64_t minimumByteLimit = 1024;

    /// `byteLimit` below 1024 becomes 1024.
    ProfinetFrameRingBuffer(asio::any_io_executor executor, int64_t byteLimit);

    /// The bytes of all frames kept never exceed this.
    int64_t byteLimit() const { return limit; }

    /// Keeps the frame, then drops the oldest frames until the kept bytes fit the limit (a frame
    /// larger than the limit therefore leaves the buffer empty).
    asio::awaitable<void> append(ProfinetCapturedFrame frame);
    /// The kept frames, oldest first.
    asio::awaitable<std::vector<ProfinetCapturedFrame>> snapshot();
    /// Drops every frame.
    asio::awaitable<void> removeAll();
    /// The byte count of the kept frames.
    asio::awaitable<int64_t> byteCount();
    /// How many frames the limit has pushed out since the start or the last removeAll.
    asio::awaitable<uint64_t> droppedFrameCount();

private:
    asio::strand<asio::any_io_executor> strand;
    const int64_t limit;
    std::deque<ProfinetCapturedFrame> frames;
    int64_t keptBytes = 0;
    uint64_t dropped = 0;
};

} // namespace profinet
