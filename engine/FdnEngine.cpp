#include "FdnEngine.h"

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

    for (int s = 0; s < numInputAllpasses; ++s)
    {
        allpassDelay[0][s] = P * tuning.inputAllpassMs[s];
        allpassDelay[1][s] = P * tuning.inputAllpassMs[s] * rightChainFactor;
    }

    for (int start = 0; start < numSamples; start += SizeDecaySmoothing::chunkLength)
    {
        smoothing.step();
        updateFeedbackGains();

        // Size is constant within the chunk, so the tap and line delays are too.
        const float size = smoothing.sizeCurrent;
        float earlyDelay[2][numEarlyTaps];
        float lineDelay[numLines];

        for (int k = 0; k < numEarlyTaps; ++k)
        {
            earlyDelay[0][k] = P * tuning.earlyTapLeftMs[k] * size;
            earlyDelay[1][k] = P * tuning.earlyTapRightMs[k] * size;
        }

        for (int i = 0; i < numLines; ++i)
            lineDelay[i] = P * tuning.lineDelayMs[i] * size;

        const int end = std::min (numSamples, start + SizeDecaySmoothing::chunkLength);

        for (int n = start; n < end; ++n)
        {
            float erL = 0.0f, erR = 0.0f;

            for (int k = 0; k < numEarlyTaps; ++k)
            {
                erL += tuning.earlyTapGain[k] * earlyLines[0].read (earlyDelay[0][k]);
                erR += tuning.earlyTapGain[k] * earlyLines[1].read (earlyDelay[1][k]);
            }

            earlyLines[0].write (inL[n]);
            earlyLines[1].write (inR[n]);

            float xL = inL[n];
            float xR = inR[n];

            for (int s = 0; s < numInputAllpasses; ++s)
                xL = inputAllpass[0][s].process (xL, allpassDelay[0][s]);

            for (int s = 0; s < numInputAllpasses; ++s)
                xR = inputAllpass[1][s].process (xR, allpassDelay[1][s]);

            float raw[numLines], h[numLines];

            for (int i = 0; i < numLines; ++i)
            {
                advancePhase (lfoPhase[i], lfoIncrement[i]);
                const float d = std::sin (lfoPhase[i]) * modDepth + lineDelay[i];
                raw[i] = lines[i].read (d);
                auto& damp = damping[i];
                damp.state = damp.coef * damp.state + (1.0f - damp.coef) * raw[i];
                h[i] = damp.state * feedbackGain[i];
            }

            // Unnormalised Walsh-Hadamard transform in natural order; mixScale normalises it.
            for (int span = 1; span < numLines; span *= 2)
            {
                for (int block = 0; block < numLines; block += 2 * span)
                {
                    for (int j = block; j < block + span; ++j)
                    {
                        const float a = h[j], b = h[j + span];
                        h[j] = a + b;
                        h[j + span] = a - b;
                    }
                }
            }

            for (int i = 0; i < numLines; ++i)
            {
                const float u = (i % 2 == 0) ? xL : xR;
                const float v = h[i] * mixScale + (injectionSign[i] * injectionGain) * u;
                lines[i].write (0.5f * saturateLoop (2.0f * v));
            }

            outL[n] = (outputTapGain * (raw[0] + raw[1] - raw[2] - raw[3] + raw[4] + raw[5] - raw[6] - raw[7])
                       + erL * tuning.earlyLevel) * tuning.outputGain;
            outR[n] = (outputTapGain * (raw[0] - raw[1] + raw[2] - raw[3] - raw[4] + raw[5] - raw[6] + raw[7])
                       + erR * tuning.earlyLevel) * tuning.outputGain;
        }
    }
}

} // namespace halvex
