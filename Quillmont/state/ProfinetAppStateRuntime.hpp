#pragma once

#include "protocol/VantorelConstants.hpp"
#include "state/ProfinetAppState.hpp"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include <memory>
#include <string>
#include <thread>

namespace profinet {
class VantorelClient;
}

namespace quillmont {

/// The application's one state together with what it runs on: a thread for the gateway's
/// coroutines, the client of the service's socket and the gateway over it. Created and
/// destroyed on the main thread.
class ProfinetAppStateRuntime {
public:
    /// The client talks to the service at `socketPath`: by default `VANTOREL_SOCKET`, else the
    /// standard path. A caller that runs threads names its socket here rather than in the
    /// environment, which must not change once threads run.
    explicit ProfinetAppStateRuntime(
        NetworkServiceInstaller installer = NetworkServiceInstaller::system(),
        bool watchInterfaceChanges = true,
        std::string socketPath = profinet::VantorelConstants::socketPath());
    /// Releases the state first, then stops the thread; nothing reaches the main thread after.
    ~ProfinetAppStateRuntime();

    ProfinetAppStateRuntime(const ProfinetAppStateRuntime&) = delete;
    ProfinetAppStateRuntime& operator=(const ProfinetAppStateRuntime&) = delete;

    ProfinetAppState& state() { return *state_; }

private:
    asio::io_context context_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    std::thread thread_;
    std::shared_ptr<profinet::VantorelClient> client_;
    std::unique_ptr<ProfinetAppState> state_;
};

} // namespace quillmont
