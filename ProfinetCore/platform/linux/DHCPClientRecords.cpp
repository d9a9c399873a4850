#include "platform/linux/DHCPClientRecords.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <net/if.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <utility>

namespace profinet {

namespace {

// A record is three short lines; anything longer is none.
constexpr std::size_t longestRecord = 256;

// Readable by everyone, so that the unprivileged application reads what the service wrote;
// set explicitly, as the service's umask (0077) would hide it.
constexpr mode_t recordMode = 0644;
constexpr mode_t directoryMode = 0755;

class Descriptor {
public:
    explicit Descriptor(int value) : value_(value) {}
    ~Descriptor() {
        if (value_ >= 0) {
            ::close(value_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return value_; }
    bool isOpen() const { return value_ >= 0; }

private:
    int value_;
};

std::filesystem::path& standardDirectoryChoice() {
    static std::filesystem::path directory(standardDHCPClientRecordDirectory);
    return directory;
}

// What the kernel takes as an interface name: 1-15 bytes, no "/", ":" or white space, not "."
// or "..". Anything else in a record is no adapter's.
bool isAdapterName(std::string_view name) {
    return !name.empty() && name.size() < IFNAMSIZ && name != "." && name != ".." &&
           name.find_first_of("/: \t\n\v\f\r") == std::string_view::npos;
}

template <class Number> std::optional<Number> number(std::string_view text) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::string fileName(std::string_view adapterName, const NetworkNamespaceIdentity& identity) {
    return std::to_string(identity.device) + "-" + std::to_string(identity.inode) + "-" +
           std::string(adapterName);
}

// Nobody but the writer may have put or changed it: a file or directory of anyone else, or one
// that group or others may write, could say anything.
bool isTrusted(const struct stat& status, uid_t writer) {
    return status.st_uid == writer && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// kill with no signal checks only that the process exists; EPERM says it exists and is another
// user's. /proc's hidepid hides neither.
bool isRunning(pid_t pid) {
    return pid > 1 && (::kill(pid, 0) == 0 || errno == EPERM);
}

std::optional<std::string> contentOf(int file) {
    std::array<char, longestRecord> buffer;
    std::size_t length = 0;
    while (length < buffer.size()) {
        const auto count = ::read(file, buffer.data() + length, buffer.size() - length);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return std::nullopt;
        }
        if (count == 0) {
            return std::string(buffer.data(), length);
        }
        length += static_cast<std::size_t>(count);
    }
    return std::nullopt;
}

// The record under `name` in the open directory, when it is trusted and names that adapter and
// namespace.
std::optional<DHCPClientRecord> trustedRecord(int directory, const std::string& name, uid_t writer,
                                              std::string_view adapterName,
                                              const NetworkNamespaceIdentity& networkNamespace) {
    // O_NONBLOCK: a FIFO put in its place must not hold the reader.
    const Descriptor file(
        ::openat(directory, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (!file.isOpen() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        !isTrusted(status, writer)) {
        return std::nullopt;
    }
    const auto content = contentOf(file.get());
    auto record = content ? DHCPClientRecords::fromText(*content) : std::nullopt;
    if (!record || record->adapterName != adapterName ||
        record->networkNamespace != networkNamespace) {
        return std::nullopt;
    }
    return record;
}

} // namespace

std::optional<NetworkNamespaceIdentity> currentNetworkNamespace() {
    // The thread's own namespace file is readable by the thread whatever its user and whatever
    // /proc's mount options.
    struct stat status {};
    if (::stat("/proc/thread-self/ns/net", &status) != 0) {
        return std::nullopt;
    }
    return NetworkNamespaceIdentity{static_cast<uint64_t>(status.st_dev),
                                    static_cast<uint64_t>(status.st_ino)};
}

DHCPClientRecords::DHCPClientRecords(std::filesystem::path directory, uid_t writer)
    : directory_(std::move(directory)), writer_(writer) {}

std::filesystem::path DHCPClientRecords::standardDirectory() {
    return standardDirectoryChoice();
}

void DHCPClientRecords::useStandardDirectory(std::filesystem::path directory) {
    standardDirectoryChoice() = std::move(directory);
}

std::filesystem::path
DHCPClientRecords::file(std::string_view adapterName,
                        const NetworkNamespaceIdentity& networkNamespace) const {
    return directory_ / fileName(adapterName, networkNamespace);
}

std::string DHCPClientRecords::text(const DHCPClientRecord& record) {
    return "adapter " + record.adapterName + "\nnamespace " +
           std::to_string(record.networkNamespace.device) + " " +
           std::to_string(record.networkNamespace.inode) + "\npid " + std::to_string(record.pid) +
           "\n";
}

std::optional<DHCPClientRecord> DHCPClientRecords::fromText(std::string_view text) {
    // Exactly the lines `text` writes, in its order: anything else is no record.
    const auto line = [&](std::string_view key) -> std::optional<std::string_view> {
        const auto end = text.find('\n');
        if (end == std::string_view::npos || text.substr(0, key.size()) != key ||
            text.substr(key.size(), 1) != " ") {
            return std::nullopt;
        }
        const auto value = text.substr(key.size() + 1, end - key.size() - 1);
        text.remove_prefix(end + 1);
        return value;
    };
    const auto adapter = line("adapter");
    const auto networkNamespace = line("namespace");
    const auto pid = line("pid");
    if (!adapter || !networkNamespace || !pid || !text.empty() || !isAdapterName(*adapter)) {
        return std::nullopt;
    }
    const auto space = networkNamespace->find(' ');
    const auto device =
        number<uint64_t>(networkNamespace->substr(0, std::min(space, networkNamespace->size())));
    const auto inode = space == std::string_view::npos
                           ? std::nullopt
                           : number<uint64_t>(networkNamespace->substr(space + 1));
    const auto process = number<pid_t>(*pid);
    if (!device || !inode || !process || *process <= 1) {
        return std::nullopt;
    }
    return DHCPClientRecord{std::string(*adapter), {*device, *inode}, *process};
}

std::set<std::string, std::less<>>
DHCPClientRecords::adaptersWithClient(std::string_view onlyAdapter) const {
    std::set<std::string, std::less<>> adapters;
    const auto own = currentNetworkNamespace();
    const Descriptor directory(::open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat status {};
    if (!own || !directory.isOpen() || ::fstat(directory.get(), &status) != 0 ||
        !isTrusted(status, writer_)) {
        return adapters;
    }
    const auto addIfRunning = [&](const std::string& name, std::string_view adapterName) {
        const auto record = trustedRecord(directory.get(), name, writer_, adapterName, *own);
        if (record && isRunning(record->pid)) {
            adapters.insert(record->adapterName);
        }
    };
    if (!onlyAdapter.empty()) {
        // One adapter's record is one file: no listing.
        if (isAdapterName(onlyAdapter)) {
            addIfRunning(fileName(onlyAdapter, *own), onlyAdapter);
        }
        return adapters;
    }
    // The listing reads through a descriptor of its own; `directory` stays for the records.
    DIR* listing = ::fdopendir(::dup(directory.get()));
    if (!listing) {
        return adapters;
    }
    const auto prefix = fileName("", *own);
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name(entry->d_name);
        if (name.size() > prefix.size() && name.substr(0, prefix.size()) == prefix) {
            addIfRunning(std::string(name), name.substr(prefix.size()));
        }
    }
    ::closedir(listing);
    return adapters;
}

tl::expected<void, std::string> DHCPClientRecords::write(const DHCPClientRecord& record) const {
    const auto failed = [](const std::filesystem::path& path, int error) {
        return tl::unexpected(path.string() + ": " + std::strerror(error));
    };
    if (!isAdapterName(record.adapterName)) {
        return tl::unexpected("invalid adapter name " + record.adapterName);
    }
    std::error_code error;
    std::filesystem::create_directories(directory_, error);
    if (error) {
        return tl::unexpected(directory_.string() + ": " + error.message());
    }
    if (::chmod(directory_.c_str(), directoryMode) != 0) {
        return failed(directory_, errno);
    }
    const auto target = file(record.adapterName, record.networkNamespace);
    // A name a reader never takes for a record (it begins with a dot), unique to this process.
    const auto temporary =
        directory_ / ("." + target.filename().string() + "." + std::to_string(::getpid()));
    ::unlink(temporary.c_str());
    const Descriptor out(::open(temporary.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, recordMode));
    if (!out.isOpen()) {
        return failed(temporary, errno);
    }
    const auto content = text(record);
    std::size_t written = 0;
    while (written < content.size()) {
        const auto count = ::write(out.get(), content.data() + written, content.size() - written);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            const int cause = count < 0 ? errno : EIO;
            ::unlink(temporary.c_str());
            return failed(temporary, cause);
        }
        written += static_cast<std::size_t>(count);
    }
    if (::fchmod(out.get(), recordMode) != 0 || ::rename(temporary.c_str(), target.c_str()) != 0) {
        const int cause = errno;
        ::unlink(temporary.c_str());
        return failed(target, cause);
    }
    return {};
}

void DHCPClientRecords::remove(std::string_view adapterName,
                               const NetworkNamespaceIdentity& networkNamespace) const {
    if (isAdapterName(adapterName)) {
        ::unlink(file(adapterName, networkNamespace).c_str());
    }
}

std::set<std::string, std::less<>> adaptersWithServiceDHCPClient(std::string_view onlyAdapter) {
    return DHCPClientRecords().adaptersWithClient(onlyAdapter);
}

} // namespace profinet
