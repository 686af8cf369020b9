/*
 * Routes the panel's millisecond counter through one replaceable function, so a scoped replacement
 * stands in for juce::Time while it lives.
 */
#include "PanelClock.h"

namespace halvex::clock
{
namespace
{
    std::function<juce::uint32()>& currentCounter()
    {
        static std::function<juce::uint32()> counter;
        return counter;
    }
}

juce::uint32 getMillisecondCounter()
{
    // An empty function means no replacement is installed.
    if (const auto& counter = currentCounter())
        return counter();

    return juce::Time::getMillisecondCounter();
}

ScopedMillisecondCounter::ScopedMillisecondCounter (std::function<juce::uint32()> replacement)
    : previous (std::exchange (currentCounter(), std::move (replacement)))
{
}

ScopedMillisecondCounter::~ScopedMillisecondCounter()
{
    currentCounter() = std::move (previous);
}
}
