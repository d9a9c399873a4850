#include "engine/ProfinetDCPDiscoveryService.hpp"

#include "codec/ProfinetDCPParser.hpp"
#include "platform/linux/InterfaceEnumeration.hpp"
#include "platform/linux/ProfinetPacketFrameIO.hpp"
#include "runtime/RunOn.hpp"
#include "text/L10n.hpp"

#include <asio/async_result.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/dispatch.hpp>
#include <asio/use_awaitable.hpp>

#include <random>

namespace profinet {

namespace {

constexpr uint8_t getServiceID = ProfinetDCPParser::getServiceID;
constexpr uint8_t setServiceID = ProfinetDCPParser::setServiceID;

using Error = ProfinetDCPDiscoveryError;

/// Get, Signal and Set address one device. Sent to a group address (broadcast, the Identify
/// multicast) every device on the segment that listens would answer, flash or take the new name
/// or address, so such a request never leaves. Judged on the destination bytes the frame builders
/// read from the text, however it is spelled ("1:e:cf:0:0:0" is the Identify multicast); a text
/// they read no six bytes from builds no frame at all.
std::optional<Error> groupTargetRefusal(const std::string& targetMAC) {
    const auto destination = ProfinetDCPParser::macBytes(targetMAC);
    // IEEE 802: the lowest bit of the first byte marks a group address.
    if (!destination || ((*destination)[0] & 0x01) == 0) {
        return std::nullopt;
    }
    return Error::sendFailed(L10n::format(
        "%@ is a group address; DCP Get, Set and Signal are sent to one device only.",
        {targetMAC}));
}

/// A request's answer, with the router's time-out turned into the operation's own time-out
/// error naming the target; every other error passes unchanged. A plain function, so that a
/// Get waiting for its answer holds no coroutine of its own for it.
tl::expected<Frame, ProfinetDCPOperationError>
withOwnTimeOut(tl::expected<Frame, ProfinetDCPOperationError> response, Error timedOut) {
    if (!response) {
        const auto* routerError = std::get_if<ProfinetDCPFrameRouterError>(&response.error());
        if (routerError != nullptr &&
            routerError->kind == ProfinetDCPFrameRouterError::Case::requestTimedOut) {
            return tl::unexpected(ProfinetDCPOperationError(std::move(timedOut)));
        }
    }
    return response;
}

/// Sends a request and waits for its answer, with the operation's own time-out error.
asio::awaitable<tl::expected<Frame, ProfinetDCPOperationError>>
exchange(ProfinetDCPFrameRouter& router, Frame frame, ProfinetDCPResponseMatcher matcher,
         double timeout, Error timedOut) {
    auto response = co_await router.sendAndWait(std::move(frame), std::move(matcher), timeout);
    co_return withOwnTimeOut(std::move(response), std::move(timedOut));
}

/// The Set-type exchange shared by Signal, Set-IP and Set-Name: send, wait, validate the answer,
/// and turn a reported failure into the operation's rejection.
template <class Result>
asio::awaitable<tl::expected<Result, ProfinetDCPOperationError>>
exchangeSet(std::shared_ptr<ProfinetDCPFrameRouter> router, Frame frame, uint32_t xid,
            std::string targetMAC, double timeout, Error timedOut,
            std::optional<Result> (*parse)(std::span<const uint8_t>, uint32_t, const std::string&),
            const char* validationText, Error (*rejected)(std::string), std::string adapterName) {
    ProfinetDCPResponseMatcher matcher(xid, targetMAC, setServiceID);
    // The answer names its sender as the bytes the frame went to, however the target is spelled.
    const std::string responderMAC = matcher.sourceMAC;
    const auto response = co_await exchange(*router, std::move(frame), std::move(matcher), timeout,
                                            std::move(timedOut));
    if (!response) {
        co_return tl::unexpected(response.error());
    }
    auto parsed = parse(*response, xid, responderMAC);
    if (!parsed) {
        co_return tl::unexpected(Error::receiveFailed(L10n::string(validationText)));
    }
    if (!parsed->success) {
        co_return tl::unexpected(rejected(parsed->message));
    }
    parsed->interfaceName = std::move(adapterName);
    co_return std::move(*parsed);
}

/// A Get's answer as its result. A plain function: the device it parses is a kilobyte, which a
/// coroutine would keep room for in its frame while it waits for the answer.
tl::expected<ProfinetDCPGetResult, ProfinetDCPOperationError>
parsedGetResponse(const tl::expected<Frame, ProfinetDCPOperationError>& response, uint32_t xid,
                  const std::string& responderMAC, const std::string& adapterName) {
    if (!response) {
        return tl::unexpected(response.error());
    }
    auto result =
        ProfinetDCPParser::parseGetResponseFrame(*response, xid, responderMAC, adapterName);
    if (!result) {
        return tl::unexpected(Error::receiveFailed(
            L10n::string("Received a DCP Get response that failed validation.")));
    }
    result->interfaceName = adapterName;
    return std::move(*result);
}

/// What a Get sends and how its answer is known, made before it waits: the coroutine that waits
/// keeps this, not the request and the adapter's record it was made from.
struct PreparedGet {
    Frame frame;
    ProfinetDCPResponseMatcher matcher;
    uint32_t xid = 0;
    std::string responderMAC;
    std::string adapterName;
};

/// A prepared Get and the router of its adapter.
struct RoutedGet {
    std::shared_ptr<ProfinetDCPFrameRouter> router;
    PreparedGet get;
};

tl::expected<PreparedGet, ProfinetDCPOperationError>
preparedGet(const ProfinetDCPGetRequest& request, const ProfinetDCPNetworkInterface& adapter,
            const std::function<uint32_t()>& transactionID) {
    if (auto refusal = groupTargetRefusal(request.targetMAC)) {
        return tl::unexpected(ProfinetDCPOperationError(std::move(*refusal)));
    }
    if (!adapter.macAddress) {
        return tl::unexpected(ProfinetDCPOperationError(Error::interfaceUnavailable(adapter.name)));
    }
    const uint32_t xid = transactionID();
    std::vector<ProfinetDCPParser::OptionPair> options;
    for (const auto& [option, suboption] : ProfinetDCPDiscoveryService::getRequestOptions) {
        options.push_back({option, suboption});
    }
    auto frame = ProfinetDCPParser::getFrame(*adapter.macAddress, request.targetMAC,
                                             request.vlanID, xid, options);
    if (!frame) {
        return tl::unexpected(ProfinetDCPOperationError(Error::sendFailed(
            L10n::format("Could not build DCP Get frame for %@.", {request.targetMAC}))));
    }
    ProfinetDCPResponseMatcher matcher(xid, request.targetMAC, getServiceID);
    // The answer names its sender as the bytes the frame went to, however the target is spelled.
    std::string responderMAC = matcher.sourceMAC;
    return PreparedGet{std::move(*frame), std::move(matcher), xid, std::move(responderMAC),
                       adapter.name};
}

} // namespace

const std::vector<std::pair<uint8_t, uint8_t>> ProfinetDCPDiscoveryService::getRequestOptions = {
    {1, 1}, {1, 2}, {1, 3}, {2, 1}, {2, 2}, {2, 3}, {2, 4}, {2, 6}, {2, 7}};

ProfinetDCPDiscoveryService::Platform ProfinetDCPDiscoveryService::Platform::live() {
    Platform platform;
    platform.availableInterfaces = [] { return ProfinetDCPBPFScanner::availableInterfaces(); };
    // Read for every Get, Set and session's start: who manages the adapter's IPv4 settings is
    // no concern of their frames, and finding out looks at every process.
    platform.interfaceNamed = [](const std::string& adapterName) {
        return ProfinetDCPBPFScanner::availableInterface(adapterName, IPv4MethodReading::skipped);
    };
    platform.openFrameIO = [](const std::string& adapterName)
        -> tl::expected<std::shared_ptr<ProfinetFrameIO>, ProfinetDCPDiscoveryError> {
        return ProfinetPacketFrameIO::open(adapterName).map([](auto&& io) {
            return std::shared_ptr<ProfinetFrameIO>(std::move(io));
        });
    };
    platform.transactionID = [] {
        static thread_local std::mt19937 generator(std::random_device{}());
        return std::uniform_int_distribution<uint32_t>(1, 0xFFFFFFFFU)(generator);
    };
    return platform;
}

ProfinetDCPDiscoveryService::ProfinetDCPDiscoveryService(asio::any_io_executor executor,
                                                         Platform platform)
    : strand(asio::make_strand(std::move(executor))), platform(std::move(platform)) {}

std::vector<ProfinetDCPNetworkInterface> ProfinetDCPDiscoveryService::availableInterfaces() const {
    return platform.availableInterfaces();
}

asio::awaitable<std::optional<ProfinetDCPNetworkInterface>>
ProfinetDCPDiscoveryService::interfaceNamed(std::string adapterName) {
    using Adapter = std::optional<ProfinetDCPNetworkInterface>;
    return asio::async_initiate<const asio::use_awaitable_t<>&, void(std::exception_ptr, Adapter)>(
        [this, adapterName = std::move(adapterName)](auto handler) {
            std::lock_guard lock(adapterReadsMutex);
            auto& toBegin = adapterReadsToBegin[adapterName];
            if (!toBegin) {
                toBegin = std::make_shared<AdapterRead>();
                asio::post(adapterReads, [this, adapterName, read = toBegin] {
                    {
                        // Whoever asks from now on asks for a read of its own.
                        std::lock_guard begun(adapterReadsMutex);
                        adapterReadsToBegin.erase(adapterName);
                    }
                    std::exception_ptr failure;
                    Adapter adapter;
                    try {
                        adapter = readInterfaceNamed(adapterName);
                    } catch (...) {
                        failure = std::current_exception();
                    }
                    for (auto& waiter : read->waiters) {
                        std::move(waiter).resume(failure, adapter);
                    }
                });
            }
            toBegin->waiters.emplace_back(std::move(handler));
        },
        asio::use_awaitable);
}

std::optional<ProfinetDCPNetworkInterface>
ProfinetDCPDiscoveryService::readInterfaceNamed(const std::string& adapterName) const {
    if (platform.interfaceNamed) {
        return platform.interfaceNamed(adapterName);
    }
    for (auto& candidate : platform.availableInterfaces()) {
        if (candidate.name == adapterName) {
            return std::move(candidate);
        }
    }
    return std::nullopt;
}

tl::expected<std::shared_ptr<ProfinetDCPFrameRouter>, ProfinetDCPOperationError>
ProfinetDCPDiscoveryService::cachedOrOpenedRouter(const std::string& adapterName) {
    if (const auto cached = frameRouters.find(adapterName); cached != frameRouters.end()) {
        return cached->second;
    }
    auto io = platform.openFrameIO(adapterName);
    if (!io) {
        return tl::unexpected(ProfinetDCPOperationError(io.error()));
    }
    auto router =
        std::make_shared<ProfinetDCPFrameRouter>(strand.get_inner_executor(), std::move(*io));
    frameRouters.emplace(adapterName, router);
    asio::co_spawn(strand.get_inner_executor(), router->start(), asio::detached);
    return router;
}

ProfinetDCPDiscoveryService::Operation<std::shared_ptr<ProfinetDCPFrameRouter>>
ProfinetDCPDiscoveryService::frameRouter(std::string adapterName) {
    auto lookUpOrOpen = [this, adapterName = std::move(adapterName)] {
        return cachedOrOpenedRouter(adapterName);
    };
    co_return co_await runtime::runOn(strand, std::move(lookUpOrOpen));
}

asio::awaitable<std::shared_ptr<ProfinetDCPFrameRouter>>
ProfinetDCPDiscoveryService::removeFrameRouter(std::string adapterName) {
    auto take = [this, adapterName = std::move(adapterName)] {
        std::shared_ptr<ProfinetDCPFrameRouter> router;
        if (const auto cached = frameRouters.find(adapterName); cached != frameRouters.end()) {
            router = std::move(cached->second);
            frameRouters.erase(cached);
        }
        return router;
    };
    co_return co_await runtime::runOn(strand, std::move(take));
}

asio::awaitable<void> ProfinetDCPDiscoveryService::shutdown() {
    auto takeAll = [this] {
        for (const auto& [name, controller] : std::exchange(sessionControllers, {})) {
            controller->cancel();
        }
        return std::exchange(frameRouters, {});
    };
    const auto routers = co_await runtime::runOn(strand, std::move(takeAll));
    for (const auto& [name, router] : routers) {
        co_await router->stop();
    }
    // Sessions replaced by a newer start are no longer registered, but run until they notice
    // their cancellation; each may still be inside an automatic Get that calls into the service.
    co_await allSessionsEnded();
}

void ProfinetDCPDiscoveryService::sessionEnded() {
    if (runningSessions > 0 && --runningSessions == 0) {
        for (auto& waiter : std::exchange(sessionEndWaiters, {})) {
            std::move(waiter).resume();
        }
    }
}

asio::awaitable<void> ProfinetDCPDiscoveryService::allSessionsEnded() {
    return asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
        [this](auto handler) {
            asio::dispatch(strand, [this, continuation = runtime::Continuation<>(
                                              std::move(handler))]() mutable {
                if (runningSessions == 0) {
                    std::move(continuation).resume();
                } else {
                    sessionEndWaiters.push_back(std::move(continuation));
                }
            });
        },
        asio::use_awaitable);
}

ProfinetDCPDiscoveryService::Operation<ProfinetDCPDiscoveryService::Target>
ProfinetDCPDiscoveryService::target(const std::string& adapterName) {
    auto adapter = co_await interfaceNamed(adapterName);
    if (!adapter) {
        co_return tl::unexpected(Error::interfaceUnavailable(adapterName));
    }
    auto router = co_await frameRouter(adapterName);
    if (!router) {
        co_return tl::unexpected(std::move(router.error()));
    }
    co_return Target{std::move(*adapter), std::move(*router)};
}

// A Get waits in one coroutine, holding its prepared frame and matcher, never the adapter's
// record, and no further coroutine keeps room for the kilobyte of its result: a Get to a silent
// device held 8 KB of the service's work for its client. The adapter is found and the frame
// built in a coroutine that has ended before the wait, and the router's answer is awaited
// here, not in a coroutine of its own.
ProfinetDCPDiscoveryService::Operation<ProfinetDCPGetResult>
ProfinetDCPDiscoveryService::getDeviceDetails(ProfinetDCPGetRequest request, double timeout) {
    auto routed = [](ProfinetDCPDiscoveryService& service, const ProfinetDCPGetRequest& get)
        -> asio::awaitable<tl::expected<RoutedGet, ProfinetDCPOperationError>> {
        auto found = co_await service.target(get.interfaceName);
        if (!found) {
            co_return tl::unexpected(std::move(found.error()));
        }
        auto prepared = preparedGet(get, found->adapter, service.platform.transactionID);
        if (!prepared) {
            co_return tl::unexpected(std::move(prepared.error()));
        }
        co_return RoutedGet{std::move(found->router), std::move(*prepared)};
    };
    auto prepared = co_await routed(*this, request);
    if (!prepared) {
        co_return tl::unexpected(std::move(prepared.error()));
    }
    auto& get = prepared->get;
    auto response = co_await prepared->router->sendAndWait(std::move(get.frame),
                                                           std::move(get.matcher), timeout);
    co_return parsedGetResponse(
        withOwnTimeOut(std::move(response), Error::getTimedOut(request.targetMAC)), get.xid,
        get.responderMAC, get.adapterName);
}

ProfinetDCPDiscoveryService::Operation<ProfinetDCPGetResult>
ProfinetDCPDiscoveryService::performGetDeviceDetails(ProfinetDCPGetRequest request,
                                                     ProfinetDCPNetworkInterface adapter,
                                                     std::shared_ptr<ProfinetDCPFrameRouter> router,
                                                     double timeout) {
    auto prepared = preparedGet(request, adapter, platform.transactionID);
    adapter = ProfinetDCPNetworkInterface();
    if (!prepared) {
        co_return tl::unexpected(std::move(prepared.error()));
    }
    auto response = co_await router->sendAndWait(std::move(prepared->frame),
                                                 std::move(prepared->matcher), timeout);
    co_return parsedGetResponse(
        withOwnTimeOut(std::move(response), Error::getTimedOut(request.targetMAC)), prepared->xid,
        prepared->responderMAC, prepared->adapterName);
}

ProfinetDCPDiscoveryService::Operation<ProfinetDCPSignalResult>
ProfinetDCPDiscoveryService::signal(ProfinetDCPSignalRequest request, double timeout) {
    auto found = co_await target(request.interfaceName);
    if (!found) {
        co_return tl::unexpected(std::move(found.error()));
    }
    if (auto refusal = groupTargetRefusal(request.targetMAC)) {
        co_return tl::unexpected(std::move(*refusal));
    }
    const auto& adapter = found->adapter;
    if (!adapter.macAddress) {
        co_return tl::unexpected(Error::interfaceUnavailable(adapter.name));
    }
    const uint32_t xid = nextTransactionID();
    auto frame =
        ProfinetDCPParser::signalFrame(*adapter.macAddress, request.targetMAC, request.vlanID, xid);
    if (!frame) {
        co_return tl::unexpected(Error::sendFailed(
            L10n::format("Could not build DCP Signal frame for %@.", {request.targetMAC})));
    }
    co_return co_await exchangeSet<ProfinetDCPSignalResult>(
        found->router, std::move(*frame), xid, request.targetMAC, timeout,
        Error::signalTimedOut(request.targetMAC), &ProfinetDCPParser::parseSignalResponseFrame,
        "Received a DCP Signal response that failed validation.", &Error::signalRejected,
        adapter.name);
}

ProfinetDCPDiscoveryService::Operation<ProfinetDCPSetIPResult>
ProfinetDCPDiscoveryService::setIPAddress(ProfinetDCPIPAssignmentRequest request, double timeout) {
    auto found = co_await target(request.interfaceName);
    if (!found) {
        co_return tl::unexpected(std::move(found.error()));
    }
    co_return co_await performSetIPAddress(std::move(request), std::move(found->adapter),
                                           std::move(found->router), timeout);
}

ProfinetDCPDiscoveryService::Operation<ProfinetDCPSetIPResult>
ProfinetDCPDiscoveryService::performSetIPAddress(ProfinetDCPIPAssignmentRequest request,
                                                 ProfinetDCPNetworkInterface adapter,
                                                 std::shared_ptr<ProfinetDCPFrameRouter> router,
                                                 double timeout) {
    if (auto refusal = groupTargetRefusal(request.targetMAC)) {
        co_return tl::unexpected(std::move(*refusal));
    }
    if (!adapter.macAddress) {
        co_return tl::unexpected(Error::interfaceUnavailable(adapter.name));
    }
    const uint32_t xid = nextTransactionID();
    auto frame = ProfinetDCPParser::setIPAddressFrame(
        *adapter.macAddress, request.targetMAC, request.vlanID, xid, request.ipAddress,
        request.subnetMask, request.gateway, request.storePermanent);
    if (!frame) {
        co_return tl::unexpected(Error::invalidAddress(L10n::format(
            "Use IPv4 values for target MAC %@, IP, subnet mask, and gateway.", {request.targetMAC})));
    }
    co_return co_await exchangeSet<ProfinetDCPSetIPResult>(
        std::move(router), std::move(*frame), xid, request.targetMAC, timeout,
        Error::setIPTimedOut(request.targetMAC), &ProfinetDCPParser::parseSetIPResponseFrame,
        "Received a DCP Set-IP response that failed validation.", &Error::setIPRejected,
        adapter.name);
}

ProfinetDCPDiscoveryService::Operation<ProfinetDCPSetNameResult>
ProfinetDCPDiscoveryService::setName(ProfinetDCPNameAssignmentRequest request, double timeout) {
    auto found = co_await target(request.interfaceName);
    if (!found) {
        co_return tl::unexpected(std::move(found.error()));
    }
    co_return co_await performSetName(std::move(request), std::move(found->adapter),
                                      std::move(found->router), timeout);
}

ProfinetDCPDiscoveryService::Operation<ProfinetDCPSetNameResult>
ProfinetDCPDiscoveryService::performSetName(ProfinetDCPNameAssignmentRequest request,
                                            ProfinetDCPNetworkInterface adapter,
                                            std::shared_ptr<ProfinetDCPFrameRouter> router,
                                            double timeout) {
    if (auto refusal = groupTargetRefusal(request.targetMAC)) {
        co_return tl::unexpected(std::move(*refusal));
    }
    const auto invalidName = [] {
        return Error::invalidName(L10n::string("Use a valid lowercase PROFINET station name."));
    };
    const auto name = ProfinetDCPParser::normalizedStationName(request.newName);
    if (!adapter.macAddress || !name) {
        co_return tl::unexpected(invalidName());
    }
    const uint32_t xid = nextTransactionID();
    auto frame = ProfinetDCPParser::setNameFrame(*adapter.macAddress, request.targetMAC,
                                                 request.vlanID, xid, *name, request.storePermanent);
    if (!frame) {
        co_return tl::unexpected(invalidName());
    }
    co_return co_await exchangeSet<ProfinetDCPSetNameResult>(
        std::move(router), std::move(*frame), xid, request.targetMAC, timeout,
        Error::setNameTimedOut(request.targetMAC), &ProfinetDCPParser::parseSetNameResponseFrame,
        "Received a DCP Set-Name response that failed validation.", &Error::setNameRejected,
        adapter.name);
}

} // namespace profinet
