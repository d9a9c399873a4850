/*
 * Drives the DCP frame router over an in-memory adapter and checks both ways a frame can leave it:
 * as the answer to a waiting request, and through the frame stream. A test typically opens the
 * stream first, then sends, while the fake's responder or an explicit deliver queues the frames
 * that the router reads. Requests are matched by XID, source MAC and service, so the helper frames
 * vary just these fields. Stopping the router before draining lets the stream reach its end
 * instead of running into the helper's timeout. The last tests cover the error texts, the fixture
 * lengths and how a matcher normalises its MAC.
 */
#include "engine/ProfinetDCPFrameRouter.hpp"
#include "runtime/Race.hpp"
#include "runtime/TaskGroup.hpp"

#include "FakeFrameIO.hpp"
#include "ProfinetCore/runtime/RunAsync.hpp"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <iomanip>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace profinet {
namespace {

using namespace std::chrono_literals;
using runtime::TimedOut;
using testing::FakeFrameIO;
using testing::hexBytes;
using testing::millisecondsSince;
using testing::runAsync;

using RequestResult = tl::expected<Frame, ProfinetDCPOperationError>;

} // namespace

// Readable failures: the frame in hex, or the error's message.
void PrintTo(const RequestResult& result, std::ostream* out) {
    if (!result) {
        *out << "error: " << errorDescription(result.error());
        return;
    }
    *out << "frame:";
    // The byte is widened to int because an uint8_t would print as a character. The width applies
    // to one output only, so it is set again for each byte, while 0x0e still comes out as "0e".
    for (const auto byte : *result) {
        *out << ' ' << std::hex << std::setw(2) << std::setfill('0') << int{byte};
    }
}

namespace {

// The two addresses differ in their last byte alone, so a comparison that stopped short of the
// full MAC would take one device's answer for the other's.
constexpr auto deviceMAC = "00 0e 8c 12 34 56";
constexpr auto otherDeviceMAC = "00 0e 8c 12 34 57";

/// A DCP response to this adapter (02:00:00:00:00:01) as a device sends it, padded to the
/// Ethernet minimum of 60 bytes. Fields are given as hex.
Frame dcpResponse(std::string_view sourceMAC, std::string_view frameID, std::string_view serviceID,
                  std::string_view serviceType, std::string_view xid,
                  std::string_view vlanTag = "") {
    // The pieces need no separators between them: hexBytes pairs up digits and skips blanks, so
    // each argument only has to hold whole bytes. An empty vlanTag adds nothing and leaves an
    // untagged frame.
    std::string hex;
    hex += "02 00 00 00 00 01"; // destination: this adapter
    hex += sourceMAC;           // source: the answering device
    hex += vlanTag;             // optional 802.1Q tag: 81 00, then the tag control information
    hex += "88 92";             // EtherType PROFINET
    hex += frameID;             // FE FD Get/Set response, FE FF Identify response
    hex += serviceID;           // 03 Get, 04 Set, 05 Identify
    hex += serviceType;         // 01 success, 05 request not supported
    hex += xid;                 // transaction ID
    hex += "00 00 00 00";       // ResponseDelay, DCPDataLength 0 (the router reads no blocks)
    auto frame = hexBytes(hex);
    // The fields make 26 bytes (12 for the addresses, 2 EtherType, 2 frame ID, 2 service, 4 XID, 4
    // delay and length), or 30 with a VLAN tag, and zeros fill the rest. Taking the maximum means
    // that the resize can pad but never cut.
    frame.resize(std::max<std::size_t>(frame.size(), 60));
    return frame;
}

/// The answer to getRequest: a Get response from the device, transaction 0x1001.
Frame getResponse() {
    // The XID is written in network byte order, so 00 00 10 01 is the 0x1001 that the tests give
    // to their matchers.
    return dcpResponse(deviceMAC, "FE FD", "03", "01", "00 00 10 01");
}

Frame truncated(Frame frame, std::size_t length) {
    // Cut to 20 bytes, an untagged response keeps its 14-byte Ethernet header, the frame ID, both
    // service bytes and just two of the four XID bytes, so the XID can't be read from it.
    frame.resize(length);
    return frame;
}

/// A DCP Get request for the device's NameOfStation, transaction 0x1001. The router sends it as
/// it is; only the answers are read.
const Frame getRequest = hexBytes("00 0e 8c 12 34 56" // destination: the device
                                  "02 00 00 00 00 01" // source: this adapter
                                  "88 92"             // EtherType PROFINET
                                  "FE FD 03 00"       // Get/Set request, Get, request
                                  "00 00 10 01"       // Xid
                                  "00 00 00 02"       // ResponseDelay (unicast), DCPDataLength
                                  "02 02"             // option NameOfStation
                                  "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
                                  "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"); // to 60

/// An LLDP frame, never a DCP response; `marker` tells frames apart.
Frame lldpFrame(uint8_t marker) {
    // The source is the same device that sends the DCP answers, so only the EtherType and what
    // follows it tell this frame from a response.
    auto frame = hexBytes("01 80 c2 00 00 0e"            // LLDP multicast
                          "00 0e 8c 12 34 56"            // source
                          "88 cc"                        // EtherType LLDP
                          "02 07 04 00 0e 8c 12 34 56"); // chassis ID TLV
    // The marker lands at offset 23, behind the 14-byte header and the 9-byte TLV, and zeros
    // follow up to 60 bytes. Being one byte, it repeats after 256 frames.
    frame.push_back(marker);
    frame.resize(60);
    return frame;
}

/// The error of a send, if it failed.
std::optional<ProfinetDCPOperationError>
sendError(const tl::expected<void, ProfinetDCPOperationError>& sent) {
    // Success has no value to compare, so it becomes nullopt; a test can then compare the result
    // directly with the error it expects.
    return sent ? std::nullopt : std::make_optional(sent.error());
}

/// Takes everything the stream still delivers, until its end (or 1 s of silence).
asio::awaitable<std::vector<Frame>> drain(runtime::Stream<Frame>& stream) {
    std::vector<Frame> frames;
    for (;;) {
        // Two layers come back: the outer one is empty when the second has passed, the inner one
        // when the stream has ended. Both finish the loop, so a caller that must see the real end
        // stops the router first.
        auto next = co_await runtime::withTimeout(stream.next(), 1s);
        if (!next || !*next) {
            co_return frames;
        }
        frames.push_back(std::move(**next));
    }
}

/// Waits until the stream delivers a frame; nothing after 500 ms or at its end.
asio::awaitable<std::optional<Frame>> nextFrame(runtime::Stream<Frame>& stream) {
    // A timeout and the end of the stream both give nullopt here. Tests that must tell them apart
    // await stream.next() themselves.
    auto next = co_await runtime::withTimeout(stream.next(), 500ms);
    co_return next ? std::move(*next) : std::nullopt;
}

// Every router test runs with both readers: one that blocks in the I/O's receive on a thread,
// and one that waits in the event loop on the I/O's descriptor (the packet socket's way).
struct RouterTest : ::testing::TestWithParam<FakeFrameIO::Readiness> {
    // Shared with the router, so a test can still read what was sent or requested after the router
    // is gone. Tests that run through a table of cases put a new fake here before each case, and
    // makeRouter picks up whichever one is set at that time.
    std::shared_ptr<FakeFrameIO> io = std::make_shared<FakeFrameIO>(GetParam());

    /// A router over the fake on the test's executor.
    asio::awaitable<std::unique_ptr<ProfinetDCPFrameRouter>> makeRouter() {
        // The executor is only known inside a running coroutine, which is why the router is built
        // here and not in the fixture's constructor.
        co_return std::make_unique<ProfinetDCPFrameRouter>(co_await asio::this_coro::executor, io);
    }
};

TEST_P(RouterTest, ResponseGoesToTheRequestWithTheSameXIDServiceAndSourceMAC) {
    // The answer is an index into received, naming the frame that must complete the request;
    // nullopt means that none may and the request has to time out.
    struct Case {
        const char* name;
        ProfinetDCPResponseMatcher matcher;
        std::vector<Frame> received; // answered to the request, in this order
        std::optional<std::size_t> answer;
    };
    const auto get = ProfinetDCPResponseMatcher(0x1001, "00:0e:8c:12:34:56", 3);
    // In the first case each of the first three frames differs from the wanted one in a single
    // field, so each checks one comparison on its own; the real answer is the fifth frame, index
    // 4. A response with service type 05 also completes the request, so judging success is left to
    // the caller.
    const Case cases[] = {
        {"only the frame matching all three",
         get,
         {dcpResponse(deviceMAC, "FE FD", "03", "01", "00 00 10 02"),      // other XID
          dcpResponse(deviceMAC, "FE FD", "04", "01", "00 00 10 01"),      // other service
          dcpResponse(otherDeviceMAC, "FE FD", "03", "01", "00 00 10 01"), // other device
          lldpFrame(1), getResponse()},
         4},
        {"MAC text in uppercase",
         ProfinetDCPResponseMatcher(0x1001, "00:0E:8C:12:34:56", 3),
         {getResponse()},
         0},
        {"VLAN-tagged answer (VLAN 10)",
         get,
         {dcpResponse(deviceMAC, "FE FD", "03", "01", "00 00 10 01", "81 00 00 0a")},
         0},
        {"request not supported is an answer",
         get,
         {dcpResponse(deviceMAC, "FE FD", "03", "05", "00 00 10 01")},
         0},
        {"Set answer to a Signal, after a Get answer with the same XID",
         ProfinetDCPResponseMatcher(0x1001, "00:0e:8c:12:34:56", 4),
         {getResponse(), dcpResponse(deviceMAC, "FE FD", "04", "01", "00 00 10 01")},
         1},
        {"first of two equal answers", get, {getResponse(), getResponse()}, 0},
        {"Identify answer with the same XID",
         get,
         {dcpResponse(deviceMAC, "FE FF", "05", "01", "00 00 10 01")},
         std::nullopt},
        {"nothing but a truncated answer", get, {truncated(getResponse(), 20)}, std::nullopt},
    };
    for (const auto& testCase : cases) {
        io = std::make_shared<FakeFrameIO>();
        // The fake calls this from within send and queues the frames before send returns, so an
        // answer may be read while the request is still being sent. Capturing testCase by
        // reference works because runAsync finishes before the loop moves on.
        io->respondWith([&](std::span<const uint8_t>) { return testCase.received; });
        runAsync([&]() -> asio::awaitable<void> {
            auto router = co_await makeRouter();
            // Taken before the request goes out, so that the stream holds the frames from the
            // first one on.
            auto stream = co_await router->frames();
            // A short wait where no answer can come, a generous one where it must.
            const double timeout = testCase.answer ? 1.0 : 0.05;
            const auto result = co_await router->sendAndWait(getRequest, testCase.matcher, timeout);
            if (testCase.answer) {
                EXPECT_EQ(result, RequestResult(testCase.received[*testCase.answer]))
                    << testCase.name;
            } else {
                // The error carries the matcher itself, which is how the message can name the
                // service and the device.
                EXPECT_EQ(result,
                          RequestResult(tl::unexpected(
                              ProfinetDCPFrameRouterError::requestTimedOut(testCase.matcher))))
                    << testCase.name;
            }
            // Frames already buffered survive the stop, and the stream then ends, so drain returns
            // without waiting out its second of silence.
            co_await router->stop();
            // Every frame is streamed, the answer included, in arrival order.
            const auto streamed = co_await drain(stream);
            // Frames that matched no request, the truncated one among them, must appear here too:
            // matching decides who gets an answer, not what is streamed.
            EXPECT_EQ(streamed, testCase.received) << testCase.name;
            EXPECT_EQ(io->sentFrames(), std::vector<Frame>{getRequest}) << testCase.name;
        });
    }
}

TEST_P(RouterTest, ConcurrentRequestsEachReceiveTheirOwnAnswer) {
    runAsync(
        [&]() -> asio::awaitable<void> {
            auto router = co_await makeRouter();
            auto stream = co_await router->frames();
            // Sized in advance because each task keeps a reference to its element; growing the
            // vector later could move the elements away from under them.
            std::vector<RequestResult> results(3);
            runtime::TaskGroup requests(co_await asio::this_coro::executor);
            const char* xids[] = {"00 00 00 01", "00 00 00 02", "ff ff ff ff"};
            for (std::size_t index = 0; index < 3; ++index) {
                // The lambda captures nothing and takes all it needs as parameters, which are kept
                // in the coroutine's frame. Captures would live in the temporary lambda object,
                // which is gone by the time the coroutine resumes.
                requests.spawn([](ProfinetDCPFrameRouter& shared, uint32_t xid,
                                  RequestResult& result) -> asio::awaitable<void> {
                    // All three requests send the same bytes, whose XID is 0x1001; only the
                    // matchers differ. The router therefore has to match by what the matcher says
                    // and not by what the frame contains.
                    result = co_await shared.sendAndWait(
                        getRequest, ProfinetDCPResponseMatcher(xid, "00:0e:8c:12:34:56", 3), 1.0);
                }(*router, index == 2 ? 0xffffffffU : static_cast<uint32_t>(index + 1),
                                                         results[index]));
            }
            // Answered in reverse order, with a stray answer nobody waits for in between.
            while (io->sentFrames().size() < 3) {
                asio::steady_timer pause(co_await asio::this_coro::executor, 1ms);
                co_await pause.async_wait(asio::use_awaitable);
            }
            // XID 9 belongs to no request, so this frame must complete none of them and still
            // count among the four streamed ones.
            const auto stray = dcpResponse(deviceMAC, "FE FD", "03", "01", "00 00 00 09");
            io->deliver({dcpResponse(deviceMAC, "FE FD", "03", "01", xids[2]), stray,
                         dcpResponse(deviceMAC, "FE FD", "03", "01", xids[1]),
                         dcpResponse(deviceMAC, "FE FD", "03", "01", xids[0])});
            co_await requests.wait();
            for (std::size_t index = 0; index < 3; ++index) {
                EXPECT_EQ(results[index],
                          RequestResult(dcpResponse(deviceMAC, "FE FD", "03", "01", xids[index])));
            }
            co_await router->stop();
            const auto streamed = co_await drain(stream);
            // Three answers and the stray one.
            EXPECT_EQ(streamed.size(), 4U);
        },
        4);
}

TEST_P(RouterTest, DuplicateRequestFailsAtOnceAndSendsNothing) {
    runAsync([&]() -> asio::awaitable<void> {
        auto router = co_await makeRouter();
        const auto matcher = ProfinetDCPResponseMatcher(0x1001, "00:0e:8c:12:34:56", 3);
        std::optional<RequestResult> first;
        // Started alongside the test's own coroutine, so that this request is pending while the
        // second one is tried.
        asio::co_spawn(co_await asio::this_coro::executor,
                       router->sendAndWait(getRequest, matcher, 1.0),
                       [&](std::exception_ptr, RequestResult result) { first = result; });
        // Same device and XID, other letter case: the same request.
        const auto start = std::chrono::steady_clock::now();
        const auto second = co_await router->sendAndWait(
            getRequest, ProfinetDCPResponseMatcher(0x1001, "00:0E:8C:12:34:56", 3), 1.0);
        // The expected error holds the lowercase matcher although the second request spelled its
        // MAC in uppercase; the two are equal because a matcher lowercases its MAC when it is
        // created.
        EXPECT_EQ(second, RequestResult(tl::unexpected(
                              ProfinetDCPFrameRouterError::duplicateRequest(matcher))));
        // Far below the request's timeout of 1 s, so the refusal can't be the result of waiting.
        EXPECT_LT(millisecondsSince(start), 100);
        // Only the first request reached the adapter; the duplicate was refused before sending.
        EXPECT_EQ(io->sentFrames().size(), 1U);

        // The first one still waits and gets its answer.
        io->deliver(getResponse());
        while (!first) {
            asio::steady_timer pause(co_await asio::this_coro::executor, 1ms);
            co_await pause.async_wait(asio::use_awaitable);
        }
        EXPECT_EQ(first, std::make_optional(RequestResult(getResponse())));
        co_await router->stop();
    });
}

TEST_P(RouterTest, UnansweredRequestTimesOutAfterAtLeastTenMilliseconds) {
    struct Case {
        double timeoutSeconds;
        long long shortestMilliseconds;
    };
    // Timeouts below 10 ms are raised to 10 ms: 0.0 and -1.0 both wait at least that long, while
    // 0.03 is kept and gives 30 ms.
    const Case cases[] = {{0.0, 10}, {-1.0, 10}, {0.03, 30}};
    for (const auto& testCase : cases) {
        io = std::make_shared<FakeFrameIO>();
        runAsync([&]() -> asio::awaitable<void> {
            auto router = co_await makeRouter();
            const auto matcher = ProfinetDCPResponseMatcher(0x1001, "00:0e:8c:12:34:56", 3);
            const auto start = std::chrono::steady_clock::now();
            const auto result =
                co_await router->sendAndWait(getRequest, matcher, testCase.timeoutSeconds);
            const auto elapsed = millisecondsSince(start);
            EXPECT_EQ(result, RequestResult(tl::unexpected(
                                  ProfinetDCPFrameRouterError::requestTimedOut(matcher))));
            EXPECT_GE(elapsed, testCase.shortestMilliseconds);
            // The upper bound leaves room for a busy machine but still shows that a negative
            // timeout doesn't turn into a long wait.
            EXPECT_LT(elapsed, 300);

            // The router goes on: the next request is answered.
            io->respondWith(
                [](std::span<const uint8_t>) { return std::vector<Frame>{getResponse()}; });
            // The matcher is the same as that of the request that timed out, so this also shows
            // that the timed-out entry was removed; otherwise the call would fail as a duplicate.
            const auto answered = co_await router->sendAndWait(getRequest, matcher, 1.0);
            EXPECT_EQ(answered, RequestResult(getResponse()));
            co_await router->stop();
        });
    }
}

TEST_P(RouterTest, CancelledRequestEndsWithCancelledAndItsLateAnswerIsOnlyStreamed) {
    runAsync([&]() -> asio::awaitable<void> {
        auto executor = co_await asio::this_coro::executor;
        auto router = co_await makeRouter();
        auto stream = co_await router->frames();
        const auto matcher = ProfinetDCPResponseMatcher(0x1001, "00:0e:8c:12:34:56", 3);
        asio::cancellation_signal cancel;
        std::optional<RequestResult> cancelled;
        // With a timeout of 10 s, only the cancellation can end this request within the time the
        // test allows.
        asio::co_spawn(executor, router->sendAndWait(getRequest, matcher, 10.0),
                       asio::bind_cancellation_slot(
                           cancel.slot(),
                           [&](std::exception_ptr, RequestResult result) { cancelled = result; }));
        // Cancelling before the frame is out would test a request that hasn't started waiting.
        while (io->sentFrames().empty()) {
            asio::steady_timer pause(executor, 1ms);
            co_await pause.async_wait(asio::use_awaitable);
        }
        const auto start = std::chrono::steady_clock::now();
        cancel.emit(asio::cancellation_type::terminal);
        // Bounded at 500 ms, so a request that ignores the cancellation fails the comparison below
        // instead of hanging the test.
        while (!cancelled && millisecondsSince(start) < 500) {
            asio::steady_timer pause(executor, 1ms);
            co_await pause.async_wait(asio::use_awaitable);
        }
        EXPECT_EQ(cancelled,
                  std::make_optional(RequestResult(tl::unexpected(runtime::Cancelled{}))));

        // The late answer reaches only the stream.
        io->deliver(getResponse());
        const auto streamed = co_await nextFrame(stream);
        EXPECT_EQ(streamed, getResponse());

        // The entry is gone: the same request again is no duplicate.
        io->respondWith([](std::span<const uint8_t>) { return std::vector<Frame>{getResponse()}; });
        const auto again = co_await router->sendAndWait(getRequest, matcher, 1.0);
        EXPECT_EQ(again, RequestResult(getResponse()));
        co_await router->stop();
    });
}

TEST_P(RouterTest, StopFailsWaitingRequestsEndsTheStreamAndRefusesEverythingAfter) {
    runAsync(
        [&]() -> asio::awaitable<void> {
            auto router = co_await makeRouter();
            auto stream = co_await router->frames();
            std::vector<RequestResult> results(2);
            runtime::TaskGroup requests(co_await asio::this_coro::executor);
            for (uint32_t xid : {1U, 2U}) {
                // XIDs start at 1 and the results at 0, hence xid - 1: transaction 2 writes to
                // results[1]. The 10 s timeout keeps both requests waiting until the stop.
                requests.spawn([](ProfinetDCPFrameRouter& shared, uint32_t transaction,
                                  RequestResult& result) -> asio::awaitable<void> {
                    result = co_await shared.sendAndWait(
                        getRequest, ProfinetDCPResponseMatcher(transaction, "00:0e:8c:12:34:56", 3),
                        10.0);
                }(*router, xid, results[xid - 1]));
            }
            // Both requests must be waiting when the router stops, or the test would only show the
            // refusal of new ones.
            while (io->sentFrames().size() < 2) {
                asio::steady_timer pause(co_await asio::this_coro::executor, 1ms);
                co_await pause.async_wait(asio::use_awaitable);
            }
            const auto start = std::chrono::steady_clock::now();
            co_await router->stop();
            // The tasks write into results, so they have to finish before it is compared.
            co_await requests.wait();
            EXPECT_LT(millisecondsSince(start), 300);
            const RequestResult stopped = tl::unexpected(ProfinetDCPFrameRouterError::stopped());
            EXPECT_EQ(results, std::vector<RequestResult>(2, stopped));
            // Awaited directly, without a helper, because a timeout would also look like nullopt;
            // here it has to be the end of the stream.
            const auto end = co_await stream.next();
            EXPECT_EQ(end, std::nullopt);

            const auto sent = co_await router->send(getRequest);
            EXPECT_EQ(sendError(sent),
                      ProfinetDCPOperationError(ProfinetDCPFrameRouterError::stopped()));
            const auto request = co_await router->sendAndWait(
                getRequest, ProfinetDCPResponseMatcher(3, "00:0e:8c:12:34:56", 3), 1.0);
            EXPECT_EQ(request, stopped);
            // Still the two frames from before the stop, so both refused calls ended without
            // touching the adapter.
            EXPECT_EQ(io->sentFrames().size(), 2U);

            // A stream taken from a stopped router has ended already; start does nothing.
            auto late = co_await router->frames();
            const auto lateEnd = co_await late.next();
            EXPECT_EQ(lateEnd, std::nullopt);
            co_await router->start();
            // Stopping again must be harmless and must return, also after a start that did
            // nothing.
            co_await router->stop();
        },
        4);
}

TEST_P(RouterTest, ReaderFailureStopsTheRouterAndFailsWaitingRequests) {
    runAsync([&]() -> asio::awaitable<void> {
        auto router = co_await makeRouter();
        auto stream = co_await router->frames();
        // The failure is set from inside send, so it strikes only once the request is out. This
        // works because the fake calls its responder without holding its mutex, which
        // failNextReceive locks. The empty result adds no frame that could answer the request.
        io->respondWith([&](std::span<const uint8_t>) {
            io->failNextReceive(ProfinetDCPDiscoveryError::receiveFailed("No such device"));
            return std::vector<Frame>{};
        });
        const auto result = co_await router->sendAndWait(
            getRequest, ProfinetDCPResponseMatcher(0x1001, "00:0e:8c:12:34:56", 3), 10.0);
        // The texts nest: the adapter's "No such device" gets the discovery error's sentence in
        // front, and that whole text becomes the router error's detail, which errorDescription
        // prefixes once more.
        const auto failure = ProfinetDCPFrameRouterError::receiveFailed(
            "Could not read PROFINET DCP responses. No such device");
        EXPECT_EQ(result, RequestResult(tl::unexpected(failure)));
        EXPECT_EQ(failure.errorDescription(),
                  "The PROFINET interface reader failed: Could not read PROFINET DCP responses. "
                  "No such device");
        const auto end = co_await stream.next();
        EXPECT_EQ(end, std::nullopt);
        // After a reader failure the router behaves as if stopped: the waiting request learns the
        // cause, while later calls just get the stopped error.
        const auto sent = co_await router->send(getRequest);
        EXPECT_EQ(sendError(sent),
                  ProfinetDCPOperationError(ProfinetDCPFrameRouterError::stopped()));
        co_await router->stop();
    });
}

TEST_P(RouterTest, SendErrorReachesTheCallerAndTheRouterGoesOn) {
    runAsync([&]() -> asio::awaitable<void> {
        auto router = co_await makeRouter();
        const auto error = ProfinetDCPDiscoveryError::sendFailed("Network is down");
        // This stays in force until it is cleared with nullopt, so it covers both the plain send
        // and the request below.
        io->failSends(error);
        const auto matcher = ProfinetDCPResponseMatcher(0x1001, "00:0e:8c:12:34:56", 3);
        const auto sent = co_await router->send(getRequest);
        EXPECT_EQ(sendError(sent), ProfinetDCPOperationError(error));
        // The send error comes back as it is, and the request doesn't go on to wait for an answer
        // to a frame that never left.
        const auto request = co_await router->sendAndWait(getRequest, matcher, 1.0);
        EXPECT_EQ(request, RequestResult(tl::unexpected(error)));

        io->failSends(std::nullopt);
        io->respondWith([](std::span<const uint8_t>) { return std::vector<Frame>{getResponse()}; });
        // Using the same matcher again proves that the failed send left no pending entry behind.
        const auto answered = co_await router->sendAndWait(getRequest, matcher, 1.0);
        EXPECT_EQ(answered, RequestResult(getResponse()));
        const auto plainSend = co_await router->send(getRequest);
        EXPECT_TRUE(plainSend);
        co_await router->stop();
    });
}

TEST_P(RouterTest, FrameStreamIsBoundedByBytesAndCountsWhatItDrops) {
    struct Case {
        const char* name;
        std::size_t frames;
        std::size_t frameLength;
    };
    // 1,000 devices answering one Identify at once fit; a flood of full-size frames that nobody
    // reads does not, and only the newest 4 MiB are kept.
    const std::size_t fullFrame = 1514;
    // The number of full frames that fit, rounded down, since each is charged its 1514 bytes plus
    // a fixed overhead. Deriving it from the router's constants keeps the second case above the
    // bound if they change.
    const std::size_t kept = ProfinetDCPFrameRouter::frameStreamByteCapacity /
                             (fullFrame + ProfinetDCPFrameRouter::frameOverheadBytes);
    const Case cases[] = {
        {"ABurstOfSmallAnswers", 1000, 60},
        {"MoreThanTheBound", kept + 100, fullFrame},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        io = std::make_shared<FakeFrameIO>();
        runAsync([&]() -> asio::awaitable<void> {
            auto router = co_await makeRouter();
            auto stream = co_await router->frames();
            std::vector<Frame> burst;
            for (std::size_t marker = 0; marker < testCase.frames; ++marker) {
                // The marker wraps at 256, so frames 256 apart are equal; the checks on count and
                // order below still tell how many were kept.
                auto frame = lldpFrame(static_cast<uint8_t>(marker));
                frame.resize(testCase.frameLength);
                burst.push_back(std::move(frame));
            }
            // As the last frame of the burst it is also the newest, so it is among those that the
            // stream keeps.
            burst.push_back(getResponse()); // tells when the burst has been handled
            io->respondWith([&](std::span<const uint8_t>) { return burst; });
            // Nobody reads the stream while this waits, which is what makes the larger burst
            // overflow it.
            const auto answered = co_await router->sendAndWait(
                getRequest, ProfinetDCPResponseMatcher(0x1001, "00:0e:8c:12:34:56", 3), 1.0);
            EXPECT_TRUE(answered);
            co_await router->stop();
            const auto streamed = co_await drain(stream);
            // The newest frames whose bytes (and overhead) fit the bound.
            std::size_t expected = 0;
            std::size_t bytes = 0;
            // Counts from the newest frame back, as the oldest are the ones dropped, and stops at
            // the first frame that would pass the bound. A total exactly equal to the capacity
            // still fits.
            for (auto frame = burst.rbegin(); frame != burst.rend(); ++frame) {
                bytes += frame->size() + ProfinetDCPFrameRouter::frameOverheadBytes;
                if (bytes > ProfinetDCPFrameRouter::frameStreamByteCapacity) {
                    break;
                }
                ++expected;
            }
            // Guards the cases themselves: the small burst has to fit completely, and the large
            // one has to lose something, so neither can pass without testing its side of the
            // bound.
            EXPECT_EQ(testCase.frames < kept, expected == burst.size());
            EXPECT_EQ(streamed.size(), expected);
            EXPECT_TRUE(streamed == std::vector<Frame>(burst.end() - static_cast<std::ptrdiff_t>(
                                                                         expected),
                                                       burst.end()));
            // What is missing from the stream must be exactly what was counted. In the large case
            // the burst has kept + 101 frames; the short answer takes less room than a full frame,
            // so kept or kept + 1 of them fit and 101 or 100 are lost.
            EXPECT_EQ(router->lostFrameCount(), burst.size() - expected);
        });
    }
}

TEST_P(RouterTest, FramesTheSystemDroppedCountAsLost) {
    runAsync([&]() -> asio::awaitable<void> {
        auto router = co_await makeRouter();
        auto stream = co_await router->frames();
        co_await router->start();
        // Set before the frame is delivered, because this call doesn't wake the reader; the frame
        // does. The count is checked as soon as that frame arrives, so the router must have added
        // the drops by then.
        io->dropOnNextReceive(7);
        io->deliver(lldpFrame(1));
        EXPECT_EQ(co_await nextFrame(stream), lldpFrame(1));
        EXPECT_EQ(router->lostFrameCount(), 7U);
        co_await router->stop();
    });
}

TEST_P(RouterTest, NewFrameStreamEndsTheEarlierOneAndKeepsReceiving) {
    // The earlier stream's end, whether by the new call or by its consumer going away, must
    // never take the router's frames away from the newer stream.
    for (const bool dropEarlier : {false, true}) {
        io = std::make_shared<FakeFrameIO>();
        runAsync([&]() -> asio::awaitable<void> {
            auto router = co_await makeRouter();
            co_await router->start();
            auto earlier = co_await router->frames();
            auto newer = co_await router->frames();
            // The second frames() call alone has to end the earlier stream, without any frame
            // arriving or the router stopping.
            const auto earlierEnd = co_await earlier.next();
            EXPECT_EQ(earlierEnd, std::nullopt);
            if (dropEarlier) {
                // Moving the stream into a local destroys it at the closing brace, as if its
                // consumer had gone away. That must not detach the newer stream, which the
                // delivery below checks.
                auto gone = std::move(earlier);
            }
            io->deliver(lldpFrame(7));
            const auto received = co_await nextFrame(newer);
            EXPECT_EQ(received, lldpFrame(7)) << "drop earlier " << dropEarlier;
            co_await router->stop();
        });
    }
}

TEST_P(RouterTest, ReleasedRouterEndsItsReaderAndReadsInQuarterSecondWindows) {
    runAsync([&]() -> asio::awaitable<void> {
        auto router = co_await makeRouter();
        auto stream = co_await router->frames();
        co_await router->start();
        co_await router->start(); // one reader only
        io->deliver(lldpFrame(1));
        const auto received = co_await nextFrame(stream);
        EXPECT_EQ(received, lldpFrame(1));
        // A stop still waiting for the reader returns although the router goes away.
        bool stopReturned = false;
        // The router is destroyed below while this stop may still be suspended, so stop must not
        // need the router object once it resumes.
        asio::co_spawn(co_await asio::this_coro::executor, router->stop(),
                       [&](std::exception_ptr) { stopReturned = true; });
        router.reset();
        // No call to stop has been awaited here, and the stream still has to end once its router
        // is gone.
        const auto end = co_await stream.next();
        EXPECT_EQ(end, std::nullopt);
        const auto start = std::chrono::steady_clock::now();
        while (!stopReturned && millisecondsSince(start) < 500) {
            asio::steady_timer pause(co_await asio::this_coro::executor, 1ms);
            co_await pause.async_wait(asio::use_awaitable);
        }
        EXPECT_TRUE(stopReturned);
        // runAsync fails unless the reader has ended too.
    });
    // The thread reader blocks for at most a quarter second per read; the event-loop reader
    // waits that long in the loop and then reads without blocking.
    const auto windows = io->requestedWindows();
    // Without this check the comparison below would pass for a reader that never read, since two
    // empty vectors are equal.
    EXPECT_FALSE(windows.empty());
    // The values can be compared exactly, as 0.25 has an exact binary form and is passed through
    // unchanged.
    const double window = GetParam() == FakeFrameIO::Readiness::descriptor ? 0.0 : 0.25;
    EXPECT_EQ(windows, std::vector<double>(windows.size(), window));
}

// The generator replaces the numeric suffix, so the tests end in /Thread and /EventLoop.
// GoogleTest requires these names to be unique and free of blanks and punctuation.
INSTANTIATE_TEST_SUITE_P(Readers, RouterTest,
                         ::testing::Values(FakeFrameIO::Readiness::blockingReceive,
                                           FakeFrameIO::Readiness::descriptor),
                         [](const auto& reader) { return FakeFrameIO::readerName(reader.param); });

TEST(ProfinetDCPFrameRouterError, EveryCaseHasItsMessage) {
    using Error = ProfinetDCPFrameRouterError;
    struct Case {
        ProfinetDCPOperationError error;
        const char* message;
    };
    // The samples pin the formats: service in lowercase hex (0xfe), XID in decimal up to the
    // largest 32-bit value, and MAC in lowercase whatever the input. The detail "100% %@" must
    // come out unchanged, so it may not be used as a format string.
    const Case cases[] = {
        {Error::requestTimedOut(ProfinetDCPResponseMatcher(1, "00:0E:8C:12:34:56", 3)),
         "Timed out waiting for DCP service 0x3 from 00:0e:8c:12:34:56."},
        {Error::requestTimedOut(ProfinetDCPResponseMatcher(1, "00:0e:8c:12:34:56", 4)),
         "Timed out waiting for DCP service 0x4 from 00:0e:8c:12:34:56."},
        {Error::requestTimedOut(ProfinetDCPResponseMatcher(1, "00:0e:8c:12:34:56", 0xfe)),
         "Timed out waiting for DCP service 0xfe from 00:0e:8c:12:34:56."},
        {Error::duplicateRequest(ProfinetDCPResponseMatcher(4294967295U, "00:0e:8c:12:34:56", 3)),
         "A DCP request with XID 4294967295 is already pending for 00:0e:8c:12:34:56."},
        {Error::receiveFailed("100% %@"), "The PROFINET interface reader failed: 100% %@"},
        {Error::stopped(), "The PROFINET interface session stopped."},
        {ProfinetDCPDiscoveryError::sendFailed("x"), "Could not send the PROFINET DCP frame. x"},
        {runtime::Cancelled{}, "The operation was cancelled."},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(errorDescription(testCase.error), testCase.message);
    }
}

TEST(ProfinetDCPFrameRouterFixtures, FramesHaveTheEthernetMinimumLength) {
    // The request is written out in full and never resized, so a miscounted literal would show
    // here: 28 bytes of fields and 32 zeros make 60.
    EXPECT_EQ(getRequest.size(), 60U);
    EXPECT_EQ(getResponse().size(), 60U);
}

TEST(ProfinetDCPResponseMatcher, WritesTheMACAsItsSixBytesOnlyWhenCreated) {
    auto matcher = ProfinetDCPResponseMatcher(7, "AA:BB:CC:DD:EE:FF", 4);
    EXPECT_EQ(matcher.sourceMAC, "aa:bb:cc:dd:ee:ff");
    // As an answer's sender reads: two digits per byte, whatever the request's spelling.
    EXPECT_EQ(ProfinetDCPResponseMatcher(7, "2:0:0:0:D0:1", 4).sourceMAC, "02:00:00:00:d0:01");
    // The empty group between the two colons adds no byte, and 001 reads as 01, which leaves the
    // six values 02, 00, 00, 00, d0 and 01.
    EXPECT_EQ(ProfinetDCPResponseMatcher(7, "02:00::00:00:d0:001", 4).sourceMAC,
              "02:00:00:00:d0:01");
    // A text that names no six bytes sends no frame; it is kept, lowercased.
    EXPECT_EQ(ProfinetDCPResponseMatcher(7, "AA-BB-CC-DD-EE-FF", 4).sourceMAC, "aa-bb-cc-dd-ee-ff");
    EXPECT_EQ(matcher, ProfinetDCPResponseMatcher(7, "aa:bb:cc:dd:ee:ff", 4));
    // Equal matchers must have equal hashes, or a hashed container would miss an entry whose MAC
    // was spelled differently.
    EXPECT_EQ(std::hash<ProfinetDCPResponseMatcher>{}(matcher),
              std::hash<ProfinetDCPResponseMatcher>{}(
                  ProfinetDCPResponseMatcher(7, "aa:bb:cc:dd:ee:ff", 4)));
    EXPECT_NE(matcher, ProfinetDCPResponseMatcher(7, "aa:bb:cc:dd:ee:ff", 3));
    EXPECT_NE(matcher, ProfinetDCPResponseMatcher(8, "aa:bb:cc:dd:ee:ff", 4));
    // Only construction normalises. A MAC assigned later stays as written, so whoever sets the
    // field directly has to supply the lowercase two-digit form.
    matcher.sourceMAC = "AA:BB:CC:DD:EE:FF";
    EXPECT_EQ(matcher.sourceMAC, "AA:BB:CC:DD:EE:FF");
}

} // namespace
} // namespace profinet
