#include "FdnEngine.h"

#include "InstructionSet.h"
#include "LfoSine.h"
#include "LoopShaping.h"

#include <algorithm>
#include <cmath>

namespace halvex
{

namespace
{
    constexpr float allpassGain = 0.62f;
    constexpr float mixScale = 0.35355338f;      // 1 / sqrt(8) keeps the mixing matrix lossless
    constexpr float injectionGain = 0.35f;
    constexpr float outputTapGain = 0.35f;
    constexpr float rightChainFactor = 1.13f;
    constexpr float decayFactor = 1.2f;
    constexpr float gainCap = 0.9995f;
    constexpr float decayFloor = 0.05f;

    // Alternating injection signs decorrelate the lines fed from the same source.
    constexpr float injectionSign[FdnEngine::numLines] { 1, 1, -1, -1, 1, 1, -1, -1 };
}

FdnTuning FdnTuning::forVariant (int variant) noexcept
{
    if (variant == 0)
        return { { 5.3f, 7.1f, 9.3f, 11.7f, 14.3f, 17.1f, 20.3f, 23.9f },
                 6500.0f, 0.03f, 1.3f, 0.7f,
                 { 4.1f, 7.7f, 11.3f, 16.9f, 22.7f, 29.3f },
                 { 5.3f, 9.1f, 13.7f, 18.3f, 25.1f, 31.7f },
                 { 0.5f, 0.42f, 0.35f, 0.28f, 0.22f, 0.17f },
                 { 2.3f, 3.1f, 5.9f, 7.7f } };

    return { { 23.1f, 29.3f, 37.7f, 43.9f, 53.3f, 61.1f, 71.9f, 83.3f },
             4200.0f, 0.22f, 2.2f, 0.4f,
             { 13.0f, 27.0f, 41.0f, 58.0f, 79.0f, 97.0f },
             { 17.0f, 31.0f, 47.0f, 64.0f, 83.0f, 103.0f },
             { 0.4f, 0.34f, 0.29f, 0.24f, 0.2f, 0.16f },
             { 4.7f, 3.6f, 12.7f, 9.3f } };
}

FdnEngine::FdnEngine (int variantToUse) : variant (variantToUse) {}

void FdnEngine::prepare (double newSampleRate)
{
    sampleRate = (float) newSampleRate;
    tuning = FdnTuning::forVariant (variant);
    const float P = sampleRate * 0.001f;

    for (int i = 0; i < numLines; ++i)
    {
        lines[i].allocate ((int) (P * tuning.modDepthMs) + (int) (tuning.lineDelayMs[i] * 2.05f * P) + 24);
        damping[i].coef = std::exp (tuning.dampingHz * -twoPi / sampleRate);
        lfoPhase[i] = (float) i * 0.7f;
        lfoIncrement[i] = ((float) i * 0.047f + 0.13f) * twoPi / sampleRate;
    }

    for (auto& chain : inputAllpass)
    {
        for (int s = 0; s < numInputAllpasses; ++s)
        {
            chain[s].line.allocate (20 + (int) (P * tuning.inputAllpassMs[s] * 1.2f));
            chain[s].gain = allpassGain;
        }
    }

    for (auto& line : earlyLines)
        line.allocate (8 + (int) (225.5f * P));

    smoothing.prepare (sampleRate);
    updateFeedbackGains();
    reset();
}

void FdnEngine::reset()
{
    for (int i = 0; i < numLines; ++i)
    {
        lines[i].clear();
        damping[i].state = 0.0f;
    }

    for (auto& chain : inputAllpass)
        for (auto& stage : chain)
            stage.line.clear();

    for (auto& line : earlyLines)
        line.clear();

    nonFiniteState = false;
}

void FdnEngine::setParameters (float decaySeconds, float size)
{
    smoothing.setTargets (decaySeconds * decayFactor, size);
}

void FdnEngine::updateFeedbackGains() noexcept
{
    const float decay = std::max (smoothing.decayCurrent, decayFloor);

    for (int i = 0; i < numLines; ++i)
    {
        const float g = std::pow (10.0f, tuning.lineDelayMs[i] * 0.001f * smoothing.sizeCurrent * -3.0f / decay);
        feedbackGain[i] = std::min (g, gainCap);
    }
}

void FdnEngine::process (const float* inL, const float* inR, float* outL, float* outR, int numSamples)
{
    const float P = sampleRate * 0.001f;
    const float modDepth = P * tuning.modDepthMs;

    float allpassDelay[2][numInputAllpasses];
    int allpassRun = DelayLine::maxRun;

    for (int s = 0; s < numInputAllpasses; ++s)
    {
        allpassDelay[0][s] = P * tuning.inputAllpassMs[s];
        allpassDelay[1][s] = P * tuning.inputAllpassMs[s] * rightChainFactor;

        for (int c = 0; c < 2; ++c)
            allpassRun = std::min (allpassRun, inputAllpass[c][s].line.safeRunLength (allpassDelay[c][s], allpassDelay[c][s]));
    }

    for (int start = 0; start < numSamples; start += SizeDecaySmoothing::chunkLength)
    {
        smoothing.step();
        updateFeedbackGains();

        // Size is constant within the chunk, so the tap and line delays are too.
        const float size = smoothing.sizeCurrent;
        float earlyDelay[2][numEarlyTaps], lineDelay[numLines];
        int run = allpassRun;

        for (int c = 0; c < 2; ++c)
        {
            const float* tapMs = c == 0 ? tuning.earlyTapLeftMs : tuning.earlyTapRightMs;

            for (int k = 0; k < numEarlyTaps; ++k)
            {
                earlyDelay[c][k] = P * tapMs[k] * size;
                run = std::min (run, earlyLines[c].safeRunLength (earlyDelay[c][k], earlyDelay[c][k]));
            }
        }

        for (int i = 0; i < numLines; ++i)
        {
            lineDelay[i] = P * tuning.lineDelayMs[i] * size;
            run = std::min (run, lines[i].safeRunLength (lineDelay[i] - modDepth - 1.0f, lineDelay[i] + modDepth + 1.0f));
        }

        const int chunkEnd = std::min (numSamples, start + SizeDecaySmoothing::chunkLength);

        for (int first = start; first < chunkEnd; first += run)
        {
            const int count = std::min (run, chunkEnd - first);
            processRun (inL + first, inR + first, outL + first, outR + first, count, earlyDelay, lineDelay, modDepth);
        }
    }

    // Once per call, after the per-sample work.
    nonFiniteState = nonFiniteState || (numSamples > 0 && anyStateNonFinite (numSamples));
}

bool FdnEngine::anyStateNonFinite (int written) const noexcept
{
    // The input diffusers feed themselves and take the input unbounded, so they are where an
    // input near the float limit overflows. A NaN or infinity in any stage reaches the last
    // stage's line in the same sample, so that line is the one to look at. The network lines
    // only ever hold limited values, and the early-reflection lines hold the input itself,
    // which feeds nothing back.
    for (const auto& line : damping)
        if (! std::isfinite (line.state))
            return true;

    for (const auto& chain : inputAllpass)
        if (chain[numInputAllpasses - 1].line.latestWritesContainNonFinite (written))
            return true;

    return false;
}

void FdnEngine::processRun (const float* inL, const float* inR, float* outL, float* outR, int count,
                            const float (&earlyDelay)[2][numEarlyTaps], const float* lineDelay, float modDepth) noexcept
{
    runInChosenBuild ([&] () HALVEX_INLINE_LAMBDA
    {
        runSteps (inL, inR, outL, outR, count, earlyDelay, lineDelay, modDepth);
    });
}

HALVEX_FORCE_INLINE void FdnEngine::runSteps (const float* inL, const float* inR, float* outL, float* outR, int count,
                                              const float (&earlyDelay)[2][numEarlyTaps], const float* lineDelay, float modDepth) noexcept
{
    constexpr int maxRun = DelayLine::maxRun;
    const float P = sampleRate * 0.001f;

    // 1. Early reflections: every tap is read before the run's input is written.
    float er[2][maxRun] {};
    const float* in[2] { inL, inR };

    for (int c = 0; c < 2; ++c)
    {
        for (int k = 0; k < numEarlyTaps; ++k)
            earlyLines[c].accumulateRun (earlyLines[c].writeIndex, earlyDelay[c][k], tuning.earlyTapGain[k], er[c], count);

        earlyLines[c].writeRun (in[c], count);
    }

    // 2. Input diffusion, stage by stage over the run.
    float x[2][maxRun];

    for (int c = 0; c < 2; ++c)
    {
        std::copy (in[c], in[c] + count, x[c]);

        for (int s = 0; s < numInputAllpasses; ++s)
            inputAllpass[c][s].processRun (x[c], c == 0 ? P * tuning.inputAllpassMs[s]
                                                         : P * tuning.inputAllpassMs[s] * rightChainFactor, count);
    }

    // 3. Modulated line reads. The eight phases advance side by side (each one's additions
    //    form a chain), then the sines go several at a time.
    float raw[numLines][maxRun], sine[numLines][maxRun];

    for (int n = 0; n < count; ++n)
    {
        for (int i = 0; i < numLines; ++i)
        {
            lfoPhase[i] = lfoPhase[i] + lfoIncrement[i];
            lfoPhase[i] = lfoPhase[i] > twoPi ? lfoPhase[i] - twoPi : lfoPhase[i];
            sine[i][n] = lfoPhase[i];
        }
    }

    for (int i = 0; i < numLines; ++i)
        lfoSines (sine[i], sine[i], count);

    for (int i = 0; i < numLines; ++i)
    {
        float delay[maxRun];

        for (int n = 0; n < count; ++n)
            delay[n] = sine[i][n] * modDepth + lineDelay[i];

        lines[i].readRun (lines[i].writeIndex, delay, raw[i], count);
    }

    // 4. Damping and loop gain. Only the damping state runs from sample to sample; the run
    //    is shorter than every line, so everything after it can go stage by stage.
    //    The eight lines advance together, so their state updates overlap instead of forming
    //    one long chain.
    float h[numLines][maxRun];
    float state[numLines], coef[numLines], complement[numLines];

    for (int i = 0; i < numLines; ++i)
    {
        state[i] = damping[i].state;
        coef[i] = damping[i].coef;
        complement[i] = 1.0f - damping[i].coef;
    }

    for (int n = 0; n < count; ++n)
    {
        for (int i = 0; i < numLines; ++i)
        {
            state[i] = coef[i] * state[i] + complement[i] * raw[i][n];
            h[i][n] = state[i] * feedbackGain[i];
        }
    }

    for (int i = 0; i < numLines; ++i)
        damping[i].state = state[i];

    // 5. Unnormalised Walsh-Hadamard transform in natural order (spans 1, 2, 4); mixScale
    //    normalises it.
    for (int span = 1; span < numLines; span *= 2)
    {
        for (int block = 0; block < numLines; block += 2 * span)
        {
            for (int j = block; j < block + span; ++j)
            {
                float* lower = h[j];
                float* upper = h[j + span];

                for (int n = 0; n < count; ++n)
                {
                    const float a = lower[n], b = upper[n];
                    lower[n] = a + b;
                    upper[n] = a - b;
                }
            }
        }
    }

    // 6. Feedback with the diffused input, saturated on its way into each line.
    for (int i = 0; i < numLines; ++i)
    {
        const float injection = injectionSign[i] * injectionGain;
        const float* u = x[i % 2];
        float written[maxRun];

        for (int n = 0; n < count; ++n)
        {
            const float v = h[i][n] * mixScale + injection * u[n];
            written[n] = 0.5f * saturateLoop (2.0f * v);
        }

        lines[i].writeRun (written, count);
    }

    // 7. Outputs from the raw reads, before damping and gain.
    const float earlyLevel = tuning.earlyLevel, outputGain = tuning.outputGain;
    const float *r0 = raw[0], *r1 = raw[1], *r2 = raw[2], *r3 = raw[3],
                *r4 = raw[4], *r5 = raw[5], *r6 = raw[6], *r7 = raw[7];

    for (int n = 0; n < count; ++n)
    {
        outL[n] = (outputTapGain * (r0[n] + r1[n] - r2[n] - r3[n] + r4[n] + r5[n] - r6[n] - r7[n])
                   + er[0][n] * earlyLevel) * outputGain;
        outR[n] = (outputTapGain * (r0[n] - r1[n] + r2[n] - r3[n] - r4[n] + r5[n] - r6[n] + r7[n])
                   + er[1][n] * earlyLevel) * outputGain;
    }
}

} // namespace halvex
