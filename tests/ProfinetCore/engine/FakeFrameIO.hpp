#pragma once

#include "engine/ProfinetFrameIO.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <ostream>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace profinet::testing {

/// Bytes from annotated hex: pairs of hex digits, anything else (blanks, separators) ignored,
/// so a frame can be written field by field with a comment beside each field.
inline Frame hexBytes(std::string_view text) {
    auto digit = [](char character) -> int {
        if (character >= '0' && character <= '9') {
            return character - '0';
        }
        if (character >= 'a' && character <= 'f') {
            return character - 'a' + 10;
        }
        if (character >= 'A' && character <= 'F') {
            return character - 'A' + 10;
        }
        return -1;
    };
    Frame bytes;
    int high = -1;
    for (const char character : text) {
        const int value = digit(character);
        if (value < 0) {
            continue;
        }
        if (high < 0) {
            high = value;
        } else {
            bytes.push_back(static_cast<uint8_t>(high * 16 + value));
            high = -1;
        }
    }
    return bytes;
}

/// An in-memory adapter: frames queued by the test are what `receive` returns, and every sent
/// frame is recorded. A responder may answer sent frames with frames to receive. Thread-safe:
/// the router's reader thread calls `receive` while the test queues frames.
///
/// `receive` returns as soon as frames are queued, and otherwise after its window, at most
/// `longestWait`, so that tests stay short while the router asks for 0.25 s windows.
class FakeFrameIO : public ProfinetFrameIO {
public:
    using Responder = std::function<std::vector<Frame>(std::span<const uint8_t> sent)>;

    /// How a reader learns that frames wait: by blocking in `receive` on a thread, or by
    /// waiting in its event loop on a descriptor (an eventfd here, a packet socket for real).
    enum class Readiness { blockingReceive, descriptor };
    /// The reader's way as test names and listings show it.
    static const char* readerName(Readiness readiness) {
        return readiness == Readiness::descriptor ? "EventLoop" : "Thread";
    }
    friend void PrintTo(Readiness readiness, std::ostream* out) { *out << readerName(readiness); }

    explicit FakeFrameIO(std::chrono::milliseconds longestWait = std::chrono::milliseconds(5),
                         Readiness readiness = Readiness::blockingReceive)
        : longestWait(longestWait),
          readiness(readiness == Readiness::descriptor ? ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)
                                                       : -1) {}
    explicit FakeFrameIO(Readiness readiness)
        : FakeFrameIO(std::chrono::milliseconds(5), readiness) {}
    ~FakeFrameIO() override {
        if (readiness >= 0) {
            ::close(readiness);
        }
    }
    FakeFrameIO(const FakeFrameIO&) = delete;
    FakeFrameIO& operator=(const FakeFrameIO&) = delete;

    int readinessDescriptor() const override { return readiness; }

    /// Queues frames for the next `receive`.
    void deliver(std::vector<Frame> frames) {
        {
            std::lock_guard lock(mutex);
            queued.insert(queued.end(), frames.begin(), frames.end());
            signalReadable();
        }
        changed.notify_all();
    }
    void deliver(Frame frame) { deliver(std::vector<Frame>{std::move(frame)}); }

    /// The next `receive` fails with `error` (frames queued stay queued).
    void failNextReceive(ProfinetDCPDiscoveryError error) {
        {
            std::lock_guard lock(mutex);
            receiveFailure = std::move(error);
            signalReadable();
        }
        changed.notify_all();
    }

    /// The next read reports `count` frames dropped by the system.
    void dropOnNextReceive(std::uint64_t count) {
        std::lock_guard lock(mutex);
        systemDrops += count;
    }

    std::uint64_t takeDroppedFrameCount() override {
        std::lock_guard lock(mutex);
        return std::exchange(systemDrops, 0);
    }

    /// Every `send` fails with `error` until called with nothing.
    void failSends(std::optional<ProfinetDCPDiscoveryError> error) {
        std::lock_guard lock(mutex);
        sendFailure = std::move(error);
    }

    /// Called for every sent frame (outside the lock); its frames are queued for receiving.
    void respondWith(Responder function) {
        std::lock_guard lock(mutex);
        responder = std::move(function);
    }

    std::vector<Frame> sentFrames() const {
        std::lock_guard lock(mutex);
        return sent;
    }

    std::vector<double> requestedWindows() const {
        std::lock_guard lock(mutex);
        return windows;
    }

    tl::expected<void, ProfinetDCPDiscoveryError> send(std::span<const uint8_t> frame) override {
        Responder answer;
        {
            std::lock_guard lock(mutex);
            if (sendFailure) {
                return tl::unexpected(*sendFailure);
            }
            sent.emplace_back(frame.begin(), frame.end());
            answer = responder;
        }
        if (answer) {
            deliver(answer(frame));
        }
        return {};
    }

    tl::expected<std::vector<Frame>, ProfinetDCPDiscoveryError>
    receive(double timeoutSeconds) override {
        std::unique_lock lock(mutex);
        windows.push_back(timeoutSeconds);
        const auto window = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::duration<double>(std::max(timeoutSeconds, 0.01)));
        // A reader that waited on the descriptor reads without waiting, as from a socket.
        if (readiness < 0 || timeoutSeconds > 0) {
            changed.wait_for(lock, std::min(window, longestWait),
                             [&] { return !queued.empty() || receiveFailure; });
        }
        if (receiveFailure) {
            auto error = std::move(*receiveFailure);
            receiveFailure.reset();
            clearReadable();
            return tl::unexpected(std::move(error));
        }
        std::vector<Frame> frames(queued.begin(), queued.end());
        queued.clear();
        clearReadable();
        return frames;
    }

private:
    // Both under the lock: the descriptor is readable exactly while frames or a failure wait.
    void signalReadable() {
        if (readiness >= 0) {
            const uint64_t one = 1;
            [[maybe_unused]] const auto written = ::write(readiness, &one, sizeof one);
        }
    }
    void clearReadable() {
        if (readiness >= 0 && queued.empty() && !receiveFailure) {
            uint64_t count = 0;
            [[maybe_unused]] const auto read = ::read(readiness, &count, sizeof count);
        }
    }

    const std::chrono::milliseconds longestWait;
    const int readiness;
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::deque<Frame> queued;
    std::vector<Frame> sent;
    std::vector<double> windows;
    std::optional<ProfinetDCPDiscoveryError> receiveFailure;
    std::optional<ProfinetDCPDiscoveryError> sendFailure;
    Responder responder;
    std::uint64_t systemDrops = 0;
};

} // namespace profinet::testing
