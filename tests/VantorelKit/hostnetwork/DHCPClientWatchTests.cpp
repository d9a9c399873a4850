#include "hostnetwork/ProfinetDHCPClientWatch.hpp"
#include "platform/linux/ProcessHandle.hpp"
#include "support/WaitingChild.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace profinet {
namespace {

using Clock = std::chrono::steady_clock;

// Records below a base of the test's own, written as the test's user.
class DHCPClientWatchTest : public ::testing::Test {
public:
    void SetUp() override {
        root = std::filesystem::temp_directory_path() /
               ("qm-dhcp-watch-" + std::to_string(::getpid()));
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        ::chmod(root.c_str(), 0755);
        const auto found = currentNetworkNamespace();
        ASSERT_TRUE(found);
        own = *found;
    }
    void TearDown() override { std::filesystem::remove_all(root); }

    DHCPClientRecords records() const {
        return DHCPClientRecords(root, "vantorel/dhcp-clients", ::geteuid());
    }
    DHCPClientRecord recordOf(const std::string& adapter, pid_t pid) const {
        return {adapter, own, pid, processStartTime(pid)};
    }
    bool recorded(const std::string& adapter) const {
        return std::filesystem::exists(records().file(adapter, own));
    }
    // Whether the record is gone within the time the watch promises; the wait ends as soon as
    // it is, and fails only where the watch missed the end.
    bool goneWithinOneSecond(const std::string& adapter) const {
        const auto deadline = Clock::now() + std::chrono::seconds(1);
        while (recorded(adapter)) {
            if (Clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    std::filesystem::path root;
    NetworkNamespaceIdentity own;
};

// Records of clients that ended while no service ran (a zombie's too, and a pid that names
// another process by now) go when the watch starts; a running client's stays until it ends,
// however it ends, and so does one recorded after the start.
TEST_F(DHCPClientWatchTest, ARecordGoesWithinOneSecondOfItsClientsEnd) {
    const struct {
        const char* name;
        int end; // exit status, or negative for killed
    } endings[] = {{"exits", 0}, {"is killed", -1}};
    for (const auto& ending : endings) {
        SCOPED_TRACE(ending.name);
        std::filesystem::remove_all(root / "vantorel");
        testing::WaitingChild earlier;
        testing::WaitingChild ended;
        testing::WaitingChild later;
        ASSERT_TRUE(earlier.pid() > 0 && ended.pid() > 0 && later.pid() > 0);
        ASSERT_TRUE(records().write(recordOf("e0", earlier.pid())));
        ASSERT_TRUE(records().write(recordOf("z0", ended.pid())));
        auto reused = recordOf("r0", ::getpid());
        ASSERT_TRUE(reused.startTime);
        *reused.startTime += 1;
        ASSERT_TRUE(records().write(reused));
        ended.end(0);

        const ProfinetDHCPClientWatch watch(records());
        EXPECT_TRUE(goneWithinOneSecond("z0"));
        EXPECT_TRUE(goneWithinOneSecond("r0"));
        EXPECT_TRUE(recorded("e0"));

        ASSERT_TRUE(records().write(recordOf("l0", later.pid())));
        earlier.end(ending.end);
        later.end(ending.end);
        EXPECT_TRUE(goneWithinOneSecond("e0"));
        EXPECT_TRUE(goneWithinOneSecond("l0"));
    }
}

// The watch makes the records' directory safe when it starts (a directory an earlier version
// left 0700 is mended before any record is written), and says why where it cannot.
TEST_F(DHCPClientWatchTest, StartMendsTheDirectoryOrSaysWhyNot) {
    const auto above = root / "vantorel";
    std::filesystem::create_directories(above / "dhcp-clients");
    ::chmod(above.c_str(), 0700);
    const auto modeAbove = [&] {
        struct stat status {};
        return ::lstat(above.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
    };
    {
        const ProfinetDHCPClientWatch watch(records());
        // Bounded far beyond what the mending takes; it ends as soon as the mode is right.
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (modeAbove() != 0755 && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(modeAbove(), 0755u);
    }

    std::filesystem::remove_all(above);
    std::filesystem::create_directories(root / "elsewhere");
    std::filesystem::create_symlink(root / "elsewhere", above);
    std::promise<std::string> line;
    auto said = line.get_future();
    bool first = true;
    const ProfinetDHCPClientWatch watch(records(), [&](std::string_view text) {
        if (std::exchange(first, false)) {
            line.set_value(std::string(text));
        }
    });
    ASSERT_EQ(said.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    const auto text = said.get();
    EXPECT_NE(text.find(above.string() + " is a link"), std::string::npos) << text;
    EXPECT_FALSE(std::filesystem::exists(root / "elsewhere" / "dhcp-clients"));
}

} // namespace
} // namespace profinet
