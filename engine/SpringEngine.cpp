#include "SpringEngine.h"

#include "InstructionSet.h"
#include "LfoSine.h"
#include "LoopShaping.h"
#include "NonFiniteScan.h"

#include <algorithm>
#include <cmath>
#include <emmintrin.h>

namespace halvex
{

namespace
{
    struct LoopTuning
    {
        float loopMs, allpassAMs, allpassBMs, lfoIncrementTimesRate;
    };

    constexpr LoopTuning loopTuning[2] { { 31.0f, 2.9f, 4.3f, 1.9477875f },   // LFO 0.31 Hz
                                         { 37.0f, 3.3f, 4.9f, 2.7017698f } }; // LFO 0.43 Hz
    constexpr float schroederGain = 0.55f;
    constexpr float decayFactor = 1.5f;
    constexpr float gainCap = 0.992f;
    constexpr float decayFloor = 0.05f;
    constexpr float minimumLoopSeconds = 0.004f;
    constexpr float inputGain = 1.1f;
}

void SpringEngine::prepare (double newSampleRate)
{
    sampleRate = (float) newSampleRate;

    const float t = std::tan (10681.415f / sampleRate); // pi * 3400 Hz / rate
    dispersionCoef = (t - 1.0f) / (t + 1.0f);
    const float a = dispersionCoef;
    dispersionDelay = (1.0f - a) * 24.0f / (a + 1.0f) / sampleRate;

    for (int j = 0; j < 2; ++j)
    {
        const auto& tuning = loopTuning[j];
        loopDelaySeconds[j] = tuning.loopMs * 0.001f;
        loopLines[j].allocate (72 + (int) (loopDelaySeconds[j] * 2.05f * sampleRate));

        lowPass1[j].coef = lowPass2[j].coef = std::exp (-18849.557f / sampleRate); // 3000 Hz
        highPass[j].coef = std::exp (-691.15039f / sampleRate);                    // 110 Hz

        const float allpassMs[2] { tuning.allpassAMs, tuning.allpassBMs };

        for (int k = 0; k < 2; ++k)
        {
            allpassDelaySamples[j][k] = allpassMs[k] * 0.001f * sampleRate;
            schroeder[j][k].line.allocate ((int) allpassDelaySamples[j][k] + 20);
            schroeder[j][k].gain = schroederGain;
        }

        lfoPhase[j] = (float) j * 1.7f;
        lfoIncrement[j] = tuning.lfoIncrementTimesRate / sampleRate;
    }

    fixedLoopDelay = 0.0072f; // both Schroeder delays of loop 0, 2.9 + 4.3 ms
    smoothing.prepare (sampleRate);
    lfoDepth = sampleRate * 0.00015f;
    reset();
}

void SpringEngine::reset()
{
    for (int j = 0; j < 2; ++j)
    {
        loopLines[j].clear();
        lowPass1[j].state = 0.0f;
        lowPass2[j].state = 0.0f;
        highPass[j].state = 0.0f;
        std::fill (std::begin (dispersionState[j]), std::end (dispersionState[j]), 0.0f);
        schroeder[j][0].line.clear();
        schroeder[j][1].line.clear();
    }

    nonFiniteState = false;
}

void SpringEngine::setParameters (float decaySeconds, float size)
{
    smoothing.setTargets (decaySeconds * decayFactor, size);
}

float SpringEngine::loopDelayTime (int loop) const noexcept
{
    return std::max (smoothing.sizeCurrent * loopDelaySeconds[loop], minimumLoopSeconds);
}

float SpringEngine::loopDelaySamples (int loop) const noexcept
{
    return loopDelayTime (loop) * sampleRate;
}

float SpringEngine::loopGain (int loop) const noexcept
{
    const float seconds = loopDelayTime (loop) + dispersionDelay + fixedLoopDelay;
    return std::min (std::pow (10.0f, seconds * -3.0f / std::max (smoothing.decayCurrent, decayFloor)), gainCap);
}

void SpringEngine::process (const float* inL, const float* inR, float* outL, float* outR, int numSamples)
{
    int allpassRun = DelayLine::maxRun;

    for (int j = 0; j < 2; ++j)
        for (int k = 0; k < 2; ++k)
            allpassRun = std::min (allpassRun, schroeder[j][k].line.safeRunLength (allpassDelaySamples[j][k], allpassDelaySamples[j][k]));

    for (int start = 0; start < numSamples; start += SizeDecaySmoothing::chunkLength)
    {
        smoothing.step();
        const float delay[2] { loopDelaySamples (0), loopDelaySamples (1) };
        const float gain[2] { loopGain (0), loopGain (1) };
        int run = allpassRun;

        for (int j = 0; j < 2; ++j)
            run = std::min (run, loopLines[j].safeRunLength (delay[j] - lfoDepth - 1.0f, delay[j] + lfoDepth + 1.0f));

        const int chunkEnd = std::min (numSamples, start + SizeDecaySmoothing::chunkLength);

        for (int first = start; first < chunkEnd; first += run)
        {
            const int count = std::min (run, chunkEnd - first);
            processRun (inL + first, inR + first, outL + first, outR + first, count, delay, gain);
        }
    }

    // Once per call, after the per-sample work.
    nonFiniteState = nonFiniteState || (numSamples > 0 && anyStateNonFinite (numSamples));
}

bool SpringEngine::anyStateNonFinite (int) const noexcept
{
    // The input joins each loop only through the loop limiter, so every line and allpass holds
    // bounded values; the filter and dispersion states are checked all the same, cheaply.
    for (int j = 0; j < 2; ++j)
        if (! std::isfinite (lowPass1[j].state) || ! std::isfinite (lowPass2[j].state) || ! std::isfinite (highPass[j].state)
            || containsNonFinite (dispersionState[j], numDispersionStages))
            return true;

    return false;
}

void SpringEngine::processRun (const float* inL, const float* inR, float* outL, float* outR, int count,
                               const float (&delay)[2], const float (&gain)[2]) noexcept
{
    runInChosenBuild ([&] () HALVEX_INLINE_LAMBDA
    {
        runSteps (inL, inR, outL, outR, count, delay, gain);
    });
}

HALVEX_FORCE_INLINE void SpringEngine::runSteps (const float* inL, const float* inR, float* outL, float* outR, int count,
                                                 const float (&delay)[2], const float (&gain)[2]) noexcept
{
    constexpr int maxRun = DelayLine::maxRun;
    float v[2][maxRun], out[2][maxRun];

    for (int j = 0; j < 2; ++j)
    {
        // Modulated loop read.
        float d[maxRun], r[maxRun];

        for (int n = 0; n < count; ++n)
        {
            advancePhase (lfoPhase[j], lfoIncrement[j]);
            d[n] = lfoPhase[j];
        }

        lfoSines (d, d, count);

        for (int n = 0; n < count; ++n)
            d[n] = d[n] * lfoDepth + delay[j];

        loopLines[j].readRun (loopLines[j].writeIndex, d, r, count);

        // Two low-passes and a high-pass, sample by sample; the band-passed read is the output.
        auto& lp1 = lowPass1[j];
        auto& lp2 = lowPass2[j];
        auto& hp = highPass[j];

        for (int n = 0; n < count; ++n)
        {
            lp1.state = r[n] * (1.0f - lp1.coef) + lp1.coef * lp1.state;
            lp2.state = lp2.coef * lp2.state + (1.0f - lp2.coef) * lp1.state;
            hp.state = hp.coef * hp.state + (1.0f - hp.coef) * lp2.state;
            out[j][n] = lp2.state - hp.state;
        }

        // The input joins, mixed 0.8 / 0.2 across the channels, and the sum is saturated.
        const float own = 0.8f, other = 0.2f;

        for (int n = 0; n < count; ++n)
        {
            const float in = j == 0 ? inL[n] * own + inR[n] * other : inL[n] * other + inR[n] * own;
            v[j][n] = saturateLoop (out[j][n] * gain[j] + in * inputGain);
        }
    }

    disperse (v, count);

    for (int j = 0; j < 2; ++j)
    {
        schroeder[j][0].processRun (v[j], allpassDelaySamples[j][0], count);
        schroeder[j][1].processRun (v[j], allpassDelaySamples[j][1], count);
        loopLines[j].writeRun (v[j], count);
    }

    for (int n = 0; n < count; ++n)
    {
        outL[n] = out[0][n] * outputGain;
        outR[n] = out[1][n] * outputGain;
    }
}

namespace
{
    /** Eight neighbouring dispersion stages of both loops, one stage per vector lane: lanes
        0-3 in low, 4-7 in high. */
    struct DispersionWavefront
    {
        __m128 coef;
        __m128 state[2][2];
        __m128 out[2][2]; // each stage's output of the previous step

        /** One step t: stage k of the group takes sample t - k, its input being the output that
            stage k - 1 gave at step t - 1 (stage 0 takes the run's sample t). With Edge set,
            the stages that have no sample at this step (t - k outside the run) keep their
            state; their lanes compute values that never reach an output. */
        template <bool Edge>
        inline __attribute__ ((always_inline)) void step (float (&v)[2][DelayLine::maxRun], int t, int count) noexcept
        {
            constexpr int skew = 7;
            __m128 activeLow = _mm_setzero_ps(), activeHigh = _mm_setzero_ps();

            if constexpr (Edge)
            {
                const __m128 now = _mm_set1_ps ((float) t), end = _mm_set1_ps ((float) (t - count));
                const __m128 low = _mm_setr_ps (0, 1, 2, 3), high = _mm_setr_ps (4, 5, 6, 7);
                activeLow = _mm_and_ps (_mm_cmple_ps (low, now), _mm_cmpgt_ps (low, end));
                activeHigh = _mm_and_ps (_mm_cmple_ps (high, now), _mm_cmpgt_ps (high, end));
            }

            for (int j = 0; j < 2; ++j)
            {
                const __m128 x = t < count ? _mm_set_ss (v[j][t]) : _mm_setzero_ps();
                const __m128 low = out[j][0], high = out[j][1];

                // Shift the outputs up one lane: { x, low0, low1, low2 } and { low3, high0, high1, high2 }.
                const __m128 inLow = _mm_move_ss (_mm_shuffle_ps (low, low, _MM_SHUFFLE (2, 1, 0, 0)), x);
                const __m128 lowTop = _mm_shuffle_ps (low, high, _MM_SHUFFLE (0, 0, 3, 3));
                const __m128 inHigh = _mm_shuffle_ps (lowTop, high, _MM_SHUFFLE (2, 1, 2, 0));
                const __m128 in[2] { inLow, inHigh };
                const __m128 active[2] { activeLow, activeHigh };

                for (int h = 0; h < 2; ++h)
                {
                    const __m128 y = _mm_add_ps (_mm_mul_ps (coef, in[h]), state[j][h]);
                    const __m128 next = _mm_sub_ps (in[h], _mm_mul_ps (y, coef));

                    if constexpr (Edge)
                        state[j][h] = _mm_or_ps (_mm_and_ps (active[h], next), _mm_andnot_ps (active[h], state[j][h]));
                    else
                        state[j][h] = next;

                    out[j][h] = y;
                }

                if (t >= skew)
                    v[j][t - skew] = _mm_cvtss_f32 (_mm_shuffle_ps (out[j][1], out[j][1], _MM_SHUFFLE (3, 3, 3, 3)));
            }
        }
    };
}

HALVEX_FORCE_INLINE void SpringEngine::disperse (float (&v)[2][DelayLine::maxRun], int count) noexcept
{
    // Each stage's state chains from sample to sample and each stage feeds the next, so the
    // plain order is one long chain of dependent operations. Here groups of eight neighbouring
    // stages advance as a wavefront, one vector lane per stage. Every stage still computes
    // exactly y = a v + s, s = v - y a on the same values in the same order; only independent
    // work is interleaved.
    constexpr int groupSize = 8, skew = groupSize - 1;
    static_assert (numDispersionStages % groupSize == 0, "the stages split into whole groups");

    const int steps = count + skew;

    for (int first = 0; first < numDispersionStages; first += groupSize)
    {
        DispersionWavefront w;
        w.coef = _mm_set1_ps (dispersionCoef);

        for (int j = 0; j < 2; ++j)
        {
            w.state[j][0] = _mm_loadu_ps (dispersionState[j] + first);
            w.state[j][1] = _mm_loadu_ps (dispersionState[j] + first + 4);
            w.out[j][0] = w.out[j][1] = _mm_setzero_ps();
        }

        // Stages without a sample exist only while the wavefront enters and leaves the run.
        const int entered = std::min (skew, steps);
        int t = 0;

        for (; t < entered; ++t)
            w.step<true> (v, t, count);

        for (; t < count; ++t)
            w.step<false> (v, t, count);

        for (; t < steps; ++t)
            w.step<true> (v, t, count);

        for (int j = 0; j < 2; ++j)
        {
            _mm_storeu_ps (dispersionState[j] + first, w.state[j][0]);
            _mm_storeu_ps (dispersionState[j] + first + 4, w.state[j][1]);
        }
    }
}

} // namespace halvex
