#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

namespace profinet {

/// What one user's work for clients held beyond its share of their memory, over time. Shares
/// shrink as users come, and a user who took its share while few others were connected keeps
/// what its commands hold until they end (a Get to a silent device runs for seconds), while
/// those who came meanwhile find the memory taken. What it held beyond its share it owes, in
/// byte-seconds; it pays that back with what it holds below its share, and while it owes, its
/// further commands wait as those of a user at its share do. Over time no user holds more than
/// its share because it came first.
///
/// Touched from one executor only.
class VantorelMemoryOverdraft {
public:
    using Clock = std::chrono::steady_clock;

    /// Only what a user holds beyond this part of its share over it, and beyond `slack` over
    /// it, is owed: the commands a user at its share let run grow a little past it once they do
    /// (what one takes up counts as 16 KiB, a Get to a silent device holds some 12 KB), the
    /// more so the smaller the share, and a user who only kept at its share that way owes
    /// nothing.
    static constexpr std::size_t toleranceNumerator = 3;
    static constexpr std::size_t toleranceDenominator = 2;
    /// The most a user owes: its share for this long. A user held past its share by its many
    /// connections alone (each holds some 6 KB) among many users would otherwise owe without
    /// end, and wait for that long once the others have left.
    static constexpr std::chrono::seconds longestOwed{30};

    explicit VantorelMemoryOverdraft(std::size_t slack) : slack(slack) {}

    /// Counts what the user held, `held`, beside its share, `share`, since the last count, as
    /// it was then, and keeps these for the next.
    void record(std::size_t held, std::size_t share, Clock::time_point now);

    /// True while the user owes anything.
    bool owes() const { return owedByteSeconds > 0; }
    double owed() const { return owedByteSeconds; }

private:
    std::size_t slack;
    std::optional<Clock::time_point> last;
    std::size_t lastHeld = 0;
    std::size_t lastShare = 0;
    double owedByteSeconds = 0;
};

} // namespace profinet
