#include "PlateEngine.h"

#include "InstructionSet.h"
#include "LfoSine.h"
#include "LoopShaping.h"

#include <algorithm>
#include <cmath>

namespace halvex
{

namespace
{
    constexpr float inputDiffuserLength[4] { 142.0f, 107.0f, 379.0f, 277.0f };
    constexpr float inputDiffuserGain[4] { 0.75f, 0.75f, 0.625f, 0.625f };
    constexpr float tankReference[2][4] { { 672.0f, 4453.0f, 1800.0f, 3720.0f },
                                          { 908.0f, 4217.0f, 2656.0f, 3163.0f } };
    constexpr float modulatedAllpassGain = 0.7f;

    using Tap = PlateEngine::OutputTap;

    // Seven signed taps per side, in the order they are summed; the signs are + + - + - - -.
    constexpr Tap outputTaps[2][PlateEngine::numOutputTaps] {
        { { 1, PlateEngine::firstDelay, 266.0f },  { 1, PlateEngine::firstDelay, 2974.0f },
          { 1, PlateEngine::secondAllpass, 1913.0f }, { 1, PlateEngine::secondDelay, 1996.0f },
          { 0, PlateEngine::firstDelay, 1990.0f }, { 0, PlateEngine::secondAllpass, 187.0f },
          { 0, PlateEngine::secondDelay, 1066.0f } },
        { { 0, PlateEngine::firstDelay, 3627.0f }, { 0, PlateEngine::firstDelay, 353.0f },
          { 0, PlateEngine::secondAllpass, 1228.0f }, { 0, PlateEngine::secondDelay, 2673.0f },
          { 1, PlateEngine::firstDelay, 2111.0f }, { 1, PlateEngine::secondAllpass, 335.0f },
          { 1, PlateEngine::secondDelay, 121.0f } }
    };
    constexpr float decayAllpassGain = 0.5f;
    constexpr float gainCap = 0.9995f;
    constexpr float decayFloor = 0.05f;
}

void PlateEngine::prepare (double newSampleRate)
{
    sampleRate = (float) newSampleRate;
    scale = sampleRate / referenceRate;

    for (int k = 0; k < 4; ++k)
    {
        inputAllpass[k].line.allocate ((int) (scale * inputDiffuserLength[k]) + 16);
        inputAllpass[k].gain = inputDiffuserGain[k];
    }

    for (int h = 0; h < 2; ++h)
    {
        auto* t = tankDelays[h];
        std::copy (tankReference[h], tankReference[h] + 4, t);

        tankAllpass1[h].line.allocate (76 + (int) (t[0] * scale * 2.05f));
        tankAllpass1[h].gain = modulatedAllpassGain;
        tankDelay1[h].allocate (16 + (int) (t[1] * scale * 2.05f));
        tankAllpass2[h].line.allocate (20 + (int) (t[2] * scale * 2.05f));
        tankAllpass2[h].gain = decayAllpassGain;
        tankDelay2[h].allocate (16 + (int) (t[3] * scale * 2.05f));
        damping[h].coef = std::exp (-47123.89f / sampleRate); // 7500 Hz
    }

    bandwidth.coef = std::exp (-87964.59f / sampleRate); // 14000 Hz
    smoothing.prepare (sampleRate);
    lfoPhase = 0.0f;
    lfoIncrement = 5.6548667f / sampleRate; // 0.9 Hz
    decayGain = std::min (std::pow (10.0f, (4453.0f + 672.0f + 1800.0f + 3720.0f) / referenceRate * -3.0f * 0.5f), gainCap);
    reset();
}

void PlateEngine::reset()
{
    for (auto& stage : inputAllpass)
        stage.line.clear();

    for (int h = 0; h < 2; ++h)
    {
        tankAllpass1[h].line.clear();
        tankDelay1[h].clear();
        tankAllpass2[h].line.clear();
        tankDelay2[h].clear();
        damping[h].state = 0.0f;
        crossFeed[h] = 0.0f;
    }

    bandwidth.state = 0.0f;
    nonFiniteState = false;
}

void PlateEngine::setParameters (float decaySeconds, float size)
{
    smoothing.setTargets (decaySeconds, size);
}

void PlateEngine::updateDecayGain() noexcept
{
    // Half 0's loop length sets the decay: one pass loses 60 dB per decay time.
    const auto* t = tankDelays[0];
    const float exponent = (t[1] + t[0] + t[2] + t[3]) / referenceRate * smoothing.sizeCurrent * -3.0f
                           / std::max (smoothing.decayCurrent, decayFloor);
    decayGain = std::min (std::pow (10.0f, exponent), gainCap);
}

void PlateEngine::process (const float* inL, const float* inR, float* outL, float* outR, int numSamples)
{
    int diffuserRun = DelayLine::maxRun;

    for (int k = 0; k < 4; ++k)
    {
        const float d = scale * inputDiffuserLength[k];
        diffuserRun = std::min (diffuserRun, inputAllpass[k].line.safeRunLength (d, d));
    }

    const float modDepth = scale * 8.0f;
    const float modOffset = scale * 10.0f;

    for (int start = 0; start < numSamples; start += SizeDecaySmoothing::chunkLength)
    {
        smoothing.step();
        updateDecayGain();
        const float c = smoothing.sizeCurrent * scale;

        // Every tank length and output tap is c times its reference; constant within the chunk.
        ChunkDelays delays;
        int run = diffuserRun;

        for (int h = 0; h < 2; ++h)
        {
            for (int k = 0; k < 4; ++k)
                delays.tank[h][k] = c * tankDelays[h][k];

            const float modCentre = delays.tank[h][0] + modOffset;
            run = std::min (run, tankAllpass1[h].line.safeRunLength (modCentre - modDepth - 1.0f, modCentre + modDepth + 1.0f));
        }

        for (int t = 0; t < numOutputTaps; ++t)
        {
            delays.tapL[t] = c * outputTaps[0][t].reference;
            delays.tapR[t] = c * outputTaps[1][t].reference;
        }

        // Each remaining line: its own read and the output taps placed on it.
        const DelayLine* tapLines[2][numOutputTaps];

        for (int side = 0; side < 2; ++side)
            for (int t = 0; t < numOutputTaps; ++t)
                tapLines[side][t] = &tapLine (outputTaps[side][t]);

        for (int h = 0; h < 2; ++h)
        {
            const DelayLine* owned[3] { &tankDelay1[h], &tankAllpass2[h].line, &tankDelay2[h] };

            for (int k = 0; k < 3; ++k)
            {
                float lo = delays.tank[h][k + 1], hi = lo;

                for (int side = 0; side < 2; ++side)
                {
                    for (int t = 0; t < numOutputTaps; ++t)
                    {
                        if (tapLines[side][t] == owned[k])
                        {
                            const float d = side == 0 ? delays.tapL[t] : delays.tapR[t];
                            lo = std::min (lo, d);
                            hi = std::max (hi, d);
                        }
                    }
                }

                run = std::min (run, owned[k]->safeRunLength (lo, hi));
            }
        }

        const int chunkEnd = std::min (numSamples, start + SizeDecaySmoothing::chunkLength);

        for (int first = start; first < chunkEnd; first += run)
        {
            const int count = std::min (run, chunkEnd - first);
            processRun (inL + first, inR + first, outL + first, outR + first, count, delays, modDepth, modOffset);
        }
    }

    // Once per call, after the per-sample work.
    nonFiniteState = nonFiniteState || (numSamples > 0 && anyStateNonFinite (numSamples));
}

bool PlateEngine::anyStateNonFinite (int written) const noexcept
{
    // The band limiter and the diffusers take the input unbounded (the two channels' sum alone
    // can overflow), so they are where an input near the float limit breaks. A NaN or infinity
    // in any of them reaches the last diffuser's line in the same sample, so that line is the
    // one to look at. The tank's lines only ever hold values the loop limiter has bounded.
    return ! std::isfinite (bandwidth.state) || ! std::isfinite (damping[0].state) || ! std::isfinite (damping[1].state)
        || inputAllpass[3].line.latestWritesContainNonFinite (written);
}

const DelayLine& PlateEngine::tapLine (const OutputTap& tap) const noexcept
{
    switch (tap.element)
    {
        case firstDelay:    return tankDelay1[tap.half];
        case secondAllpass: return tankAllpass2[tap.half].line;
        default:            return tankDelay2[tap.half];
    }
}

void PlateEngine::processRun (const float* inL, const float* inR, float* outL, float* outR, int count,
                              const ChunkDelays& delays, float modDepth, float modOffset) noexcept
{
    runInChosenBuild ([&] () HALVEX_INLINE_LAMBDA
    {
        runSteps (inL, inR, outL, outR, count, delays, modDepth, modOffset);
    });
}

HALVEX_FORCE_INLINE void PlateEngine::runSteps (const float* inL, const float* inR, float* outL, float* outR, int count,
                                                const ChunkDelays& delays, float modDepth, float modOffset) noexcept
{
    constexpr int maxRun = DelayLine::maxRun;

    // 1. Band-limited mono input, then the four diffusers stage by stage.
    float x[maxRun];

    for (int n = 0; n < count; ++n)
    {
        x[n] = (inL[n] + inR[n]) * 0.5f * (1.0f - bandwidth.coef) + bandwidth.coef * bandwidth.state;
        bandwidth.state = x[n];
    }

    for (int k = 0; k < 4; ++k)
        inputAllpass[k].processRun (x, scale * inputDiffuserLength[k], count);

    // 2. The shared LFO: sine for half 0, cosine of 1.21 times the phase for half 1.
    float modulated[2][maxRun], phase[maxRun];

    for (int n = 0; n < count; ++n)
    {
        advancePhase (lfoPhase, lfoIncrement);
        phase[n] = lfoPhase;
    }

    lfoSines (phase, modulated[0], count);

    for (int n = 0; n < count; ++n)
    {
        modulated[0][n] = modulated[0][n] * modDepth + delays.tank[0][0] + modOffset;
        modulated[1][n] = std::cos (1.21f * phase[n]) * modDepth + delays.tank[1][0] + modOffset;
    }

    // 3. Each half's output (its second delay) for every sample of the run. The other half
    //    takes it one sample later as its cross-feed.
    float halfOut[2][maxRun];

    for (int h = 0; h < 2; ++h)
        tankDelay2[h].readRun (tankDelay2[h].writeIndex, delays.tank[h][3], halfOut[h], count);

    // 4. The two halves.
    for (int h = 0; h < 2; ++h)
    {
        const float* other = halfOut[1 - h];
        const float previousOther = crossFeed[1 - h];
        float a[maxRun], r[maxRun];

        a[0] = 0.5f * saturateLoop (2.0f * (x[0] + previousOther));

        for (int n = 1; n < count; ++n)
            a[n] = 0.5f * saturateLoop (2.0f * (x[n] + other[n - 1]));

        tankAllpass1[h].processRun (a, modulated[h], count);

        tankDelay1[h].readRun (tankDelay1[h].writeIndex, delays.tank[h][1], r, count);
        tankDelay1[h].writeRun (a, count);

        auto& damp = damping[h];

        for (int n = 0; n < count; ++n)
        {
            damp.state = (1.0f - damp.coef) * r[n] + damp.coef * damp.state;
            r[n] = damp.state * decayGain;
        }

        tankAllpass2[h].processRun (r, delays.tank[h][2], count);
        tankDelay2[h].writeRun (r, count);
    }

    crossFeed[0] = halfOut[0][count - 1];
    crossFeed[1] = halfOut[1][count - 1];

    // 5. Output taps, read as after each sample's writes: for sample n the write index stood
    //    n + 1 past where the run began.
    float tap[2][numOutputTaps][maxRun];

    for (int side = 0; side < 2; ++side)
    {
        for (int t = 0; t < numOutputTaps; ++t)
        {
            const auto& line = tapLine (outputTaps[side][t]);
            const float d = side == 0 ? delays.tapL[t] : delays.tapR[t];
            line.readRun ((line.writeIndex - count + 1) & line.mask, d, tap[side][t], count);
        }
    }

    for (int side = 0; side < 2; ++side)
    {
        float* out = side == 0 ? outL : outR;
        const auto& t = tap[side];

        for (int n = 0; n < count; ++n)
            out[n] = outputGain * (t[0][n] + t[1][n] - t[2][n] + t[3][n] - t[4][n] - t[5][n] - t[6][n]);
    }
}

} // namespace halvex
