#pragma once

#include <juce_core/juce_core.h>

namespace halvex::platform
{
    // The executable file of that name in the first folder of PATH that holds one. Only absolute
    // folders are searched; without PATH the usual system folders are. An empty File when none.
    juce::File findProgramOnPath (const juce::String& programName);

    // Starts the program with the arguments, each handed over as it is in an argument of its own:
    // no shell reads them. The program runs detached in a session of its own and is not this
    // process's child, so it is never waited for and never left behind as a zombie. Returns once
    // it has been handed to the system; false when no process could be made.
    bool startDetachedProcess (const juce::File& program, const juce::StringArray& arguments);
}
