// CPU time of reading one command as the service does, for documents just within its bound on a
// command's values, next to the application's largest command. Each document is also read by
// building its whole tree and decoding that, the way every command was read before members no
// decoder reads were left out, so one run shows both.

#include "WideCommandDocuments.hpp"
#include "memory/VantorelMemoryTracker.hpp"
#include "protocol/VantorelCodec.hpp"
#include "protocol/VantorelCommand.hpp"
#include "protocol/VantorelFrame.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace profinet {
namespace {

constexpr std::size_t valueBound = VantorelCodec::maximumCommandValues;

// "x0000000" to "x0499996": members of thirteen bytes each with their comma and value, so the
// document is 6.5 MB.
std::string memberName(std::size_t index) {
    char name[16];
    std::snprintf(name, sizeof name, "x%07zu", index);
    return name;
}

// A health command followed by as many members no decoder reads as the bound allows: the outer
// object, "health" and its object are three values, each further member one.
std::string topLevelMembers() {
    std::string document = R"({"health":{})";
    for (std::size_t index = 0; index < valueBound - 3; ++index) {
        document += ",\"" + memberName(index) + "\":0";
    }
    return document + "}";
}

// The same members inside a refresh's options, beside the one member it needs.
std::string nestedMembers() {
    std::string document = R"({"refresh":{"_0":{"interfaceName":"eth0")";
    for (std::size_t index = 0; index < valueBound - 5; ++index) {
        document += ",\"" + memberName(index) + "\":0";
    }
    return document + "}}}";
}

// The application's largest command: monitoring with every VLAN and 65,536 single-host subnets.
std::string largestCommand() {
    ProfinetNetworkRefreshCommand options;
    options.interfaceName = "enp3s0";
    for (uint16_t vlan = 1; vlan <= 4094; ++vlan) {
        options.vlanIDs.push_back(vlan);
    }
    for (uint32_t host = 0; host < 65'536; ++host) {
        options.additionalARPSubnets.push_back(ProfinetIPv4CIDR{0x0A000000u + host, 32});
    }
    options.maximumAdditionalARPHosts = 65'536;
    return VantorelCodec::encode(VantorelCommand::startMonitoringWithOptions(options)).value();
}

const std::string& document(int which) {
    static const std::string documents[] = {
        topLevelMembers(), nestedMembers(), bench::wideArrayCommand("0", valueBound - 4),
        bench::wideArrayCommand("{}", (valueBound - 4) / 2), largestCommand()};
    return documents[which];
}

constexpr const char* documentNames[] = {"500k top-level members", "500k nested members",
                                         "array of 500k zeros", "array of 250k empty objects",
                                         "largest command"};

void report(benchmark::State& state, std::string_view text, bool decoded) {
    if (!decoded) {
        state.SkipWithError("the document did not decode");
    }
    state.SetLabel(std::string(documentNames[state.range(0)]) + ", " +
                   std::to_string(text.size() / 1000) + " kB");
}

// The service's path.
void decodeCommand(benchmark::State& state) {
    const std::string& text = document(static_cast<int>(state.range(0)));
    bool decoded = true;
    for (auto _ : state) {
        auto command = VantorelCodec::decode<VantorelCommand>(text, VantorelCodec::commandLimits);
        decoded = decoded && command.has_value();
        benchmark::DoNotOptimize(command);
    }
    report(state, text, decoded);
}

// The same, charged to a user as the service's decoding thread does: what counting each block
// costs.
void decodeCommandCharged(benchmark::State& state) {
    VantorelMemoryTracker::Scope charged(&VantorelMemoryTracker::accountOf(61001));
    decodeCommand(state);
}

// The whole tree first, unknown members included, then the decoders.
void decodeWholeTree(benchmark::State& state) {
    const std::string& text = document(static_cast<int>(state.range(0)));
    bool decoded = true;
    for (auto _ : state) {
        auto command =
            json::parse(text, VantorelCodec::commandLimits).and_then([](const json::Value& value) {
                return json::decode<VantorelCommand>(value, json::Style{});
            });
        decoded = decoded && command.has_value();
        benchmark::DoNotOptimize(command);
    }
    report(state, text, decoded);
}

BENCHMARK(decodeCommand)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(decodeCommandCharged)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(decodeWholeTree)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace profinet
