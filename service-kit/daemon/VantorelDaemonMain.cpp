#include "daemon/VantorelDaemonMain.hpp"

#include "daemon/VantorelLog.hpp"
#include "engine/ProfinetDCPDiscoveryService.hpp"
#include "hostnetwork/ProfinetDHCPClientWatch.hpp"
#include "listener/VantorelListener.hpp"
#include "memory/VantorelMemoryTracker.hpp"
#include "protocol/VantorelCodec.hpp"
#include "runtime/ProfinetLiveNetworkServiceBackend.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <malloc.h>
#include <optional>
#include <unistd.h>

namespace profinet::VantorelDaemonMain {

namespace {

void logLine(std::string_view line) {
    VantorelLog::line(line);
}

// On SIGUSR1, what the service's work for clients holds and the most it held since the last
// report, then a new peak from now: an operator or a benchmark can read it beside the
// process's resident memory.
void reportMemoryOnRequest(asio::signal_set& requests) {
    requests.async_wait([&requests](std::error_code error, int) {
        if (error) {
            return;
        }
        constexpr double mebibyte = 1024.0 * 1024.0;
        char line[160];
        std::snprintf(line, sizeof line,
                      "Memory for clients' work: %.1f MiB held, at most %.1f MiB since the last "
                      "report.",
                      static_cast<double>(VantorelMemoryTracker::heldInTotal()) / mebibyte,
                      static_cast<double>(VantorelMemoryTracker::peakInTotal()) / mebibyte);
        logLine(line);
        VantorelMemoryTracker::resetPeaks();
        reportMemoryOnRequest(requests);
    });
}

struct Arguments {
    SelfTestChoice selfTest;
    std::optional<std::string> socketPath;
    std::string group = std::string(defaultGroup);
    std::set<uid_t> allowedUsers;
    std::optional<std::string> error;
};

Arguments parse(const std::vector<std::string>& arguments) {
    Arguments parsed;
    parsed.selfTest = selfTestChoice(arguments);
    for (std::size_t index = 1; index < arguments.size(); ++index) {
        const auto& argument = arguments[index];
        const bool hasValue = index + 1 < arguments.size();
        if (argument == "--socket" && hasValue) {
            parsed.socketPath = arguments[++index];
        } else if (argument == "--group" && hasValue) {
            parsed.group = arguments[++index];
        } else if (argument == "--allow-user" && hasValue) {
            const auto& text = arguments[++index];
            char* end = nullptr;
            const unsigned long uid = std::strtoul(text.c_str(), &end, 10);
            if (text.empty() || *end != '\0' || uid > 0xFFFFFFFEul) {
                parsed.error = "--allow-user needs a numeric user id, not \"" + text + "\".";
            } else {
                parsed.allowedUsers.insert(static_cast<uid_t>(uid));
            }
        }
    }
    return parsed;
}

// An adapter's frame reader ends in this loop after its current wait or read (a reader on a
// thread of its own after at most one read window); let every reader end before the loop is
// destroyed.
void drainFrameReaders(asio::io_context& context) {
    context.restart();
    context.run_for(std::chrono::milliseconds(750));
}

// Ends the monitoring and the discovery service's sessions, then the event loop.
asio::awaitable<void> shutDown(std::shared_ptr<VantorelRuntime> runtime,
                               ProfinetDCPDiscoveryService& discovery, asio::io_context& context) {
    co_await runtime->shutdown();
    co_await discovery.shutdown();
    context.stop();
}

} // namespace

SelfTestChoice selfTestChoice(const std::vector<std::string>& arguments) {
    using Kind = SelfTestChoice::Kind;
    for (std::size_t index = 1; index < arguments.size(); ++index) {
        if (arguments[index] == "--self-test") {
            return {Kind::listing, {}};
        }
    }
    for (std::size_t index = 1; index < arguments.size(); ++index) {
        if (arguments[index] == "--self-test-scan") {
            if (index + 1 < arguments.size()) {
                return {Kind::scan, arguments[index + 1]};
            }
            break;
        }
    }
    return {};
}

void printReply(const VantorelReply& reply, std::FILE* output) {
    const auto encoded = VantorelCodec::encode(reply);
    if (!encoded) {
        return;
    }
    std::fwrite(encoded->data(), 1, encoded->size(), output);
    std::fflush(output);
    std::fwrite("\n", 1, 1, output);
    std::fflush(output);
}

asio::awaitable<int> runSelfTest(std::shared_ptr<VantorelRuntime> runtime, std::FILE* output) {
    auto handled = runtime->handle(VantorelCommand::listInterfaces());
    const auto reply = co_await std::move(handled);
    printReply(reply, output);
    co_return reply.status == VantorelReplyStatus::ok ? 0 : 1;
}

asio::awaitable<int> runScanSelfTest(std::shared_ptr<VantorelRuntime> runtime,
                                     std::string adapterName,
                                     std::chrono::steady_clock::duration duration,
                                     std::FILE* output) {
    auto starting = runtime->handle(VantorelCommand::startMonitoring(adapterName));
    const auto started = co_await std::move(starting);
    if (started.status != VantorelReplyStatus::ok) {
        printReply(started, output);
        co_return 1;
    }
    asio::steady_timer wait(co_await asio::this_coro::executor, duration);
    // A wait that ends early is no failure.
    co_await wait.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    auto polling = runtime->handle(VantorelCommand::pollEvents(adapterName, 0));
    const auto polled = co_await std::move(polling);
    auto stopping = runtime->handle(VantorelCommand::stopMonitoring(adapterName));
    co_await std::move(stopping);
    printReply(polled, output);
    if (polled.status != VantorelReplyStatus::ok) {
        co_return 1;
    }
    for (const auto& event : polled.events) {
        if (event.value.as<VantorelEventValue::Failed>() != nullptr) {
            co_return 1;
        }
    }
    co_return 0;
}

namespace {

asio::awaitable<void> selfTest(std::shared_ptr<VantorelRuntime> runtime,
                               ProfinetDCPDiscoveryService& discovery, Arguments parsed,
                               int& status, asio::io_context& context) {
    if (parsed.selfTest.kind == SelfTestChoice::Kind::listing) {
        status = co_await runSelfTest(runtime);
    } else {
        status = co_await runScanSelfTest(runtime, parsed.selfTest.scanAdapter);
    }
    co_await shutDown(runtime, discovery, context);
}

} // namespace

int run(const std::vector<std::string>& arguments) {
    std::signal(SIGPIPE, SIG_IGN);
    // One heap for all threads: what the decoding and discovery threads free goes back to the
    // system with the listener's trim once clients leave, where an arena of a thread's own
    // keeps the pages of a client's largest document for good.
    ::mallopt(M_ARENA_MAX, 1);
    const auto parsed = parse(arguments);
    if (parsed.error) {
        logLine(*parsed.error);
        return 2;
    }

    asio::io_context context(1);
    // systemd's socket is taken first: taking it clears systemd's variables, and the environment
    // must not change once the discovery and the backend run their threads.
    const bool serves = parsed.selfTest.kind == SelfTestChoice::Kind::none;
    tl::expected<std::optional<VantorelListener::Acceptor>, std::string> activated = std::nullopt;
    if (serves) {
        activated = VantorelListener::fromSystemd(context.get_executor());
    }
    if (!activated) {
        logLine(activated.error());
        return 1;
    }
    // The discovery's routers and sessions are the service's, whichever client's command
    // happens to open them: its strand runs its handlers so even when it runs them at once.
    ProfinetDCPDiscoveryService discovery(VantorelMemoryTracker::theService(context.get_executor()));
    auto backend = std::make_shared<ProfinetLiveNetworkServiceBackend>(discovery);
    auto runtime = VantorelRuntime::make(context.get_executor(), backend, VantorelRuntime::Limits{},
                                         logLine);
    int status = 0;

    if (!serves) {
        asio::co_spawn(context, selfTest(runtime, discovery, parsed, status, context),
                       asio::detached);
        context.run();
        drainFrameReaders(context);
        return status;
    }

    const auto group = groupID(parsed.group);
    if (!group) {
        // Only what the socket file lets through is promised: the users given with
        // --allow-user get an ACL entry of their own below.
        logLine("The group \"" + parsed.group + "\" does not exist: only root" +
                (parsed.allowedUsers.empty() ? std::string(" is served.")
                                             : std::string(" and the users given with "
                                                           "--allow-user are served.")));
    }
    std::optional<std::string> createdPath;
    std::optional<VantorelListener::Acceptor> acceptor;
    if (*activated) {
        acceptor = std::move(**activated);
    } else {
        const auto path = parsed.socketPath.value_or(VantorelConstants::socketPath());
        auto listening = VantorelListener::listenOn(context.get_executor(), path, group);
        if (!listening) {
            logLine(listening.error());
            return 1;
        }
        acceptor = std::move(*listening);
        createdPath = path;
        logLine("Listening on " + path + ".");
    }
    // The socket is "0660 root:<group>": a user outside the group is refused by the kernel
    // before the peer check could allow it, unless the file names it.
    std::error_code endpointError;
    const auto socketFile = acceptor->local_endpoint(endpointError).path();
    if (auto allowed = VantorelListener::allowUsers(socketFile, parsed.allowedUsers); !allowed) {
        logLine(allowed.error());
        if (createdPath) {
            ::unlink(createdPath->c_str());
        }
        return 1;
    }
    VantorelListener::Options options;
    options.policy = VantorelPeerPolicy{group, parsed.allowedUsers};
    auto listener = VantorelListener::make(runtime, std::move(*acceptor), options, logLine);
    listener->start();
    // The records of the DHCP clients go with their clients while the service runs.
    const ProfinetDHCPClientWatch dhcpClients({}, logLine);

    asio::signal_set memoryRequests(context, SIGUSR1);
    reportMemoryOnRequest(memoryRequests);
    asio::signal_set signals(context, SIGTERM, SIGINT);
    signals.async_wait([&](std::error_code error, int) {
        if (error) {
            return;
        }
        logLine("Stopping.");
        memoryRequests.cancel();
        listener->stop();
        asio::co_spawn(context, shutDown(runtime, discovery, context), asio::detached);
    });
    context.run();
    drainFrameReaders(context);
    if (createdPath) {
        ::unlink(createdPath->c_str());
    }
    return status;
}

} // namespace profinet::VantorelDaemonMain
