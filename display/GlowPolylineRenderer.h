#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <vector>

/** One stroke of a glowing trace: its colour and its full width in pixels. */
struct GlowPass
{
    juce::Colour colour;
    float thickness = 0.0f;
};

/** The halo, outer glow, inner glow and core that every trace on the screen is drawn with. */
using GlowPasses = std::array<GlowPass, 4>;

/** Strokes the line segments of a path into an ARGB image, pass after pass, each as the union
    of round-capped segments: what a stroke with curved joints and rounded ends covers. A
    sub-path of coinciding points covers nothing, as in JUCE's stroke.

    JUCE's path filler sorts every edge crossing of every scanline, which makes a long
    self-crossing scribble such as the X-Y figure cost several milliseconds per pass. Here each
    pixel's distance to the nearest segment is found once and gives the coverage of all passes;
    pixels are blended with JUCE's own pixel arithmetic. */
class GlowPolylineRenderer
{
public:
    void draw (juce::Image& image, const juce::Path& path, const GlowPasses& passes);

private:
    struct Segment
    {
        float ax, ay, bx, by;
    };

    void collectSegments (const juce::Path& path);
    void measureSegment (const Segment& segment, float reach);
    void blendPasses (juce::Image& image, const GlowPasses& passes, float reach);

    std::vector<Segment> segments;
    std::vector<float> nearestSquared;   // per pixel of `area`: squared distance to the nearest segment
    juce::Rectangle<int> area;
};
