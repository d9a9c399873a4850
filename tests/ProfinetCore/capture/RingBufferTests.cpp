/*
 * Checks that the capture buffer keeps the newest frames whose bytes fit its limit and counts the
 * ones it drops. Frames carry a tag in their bytes, and a helper turns a snapshot back into a list
 * of tags, so a test can see which frames survived and in what order. The buffer's calls are
 * awaited, so the tests run as coroutines on the executor the buffer was built with; only the
 * limit is read without awaiting.
 */
#include "capture/ProfinetFrameRingBuffer.hpp"
#include "ProfinetCore/runtime/RunAsync.hpp"
#include "runtime/TaskGroup.hpp"

#include <asio/io_context.hpp>
#include <asio/this_coro.hpp>

#include <gtest/gtest.h>

#include <string>

namespace profinet {
namespace {

// Fills the frame with its tag. The size must be at least 1 when the frame goes to tags(), which
// reads the first byte of each.
ProfinetCapturedFrame frame(std::size_t size, uint8_t tag) {
    return {dateFromSecondsSince1970(tag), std::vector<uint8_t>(size, tag)};
}

/// The frames' tags, "1 2 3".
std::string tags(const std::vector<ProfinetCapturedFrame>& frames) {
    std::string result;
    for (const auto& kept : frames) {
        result += (result.empty() ? "" : " ") + std::to_string(kept.bytes.front());
    }
    return result;
}

TEST(ProfinetFrameRingBuffer, RaisesASmallLimitTo1024Bytes) {
    asio::io_context context;
    EXPECT_EQ(ProfinetFrameRingBuffer(context.get_executor(), 100).byteLimit(), 1024);
    EXPECT_EQ(ProfinetFrameRingBuffer(context.get_executor(), -1).byteLimit(), 1024);
    EXPECT_EQ(ProfinetFrameRingBuffer(context.get_executor(), 4096).byteLimit(), 4096);
}

TEST(ProfinetFrameRingBuffer, DropsTheOldestFramesBeyondTheByteLimit) {
    testing::runAsync([]() -> asio::awaitable<void> {
        ProfinetFrameRingBuffer buffer(co_await asio::this_coro::executor, 100);
        co_await buffer.append(frame(500, 1));
        co_await buffer.append(frame(500, 2));
        co_await buffer.append(frame(24, 3));
        // Exactly at the limit: all three stay.
        EXPECT_EQ(co_await buffer.byteCount(), 1024);
        EXPECT_EQ(tags(co_await buffer.snapshot()), "1 2 3");

        // One byte over: 1025 exceeds 1024, so frame 1 goes and 525 bytes remain.
        co_await buffer.append(frame(1, 4));
        EXPECT_EQ(tags(co_await buffer.snapshot()), "2 3 4");
        EXPECT_EQ(co_await buffer.byteCount(), 525);
        // 525 + 600 = 1125, so dropping frame 2 alone is enough and leaves 625.
        co_await buffer.append(frame(600, 5));
        EXPECT_EQ(tags(co_await buffer.snapshot()), "3 4 5");
        EXPECT_EQ(co_await buffer.droppedFrameCount(), 2U);

        // A frame larger than the limit pushes out everything, itself included.
        co_await buffer.append(frame(2000, 6));
        EXPECT_TRUE((co_await buffer.snapshot()).empty());
        EXPECT_EQ(co_await buffer.byteCount(), 0);

        co_await buffer.append(frame(10, 7));
        co_await buffer.removeAll();
        EXPECT_TRUE((co_await buffer.snapshot()).empty());
        EXPECT_EQ(co_await buffer.byteCount(), 0);
        // Clearing also resets the drop count, which was already 2 before the oversized frame
        // arrived.
        EXPECT_EQ(co_await buffer.droppedFrameCount(), 0U);
    });
}

TEST(ProfinetFrameRingBuffer, SerialisesAppendsFromManyTasks) {
    testing::runAsync(
        []() -> asio::awaitable<void> {
            const auto executor = co_await asio::this_coro::executor;
            ProfinetFrameRingBuffer buffer(executor, 10'000);
            runtime::TaskGroup appends(executor);
            // 200 frames of 100 bytes offer 20,000 bytes to a limit of 10,000, so 100 stay and 100
            // drop in whatever order the tasks run. That is why counts are compared and not tags.
            for (uint8_t tag = 1; tag <= 200; ++tag) {
                appends.spawn(buffer.append(frame(100, tag)));
            }
            co_await appends.wait();
            EXPECT_EQ((co_await buffer.snapshot()).size(), 100U);
            EXPECT_EQ(co_await buffer.byteCount(), 10'000);
            EXPECT_EQ(co_await buffer.droppedFrameCount(), 100U);
        },
        4);
}

} // namespace
} // namespace profinet
