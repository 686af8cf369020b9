#include "ReverbCore.h"

#include "FdnEngine.h"
#include "NonFiniteScan.h"
#include "PlateEngine.h"
#include "SpringEngine.h"

#include <algorithm>
#include <cmath>
#include <emmintrin.h>
#include <iterator>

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

    /** True when a glide step would leave the value exactly as it is, so that every step of
        the block would (a finite value at its target, or one whose remaining distance rounds
        away to nothing). */
    inline bool isSettled (float current, float target, float coef) noexcept
    {
        if (current == target)
            return std::isfinite (current);

        return current != 0.0f && current + (target - current) * coef == current;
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

bool ReverbCore::hasNonFiniteState() const noexcept
{
    for (const auto& engine : engines)
        if (engine->hasNonFiniteState())
            return true;

    return containsNonFinite (filterState, (int) std::size (filterState));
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

    if (isSettled (preDelayCurrent, preDelayTarget, preDelaySmoothCoef))
    {
        // The glide no longer moves: one delay for the block, read in runs.
        const float d = std::max (preDelayCurrent, 1.0f);
        const int run = preDelay[0].safeRunLength (d, d);

        for (int first = 0; first < n; first += run)
        {
            const int count = std::min (run, n - first);

            for (int c = 0; c < 2; ++c)
                preDelay[c].readRun (preDelay[c].writeIndex, d, S[preDelayedL + c] + first, count);

            preDelay[0].writeRun (inL + first, count);
            preDelay[1].writeRun (inR + first, count);
        }
    }
    else for (int i = 0; i < n; ++i)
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

    if (isSettled (highCutCurrent, highCutTarget, cornerGlide) && isSettled (lowCutCurrent, lowCutTarget, cornerGlide)
        && isSettled (widthCurrent, widthTarget, widthGlide))
    {
        filterSettledBlock (S[wetSumL], S[wetSumR], outL, outR, n);
        return;
    }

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

void ReverbCore::filterSettledBlock (const float* wetL, const float* wetR, float* outL, float* outR, int n) noexcept
{
    // Corners and width stand still: the output stage of processBlock() with both channels
    // side by side in the two low lanes of a vector. Each lane does exactly the scalar
    // operations of its channel; the width step gives the left lane side + mid and the right
    // lane (-side) + mid, which is mid - side to the bit.
    float* const fs = filterState;
    const __m128 G = _mm_set1_ps (highCutGain.get (highCutCurrent, sampleRate));
    const __m128 Gl = _mm_set1_ps (lowCutGain.get (lowCutCurrent, sampleRate));
    const __m128 width = _mm_set1_ps (widthCurrent), half = _mm_set1_ps (0.5f);
    const __m128 pole = _mm_set1_ps (dcBlockerR);

    auto pair = [] (float left, float right) { return _mm_setr_ps (left, right, 0.0f, 0.0f); };
    __m128 high1 = pair (fs[0], fs[1]), high2 = pair (fs[2], fs[3]);
    __m128 low1 = pair (fs[4], fs[5]), low2 = pair (fs[6], fs[7]);
    __m128 dcIn = pair (fs[8], fs[9]), dcOut = pair (fs[10], fs[11]);

    auto lowPass = [] (__m128 x, __m128& s, __m128 gain)
    {
        const __m128 v = _mm_mul_ps (_mm_sub_ps (x, s), gain);
        const __m128 y = _mm_add_ps (s, v);
        s = _mm_add_ps (y, v);
        return y;
    };

    for (int j = 0; j < n; ++j)
    {
        const __m128 x = _mm_unpacklo_ps (_mm_load_ss (wetL + j), _mm_load_ss (wetR + j));
        const __m128 ab = lowPass (lowPass (x, high1, G), high2, G);
        const __m128 ab1 = _mm_sub_ps (ab, lowPass (ab, low1, Gl));
        const __m128 ce = _mm_sub_ps (ab1, lowPass (ab1, low2, Gl));

        const __m128 ec = _mm_shuffle_ps (ce, ce, _MM_SHUFFLE (3, 2, 0, 1));
        const __m128 mid = _mm_mul_ps (_mm_add_ps (ec, ce), half);
        const __m128 side = _mm_mul_ps (_mm_mul_ps (_mm_sub_ps (ce, ec), half), width);
        const __m128 lr = _mm_add_ps (side, mid);

        const __m128 y = _mm_add_ps (_mm_mul_ps (pole, dcOut), _mm_sub_ps (lr, dcIn));
        dcIn = lr;
        dcOut = y;

        outL[j] = _mm_cvtss_f32 (y);
        outR[j] = _mm_cvtss_f32 (_mm_shuffle_ps (y, y, _MM_SHUFFLE (1, 1, 1, 1)));
    }

    auto store = [] (__m128 v, float& left, float& right)
    {
        left = _mm_cvtss_f32 (v);
        right = _mm_cvtss_f32 (_mm_shuffle_ps (v, v, _MM_SHUFFLE (1, 1, 1, 1)));
    };

    store (high1, fs[0], fs[1]);
    store (high2, fs[2], fs[3]);
    store (low1, fs[4], fs[5]);
    store (low2, fs[6], fs[7]);
    store (dcIn, fs[8], fs[9]);
    store (dcOut, fs[10], fs[11]);
}

} // namespace halvex
