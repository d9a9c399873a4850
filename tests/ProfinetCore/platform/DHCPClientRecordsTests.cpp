#include "platform/linux/DHCPClientRecords.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace profinet {
namespace {

using Adapters = std::set<std::string, std::less<>>;

// Above the kernel's largest pid (2^22): no process has it.
constexpr pid_t notRunning = 2'147'483'647;

// A directory of records of the test's own, written as the test's user, who is their writer.
class DHCPClientRecordsTest : public ::testing::Test {
public:
    void SetUp() override {
        root = std::filesystem::temp_directory_path() /
               ("qm-dhcp-records-" + std::to_string(::getpid()));
        std::filesystem::remove_all(root);
        const auto found = currentNetworkNamespace();
        ASSERT_TRUE(found);
        own = *found;
    }
    void TearDown() override { std::filesystem::remove_all(root); }

    DHCPClientRecords records() const { return DHCPClientRecords(root / "dhcp", ::geteuid()); }
    void put(const std::string& name, const std::string& content) const {
        std::ofstream(root / "dhcp" / name, std::ios::binary) << content;
        ::chmod((root / "dhcp" / name).c_str(), 0644);
    }

    std::filesystem::path root;
    NetworkNamespaceIdentity own;
};

TEST_F(DHCPClientRecordsTest, ARecordTextIsReadBackAndNothingElseIs) {
    const DHCPClientRecord record{"enp3s0", {4, 4026531840}, 812};
    EXPECT_EQ(DHCPClientRecords::text(record), "adapter enp3s0\nnamespace 4 4026531840\npid 812\n");
    EXPECT_EQ(DHCPClientRecords::fromText(DHCPClientRecords::text(record)), record);
    for (const char* malformed : {
             "",
             "adapter enp3s0\nnamespace 4 4026531840\npid 812",             // cut short
             "adapter enp3s0\nnamespace 4 4026531840\n",                    // no pid
             "adapter enp3s0\nnamespace 4 4026531840\npid 812\nx 1\n",      // more
             "adapter enp3s0\npid 812\nnamespace 4 4026531840\n",           // another order
             "adapter enp3s0\nnamespace 4\npid 812\n",                      // half a namespace
             "adapter enp3s0\nnamespace 4 4026531840\npid 8x2\n",           // no number
             "adapter enp3s0\nnamespace 4 4026531840\npid 1\n",             // init
             "adapter enp3s0\nnamespace 4 4026531840\npid -5\n",            // negative
             "adapter ../x\nnamespace 4 4026531840\npid 812\n",             // no adapter name
             "adapter a123456789abcdef\nnamespace 4 4026531840\npid 812\n", // too long a name
             "adapter  enp3s0\nnamespace 4 4026531840\npid 812\n",          // two spaces
         }) {
        EXPECT_EQ(DHCPClientRecords::fromText(malformed), std::nullopt) << malformed;
    }
}

// Written under the service's umask (0077), a record is still readable by everyone, in a
// directory everyone may enter; switched back, it is gone.
TEST_F(DHCPClientRecordsTest, WriteLeavesARecordEveryoneReadsAndRemoveTakesIt) {
    const auto umask = ::umask(0077);
    const auto written = records().write({"d0", own, ::getpid()});
    ::umask(umask);
    ASSERT_TRUE(written) << written.error();
    const auto file = records().file("d0", own);
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0644u);
    ASSERT_EQ(::stat((root / "dhcp").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0755u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root / "dhcp"),
                            std::filesystem::directory_iterator()),
              1);
    EXPECT_EQ(records().adaptersWithClient(), Adapters{"d0"});
    EXPECT_EQ(records().adaptersWithClient("d0"), Adapters{"d0"});

    records().remove("d0", own);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_TRUE(records().adaptersWithClient().empty());
    EXPECT_TRUE(records().adaptersWithClient("d0").empty());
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
    const auto writeRecord = [](NetworkNamespaceIdentity identity, pid_t pid) {
        return [identity, pid](const DHCPClientRecordsTest& test) {
            ASSERT_TRUE(test.records().write({"d0", identity, pid}));
        };
    };
    const uid_t self = ::geteuid();
    const Case cases[] = {
        {"running client", writeRecord(own, ::getpid()), self, {"d0"}},
        {"another user's records", writeRecord(own, ::getpid()), self + 1, {}},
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
             ::chmod((test.root / "dhcp").c_str(), 0775);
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
        std::filesystem::create_directories(root);
        testCase.arrange(*this);
        const DHCPClientRecords read(root / "dhcp", testCase.writer);
        EXPECT_EQ(read.adaptersWithClient(), testCase.expected);
        EXPECT_EQ(read.adaptersWithClient("d0"), testCase.expected);
        EXPECT_TRUE(read.adaptersWithClient("d1").empty());
    }
}

} // namespace
} // namespace profinet
