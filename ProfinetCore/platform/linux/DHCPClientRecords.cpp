#include "platform/linux/DHCPClientRecords.hpp"

#include "platform/linux/ProcessHandle.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <net/if.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <mutex>
#include <utility>

namespace profinet {

namespace {

// A record is four short lines; anything longer is none.
constexpr std::size_t longestRecord = 256;

// Readable by everyone, so that the unprivileged application reads what the service wrote; set
// explicitly, whatever the umask (the service's is 0077, a shell's by-hand start may have any).
constexpr mode_t recordMode = 0644;
constexpr mode_t directoryMode = 0755;

// A directory is opened where it lies, never through a link: a link put in a directory's place
// would lead the writer into a directory of the link's maker's choosing.
constexpr int directoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

struct Place {
    std::filesystem::path base;
    std::filesystem::path directory;
};

Place& standardPlace() {
    static Place place{std::filesystem::path(standardDHCPClientRecordBase),
                       std::filesystem::path(standardDHCPClientRecordDirectory)};
    return place;
}

// The records this process changes are changed one at a time: the removal of an ended client's
// record compares and removes in one step, so that it never takes its successor's record.
std::mutex& recordChanges() {
    static std::mutex changes;
    return changes;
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

bool isTrustedDirectory(int directory, uid_t writer) {
    struct stat status {};
    return ::fstat(directory, &status) == 0 && S_ISDIR(status.st_mode) && isTrusted(status, writer);
}

// The names of a relative path's directories; none when it is absolute or steps up or aside.
std::optional<std::vector<std::string>> directoryNames(const std::filesystem::path& relative) {
    std::vector<std::string> names;
    for (const auto& part : relative) {
        const auto name = part.string();
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
            return std::nullopt;
        }
        names.push_back(name);
    }
    return names;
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

// The record under `name` in the open directory, when it is trusted and is the record that name
// stands for (its adapter and namespace).
std::optional<DHCPClientRecord> trustedRecord(int directory, const std::string& name,
                                              uid_t writer) {
    // O_NONBLOCK: a FIFO put in its place must not hold the reader.
    const FileDescriptor file(
        ::openat(directory, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (!file.isOpen() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        !isTrusted(status, writer)) {
        return std::nullopt;
    }
    const auto content = contentOf(file.get());
    auto record = content ? DHCPClientRecords::fromText(*content) : std::nullopt;
    if (!record || fileName(record->adapterName, record->networkNamespace) != name) {
        return std::nullopt;
    }
    return record;
}

// Hands every name of the open directory to `onName`; the listing reads through a descriptor
// of its own, so that `directory` stays for the records.
template <class Handler> void forEachName(int directory, Handler onName) {
    const int listed = ::dup(directory);
    DIR* listing = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (!listing) {
        if (listed >= 0) {
            ::close(listed);
        }
        return;
    }
    while (const dirent* entry = ::readdir(listing)) {
        onName(std::string_view(entry->d_name));
    }
    ::closedir(listing);
}

std::string failure(const std::filesystem::path& path, int error) {
    return path.string() + ": " + std::strerror(error);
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

DHCPClientRecords::DHCPClientRecords()
    : DHCPClientRecords(standardPlace().base, standardPlace().directory, 0) {}

DHCPClientRecords::DHCPClientRecords(std::filesystem::path base, std::filesystem::path directory,
                                     uid_t writer)
    : base_(std::move(base)), directory_(std::move(directory)), writer_(writer) {}

void DHCPClientRecords::useStandardDirectory(std::filesystem::path base,
                                             std::filesystem::path directory) {
    standardPlace() = {std::move(base), std::move(directory)};
}

std::filesystem::path DHCPClientRecords::standardDirectory() {
    return standardPlace().base / standardPlace().directory;
}

std::filesystem::path
DHCPClientRecords::file(std::string_view adapterName,
                        const NetworkNamespaceIdentity& networkNamespace) const {
    return directory() / fileName(adapterName, networkNamespace);
}

std::string DHCPClientRecords::text(const DHCPClientRecord& record) {
    return "adapter " + record.adapterName + "\nnamespace " +
           std::to_string(record.networkNamespace.device) + " " +
           std::to_string(record.networkNamespace.inode) + "\npid " + std::to_string(record.pid) +
           "\n" + (record.startTime ? "start " + std::to_string(*record.startTime) + "\n" : "");
}

std::optional<DHCPClientRecord> DHCPClientRecords::fromText(std::string_view text) {
    // Exactly the lines `text` writes, in its order: anything else is no record. The start is
    // missing in records of earlier versions.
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
    const auto start = text.empty() ? std::nullopt : line("start");
    const auto startTime = start ? number<uint64_t>(*start) : std::nullopt;
    if (!adapter || !networkNamespace || !pid || !text.empty() || !isAdapterName(*adapter) ||
        (start && !startTime)) {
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
    return DHCPClientRecord{std::string(*adapter), {*device, *inode}, *process, startTime};
}

bool DHCPClientRecords::clientRuns(const DHCPClientRecord& record) {
    // The handle first: once it is open, the start read next is that process's as long as the
    // handle says it runs.
    const auto process = ProcessHandle::open(record.pid);
    if (!process) {
        return false;
    }
    // /proc may hide another user's process (hidepid); then the handle alone tells, and a later
    // process of the pid would have to be one the reader cannot see either.
    if (const auto started = processStartTime(record.pid);
        record.startTime && started && *started != *record.startTime) {
        return false;
    }
    return !process->hasEnded();
}

std::optional<FileDescriptor> DHCPClientRecords::openDirectory() const {
    const auto names = directoryNames(directory_);
    FileDescriptor current(::open(base_.c_str(), directoryFlags));
    if (!names || !current.isOpen() || !isTrustedDirectory(current.get(), writer_)) {
        return std::nullopt;
    }
    for (const auto& name : *names) {
        FileDescriptor next(::openat(current.get(), name.c_str(), directoryFlags));
        if (!next.isOpen() || !isTrustedDirectory(next.get(), writer_)) {
            return std::nullopt;
        }
        current = std::move(next);
    }
    return current;
}

tl::expected<FileDescriptor, std::string> DHCPClientRecords::prepare() const {
    const auto names = directoryNames(directory_);
    if (!names) {
        return tl::unexpected(directory_.string() + ": not a directory below " + base_.string());
    }
    FileDescriptor current(::open(base_.c_str(), directoryFlags));
    if (!current.isOpen()) {
        return tl::unexpected(failure(base_, errno));
    }
    // The base is not ours to mend: a base others may change could be changed under us.
    if (!isTrustedDirectory(current.get(), writer_)) {
        return tl::unexpected(base_.string() + " is not user " + std::to_string(writer_) +
                              "'s alone");
    }
    auto path = base_;
    for (const auto& name : *names) {
        path /= name;
        // Its parent is the writer's and no one else's by now: nothing can come between the
        // making and the opening.
        if (::mkdirat(current.get(), name.c_str(), directoryMode) != 0 && errno != EEXIST) {
            return tl::unexpected(failure(path, errno));
        }
        FileDescriptor next(::openat(current.get(), name.c_str(), directoryFlags));
        if (!next.isOpen()) {
            const int error = errno;
            return tl::unexpected(error == ELOOP || error == ENOTDIR
                                      ? path.string() + " is a link or no directory"
                                      : failure(path, error));
        }
        struct stat status {};
        if (::fstat(next.get(), &status) != 0) {
            return tl::unexpected(failure(path, errno));
        }
        if (status.st_uid != writer_) {
            return tl::unexpected(path.string() + " belongs to user " +
                                  std::to_string(status.st_uid) + ", not to " +
                                  std::to_string(writer_));
        }
        // Made under any umask, or left 0700 or 0777 by an earlier version: mended through the
        // descriptor, which names this very directory.
        if ((status.st_mode & 07777) != directoryMode && ::fchmod(next.get(), directoryMode) != 0) {
            return tl::unexpected(failure(path, errno));
        }
        current = std::move(next);
    }
    return current;
}

std::set<std::string, std::less<>>
DHCPClientRecords::adaptersWithClient(std::string_view onlyAdapter) const {
    std::set<std::string, std::less<>> adapters;
    const auto own = currentNetworkNamespace();
    const auto directory = own ? openDirectory() : std::nullopt;
    if (!directory) {
        return adapters;
    }
    const auto addIfRunning = [&](const std::string& name) {
        const auto record = trustedRecord(directory->get(), name, writer_);
        if (record && clientRuns(*record)) {
            adapters.insert(record->adapterName);
        }
    };
    if (!onlyAdapter.empty()) {
        // One adapter's record is one file: no listing.
        if (isAdapterName(onlyAdapter)) {
            addIfRunning(fileName(onlyAdapter, *own));
        }
        return adapters;
    }
    const auto prefix = fileName("", *own);
    forEachName(directory->get(), [&](std::string_view name) {
        if (name.size() > prefix.size() && name.substr(0, prefix.size()) == prefix) {
            addIfRunning(std::string(name));
        }
    });
    return adapters;
}

std::vector<DHCPClientRecord> DHCPClientRecords::all() const {
    std::vector<DHCPClientRecord> records;
    const auto directory = openDirectory();
    if (!directory) {
        return records;
    }
    forEachName(directory->get(), [&](std::string_view name) {
        // The writer's temporary files begin with a dot.
        if (!name.empty() && name.front() != '.') {
            if (auto record = trustedRecord(directory->get(), std::string(name), writer_)) {
                records.push_back(std::move(*record));
            }
        }
    });
    return records;
}

tl::expected<void, std::string> DHCPClientRecords::write(const DHCPClientRecord& record) const {
    if (!isAdapterName(record.adapterName)) {
        return tl::unexpected("invalid adapter name " + record.adapterName);
    }
    const auto directory = prepare();
    if (!directory) {
        return tl::unexpected(directory.error());
    }
    const auto name = fileName(record.adapterName, record.networkNamespace);
    const auto target = file(record.adapterName, record.networkNamespace);
    // A name a reader never takes for a record (it begins with a dot), unique to this process.
    const auto temporary = "." + name + "." + std::to_string(::getpid());
    const std::lock_guard lock(recordChanges());
    ::unlinkat(directory->get(), temporary.c_str(), 0);
    const FileDescriptor out(::openat(directory->get(), temporary.c_str(),
                                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                      recordMode));
    if (!out.isOpen()) {
        return tl::unexpected(failure(target.parent_path() / temporary, errno));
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
            ::unlinkat(directory->get(), temporary.c_str(), 0);
            return tl::unexpected(failure(target.parent_path() / temporary, cause));
        }
        written += static_cast<std::size_t>(count);
    }
    if (::fchmod(out.get(), recordMode) != 0 ||
        ::renameat(directory->get(), temporary.c_str(), directory->get(), name.c_str()) != 0) {
        const int cause = errno;
        ::unlinkat(directory->get(), temporary.c_str(), 0);
        return tl::unexpected(failure(target, cause));
    }
    return {};
}

void DHCPClientRecords::remove(std::string_view adapterName,
                               const NetworkNamespaceIdentity& networkNamespace) const {
    const auto directory = isAdapterName(adapterName) ? openDirectory() : std::nullopt;
    if (directory) {
        const std::lock_guard lock(recordChanges());
        ::unlinkat(directory->get(), fileName(adapterName, networkNamespace).c_str(), 0);
    }
}

bool DHCPClientRecords::removeIfUnchanged(const DHCPClientRecord& record) const {
    const auto directory = openDirectory();
    if (!directory) {
        return false;
    }
    const auto name = fileName(record.adapterName, record.networkNamespace);
    const std::lock_guard lock(recordChanges());
    return trustedRecord(directory->get(), name, writer_) == record &&
           ::unlinkat(directory->get(), name.c_str(), 0) == 0;
}

std::set<std::string, std::less<>> adaptersWithServiceDHCPClient(std::string_view onlyAdapter) {
    return DHCPClientRecords().adaptersWithClient(onlyAdapter);
}

} // namespace profinet
