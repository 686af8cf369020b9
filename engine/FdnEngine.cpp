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
    if (numSamples <= 0)
        return;

    const float P = sampleRate * 0.001f;
    const float modDepth = P * tuning.modDepthMs;

    float allpassDelay[2][numInputAllpasses];

    for (int s = 0; s < numInputAllpasses; ++s)
    {
        allpassDelay[0][s] = P * tuning.inputAllpassMs[s];
        allpassDelay[1][s] = P * tuning.inputAllpassMs[s] * rightChainFactor;
    }

    // The per-line state goes into plain local arrays for the call, so that the per-sample
    // loops over the eight lines (and the twelve early taps) vectorise. The arithmetic is the
    // same, element by element, as DelayLine::read and the scalar formulas.
    float phase[numLines], dampCoef[numLines], dampState[numLines];
    float* lineData[numLines];
    int mask[numLines], writeIndex[numLines];

    for (int i = 0; i < numLines; ++i)
    {
        phase[i] = lfoPhase[i];
        dampCoef[i] = damping[i].coef;
        dampState[i] = damping[i].state;
        lineData[i] = lines[i].buffer.data();
        mask[i] = lines[i].mask;
        writeIndex[i] = lines[i].writeIndex;
    }

    // Both early lines have one length and are written together, so they share a write index.
    int earlyWrite = earlyLines[0].writeIndex;
    const int earlyMask = earlyLines[0].mask;
    const float* earlyData[2] { earlyLines[0].buffer.data(), earlyLines[1].buffer.data() };

    for (int start = 0; start < numSamples; start += SizeDecaySmoothing::chunkLength)
    {
        smoothing.step();
        updateFeedbackGains();

        // Size is constant within the chunk, so the tap and line delays are too.
        const float size = smoothing.sizeCurrent;
        float earlyDelay[2 * numEarlyTaps], earlyGain[2 * numEarlyTaps];
        float lineDelay[numLines], gain[numLines];

        for (int k = 0; k < numEarlyTaps; ++k)
        {
            earlyDelay[k] = std::max (P * tuning.earlyTapLeftMs[k] * size, 1.0f);
            earlyDelay[numEarlyTaps + k] = std::max (P * tuning.earlyTapRightMs[k] * size, 1.0f);
            earlyGain[k] = earlyGain[numEarlyTaps + k] = tuning.earlyTapGain[k];
        }

        for (int i = 0; i < numLines; ++i)
        {
            lineDelay[i] = P * tuning.lineDelayMs[i] * size;
            gain[i] = feedbackGain[i];
        }

        const int end = std::min (numSamples, start + SizeDecaySmoothing::chunkLength);

        for (int n = start; n < end; ++n)
        {
            // Early reflections: all taps are read before this sample is written.
            float tap[2 * numEarlyTaps];
            {
                const float writePos = (float) earlyWrite;
                float pos[2 * numEarlyTaps], frac[2 * numEarlyTaps];
                int index[2 * numEarlyTaps];

                for (int k = 0; k < 2 * numEarlyTaps; ++k)
                {
                    pos[k] = writePos - earlyDelay[k];
                    index[k] = DelayLine::floorToInt (pos[k]);
                    frac[k] = pos[k] - (float) index[k];
                }

                for (int k = 0; k < 2 * numEarlyTaps; ++k)
                {
                    const float* data = earlyData[k / numEarlyTaps];
                    const float a = data[index[k] & earlyMask];
                    const float b = data[(index[k] + 1) & earlyMask];
                    tap[k] = earlyGain[k] * (a + (b - a) * frac[k]);
                }
            }

            float erL = 0.0f, erR = 0.0f;

            for (int k = 0; k < numEarlyTaps; ++k)
            {
                erL += tap[k];
                erR += tap[numEarlyTaps + k];
            }

            earlyLines[0].buffer[(size_t) earlyWrite] = inL[n];
            earlyLines[1].buffer[(size_t) earlyWrite] = inR[n];
            earlyWrite = (earlyWrite + 1) & earlyMask;

            // Input diffusion; the two chains are independent, so they run side by side.
            float xL = inL[n];
            float xR = inR[n];

            for (int s = 0; s < numInputAllpasses; ++s)
            {
                xL = inputAllpass[0][s].process (xL, allpassDelay[0][s]);
                xR = inputAllpass[1][s].process (xR, allpassDelay[1][s]);
            }

            // The sines first, all together: a loop free of library calls lets the compiler
            // keep the line arithmetic below in vector registers.
            float sine[numLines];

            for (int i = 0; i < numLines; ++i)
            {
                phase[i] = phase[i] + lfoIncrement[i];
                phase[i] = phase[i] > twoPi ? phase[i] - twoPi : phase[i];
            }

            for (int i = 0; i < numLines; ++i)
                sine[i] = std::sin (phase[i]);

            float raw[numLines], h[numLines], frac[numLines];
            int index[numLines];
            for (int i = 0; i < numLines; ++i)
            {
                const float d = sine[i] * modDepth + lineDelay[i];
                const float pos = (float) writeIndex[i] - (d < 1.0f ? 1.0f : d);
                index[i] = DelayLine::floorToInt (pos);
                frac[i] = pos - (float) index[i];
            }

            for (int i = 0; i < numLines; ++i)
            {
                const float a = lineData[i][index[i] & mask[i]];
                const float b = lineData[i][(index[i] + 1) & mask[i]];
                raw[i] = a + (b - a) * frac[i];
            }

            for (int i = 0; i < numLines; ++i)
            {
                dampState[i] = dampCoef[i] * dampState[i] + (1.0f - dampCoef[i]) * raw[i];
                h[i] = dampState[i] * gain[i];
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

            float written[numLines];

            for (int i = 0; i < numLines; ++i)
            {
                const float u = (i % 2 == 0) ? xL : xR;
                const float v = h[i] * mixScale + (injectionSign[i] * injectionGain) * u;
                written[i] = 0.5f * saturateLoop (2.0f * v);
            }

            for (int i = 0; i < numLines; ++i)
                lineData[i][writeIndex[i]] = written[i];

            for (int i = 0; i < numLines; ++i)
                writeIndex[i] = (writeIndex[i] + 1) & mask[i];

            outL[n] = (outputTapGain * (raw[0] + raw[1] - raw[2] - raw[3] + raw[4] + raw[5] - raw[6] - raw[7])
                       + erL * tuning.earlyLevel) * tuning.outputGain;
            outR[n] = (outputTapGain * (raw[0] - raw[1] + raw[2] - raw[3] - raw[4] + raw[5] - raw[6] + raw[7])
                       + erR * tuning.earlyLevel) * tuning.outputGain;
        }
    }

    for (int i = 0; i < numLines; ++i)
    {
        lfoPhase[i] = phase[i];
        damping[i].state = dampState[i];
        lines[i].writeIndex = writeIndex[i];
    }

    earlyLines[1].writeIndex = earlyLines[0].writeIndex = earlyWrite;
}

} // namespace halvex
