#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace halvex::platform
{
    // The two things the panel asks of the desktop: show a folder in the file browser and open
    // an address in the default web browser. Both start an outside program, so they go through
    // this one replaceable launcher. The address reaches openInBrowser as text, exactly as given.
    struct ShellLauncher
    {
        std::function<void (const juce::File&)> revealFolder;
        std::function<void (const juce::String&)> openInBrowser;
    };

    // The desktop's own launcher. On Linux it starts xdg-open directly, with the folder's path
    // or the address as its one argument: no shell ever reads the text, which may come from a
    // downloaded document or from the environment. A folder that does not exist opens its parent;
    // without xdg-open on PATH nothing happens. Elsewhere JUCE's revealToUser and
    // launchInDefaultBrowser do the work.
    ShellLauncher makeSystemShellLauncher();

    // Shows the folder in the system's file browser.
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
