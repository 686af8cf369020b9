#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace halvex::clock
{
    // The panel's time base: juce::Time::getMillisecondCounter, unless a test has put its own
    // clock in place. Dwell times are measured against it as unsigned 32-bit differences.
    juce::uint32 getMillisecondCounter();

    // Milliseconds left until `deadline`, a counter time that was set `span` ms ahead; 0 once
    // it has passed. The counter wraps every 49.7 days, so only the 32-bit difference counts: a
    // difference beyond the span can only be a deadline that has passed (or one never set), which
    // therefore never comes back after the wrap, however long ago it was.
    constexpr juce::uint32 millisecondsLeft (juce::uint32 deadline, juce::uint32 span, juce::uint32 now) noexcept
    {
        const auto left = (juce::uint32) (deadline - now);
        return left <= span ? left : 0u;
    }

    // Replaces the counter while it lives and restores the previous one afterwards, so tests can
    // step the hover dwell to the millisecond. Message thread only.
    class ScopedMillisecondCounter
    {
    public:
        explicit ScopedMillisecondCounter (std::function<juce::uint32()> replacement);
        ~ScopedMillisecondCounter();

        ScopedMillisecondCounter (const ScopedMillisecondCounter&) = delete;
        ScopedMillisecondCounter& operator= (const ScopedMillisecondCounter&) = delete;

    private:
        std::function<juce::uint32()> previous;
    };
}
