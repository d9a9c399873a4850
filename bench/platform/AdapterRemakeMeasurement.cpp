// The adapter look-up and list while one adapter is deleted and made anew without pause, in a
// network namespace of its own (a veth pair, never the host's adapters): how many records are
// torn, that is have the adapter's gateway but not all of its addresses, a state it never had
// (it is made with its addresses first and its gateway last). The more addresses, the longer
// its deletion takes, during which a dump may see some of them gone.
//
// Usage: AdapterRemakeMeasurement <calls> [<addresses>, 1 to 250; 16 if not given]; needs root.
// Four look-ups to one list, as a session and the application read them.

#include "lab/LabAvailability.hpp"
#include "lab/LabNamespace.hpp"

#include "platform/linux/InterfaceEnumeration.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>

namespace {

using namespace profinet;

std::string addressText(int number) {
    return "10.5." + std::to_string(number) + ".1";
}

// One `ip -batch` of the namespace reading its commands from a pipe, so that a change costs no
// process start; ended with the object. Each cycle makes the adapter whole, keeps it so for a
// millisecond (about ten look-ups), then deletes it: every deletion lands in some reading.
class Remaker {
public:
    Remaker(const std::string& namespaceName, int addresses) {
        int commands[2];
        int output[2];
        if (::pipe(commands) != 0 || ::pipe(output) != 0) {
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(commands[0], STDIN_FILENO);
            ::dup2(output[1], STDOUT_FILENO);
            ::close(commands[0]);
            ::close(commands[1]);
            ::close(output[0]);
            ::close(output[1]);
            // Line by line, not in blocks as stdio writes to a pipe, so that the writer learns
            // at once that the adapter is whole.
            ::execl("/usr/bin/stdbuf", "stdbuf", "-oL", "ip", "-n", namespaceName.c_str(), "-force",
                    "-batch", "-", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(commands[0]);
        ::close(output[1]);
        commands_ = commands[1];
        output_ = output[0];
        // The peer stays down: ip keeps the index of a name it used, and the peer is deleted
        // with the adapter, not by ip's own command, so its name would name the old index.
        std::string makeWhole = "link add rm0 type veth peer name rm1\n"
                                "link set rm0 up\n";
        for (int number = 0; number < addresses; ++number) {
            makeWhole += "address add " + addressText(number) + "/24 dev rm0\n";
        }
        // The gateway last; then a line on ip's output says that all went through.
        makeWhole += "route add default via 10.5.0.254 dev rm0\n"
                     "link show dev rm0\n";
        writer_ = std::thread([this, makeWhole] {
            const std::string deletion = "link del rm0\n";
            std::string said;
            while (running_) {
                if (!send(makeWhole)) {
                    return;
                }
                for (said.clear(); said.find("rm0@") == std::string::npos;) {
                    char buffer[512];
                    const auto count = ::read(output_, buffer, sizeof buffer);
                    if (count <= 0) {
                        return;
                    }
                    said.append(buffer, static_cast<std::size_t>(count));
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                if (!send(deletion)) {
                    return;
                }
                ++cycles_;
            }
        });
    }
    ~Remaker() {
        running_ = false;
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (writer_.joinable()) {
            writer_.join();
        }
        for (const int end : {commands_, output_}) {
            if (end >= 0) {
                ::close(end);
            }
        }
    }
    Remaker(const Remaker&) = delete;
    Remaker& operator=(const Remaker&) = delete;
    bool started() const { return pid_ > 0; }
    long cycles() const { return cycles_; }

private:
    bool send(const std::string& lines) const {
        return ::write(commands_, lines.data(), lines.size()) == static_cast<ssize_t>(lines.size());
    }

    pid_t pid_ = -1;
    int commands_ = -1;
    int output_ = -1;
    std::atomic<bool> running_{true};
    std::atomic<long> cycles_{0};
    std::thread writer_;
};

struct Tally {
    std::set<std::string> allAddresses;
    long calls = 0;
    long records = 0;
    long withGateway = 0;
    long torn = 0;

    void note(const ProfinetDCPNetworkInterface* adapter) {
        ++calls;
        if (!adapter) {
            return;
        }
        ++records;
        if (!adapter->ipv4Gateway) {
            return;
        }
        ++withGateway;
        const std::set<std::string> listed(adapter->ipv4Addresses.begin(),
                                           adapter->ipv4Addresses.end());
        torn += listed == allAddresses ? 0 : 1;
    }
    void print(const char* name) const {
        std::printf("%s: %ld calls, %ld records, %ld with the gateway, %ld torn\n", name, calls,
                    records, withGateway, torn);
    }
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s <calls> [<addresses>]\n", argv[0]);
        return 2;
    }
    const long calls = std::atol(argv[1]);
    const int addresses = argc == 3 ? std::clamp(std::atoi(argv[2]), 1, 250) : 16;
    std::set<std::string> allAddresses;
    for (int number = 0; number < addresses; ++number) {
        allAddresses.insert(addressText(number));
    }
    // The pipe to ip breaks when ip is ended; the writer sees that as an error.
    std::signal(SIGPIPE, SIG_IGN);
    if (const auto reason = lab::labUnavailableReason(); !reason.empty()) {
        std::fprintf(stderr, "needs root and network namespaces (%s)\n", reason.c_str());
        return 0;
    }
    const lab::LabNamespace scratch("qmremake");
    if (!scratch.created()) {
        std::fprintf(stderr, "cannot make the namespace\n");
        return 1;
    }
    Tally lookUps{allAddresses};
    Tally lists{allAddresses};
    const auto start = std::chrono::steady_clock::now();
    long cycles = 0;
    {
        const Remaker remaker(scratch.name(), addresses);
        if (!remaker.started()) {
            std::fprintf(stderr, "cannot start ip\n");
            return 1;
        }
        scratch.inside([&] {
            while (lookUps.calls + lists.calls < calls) {
                for (int round = 0; round < 4; ++round) {
                    const auto adapter = ProfinetDCPBPFScanner::availableInterface("rm0");
                    lookUps.note(adapter ? &*adapter : nullptr);
                }
                const auto interfaces = ProfinetDCPBPFScanner::availableInterfaces();
                lists.note(lab::adapterNamed(interfaces, "rm0"));
            }
        });
        cycles = remaker.cycles();
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%d addresses, %.0f s, about %ld deletions and makings\n", addresses, took.count(),
                cycles);
    lookUps.print("look-up");
    lists.print("list");
    return lookUps.torn + lists.torn == 0 ? 0 : 1;
}
