// Runs one routed scan and prints its result as one JSON object on standard output:
//   {"devices": [...], "diagnostics": [...], "elapsedSeconds": n}  or  {"error": "..."}.
// The lab tests and the benchmark start it with `ip netns exec`, so that the namespace's hosts
// file applies to its reverse lookups.
//
//   RoutedScanRunner --adapter NAME --settings JSON
#include "routed/ProfinetRoutedDiscoveryService.hpp"
#include "json/Json.hpp"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace {

int fail(const std::string& message) {
    std::printf("%s\n", profinet::json::dump({{"error", message}}).c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    using namespace profinet;
    std::string adapter;
    std::optional<std::string> settingsText;
    for (int index = 1; index + 1 < argc; index += 2) {
        const std::string_view option = argv[index];
        if (option == "--adapter") {
            adapter = argv[index + 1];
        } else if (option == "--settings") {
            settingsText = argv[index + 1];
        } else {
            return fail("unknown option " + std::string(option));
        }
    }
    if (adapter.empty() || !settingsText) {
        return fail("usage: RoutedScanRunner --adapter NAME --settings JSON");
    }
    const auto settings = json::decodeText<ProfinetScanSettings>(*settingsText);
    if (!settings) {
        return fail("settings: " + settings.error().message());
    }

    asio::io_context context;
    std::optional<tl::expected<ProfinetRoutedDiscoveryResult, ProfinetRoutedDiscoveryError>> result;
    const ProfinetRoutedDiscoveryService service;
    const auto start = std::chrono::steady_clock::now();
    asio::co_spawn(context, service.scan(adapter, *settings),
                   [&](std::exception_ptr failure, auto value) {
                       if (!failure) {
                           result = std::move(value);
                       }
                   });
    context.run();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (!result) {
        return fail("the scan threw");
    }
    if (!*result) {
        return fail(errorDescription(result->error()));
    }
    json::Value output = json::Value::object();
    output["devices"] = json::encode((*result)->devices);
    output["diagnostics"] = (*result)->diagnostics;
    output["elapsedSeconds"] = elapsed.count();
    std::printf("%s\n", json::dump(output).c_str());
    return 0;
}
