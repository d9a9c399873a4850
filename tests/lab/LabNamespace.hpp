#pragma once

// A network namespace of a test's own, with helpers to change and read it from outside with
// `ip -n` and to run library code inside it on a thread that joined it. The namespace is deleted
// however the test ends, and everything in it goes with it.

#include <nlohmann/json.hpp>

#include <exception>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

namespace profinet::lab {

class LabNamespace {
public:
    /// A fresh namespace named "<prefix>-<pid>-<counter>", loopback up, IPv6 off.
    explicit LabNamespace(const std::string& prefix);
    ~LabNamespace();
    LabNamespace(const LabNamespace&) = delete;
    LabNamespace& operator=(const LabNamespace&) = delete;

    bool created() const { return created_; }
    const std::string& name() const { return name_; }

    /// Runs `ip -n <namespace> <arguments>` (arguments as a shell would split them); true on
    /// success.
    bool ip(const std::string& arguments) const;
    /// The JSON that `ip -n <namespace> -j <arguments>` prints; null when it fails.
    nlohmann::json ipJSON(const std::string& arguments) const;
    /// Runs a command line inside the namespace (`ip netns exec`); its exit status and output.
    std::pair<int, std::string> exec(const std::string& commandLine) const;

    /// Runs `body` on a thread that joined the namespace and returns its result.
    template <class Body> auto inside(Body&& body) const -> decltype(body());

private:
    bool enter() const;

    std::string name_;
    bool created_ = false;
};

/// Runs a shell command line; its exit status and everything it printed.
std::pair<int, std::string> runShell(const std::string& commandLine);

template <class Body> auto LabNamespace::inside(Body&& body) const -> decltype(body()) {
    using Result = decltype(body());
    std::exception_ptr failure;
    std::optional<std::conditional_t<std::is_void_v<Result>, bool, Result>> result;
    std::thread worker([&] {
        try {
            if (!enter())
                throw std::runtime_error("cannot enter " + name_);
            if constexpr (std::is_void_v<Result>) {
                body();
                result = true;
            } else {
                result = body();
            }
        } catch (...) {
            failure = std::current_exception();
        }
    });
    worker.join();
    if (failure)
        std::rethrow_exception(failure);
    if constexpr (!std::is_void_v<Result>)
        return std::move(*result);
}

} // namespace profinet::lab
