/*
 * Starts real children through run() and checks what comes back: the captured output, an exit
 * status or a terminating signal, and whether the time limit struck. A child that started gives an
 * outcome even if it fails or is killed, while a program that cannot start gives an error text.
 * The last test checks commandLine, which starts nothing.
 */
#include "platform/linux/ProcessRunner.hpp"

#include <gtest/gtest.h>

#include <signal.h>

namespace profinet::process {
namespace {

// The tests drive a POSIX shell as the child: it is the simplest program that writes, fails and
// hangs on demand. The runner itself never involves a shell.
constexpr const char* shell = "/bin/sh";

TEST(ProcessRunner, JoinsBothStreamsInOrderAndReportsTheExitStatus) {
    const auto outcome = run(shell, {"-c", "echo out; echo err >&2; echo again; exit 3"});
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(outcome->exitStatus, 3);
    EXPECT_FALSE(outcome->succeeded());
    EXPECT_FALSE(outcome->timedOut);
    EXPECT_EQ(outcome->output, "out\nerr\nagain\n");
}

TEST(ProcessRunner, CapturesOnlyStandardErrorWhenAsked) {
    ProcessOptions options;
    options.capture = CapturedOutput::standardErrorOnly;
    const auto outcome = run(shell, {"-c", "echo out; echo err >&2"}, options);
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->succeeded());
    EXPECT_EQ(outcome->output, "err\n");
}

TEST(ProcessRunner, PassesEveryArgumentLiterallyWithAFixedEnvironment) {
    // The word after the script becomes $0, so "$@" begins with "a b;c". Each argument gets
    // brackets of its own, which makes even the empty one visible.
    const auto outcome = run(shell, {"-c", "printf '[%s]' \"$@\"; echo; env | sort", "name",
                                     "a b;c", "$HOME", "-x", ""});
    ASSERT_TRUE(outcome);
    // rfind from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(outcome->output.rfind("[a b;c][$HOME][-x][]", 0), 0u) << outcome->output;
    EXPECT_NE(outcome->output.find("\nLC_ALL=C\n"), std::string::npos);
    EXPECT_NE(outcome->output.find("\nPATH=/usr/sbin:/usr/bin:/sbin:/bin\n"), std::string::npos);
    EXPECT_EQ(outcome->output.find("HOME="), std::string::npos);
}

TEST(ProcessRunner, KillsAndReapsAChildThatOutlivesItsTimeLimit) {
    ProcessOptions options;
    options.timeout = std::chrono::milliseconds(200);
    // The grandchild holds the pipe open too; the whole process group goes.
    const auto outcome = run(shell, {"-c", "echo started; sleep 30 & sleep 30"}, options);
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->timedOut);
    // A child ended by a signal has no exit status, but what it wrote before is kept.
    EXPECT_EQ(outcome->exitStatus, std::nullopt);
    EXPECT_EQ(outcome->terminatingSignal, SIGKILL);
    EXPECT_EQ(outcome->output, "started\n");
}

TEST(ProcessRunner, ReportsWhyAProgramCannotStart) {
    const auto missing = run("/nonexistent/tool", {});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory");
    const auto notExecutable = run("/", {}); // a directory
    ASSERT_FALSE(notExecutable);
    EXPECT_EQ(notExecutable.error(), "Permission denied");
}

TEST(ProcessRunner, KeepsOutputWithinItsLimit) {
    ProcessOptions options;
    // The child writes 16 bytes and the first 10 are kept; going over the limit is not an error.
    options.outputLimit = 10;
    const auto outcome = run(shell, {"-c", "printf '0123456789abcdef'"}, options);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->output, "0123456789");
}

TEST(ProcessRunner, CommandLine) {
    EXPECT_EQ(commandLine("/sbin/ip", {"-4", "address", "add"}), "/sbin/ip -4 address add");
    EXPECT_EQ(commandLine("/sbin/ip", {}), "/sbin/ip");
}

} // namespace
} // namespace profinet::process
