#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace halvex::platform
{
    // The two things the panel asks of the desktop: show a folder in the file browser and open
    // an address in the default web browser. On Linux JUCE starts an outside program for both
    // (xdg-open or a file manager), so they go through this one replaceable launcher.
    struct ShellLauncher
    {
        std::function<void (const juce::File&)> revealFolder;
        std::function<void (const juce::URL&)> openInBrowser;
    };

    // Shows the folder in the system's file browser (JUCE's revealToUser unless replaced).
    void revealFolder (const juce::File& folder);

    // True for an absolute http or https address (letter case of the scheme ignored).
    bool isWebAddress (const juce::String& address);

    // Opens the address in the default browser. Only http and https addresses are ever handed
    // on; anything else (file:, javascript:, a bare path) is refused and false returned.
    bool openWebAddress (const juce::String& address);

    // Replaces the launcher while it lives and restores the previous one afterwards, so tests
    // record what would have been opened instead of starting a browser. Message thread only.
    class ScopedShellLauncher
    {
    public:
        explicit ScopedShellLauncher (ShellLauncher replacement);
        ~ScopedShellLauncher();

        ScopedShellLauncher (const ScopedShellLauncher&) = delete;
        ScopedShellLauncher& operator= (const ScopedShellLauncher&) = delete;

    private:
        ShellLauncher previous;
    };
}
