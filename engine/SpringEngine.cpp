#include "SpringEngine.h"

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
    const float a = dispersionCoef;

    for (int start = 0; start < numSamples; start += SizeDecaySmoothing::chunkLength)
    {
        smoothing.step();
        const float delay[2] { loopDelaySamples (0), loopDelaySamples (1) };
        const float gain[2] { loopGain (0), loopGain (1) };

        const int end = std::min (numSamples, start + SizeDecaySmoothing::chunkLength);

        for (int n = start; n < end; ++n)
        {
            const float in[2] { inL[n] * 0.8f + inR[n] * 0.2f,
                                inL[n] * 0.2f + inR[n] * 0.8f };
            float out[2], v[2];

            for (int j = 0; j < 2; ++j)
            {
                advancePhase (lfoPhase[j], lfoIncrement[j]);
                const float r = loopLines[j].read (std::sin (lfoPhase[j]) * lfoDepth + delay[j]);

                auto& lp1 = lowPass1[j];
                auto& lp2 = lowPass2[j];
                auto& hp = highPass[j];
                lp1.state = r * (1.0f - lp1.coef) + lp1.coef * lp1.state;
                lp2.state = lp2.coef * lp2.state + (1.0f - lp2.coef) * lp1.state;
                hp.state = hp.coef * hp.state + (1.0f - hp.coef) * lp2.state;
                const float h = lp2.state - hp.state;
                out[j] = h;
                v[j] = saturateLoop (h * gain[j] + in[j] * inputGain);
            }

            // The two loops are independent, so their dispersion chains run side by side:
            // each serial chain is latency-bound and interleaving them halves its cost.
            float* s0 = dispersionState[0];
            float* s1 = dispersionState[1];
            float v0 = v[0], v1 = v[1];

            for (int k = 0; k < numDispersionStages; ++k)
            {
                const float y0 = a * v0 + s0[k];
                const float y1 = a * v1 + s1[k];
                s0[k] = v0 - y0 * a;
                s1[k] = v1 - y1 * a;
                v0 = y0;
                v1 = y1;
            }

            v[0] = v0;
            v[1] = v1;

            for (int j = 0; j < 2; ++j)
            {
                float w = schroeder[j][0].process (v[j], allpassDelaySamples[j][0]);
                w = schroeder[j][1].process (w, allpassDelaySamples[j][1]);
                loopLines[j].write (w);
            }

            outL[n] = out[0] * outputGain;
            outR[n] = out[1] * outputGain;
        }
    }
}

} // namespace halvex
