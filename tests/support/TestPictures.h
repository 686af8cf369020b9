#pragma once

// Reference pictures for reviewers: PNG files under test-output/<area>/ in the build folder.

#include <juce_graphics/juce_graphics.h>

namespace halvex::test
{

/** test-output/<area> of the build, created: the HALVEX_TEST_OUTPUT_DIR of the environment when it
    is set (ctest sets it; scripts point it elsewhere), otherwise the one compiled in. */
inline juce::File getPictureFolder (const juce::String& area)
{
    auto root = juce::SystemStats::getEnvironmentVariable ("HALVEX_TEST_OUTPUT_DIR", {});
#ifdef HALVEX_TEST_OUTPUT_DIR
    if (root.isEmpty())
        root = HALVEX_TEST_OUTPUT_DIR;
#endif
    auto folder = juce::File (root.isNotEmpty() ? root : juce::File::getCurrentWorkingDirectory().getFullPathName())
                      .getChildFile (area);
    folder.createDirectory();
    return folder;
}

/** Writes test-output/<area>/<name>.png, replacing an older one. */
inline bool writePicture (const juce::Image& image, const juce::String& area, const juce::String& name)
{
    const auto file = getPictureFolder (area).getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out);
}

} // namespace halvex::test
