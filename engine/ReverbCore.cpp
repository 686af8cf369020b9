#include "ReverbCore.h"

#include "FdnEngine.h"
#include "PlateEngine.h"
#include "SpringEngine.h"

#include <algorithm>
#include <cmath>

namespace halvex
{

namespace
{
    constexpr float pi = 3.1415927f;
    constexpr float gainFloor = 0.0001f;   // a deselected engine below this is reset and skipped
    constexpr float gainSnap = 0.9999f;
    constexpr float cornerGlide = 0.002f;  // per sample, whatever the rate
    constexpr float widthGlide = 0.002f;
    constexpr float maxCornerRatio = 0.45f;
    constexpr float minLowCutHz = 10.0f;

    enum Scratch { preDelayedL, preDelayedR, engineOutL, engineOutR, wetSumL, wetSumR, silence };

    /** One per-sample glide step. A finite value already at its target would only add
        exactly 0, so that case skips the arithmetic (and its chain from sample to sample). */
    inline void glide (float& current, float target, float coef) noexcept
    {
        if (current != target || ! std::isfinite (current))
            current += (target - current) * coef;
    }

    /** Trapezoidal one-pole section: returns the low-pass output and updates its state. */
    inline float onePoleLowPass (float x, float& s, float G) noexcept
    {
        const float v = (x - s) * G;
        const float y = s + v;
        s = y + v;
        return y;
    }
}

float ReverbCore::CornerGain::get (float cornerHz, float rate) noexcept
{
    if (cornerHz != lastCornerHz || rate != lastRate)
    {
        const float g = std::tan (std::min (maxCornerRatio * rate, cornerHz) * pi / rate);
        gain = g / (g + 1.0f);
        lastCornerHz = cornerHz;
        lastRate = rate;
    }

    return gain;
}

ReverbCore::ReverbCore()
{
    engines[room] = std::make_unique<FdnEngine> (0);
    engines[hall] = std::make_unique<FdnEngine> (1);
    engines[plate] = std::make_unique<PlateEngine>();
    engines[spring] = std::make_unique<SpringEngine>();
}

ReverbCore::~ReverbCore() = default;

void ReverbCore::setTargets (float modeValue, float decaySeconds, float preDelayMs, float size,
                             float highCutHz, float lowCutHz, float widthPercent) noexcept
{
    // Round half away from zero, then hold to the four modes (NaN selects the first).
    const float rounded = std::round (modeValue);
    mode = rounded >= 3.0f ? 3 : (rounded > 0.0f ? (int) rounded : 0);

    decay = decaySeconds;
    this->size = size;
    preDelayTarget = preDelayMs * 0.001f * sampleRate;
    highCutTarget = std::min (highCutHz, maxCornerRatio * sampleRate);
    lowCutTarget = std::max (std::min (lowCutHz, maxCornerRatio * sampleRate), minLowCutHz);
    widthTarget = widthPercent * 0.01f;
}

void ReverbCore::prepare (double newSampleRate)
{
    sampleRate = (float) newSampleRate;

    for (auto& engine : engines)
        engine->prepare (newSampleRate);

    for (auto& line : preDelay)
        line.allocate (8 + (int) (0.25f * sampleRate));

    engineFadeCoef = 1.0f - std::exp (-1.0f / (sampleRate * 0.12f));
    preDelaySmoothCoef = 1.0f - std::exp (-1.0f / (sampleRate * 0.05f));

    for (int k = 0; k < numEngines; ++k)
        engineGain[k] = k == mode ? 1.0f : 0.0f;

    highCutCurrent = highCutTarget;
    preDelayCurrent = preDelayTarget;
    widthCurrent = widthTarget;
    lowCutCurrent = lowCutTarget;
    dcBlockerR = 1.0f - 125.66371f / sampleRate; // 20 Hz pole

    reset();
    highCutGain = {};
    lowCutGain = {};
}

void ReverbCore::reset() noexcept
{
    for (auto& engine : engines)
        engine->reset();

    for (auto& line : preDelay)
        line.clear();

    std::fill (std::begin (filterState), std::end (filterState), 0.0f);
}

void ReverbCore::process (const float* inL, const float* inR, float* outL, float* outR, int numSamples) noexcept
{
    // Unprepared: there are no delay lines to run through yet.
    if (preDelay[0].buffer.empty())
    {
        for (int i = 0; i < numSamples; ++i)
            outL[i] = outR[i] = 0.0f;

        return;
    }

    // A caller that passes more than a block at once gets consecutive blocks rather than an
    // overrun of the work buffers.
    int done = 0;

    do
    {
        const int n = std::min (numSamples - done, maxBlockSize);
        processBlock (inL + done, inR + done, outL + done, outR + done, std::max (n, 0));
        done += std::max (n, 0);
    }
    while (done < numSamples);
}

void ReverbCore::processBlock (const float* inL, const float* inR, float* outL, float* outR, int n) noexcept
{
    auto& S = scratch;

    for (int i = 0; i < n; ++i)
    {
        preDelayCurrent += (preDelayTarget - preDelayCurrent) * preDelaySmoothCoef;
        const float d = std::max (preDelayCurrent, 1.0f);

        // Both lines have one length and are written together: one position serves both.
        const float pos = (float) preDelay[0].writeIndex - d;
        const int index = DelayLine::floorToInt (pos);
        const float frac = pos - (float) index;
        const int first = index & preDelay[0].mask, second = (index + 1) & preDelay[0].mask;

        for (int c = 0; c < 2; ++c)
        {
            const float a = preDelay[c].buffer[(size_t) first];
            const float b = preDelay[c].buffer[(size_t) second];
            S[preDelayedL + c][i] = a + (b - a) * frac;
        }

        preDelay[0].write (inL[i]);
        preDelay[1].write (inR[i]);
    }

    std::fill (S[wetSumL], S[wetSumL] + n, 0.0f);
    std::fill (S[wetSumR], S[wetSumR] + n, 0.0f);
    std::fill (S[silence], S[silence] + n, 0.0f);

    for (int k = 0; k < numEngines; ++k)
    {
        const bool selected = k == mode;
        const float t = selected ? 1.0f : 0.0f;
        auto& engine = *engines[k];

        if (engineGain[k] >= gainFloor || selected)
        {
            engineActive[k] = true;
            engine.setParameters (decay, size);

            if (selected)
                engine.process (S[preDelayedL], S[preDelayedR], S[engineOutL], S[engineOutR], n);
            else
                engine.process (S[silence], S[silence], S[engineOutL], S[engineOutR], n);

            float gain = engineGain[k];

            if (gain == t)
            {
                // At its target the gain no longer moves: each step would add exactly 0.
                for (int j = 0; j < n; ++j)
                {
                    S[wetSumL][j] += gain * S[engineOutL][j];
                    S[wetSumR][j] += S[engineOutR][j] * gain;
                }
            }
            else
            {
                for (int j = 0; j < n; ++j)
                {
                    gain += (t - gain) * engineFadeCoef;
                    S[wetSumL][j] += gain * S[engineOutL][j];
                    S[wetSumR][j] += S[engineOutR][j] * gain;
                }
            }

            // In 32-bit float the rise toward 1 stops moving at about 0.99983 at 44.1 and 48 kHz
            // (the step falls below half an ulp), short of the 0.9999 threshold; a gain that no
            // longer moves snaps as well, so the selected engine still ends at exactly 1.
            const bool stalled = gain + (1.0f - gain) * engineFadeCoef == gain;
            engineGain[k] = (selected && (gain > gainSnap || stalled)) ? 1.0f : gain;
        }
        else if (engineActive[k])
        {
            // Faded out: silence it once, then skip it until it is selected again.
            engine.reset();
            engineActive[k] = false;
        }
    }

    float* const fs = filterState;

    for (int j = 0; j < n; ++j)
    {
        glide (highCutCurrent, highCutTarget, cornerGlide);
        const float G = highCutGain.get (highCutCurrent, sampleRate);

        const float a = onePoleLowPass (onePoleLowPass (S[wetSumL][j], fs[0], G), fs[2], G);
        const float b = onePoleLowPass (onePoleLowPass (S[wetSumR][j], fs[1], G), fs[3], G);

        glide (lowCutCurrent, lowCutTarget, cornerGlide);
        const float Gl = lowCutGain.get (lowCutCurrent, sampleRate);

        const float a1 = a - onePoleLowPass (a, fs[4], Gl);
        const float c = a1 - onePoleLowPass (a1, fs[6], Gl);
        const float b1 = b - onePoleLowPass (b, fs[5], Gl);
        const float e = b1 - onePoleLowPass (b1, fs[7], Gl);

        const float mid = (e + c) * 0.5f;
        float side = (c - e) * 0.5f;
        glide (widthCurrent, widthTarget, widthGlide);
        side = side * widthCurrent;
        const float L = side + mid;
        const float R = mid - side;

        const float yL = dcBlockerR * fs[10] + (L - fs[8]);
        fs[8] = L;
        fs[10] = yL;
        const float yR = dcBlockerR * fs[11] + (R - fs[9]);
        fs[9] = R;
        fs[11] = yR;

        outL[j] = yL;
        outR[j] = yR;
    }
}

} // namespace halvex
