/*
 * Plans, adds and removes an extra IPv4 address on a local adapter by running the ip tool. Both
 * operations parse the addresses, check the adapter name and test for the capability, in that
 * order, before a tool starts, so a refusal up to then changes nothing. Adding takes two tool
 * runs, address then route; removing takes one, after a look at the kernel's address list. The
 * first error ends the operation and goes back to the caller. No state is kept between calls.
 */
#include "configuration/ProfinetNetworkConfigurator.hpp"

#include "model/ProfinetIPv4Address.hpp"
#include "platform/linux/InterfaceName.hpp"
#include "platform/linux/InterfaceSources.hpp"
#include "text/Text.hpp"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

namespace profinet::ProfinetNetworkConfigurator {

namespace {

using Error = ProfinetNetworkConfigurationError;

// The text as one word a POSIX shell reads back unchanged: the hint is meant to be pasted.
std::string shellWord(const std::string& text) {
    // Empty text does not count as plain: unquoted it would vanish from the command line, whereas
    // '' stays a word.
    const bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '.' || c == '_' || c == '-' || c == '@' || c == '+' || c == '%';
    });
    if (plain) {
        return text;
    }
    std::string quoted = "'";
    for (const char character : text) {
        // A single quote can't stand inside single quotes, so each one closes the quoting, adds an
        // escaped quote and reopens it: a'b becomes 'a'\''b'.
        quoted += character == '\'' ? std::string("'\\''") : std::string(1, character);
    }
    return quoted + "'";
}

// The prefix length of an address the adapter holds; nothing when it does not hold it.
std::optional<int> prefixLengthOnAdapter(const std::string& interfaceName,
                                         ProfinetIPv4Address address) {
    // An entry without a netmask, or whose mask yields no prefix length, is passed over and the
    // search goes on; the first usable match wins.
    for (const auto& entry : readKernelInterfaceAddresses()) {
        if (adapterNameOfEntry(entry.name) == interfaceName &&
            entry.ipv4Address == address.rawValue && entry.ipv4Netmask) {
            if (const auto length = ProfinetIPv4Address{*entry.ipv4Netmask}.prefixLength()) {
                return length;
            }
        }
    }
    return std::nullopt;
}

} // namespace

tl::expected<std::string, Error> proposedAlias(const std::string& targetIP,
                                               const std::string& netmask) {
    const auto target = ProfinetIPv4Address::fromText(targetIP);
    const auto mask = ProfinetIPv4Address::fromText(netmask);
    if (!target || !mask) {
        return tl::unexpected(Error::invalidAddress());
    }
    // A /31 or /32 leaves no host address besides the target's.
    if (mask->rawValue > 0xFFFF'FFFD) {
        return tl::unexpected(Error::subnetTooSmall());
    }
    const uint32_t broadcast = ~mask->rawValue | target->rawValue;
    if (broadcast == target->rawValue + 1) {
        return tl::unexpected(Error::conflictingAlias());
    }
    return ProfinetIPv4Address{broadcast - 1}.description();
}

tl::expected<std::string, Error> configureAlias(const std::string& interfaceName,
                                                const std::string& targetIP,
                                                const std::string& netmask,
                                                const std::string& executableName) {
    // Success here proves that both texts parse, which is what makes the unchecked dereferences
    // below valid.
    auto alias = proposedAlias(targetIP, netmask);
    if (!alias) {
        return alias;
    }
    // Only parsed values reach the tool, printed afresh: "010.0.0.1" must not mean 8.0.0.1 to
    // a parser that reads a leading zero as octal.
    const auto target = ProfinetIPv4Address::fromText(targetIP)->description();
    // Linux addresses carry a prefix length, not a free mask.
    const auto mask = *ProfinetIPv4Address::fromText(netmask);
    // proposedAlias does not ask for a prefix length, so a mask without one is refused only here.
    const auto prefixLength = mask.prefixLength();
    if (!prefixLength) {
        return tl::unexpected(Error::invalidAddress());
    }
    // Checked ahead of the privilege test, so the hint is built only for an accepted adapter name.
    if (!isSafeInterfaceName(interfaceName)) {
        return tl::unexpected(Error::invalidInterfaceName(interfaceName));
    }
    if (!hasNetworkAdministration()) {
        return tl::unexpected(Error::administratorPrivilegesRequired(
            "sudo " + executableName + " configure-alias --interface " + shellWord(interfaceName) +
            " --target-ip " + target + " --netmask " + ProfinetIPv4Address{mask}.description()));
    }
    // The alias carries the target's prefix length, which puts the adapter into the whole subnet
    // and not just next to one host.
    if (auto added = run(ipTool, addAliasArguments(interfaceName, *alias, *prefixLength)); !added) {
        return tl::unexpected(added.error());
    }
    if (auto routed = run(ipTool, hostRouteArguments(interfaceName, target)); !routed) {
        return tl::unexpected(routed.error());
    }
    return alias;
}

tl::expected<void, Error> removeAlias(const std::string& interfaceName, const std::string& aliasIP,
                                      const std::string& executableName) {
    const auto alias = ProfinetIPv4Address::fromText(aliasIP);
    if (!alias) {
        return tl::unexpected(Error::invalidAddress());
    }
    if (!isSafeInterfaceName(interfaceName)) {
        return tl::unexpected(Error::invalidInterfaceName(interfaceName));
    }
    if (!hasNetworkAdministration()) {
        return tl::unexpected(Error::administratorPrivilegesRequired(
            "sudo " + executableName + " remove-alias --interface " + shellWord(interfaceName) +
            " --ip " + alias->description()));
    }
    // The kernel deletes an address by address and prefix; an address the adapter does not hold
    // is left to the tool, whose refusal becomes the error.
    const int prefixLength = prefixLengthOnAdapter(interfaceName, *alias).value_or(32);
    return run(ipTool, removeAliasArguments(interfaceName, alias->description(), prefixLength));
}

// Turns each way a tool can fail into commandFailed with the command line in front: it could not
// be run, it ran out of time, or it ended without success.
tl::expected<void, Error> run(const std::string& path, const std::vector<std::string>& arguments) {
    process::ProcessOptions options;
    options.timeout = toolTimeout;
    const auto outcome = process::run(path, arguments, options);
    const auto command = process::commandLine(path, arguments);
    if (!outcome) {
        return tl::unexpected(Error::commandFailed(command + " failed: " + outcome.error()));
    }
    // Tested before the success check, so a run that hit the limit is reported as a timeout
    // whatever its exit state says.
    if (outcome->timedOut) {
        return tl::unexpected(Error::commandFailed(command + " failed: no end within " +
                                                   std::to_string(toolTimeout.count()) + " s"));
    }
    if (outcome->succeeded()) {
        return {};
    }
    // Output that is not valid UTF-8 counts as none.
    std::string output = outcome->output;
    // The text is dropped whole if validation changes it at all, so the message never carries a
    // partly repaired output.
    if (text::validUTF8(output) != output) {
        output.clear();
    }
    return tl::unexpected(Error::commandFailed(command + " failed: " + output));
}

std::vector<std::string> addAliasArguments(const std::string& interfaceName,
                                           const std::string& alias, int prefixLength) {
    // "broadcast +" lets the tool derive the broadcast address by setting the host bits of the
    // alias.
    return {"-4",        "address", "add", alias + "/" + std::to_string(prefixLength),
            "broadcast", "+",       "dev", interfaceName};
}

std::vector<std::string> hostRouteArguments(const std::string& interfaceName,
                                            const std::string& targetIP) {
    // "replace" creates the route or overwrites an existing one, so a repeated call does not fail
    // on it. Being a /32, it wins over wider routes that also cover the target.
    return {"-4", "route", "replace", targetIP + "/32", "dev", interfaceName};
}

std::vector<std::string> removeAliasArguments(const std::string& interfaceName,
                                              const std::string& alias, int prefixLength) {
    return {"-4",  "address",    "delete", alias + "/" + std::to_string(prefixLength),
            "dev", interfaceName};
}

// Asks the kernel for the thread's effective capabilities instead of testing for root, because a
// root process in a container may lack this one and an ordinary user's program may have it.
bool hasNetworkAdministration() {
    // Process ID 0 means the calling thread. Version 3 of the interface fills two 32-bit words per
    // set, hence the array.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &header, data) != 0) {
        // If the query itself fails, the effective user ID decides instead.
        return ::geteuid() == 0;
    }
    // The division picks the word and the remainder the bit: CAP_NET_ADMIN is 12, so this tests
    // bit 12 of word 0.
    return (data[CAP_NET_ADMIN / 32].effective & (1U << (CAP_NET_ADMIN % 32))) != 0;
}

} // namespace profinet::ProfinetNetworkConfigurator
