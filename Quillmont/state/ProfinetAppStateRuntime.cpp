/*
 * Runs one io_context on a single thread, builds the socket client, the gateway and the state on
 * it, and takes them down state first.
 */
#include "state/ProfinetAppStateRuntime.hpp"

#include "client/VantorelClient.hpp"
#include "core/gateway/ProfinetServiceDiscoveryGateway.hpp"
#include "platform/linux/InterfaceEnumeration.hpp"

namespace quillmont {

// The work guard must exist before the thread starts: without it `run()` could find no work and
// return at once.
ProfinetAppStateRuntime::ProfinetAppStateRuntime(NetworkServiceInstaller installer,
                                                 bool watchInterfaceChanges, std::string socketPath)
    : work_(asio::make_work_guard(context_)), thread_([this] { context_.run(); }),
      client_(std::make_shared<profinet::VantorelClient>(context_.get_executor(),
                                                         std::move(socketPath))) {
    auto gateway =
        std::make_shared<ProfinetServiceDiscoveryGateway>(context_.get_executor(), client_, [] {
            return profinet::ProfinetDCPBPFScanner::availableInterfaces();
        });
    state_ = std::make_unique<ProfinetAppState>(ProfinetAppStateServices{
        std::move(gateway), context_.get_executor(), std::move(installer), watchInterfaceChanges});
}

ProfinetAppStateRuntime::~ProfinetAppStateRuntime() {
    state_.reset();
    work_.reset();
    // `stop()` makes `run()` return despite pending handlers; without it `join()` would wait for
    // them.
    context_.stop();
    thread_.join();
}

} // namespace quillmont
