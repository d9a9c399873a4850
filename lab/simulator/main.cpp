// plant-simulator: plays the PROFINET devices of a plant description on one network interface.
// Runs inside the plant namespace of the test plant (see lab/plant).

#include "PacketPort.hpp"
#include "PlantDescription.hpp"
#include "Simulator.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <map>
#include <string>

namespace {

using profinet::lab::Simulator;

constexpr const char* usage =
    "usage: plant-simulator --plant FILE --interface NAME [--frame-log FILE] [--state FILE]\n"
    "                       [--lldp-interval-ms N] [--ready FILE]\n"
    "       plant-simulator --check FILE\n"
    "       plant-simulator --engineering FILE\n"
    "SIGHUP restarts every device (temporary settings are lost); SIGTERM stops.\n";

double seconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Writes a neighbouring file and renames it over the target. Within one directory the rename
// replaces the file in one step, so a reader finds either the old contents or the new, not half of
// them.
bool writeFileAtomically(const std::string& path, const std::string& contents) {
    auto temporary = path + ".new";
    {
        // The inner block closes the stream, and so writes out its buffer, before the rename.
        std::ofstream file(temporary, std::ios::trunc);
        if (!(file << contents))
            return false;
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

// The engineering adapter's settings, for the namespace script: KEY=VALUE lines.
int printEngineering(const std::string& path) {
    std::ifstream file(path);
    if (!file) {
        std::cerr << "plant-simulator: cannot open " << path << "\n";
        return 2;
    }
    try {
        auto root = nlohmann::json::parse(file);
        // Missing keys print as empty values, while a value of the wrong type throws. The first
        // line may already be printed by then, so a script has to check the exit status.
        auto engineering = root.value("engineering", nlohmann::json::object());
        std::cout << "ENGINEERING_MAC=" << engineering.value("mac", "") << "\n";
        std::cout << "ENGINEERING_IPV4=" << engineering.value("ipv4", "") << "\n";
    } catch (const nlohmann::json::exception& error) {
        std::cerr << "plant-simulator: " << path << ": " << error.what() << "\n";
        return 2;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::map<std::string, std::string> options;
    for (int index = 1; index < argc; ++index) {
        std::string key = argv[index];
        if (key == "--help" || key == "-h") {
            std::cout << usage;
            return 0;
        }
        // Every option besides help takes a value, so an option name in last place is an error.
        // Exit status 2 stands for bad arguments or input, 1 for failures while starting or
        // running.
        if (key.rfind("--", 0) != 0 || index + 1 >= argc) {
            std::cerr << usage;
            return 2;
        }
        options[key.substr(2)] = argv[++index];
    }
    if (options.count("engineering"))
        return printEngineering(options["engineering"]);

    // --check wins over --plant and needs no interface. Looking up an option that was not given
    // yields an empty string, which the next test rejects.
    auto plantPath = options.count("check") ? options["check"] : options["plant"];
    if (plantPath.empty() || (!options.count("check") && options["interface"].empty())) {
        std::cerr << usage;
        return 2;
    }
    auto loaded = profinet::lab::loadPlantDescription(plantPath);
    if (auto* error = std::get_if<std::string>(&loaded)) {
        std::cerr << "plant-simulator: " << *error << "\n";
        return 2;
    }
    auto plant = std::get<profinet::lab::PlantDescription>(std::move(loaded));
    // Returns before signals or the interface are touched, so a description can be checked outside
    // the plant namespace.
    if (options.count("check")) {
        std::cout << "DEVICES=" << plant.devices.size() << "\n";
        return 0;
    }
    if (options.count("lldp-interval-ms")) {
        auto milliseconds = std::strtoul(options["lldp-interval-ms"].c_str(), nullptr, 10);
        // Text without a leading number also parses as 0. Zero has to be refused here, because
        // Simulator::due() would reschedule such a round for the same moment forever.
        if (milliseconds == 0) {
            std::cerr << "plant-simulator: --lldp-interval-ms wants a positive number\n";
            return 2;
        }
        plant.lldpInterval = std::chrono::milliseconds(milliseconds);
    }

    sigset_t signals;
    sigemptyset(&signals);
    for (int number : {SIGHUP, SIGTERM, SIGINT})
        sigaddset(&signals, number);
    // Blocking comes first: otherwise a signal would take its default action and end the process
    // instead of waiting to be read from the descriptor. One that arrives during startup is kept
    // until the loop reads it.
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    int signalDescriptor = signalfd(-1, &signals, SFD_CLOEXEC);
    if (signalDescriptor < 0) {
        std::perror("plant-simulator: signalfd");
        return 1;
    }

    std::string error;
    auto port = profinet::lab::PacketPort::open(options["interface"], error);
    if (!port) {
        std::cerr << "plant-simulator: " << error << "\n";
        return 1;
    }
    int logDescriptor = -1;
    if (options.count("frame-log")) {
        logDescriptor =
            ::open(options["frame-log"].c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (logDescriptor < 0) {
            std::perror(("plant-simulator: " + options["frame-log"]).c_str());
            return 1;
        }
    }
    auto statePath = options.count("state") ? options["state"] : std::string{};

    // Created after the port is open, since the LLDP schedule counts from this moment.
    Simulator simulator(std::move(plant), Simulator::Clock::now());
    // Written only now, with the port open and the devices built, so a script waiting for the file
    // can start sending.
    if (options.count("ready") && !writeFileAtomically(options["ready"], "ready\n")) {
        std::perror("plant-simulator: ready file");
        return 1;
    }
    std::cerr << "plant-simulator: " << simulator.deviceCount() << " devices on "
              << options["interface"] << "\n";

    auto saveStateChange = [&] {
        // The path is tested first, so without --state no state is collected or written.
        if (!statePath.empty() && simulator.takeStateChange())
            writeFileAtomically(statePath, simulator.state().dump(2) + "\n");
    };
    while (true) {
        // On the first pass this writes the initial state, before any frame has arrived.
        saveStateChange();

        int timeout = -1;
        if (auto deadline = simulator.nextDeadline()) {
            // Rounded up: with 0.4 ms left, rounding down would give 0 and poll would spin until
            // the deadline. A deadline already past is negative and becomes 0. Without a deadline
            // the timeout stays -1, which waits for a frame or signal.
            auto wait =
                std::chrono::ceil<std::chrono::milliseconds>(*deadline - Simulator::Clock::now());
            timeout = static_cast<int>(std::max<long>(0, wait.count()));
        }
        pollfd descriptors[2] = {{port->descriptor(), POLLIN, 0}, {signalDescriptor, POLLIN, 0}};
        // An interrupted poll is no failure: revents were initialised to 0, so this pass just
        // sends what is due.
        if (::poll(descriptors, 2, timeout) < 0 && errno != EINTR) {
            std::perror("plant-simulator: poll");
            return 1;
        }
        if (descriptors[1].revents & POLLIN) {
            signalfd_siginfo information{};
            // Takes one signal for each pass; if another is pending, the next poll returns at
            // once.
            if (::read(signalDescriptor, &information, sizeof information) ==
                static_cast<ssize_t>(sizeof information)) {
                if (information.ssi_signo == SIGHUP) {
                    simulator.restart();
                } else {
                    std::cerr << "plant-simulator: stopped\n";
                    return 0;
                }
            }
        }
        // The port reports an error once its interface goes down or away: the plant is gone.
        if (descriptors[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
            std::cerr << "plant-simulator: " << options["interface"] << " went away\n";
            return 1;
        }
        if (descriptors[0].revents & POLLIN) {
            // Empties the port before anything is sent, so a burst of requests is handled in one
            // pass.
            while (auto frame = port->receive()) {
                auto entry = simulator.receive(*frame, Simulator::Clock::now());
                if (logDescriptor < 0)
                    continue;
                // Wall-clock time lets entries be matched with other logs; the monotonic time is
                // unaffected by clock changes and suits measuring intervals.
                entry["time"] = seconds(CLOCK_REALTIME);
                entry["monotonic"] = seconds(CLOCK_MONOTONIC);
                auto line = entry.dump() + "\n";
                if (::write(logDescriptor, line.data(), line.size()) < 0)
                    std::perror("plant-simulator: frame log");
            }
        }
        // A change is on file before the answer that reports it goes out: whoever got the
        // answer finds the change when it reads the state.
        saveStateChange();
        // The clock is read again after the frames were handled, so an answer without delay is
        // already due and leaves in this same pass. A frame that fails to send is reported and not
        // retried.
        for (const auto& frame : simulator.due(Simulator::Clock::now()))
            if (!port->send(frame))
                std::cerr << "plant-simulator: send failed: " << std::strerror(errno) << "\n";
    }
}
