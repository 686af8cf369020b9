#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace halvex::clock
{
    // The panel's time base: juce::Time::getMillisecondCounter, unless a test has put its own
    // clock in place. Dwell times are measured against it as unsigned 32-bit differences.
    juce::uint32 getMillisecondCounter();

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
