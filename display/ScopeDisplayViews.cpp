// The phosphor layer: every tick fades the image by the view's factor and draws the current
// view's traces into it, so older traces glow on behind the new one.
#include "ScopeDisplay.h"

#include "DisplaySignal.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr juce::uint32 ringMask = (juce::uint32) HalvexAudioProcessor::scopeRingSize - 1;

    // Design y of the DECAY view's floor (level 0) and the span up to full scale (level 1).
    constexpr float decayBaseline = 1294.0f;
    constexpr float decaySpan = 1112.0f;

    // WAVE and X-Y trace unit in design units, and the WAVE traces' distance from the middle.
    constexpr float traceUnit = 185.0f;

    // The WAVE view reads at most maxWaveSamples + triggerSearchSamples + 1 samples back from the
    // write position it loaded. While it reads, the audio thread goes on writing from there on,
    // over the oldest samples of the ring: 65536 - 9000 leaves 9000 - 6000 - 1 = 2999 samples
    // (62 ms at 48 kHz) before the oldest sample read is replaced by a newer one. Only a tick
    // that stalls that long draws a few newer samples at the left end of the trace.
    constexpr int triggerSearchSamples = 6000;
    constexpr int maxWaveSamples = HalvexAudioProcessor::scopeRingSize - 9000;

    juce::Colour withAlphaByte (juce::Colour colour, int alphaByte)
    {
        return colour.withAlpha ((juce::uint8) alphaByte);
    }

    // Relaxed: the audio thread may be storing into the ring meanwhile (see scopeIn).
    float ringValue (const std::atomic<float>* ring, juce::uint32 position)
    {
        return ring[position & ringMask].load (std::memory_order_relaxed);
    }

    float ringSample (const std::atomic<float>* ring, juce::uint32 position)
    {
        return display::sanitiseLevel (ringValue (ring, position));
    }
}

//==============================================================================
GlowPasses ScopeDisplay::makeGlowPasses (juce::Colour colour, float thickness, float glow)
{
    const auto glowColour = colour == phosphorColour ? glowGreen : glowAmber;

    return { { { withAlphaByte (shadowColour, 0x47), thickness * 3.4f * glow },
               { withAlphaByte (glowColour, 0x33), thickness * 3.0f * glow },
               { withAlphaByte (glowColour, 0x73), thickness * 1.7f },
               { colour, thickness } } };
}

void ScopeDisplay::strokeGlowPath (juce::Graphics& g, const juce::Path& path, juce::Colour colour,
                                   float thickness, float glow)
{
    for (const auto& pass : makeGlowPasses (colour, thickness, glow))
    {
        g.setColour (pass.colour);
        g.strokePath (path, juce::PathStrokeType (pass.thickness, juce::PathStrokeType::curved,
                                                  juce::PathStrokeType::rounded));
    }
}

void ScopeDisplay::strokeGlowTrace (const juce::Path& path, juce::Colour colour, float thickness, float glow)
{
    glowRenderer.draw (phosphorImage, path, makeGlowPasses (colour, thickness, glow));
}

//==============================================================================
void ScopeDisplay::drawPhosphor()
{
    phosphorImage.multiplyAllAlphas (fadeFactorForView (view));

    // A zero-sized component keeps a 1 x 1 image and has nothing to draw into it.
    if (getWidth() <= 0 || getHeight() <= 0)
        return;

    switch (view)
    {
        case 1:
            drawWaveView();
            break;
        case 2:
            drawXyView();
            break;
        default:
        {
            juce::Graphics g (phosphorImage);
            drawDecayView (g);
            break;
        }
    }
}

//==============================================================================
float ScopeDisplay::levelToScreen (float value, float maximum) const
{
    if (dbScale)
        return juce::jlimit (0.0f, 1.0f, 1.0f + 20.0f * std::log10 (std::max (value, 1.0e-9f) / maximum) / 60.0f);

    return std::min (value / maximum * 0.9f, 1.12f);
}

float ScopeDisplay::levelToY (float v) const
{
    const auto s = (float) getWidth() / designWidth;
    return display::clampCoordinate (s * (decayBaseline - decaySpan * v));
}

juce::Path ScopeDisplay::makeEnvelopePath (const std::vector<float>& envelope, float maximum, int count, int step) const
{
    const auto w = (float) getWidth();
    const auto lastIndex = (float) (envelopePoints - 1);

    juce::Path path;
    for (int index = 0; index < count; index += step)
    {
        const juce::Point<float> point ((float) index / lastIndex * w,
                                        levelToY (levelToScreen (envelope[(size_t) index], maximum)));
        if (index == 0)
            path.startNewSubPath (point);
        else
            path.lineTo (point);
    }
    return path;
}

void ScopeDisplay::drawDecayView (juce::Graphics& g)
{
    const auto points = envelopePoints;
    if (points < 2)
        return;

    const auto w = (float) getWidth();
    const auto s = w / designWidth;
    const auto t = std::max (9.0f * s, 1.4f);
    const auto lastIndex = (float) (points - 1);

    // The ideal decay from the pre-delay on: a straight line to -60 dB in dB, an exponential
    // to a thousandth of 0.9 in LIN, one decay time after the pre-delay.
    const auto decay = (double) std::max (display::finiteOrZero (decayValue->load()), 0.1f);
    const auto pre = (double) display::finiteOrZero (predelayValue->load()) * 0.001;
    const auto guideStep = std::max (1, points / 400);

    juce::Path guide;
    bool started = false;

    for (int i = 0; i < points; i += guideStep)
    {
        const auto time = (double) i / (double) envelopeFrameRate;
        if (time < pre)
            continue;

        const auto a = time - pre;
        const auto v = (float) (dbScale ? std::max (0.0, 1.0 - a / decay)
                                        : 0.9 * std::pow (10.0, -3.0 * a / decay));
        const auto x = (float) i / lastIndex * w;

        if (! started)
        {
            guide.startNewSubPath (x, s * decayBaseline);
            started = true;
        }
        guide.lineTo (x, levelToY (v));
    }

    if (! guide.isEmpty())
    {
        const float dashes[] = { 14.0f * s, 12.0f * s };
        juce::Path dashed;
        juce::PathStrokeType (std::max (5.0f * s, 1.0f), juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
            .createDashedStroke (dashed, guide, dashes, 2);
        g.setColour (withAlphaByte (juce::Colours::white, 0x6b));
        g.fillPath (dashed);
    }

    const auto n = std::min (capturePosition, points);
    if (n < 2)
        return;

    const auto inMax = std::max (0.002f, *std::max_element (inputEnvelope.begin(), inputEnvelope.begin() + n));
    const auto wetMax = std::max (0.002f, *std::max_element (wetEnvelope.begin(), wetEnvelope.begin() + n));
    const auto step = std::max (1, (int) ((float) n / (w * 1.2f)));

    strokeGlowTrace (makeEnvelopePath (inputEnvelope, inMax, n, step), inputColour, 0.75f * t, 0.8f);
    strokeGlowTrace (makeEnvelopePath (wetEnvelope, wetMax, n, step), phosphorColour, t, 1.0f);

    if (capturing)
    {
        const auto centre = juce::Point<float> ((float) (n - 1) / lastIndex * w,
                                                levelToY (levelToScreen (wetEnvelope[(size_t) (n - 1)], wetMax)));
        const auto diameter = 2.8f * t;
        g.setColour (phosphorColour);
        g.fillEllipse (juce::Rectangle<float> (diameter, diameter).withCentre (centre));
    }
}

//==============================================================================
void ScopeDisplay::drawWaveView()
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto s = w / designWidth;
    const auto u = traceUnit * s;

    const auto n = (int) juce::jlimit (32.0, (double) maxWaveSamples,
                                       std::round (getWaveTimebaseMs() * 0.001 * 10.0 * (double) getSampleRate()));

    // Trigger on the newest rising zero crossing of the input at or before the window's start;
    // both traces share the start so that they stay aligned.
    const auto writePos = audioProcessor.scopeWritePos.load (std::memory_order_acquire);
    auto start = writePos - (juce::uint32) n;
    const auto* in = audioProcessor.scopeIn;

    for (juce::uint32 i = 0; i < (juce::uint32) triggerSearchSamples; ++i)
    {
        const auto p = start - i;
        if (ringValue (in, p - 1) < 0.0f && ringValue (in, p) >= 0.0f)
        {
            start -= i;
            break;
        }
    }

    const auto t = std::max (9.0f * s, 1.4f);
    drawRingTrace (in, start, n, inputWaveGain, h * 0.5f - 2.0f * u, inputColour, 0.85f * t);
    drawRingTrace (audioProcessor.scopeWetL, start, n, wetWaveGain, h * 0.5f + 2.0f * u, phosphorColour, t);
}

void ScopeDisplay::drawRingTrace (const std::atomic<float>* ring, juce::uint32 start, int numSamples,
                                  float& gain, float centreY, juce::Colour colour, float thickness)
{
    const auto w = (float) getWidth();
    const auto u = traceUnit * w / designWidth;
    const auto n = numSamples;

    // The peak of about 1500 samples sets the gain: fast down for loud, slow up for quiet.
    auto peak = 0.003f;
    const auto peakStride = std::max (1, n / 1500);
    for (int k = 0; k < n; k += peakStride)
        peak = std::max (peak, std::abs (ringSample (ring, start + (juce::uint32) k)));

    const auto target = 1.5f / peak;
    gain += (target - gain) * (gain > target ? 0.6f : 0.08f);
    gain = juce::jlimit (1.0f, 500.0f, gain);

    const auto y = [&] (float value) { return display::clampCoordinate (centreY - value * gain * u); };

    juce::Path path;
    const auto columns = std::max (2, (int) w);

    if (n > columns)
    {
        // One point per pixel column: the sample of largest magnitude, sign kept, so that short
        // transients stay visible at long timebases.
        for (juce::int64 j = 0; j < columns; ++j)
        {
            const auto k0 = j * n / columns;
            const auto k1 = std::max (k0 + 1, (j + 1) * n / columns);

            auto value = 0.0f;
            for (auto k = k0; k < k1; ++k)
            {
                const auto sample = ringSample (ring, start + (juce::uint32) k);
                if (std::abs (sample) >= std::abs (value))
                    value = sample;
            }

            const juce::Point<float> point ((float) j, y (value));
            if (j == 0)
                path.startNewSubPath (point);
            else
                path.lineTo (point);
        }
    }
    else
    {
        for (int k = 0; k < n; ++k)
        {
            const juce::Point<float> point ((float) k / (float) (n - 1) * w,
                                            y (ringSample (ring, start + (juce::uint32) k)));
            if (k == 0)
                path.startNewSubPath (point);
            else
                path.lineTo (point);
        }
    }

    strokeGlowTrace (path, colour, thickness, 1.0f);
}

//==============================================================================
void ScopeDisplay::drawXyView()
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto s = w / designWidth;
    const auto u = traceUnit * s;

    const auto count = (int) juce::jlimit (256.0, 3000.0, std::trunc ((double) getSampleRate() * 0.04));
    const auto writePos = audioProcessor.scopeWritePos.load (std::memory_order_acquire);

    // Side to the right, mid upward: mono draws a vertical line, opposite channels a horizontal one.
    std::vector<juce::Point<float>> sideMid ((size_t) count);
    auto radius = 0.004f;

    for (int i = 0; i < count; ++i)
    {
        const auto position = writePos - (juce::uint32) count + (juce::uint32) i;
        const auto l = ringSample (audioProcessor.scopeWetL, position);
        const auto r = ringSample (audioProcessor.scopeWetR, position);
        const juce::Point<float> point ((l - r) * 0.70710677f, (l + r) * 0.70710677f);
        sideMid[(size_t) i] = point;
        radius = std::max (radius, std::hypot (point.x, point.y));
    }

    if (zoom < autoZoomBelow)
    {
        const auto target = 3.3f / radius;
        xyGain += (target - xyGain) * (xyGain > target ? 0.6f : 0.05f);
        xyGain = juce::jlimit (1.0f, 800.0f, xyGain);
    }
    else
    {
        xyGain = std::pow (10.0f, 2.0f * zoom);
    }

    juce::Path path;
    for (int i = 0; i < count; ++i)
    {
        const auto& p = sideMid[(size_t) i];
        const juce::Point<float> point (display::clampCoordinate (w * 0.5f + xyGain * p.x * u),
                                        display::clampCoordinate (h * 0.5f - xyGain * p.y * u));
        if (i == 0)
            path.startNewSubPath (point);
        else
            path.lineTo (point);
    }

    strokeGlowTrace (path, phosphorColour, std::max (7.0f * s, 1.2f), 0.9f);
}
