#include "SpringEngine.h"

#include "LfoSine.h"
#include "LoopShaping.h"

#include <algorithm>
#include <cmath>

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
}

void SpringEngine::processRun (const float* inL, const float* inR, float* outL, float* outR, int count,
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

void SpringEngine::disperse (float (&v)[2][DelayLine::maxRun], int count) noexcept
{
    // Stage by stage over the whole run rather than sample by sample through all 24 stages:
    // a stage's state then stays in a register, and the chains of neighbouring stages and of
    // the two loops overlap instead of forming one long dependency per sample. Every stage
    // still sees exactly the inputs and states of the plain order.
    const float a = dispersionCoef;
    float* v0 = v[0];
    float* v1 = v[1];

    for (int k = 0; k < numDispersionStages; ++k)
    {
        float s0 = dispersionState[0][k];
        float s1 = dispersionState[1][k];

        for (int n = 0; n < count; ++n)
        {
            const float y0 = a * v0[n] + s0;
            const float y1 = a * v1[n] + s1;
            s0 = v0[n] - y0 * a;
            s1 = v1[n] - y1 * a;
            v0[n] = y0;
            v1[n] = y1;
        }

        dispersionState[0][k] = s0;
        dispersionState[1][k] = s1;
    }
}

} // namespace halvex
