/*
 * Keeps captured frames in a deque beside a running byte total and a drop counter. Each operation
 * wraps its work in a lambda and hands it to runOn with the strand, so outside the constructor
 * these three members are touched only inside such lambdas. keptBytes must equal the summed sizes
 * of the frames held, which is why every change to the deque adjusts it in the same lambda.
 */
#include "capture/ProfinetFrameRingBuffer.hpp"

#include "runtime/RunOn.hpp"

#include <algorithm>

namespace profinet {

ProfinetFrameRingBuffer::ProfinetFrameRingBuffer(asio::any_io_executor executor, int64_t byteLimit)
    : strand(asio::make_strand(std::move(executor))), limit(std::max(byteLimit, minimumByteLimit)) {
}

asio::awaitable<void> ProfinetFrameRingBuffer::append(ProfinetCapturedFrame frame) {
    // The lambda is mutable so that the captured frame can be moved, not copied, into the deque.
    auto keep = [this, frame = std::move(frame)]() mutable {
        keptBytes += static_cast<int64_t>(frame.bytes.size());
        frames.push_back(std::move(frame));
        // With a limit of 1024 and frames of 600 and 400 bytes, adding 300 gives 1300; dropping
        // the 600 leaves 700 and ends the loop.
        while (keptBytes > limit && !frames.empty()) {
            keptBytes -= static_cast<int64_t>(frames.front().bytes.size());
            frames.pop_front();
            ++dropped;
        }
    };
    co_await runtime::runOn(strand, std::move(keep));
}

asio::awaitable<std::vector<ProfinetCapturedFrame>> ProfinetFrameRingBuffer::snapshot() {
    auto copy = [this] { return std::vector<ProfinetCapturedFrame>(frames.begin(), frames.end()); };
    co_return co_await runtime::runOn(strand, std::move(copy));
}

asio::awaitable<void> ProfinetFrameRingBuffer::removeAll() {
    auto clear = [this] {
        frames.clear();
        keptBytes = 0;
        dropped = 0;
    };
    co_await runtime::runOn(strand, std::move(clear));
}

asio::awaitable<int64_t> ProfinetFrameRingBuffer::byteCount() {
    auto count = [this] { return keptBytes; };
    co_return co_await runtime::runOn(strand, std::move(count));
}

asio::awaitable<uint64_t> ProfinetFrameRingBuffer::droppedFrameCount() {
    auto count = [this] { return dropped; };
    co_return co_await runtime::runOn(strand, std::move(count));
}

} // namespace profinet
