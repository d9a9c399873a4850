#include "platform/linux/DHCPClientRecords.hpp"
#include "platform/linux/ProcessHandle.hpp"
#include "support/WaitingChild.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

namespace profinet {
namespace {

using Adapters = std::set<std::string, std::less<>>;

// Above the kernel's largest pid (2^22): no process has it.
constexpr pid_t notRunning = 2'147'483'647;

// A base of the test's own, as /run is (the test's user's, 0755), with the records in
// vantorel/dhcp-clients below it, written as the test's user, who is their writer.
class DHCPClientRecordsTest : public ::testing::Test {
public:
    void SetUp() override {
        root = std::filesystem::temp_directory_path() /
               ("qm-dhcp-records-" + std::to_string(::getpid()));
        std::filesystem::remove_all(root);
        makeBase();
        const auto found = currentNetworkNamespace();
        ASSERT_TRUE(found);
        own = *found;
    }
    void TearDown() override { std::filesystem::remove_all(root); }

    void makeBase() const {
        std::filesystem::create_directories(root);
        ::chmod(root.c_str(), 0755);
    }
    DHCPClientRecords records(uid_t writer = ::geteuid()) const {
        return DHCPClientRecords(root, "vantorel/dhcp-clients", writer);
    }
    std::filesystem::path directory() const { return root / "vantorel" / "dhcp-clients"; }
    void put(const std::string& name, const std::string& content) const {
        std::ofstream(directory() / name, std::ios::binary) << content;
        ::chmod((directory() / name).c_str(), 0644);
    }

    std::filesystem::path root;
    NetworkNamespaceIdentity own;
};

mode_t modeOf(const std::filesystem::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

TEST_F(DHCPClientRecordsTest, ARecordTextIsReadBackAndNothingElseIs) {
    const DHCPClientRecord record{"enp3s0", {4, 4026531840}, 812};
    EXPECT_EQ(DHCPClientRecords::text(record), "adapter enp3s0\nnamespace 4 4026531840\npid 812\n");
    EXPECT_EQ(DHCPClientRecords::fromText(DHCPClientRecords::text(record)), record);
    // With the client's start, and as records were before they carried it.
    const DHCPClientRecord started{"enp3s0", {4, 4026531840}, 812, 123456};
    EXPECT_EQ(DHCPClientRecords::text(started),
              "adapter enp3s0\nnamespace 4 4026531840\npid 812\nstart 123456\n");
    EXPECT_EQ(DHCPClientRecords::fromText(DHCPClientRecords::text(started)), started);
    for (const char* malformed : {
             "",
             "adapter enp3s0\nnamespace 4 4026531840\npid 812",               // cut short
             "adapter enp3s0\nnamespace 4 4026531840\n",                      // no pid
             "adapter enp3s0\nnamespace 4 4026531840\npid 812\nx 1\n",        // more
             "adapter enp3s0\npid 812\nnamespace 4 4026531840\n",             // another order
             "adapter enp3s0\nnamespace 4\npid 812\n",                        // half a namespace
             "adapter enp3s0\nnamespace 4 4026531840\npid 8x2\n",             // no number
             "adapter enp3s0\nnamespace 4 4026531840\npid 1\n",               // init
             "adapter enp3s0\nnamespace 4 4026531840\npid -5\n",              // negative
             "adapter ../x\nnamespace 4 4026531840\npid 812\n",               // no adapter name
             "adapter a123456789abcdef\nnamespace 4 4026531840\npid 812\n",   // too long a name
             "adapter  enp3s0\nnamespace 4 4026531840\npid 812\n",            // two spaces
             "adapter enp3s0\nnamespace 4 4026531840\npid 812\nstart x\n",    // no start
             "adapter enp3s0\nnamespace 4 4026531840\npid 812\nstart 1",      // cut short
             "adapter enp3s0\nnamespace 4 4026531840\npid 812\nstart 1\nx\n", // more
         }) {
        EXPECT_EQ(DHCPClientRecords::fromText(malformed), std::nullopt) << malformed;
    }
}

// Whatever the umask (the service's 0077, a shell's 0000), every directory the writer makes is
// 0755 and the record 0644, so that every user reads it; a directory an earlier version left
// 0700 or 0777 is mended. Switched back, the record is gone.
TEST_F(DHCPClientRecordsTest, WriteLeavesARecordEveryoneReadsAndRemoveTakesIt) {
    const struct {
        const char* name;
        mode_t umask;
        std::optional<mode_t> leftBefore;
    } cases[] = {
        {"umask 077", 0077, std::nullopt},
        {"umask 000", 0000, std::nullopt},
        {"left 0700", 0022, 0700},
        {"left 0777", 0000, 0777},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        std::filesystem::remove_all(root);
        makeBase();
        if (testCase.leftBefore) {
            std::filesystem::create_directories(directory());
            ::chmod((root / "vantorel").c_str(), *testCase.leftBefore);
            ::chmod(directory().c_str(), *testCase.leftBefore);
        }
        const auto umask = ::umask(testCase.umask);
        const auto written = records().write({"d0", own, ::getpid()});
        ::umask(umask);
        ASSERT_TRUE(written) << written.error();
        const auto file = records().file("d0", own);
        EXPECT_EQ(file, directory() / records().file("d0", own).filename());
        EXPECT_EQ(modeOf(file), 0644u);
        EXPECT_EQ(modeOf(root / "vantorel"), 0755u);
        EXPECT_EQ(modeOf(directory()), 0755u);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory()),
                                std::filesystem::directory_iterator()),
                  1);
        EXPECT_EQ(records().adaptersWithClient(), Adapters{"d0"});
        EXPECT_EQ(records().adaptersWithClient("d0"), Adapters{"d0"});

        records().remove("d0", own);
        EXPECT_FALSE(std::filesystem::exists(file));
        EXPECT_TRUE(records().adaptersWithClient().empty());
        EXPECT_TRUE(records().adaptersWithClient("d0").empty());
    }
}

// A link where a directory should be, a directory of someone else's, a base others may write:
// the writer refuses, saying why, and writes nothing anywhere; the link's target stays as it
// was. The reader, looking the same way from the base down, finds no record there either.
TEST_F(DHCPClientRecordsTest, WriterAndReaderRefuseALinkOrAnotherUsersDirectory) {
    const auto elsewhere = root / "elsewhere";
    const struct {
        const char* name;
        std::function<void(const DHCPClientRecordsTest&)> plant;
        const char* reason;
        bool needsRoot;
    } cases[] = {
        {"a link for the records' directory",
         [&](const DHCPClientRecordsTest& test) {
             std::filesystem::create_directories(test.root / "vantorel");
             std::filesystem::create_symlink(elsewhere, test.directory());
         },
         "is a link", false},
        {"a link for the directory above",
         [&](const DHCPClientRecordsTest& test) {
             std::filesystem::create_directories(elsewhere / "dhcp-clients");
             std::filesystem::create_symlink(elsewhere, test.root / "vantorel");
         },
         "is a link", false},
        {"a directory of another user's",
         [&](const DHCPClientRecordsTest& test) {
             std::filesystem::create_directories(test.directory());
             ASSERT_EQ(::chown(test.directory().c_str(), 65534, 65534), 0);
         },
         "belongs to user 65534", true},
        {"a base others may write",
         [&](const DHCPClientRecordsTest& test) { ::chmod(test.root.c_str(), 0777); }, "alone",
         false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        if (testCase.needsRoot && ::geteuid() != 0) {
            continue;
        }
        std::filesystem::remove_all(root);
        makeBase();
        std::filesystem::create_directories(elsewhere);
        ::chmod(elsewhere.c_str(), 0700);
        testCase.plant(*this);
        const auto written = records().write({"d0", own, ::getpid()});
        ASSERT_FALSE(written);
        EXPECT_NE(written.error().find(testCase.reason), std::string::npos) << written.error();
        EXPECT_EQ(modeOf(elsewhere), 0700u);
        EXPECT_EQ(std::distance(std::filesystem::recursive_directory_iterator(elsewhere),
                                std::filesystem::recursive_directory_iterator()),
                  std::filesystem::exists(elsewhere / "dhcp-clients") ? 1 : 0);
        EXPECT_FALSE(records().openDirectory());
        EXPECT_TRUE(records().adaptersWithClient().empty());
    }
}

// Only a record its writer alone may have written, of this namespace, whose client runs, says
// DHCP; a record for one adapter says nothing of another.
TEST_F(DHCPClientRecordsTest, OnlyATrustedRecordOfThisNamespaceWithItsClientRunningCounts) {
    const NetworkNamespaceIdentity other{own.device, own.inode + 1};
    struct Case {
        const char* name;
        std::function<void(const DHCPClientRecordsTest&)> arrange;
        uid_t writer;
        Adapters expected;
    };
    const auto writeRecord = [](NetworkNamespaceIdentity identity, pid_t pid,
                                std::optional<uint64_t> startTime = std::nullopt) {
        return [identity, pid, startTime](const DHCPClientRecordsTest& test) {
            ASSERT_TRUE(test.records().write({"d0", identity, pid, startTime}));
        };
    };
    const uid_t self = ::geteuid();
    const Case cases[] = {
        {"running client",
         writeRecord(own, ::getpid(), processStartTime(::getpid())),
         self,
         {"d0"}},
        {"another user's records", writeRecord(own, ::getpid()), self + 1, {}},
        {"a record of before records carried the start",
         writeRecord(own, ::getpid()),
         self,
         {"d0"}},
        {"client gone", writeRecord(own, notRunning), self, {}},
        {"another namespace", writeRecord(other, ::getpid()), self, {}},
        {"another namespace under this one's name",
         [&](const DHCPClientRecordsTest& test) {
             ASSERT_TRUE(test.records().write({"d0", own, ::getpid()}));
             test.put(test.records().file("d0", own).filename(),
                      DHCPClientRecords::text({"d0", other, ::getpid()}));
         },
         self,
         {}},
        {"another adapter under this one's name",
         [&](const DHCPClientRecordsTest& test) {
             ASSERT_TRUE(test.records().write({"d0", own, ::getpid()}));
             test.put(test.records().file("d0", own).filename(),
                      DHCPClientRecords::text({"d1", own, ::getpid()}));
         },
         self,
         {}},
        {"record others may write",
         [&](const DHCPClientRecordsTest& test) {
             ASSERT_TRUE(test.records().write({"d0", own, ::getpid()}));
             ::chmod(test.records().file("d0", own).c_str(), 0666);
         },
         self,
         {}},
        {"directory the group may write",
         [&](const DHCPClientRecordsTest& test) {
             ASSERT_TRUE(test.records().write({"d0", own, ::getpid()}));
             ::chmod(test.directory().c_str(), 0775);
         },
         self,
         {}},
        {"a directory above others may write",
         [&](const DHCPClientRecordsTest& test) {
             ASSERT_TRUE(test.records().write({"d0", own, ::getpid()}));
             ::chmod((test.root / "vantorel").c_str(), 0777);
         },
         self,
         {}},
        {"a link in the directory's place",
         [&](const DHCPClientRecordsTest& test) {
             ASSERT_TRUE(test.records().write({"d0", own, ::getpid()}));
             std::filesystem::rename(test.directory(), test.root / "elsewhere");
             std::filesystem::create_symlink(test.root / "elsewhere", test.directory());
         },
         self,
         {}},
        {"a link to a record",
         [&](const DHCPClientRecordsTest& test) {
             ASSERT_TRUE(test.records().write({"d0", own, ::getpid()}));
             const auto file = test.records().file("d0", own);
             std::filesystem::rename(file, test.root / "elsewhere");
             std::filesystem::create_symlink(test.root / "elsewhere", file);
         },
         self,
         {}},
        {"malformed",
         [&](const DHCPClientRecordsTest& test) {
             ASSERT_TRUE(test.records().write({"d0", own, ::getpid()}));
             test.put(test.records().file("d0", own).filename(),
                      "adapter d0\nnamespace " + std::to_string(own.device) + " " +
                          std::to_string(own.inode) + "\npid " + std::to_string(::getpid()));
         },
         self,
         {}},
        {"no directory", [](const DHCPClientRecordsTest&) {}, self, {}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        std::filesystem::remove_all(root);
        makeBase();
        testCase.arrange(*this);
        const auto read = records(testCase.writer);
        EXPECT_EQ(read.adaptersWithClient(), testCase.expected);
        EXPECT_EQ(read.adaptersWithClient("d0"), testCase.expected);
        EXPECT_TRUE(read.adaptersWithClient("d1").empty());
    }
}

// A record counts while that very process runs: not once it has ended, exited or killed, even
// while it stays a zombie (no one reaped it yet), nor when its pid names a process that started
// at another time than the record says.
TEST_F(DHCPClientRecordsTest, OnlyTheRecordedProcessWhileItRunsCounts) {
    const auto ownStart = processStartTime(::getpid());
    ASSERT_TRUE(ownStart);
    const struct {
        const char* name;
        // Exit status of the child, or negative for killed; none for a child left running.
        std::optional<int> end;
        bool counts;
    } children[] = {
        {"running", std::nullopt, true},
        {"exited, a zombie", 0, false},
        {"killed, a zombie", -1, false},
    };
    for (const auto& testCase : children) {
        SCOPED_TRACE(testCase.name);
        testing::WaitingChild child;
        ASSERT_GT(child.pid(), 0);
        const DHCPClientRecord record{"d0", own, child.pid(), processStartTime(child.pid())};
        ASSERT_TRUE(record.startTime);
        ASSERT_TRUE(records().write(record));
        if (testCase.end) {
            child.end(*testCase.end);
        }
        EXPECT_EQ(DHCPClientRecords::clientRuns(record), testCase.counts);
        EXPECT_EQ(records().adaptersWithClient("d0").size(), testCase.counts ? 1u : 0u);
    }
    // This process under its pid, but not when the record says it started at another time.
    EXPECT_TRUE(DHCPClientRecords::clientRuns({"d0", own, ::getpid(), *ownStart}));
    EXPECT_FALSE(DHCPClientRecords::clientRuns({"d0", own, ::getpid(), *ownStart + 1}));
    EXPECT_FALSE(DHCPClientRecords::clientRuns({"d0", own, notRunning, std::nullopt}));
}

} // namespace
} // namespace profinet
