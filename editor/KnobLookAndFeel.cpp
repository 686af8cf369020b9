/*
 * Draws each rotary knob as a soft round drop shadow under a cap photograph turned to the slider's
 * position. The caps come from embedded PNG data or from the caller. A KnobSlider marked smallKnob
 * gets the small cap and any other slider the big one. Each cap is scaled so its image width
 * equals the face size.
 */
#include "KnobLookAndFeel.h"

#include "KnobSlider.h"

#include <BinaryData.h>

#include <algorithm>

// The image cache is keyed by the data pointer: every look-and-feel shares the decoded caps.
KnobLookAndFeel::KnobLookAndFeel()
    : KnobLookAndFeel (juce::ImageCache::getFromMemory (BinaryData::knob_png, BinaryData::knob_pngSize),
                       juce::ImageCache::getFromMemory (BinaryData::small_knob_png, BinaryData::small_knob_pngSize))
{
}

// Caps passed in here replace the embedded ones; an invalid cap leaves only the shadow drawn.
KnobLookAndFeel::KnobLookAndFeel (juce::Image bigCap, juce::Image smallCap)
    : knobImage (std::move (bigCap)), smallKnobImage (std::move (smallCap))
{
}

KnobLookAndFeel::~KnobLookAndFeel() = default;

void KnobLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                        float sliderPos, float rotaryStartAngle, float rotaryEndAngle,
                                        juce::Slider& slider)
{
    // Face diameter in pixels: the smaller side of the box divided by capToComponent.
    const auto size = (float) std::min (width, height) / (float) KnobSlider::capToComponent;
    const auto cx = (float) x + (float) width * 0.5f;
    const auto cy = (float) y + (float) height * 0.5f;

    // The light comes from above and slightly left, so only the shadow is offset.
    const auto shadowX = cx + 0.015f * size;
    const auto shadowY = cy + 0.045f * size;
    // Radial fill of radius 0.56 * size, still half-dark at 0.866 of that radius; the 1.12 * size
    // ellipse below spans exactly that radius.
    juce::ColourGradient shadow (juce::Colour (0x8c000000), shadowX, shadowY,
                                 juce::Colour (0x00000000), shadowX + 0.56f * size, shadowY, true);
    shadow.addColour (0.866, juce::Colour (0x80000000));
    g.setGradientFill (shadow);
    const auto shadowDiameter = 1.12f * size;
    g.fillEllipse (shadowX - shadowDiameter * 0.5f, shadowY - shadowDiameter * 0.5f, shadowDiameter, shadowDiameter);

    const auto* knob = dynamic_cast<KnobSlider*> (&slider);
    const auto& image = knob != nullptr && knob->smallKnob ? smallKnobImage : knobImage;

    if (! image.isValid())
        return;

    // Linear in position: sliderPos 0.5 lands midway between the start and end angles.
    const auto angle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);
    const auto imageWidth = (float) image.getWidth();
    const auto imageHeight = (float) image.getHeight();
    const auto scale = size / imageWidth;

    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    // Centre the image on the origin first, so scaling and rotation act about the cap's centre
    // before it moves to (cx, cy).
    g.drawImageTransformed (image,
                            juce::AffineTransform::translation (-imageWidth * 0.5f, -imageHeight * 0.5f)
                                .scaled (scale)
                                .rotated (angle)
                                .translated (cx, cy),
                            false);
}
