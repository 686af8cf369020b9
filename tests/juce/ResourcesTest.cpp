// The embedded panel art and font decode to what the editor and the knob drawing expect.
#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

#include <BinaryData.h>

namespace
{
juce::Image decode (const char* data, int size)
{
    return juce::ImageFileFormat::loadFrom (data, (size_t) size);
}

struct CapImage
{
    const char* testName;
    const char* name;
    const char* data;
    int size;
};

void PrintTo (const CapImage& cap, std::ostream* os)
{
    *os << cap.name;
}

class KnobCapImage : public ::testing::TestWithParam<CapImage> {};
} // namespace

TEST (EmbeddedResources, PanelPhotographDecodesAtFullSize)
{
    ASSERT_GT (BinaryData::background_jpgSize, 0);
    const auto photo = decode (BinaryData::background_jpg, BinaryData::background_jpgSize);
    ASSERT_TRUE (photo.isValid());
    EXPECT_EQ (photo.getWidth(), 2752);
    EXPECT_EQ (photo.getHeight(), 1536);

    // Baseline JPEG (start-of-frame 0xFFC0) with three components.
    const auto* bytes = reinterpret_cast<const unsigned char*> (BinaryData::background_jpg);
    bool baselineFrameWithThreeComponents = false;
    for (int i = 0; i + 9 < BinaryData::background_jpgSize; ++i)
        if (bytes[i] == 0xff && bytes[i + 1] == 0xc0)
        {
            baselineFrameWithThreeComponents = bytes[i + 9] == 3;
            break;
        }
    EXPECT_TRUE (baselineFrameWithThreeComponents);
}

TEST_P (KnobCapImage, IsASquareCapOnATransparentGround)
{
    const auto& cap = GetParam();
    ASSERT_GT (cap.size, 0) << cap.name;
    const auto image = decode (cap.data, cap.size);
    ASSERT_TRUE (image.isValid()) << cap.name;
    EXPECT_EQ (image.getWidth(), 512);
    EXPECT_EQ (image.getHeight(), 512);
    ASSERT_TRUE (image.hasAlphaChannel()) << cap.name;

    for (auto corner : { juce::Point<int> (0, 0), { 511, 0 }, { 0, 511 }, { 511, 511 },
                         { 20, 20 }, { 491, 20 }, { 20, 491 }, { 491, 491 } })
        EXPECT_EQ (image.getPixelAt (corner.x, corner.y).getAlpha(), 0) << cap.name << " at " << corner.toString();

    EXPECT_EQ (image.getPixelAt (256, 256).getAlpha(), 255) << cap.name;

    // The cap fills the square almost to its edges: opaque near the middle of every side.
    for (auto edge : { juce::Point<int> (256, 16), { 256, 495 }, { 16, 256 }, { 495, 256 } })
        EXPECT_EQ (image.getPixelAt (edge.x, edge.y).getAlpha(), 255) << cap.name << " at " << edge.toString();

    // The pointer line is white and points straight up: a bright pixel above the centre is
    // brighter than the ones mirrored below and beside it.
    float brightestAbove = 0.0f;
    for (int y = 60; y < 230; ++y)
        brightestAbove = juce::jmax (brightestAbove, image.getPixelAt (256, y).getBrightness());
    EXPECT_GT (brightestAbove, 0.85f) << cap.name;
    EXPECT_LT (image.getPixelAt (256, 400).getBrightness(), brightestAbove - 0.15f) << cap.name;
    EXPECT_LT (image.getPixelAt (112, 256).getBrightness(), brightestAbove - 0.15f) << cap.name;
}

INSTANTIATE_TEST_SUITE_P (EmbeddedResources, KnobCapImage,
                          ::testing::Values (CapImage { "Big", "knob.png", BinaryData::knob_png, BinaryData::knob_pngSize },
                                             CapImage { "Small", "small_knob.png", BinaryData::small_knob_png,
                                                        BinaryData::small_knob_pngSize }),
                          [] (const ::testing::TestParamInfo<CapImage>& cap) { return std::string (cap.param.testName); });

TEST (EmbeddedResources, PanelFontLoadsAsBarlowSemiCondensed)
{
    ASSERT_GT (BinaryData::BarlowSemiCondensedMedium_ttfSize, 0);
    auto typeface = juce::Typeface::createSystemTypefaceFor (BinaryData::BarlowSemiCondensedMedium_ttf,
                                                             (size_t) BinaryData::BarlowSemiCondensedMedium_ttfSize);
    ASSERT_NE (typeface, nullptr);
    EXPECT_TRUE (typeface->getName().startsWith ("Barlow Semi Condensed")) << typeface->getName();

    // It really carries glyphs: a label is wider than nothing and narrower than its size times its length.
    juce::Font font (typeface);
    font.setHeight (40.0f);
    const auto width = font.getStringWidthFloat ("PRE-DELAY");
    EXPECT_GT (width, 40.0f);
    EXPECT_LT (width, 40.0f * 9.0f);
}
