#include "PlateEngine.h"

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
    float diffuserDelay[4];

    for (int k = 0; k < 4; ++k)
        diffuserDelay[k] = scale * inputDiffuserLength[k];

    const float modDepth = scale * 8.0f;
    const float modOffset = scale * 10.0f;

    for (int start = 0; start < numSamples; start += SizeDecaySmoothing::chunkLength)
    {
        smoothing.step();
        updateDecayGain();
        const float c = smoothing.sizeCurrent * scale;

        // Every tank length and output tap is c times its reference; constant within the chunk.
        float length[2][4];

        for (int h = 0; h < 2; ++h)
            for (int k = 0; k < 4; ++k)
                length[h][k] = c * tankDelays[h][k];

        const float tapL[7] { c * 266.0f, c * 2974.0f, c * 1913.0f, c * 1996.0f, c * 1990.0f, c * 187.0f, c * 1066.0f };
        const float tapR[7] { c * 3627.0f, c * 353.0f, c * 1228.0f, c * 2673.0f, c * 2111.0f, c * 335.0f, c * 121.0f };

        const int end = std::min (numSamples, start + SizeDecaySmoothing::chunkLength);

        for (int n = start; n < end; ++n)
        {
            float x = (inL[n] + inR[n]) * 0.5f * (1.0f - bandwidth.coef) + bandwidth.coef * bandwidth.state;
            bandwidth.state = x;

            for (int k = 0; k < 4; ++k)
                x = inputAllpass[k].process (x, diffuserDelay[k]);

            advancePhase (lfoPhase, lfoIncrement);

            const float modulation[2] { std::sin (lfoPhase) * modDepth,
                                        std::cos (1.21f * lfoPhase) * modDepth };
            float halfOutput[2];

            for (int h = 0; h < 2; ++h)
            {
                // Each half is fed by the other half's previous output.
                const float u = 0.5f * saturateLoop (2.0f * (x + crossFeed[1 - h]));
                float a = tankAllpass1[h].process (u, modulation[h] + length[h][0] + modOffset);
                const float r = tankDelay1[h].read (length[h][1]);
                tankDelay1[h].write (a);
                auto& damp = damping[h];
                damp.state = (1.0f - damp.coef) * r + damp.coef * damp.state;
                a = tankAllpass2[h].process (damp.state * decayGain, length[h][2]);
                halfOutput[h] = tankDelay2[h].read (length[h][3]);
                tankDelay2[h].write (a);
            }

            crossFeed[0] = halfOutput[0];
            crossFeed[1] = halfOutput[1];

            outL[n] = outputGain * (tankDelay1[1].read (tapL[0]) + tankDelay1[1].read (tapL[1])
                                    - tankAllpass2[1].line.read (tapL[2]) + tankDelay2[1].read (tapL[3])
                                    - tankDelay1[0].read (tapL[4]) - tankAllpass2[0].line.read (tapL[5])
                                    - tankDelay2[0].read (tapL[6]));
            outR[n] = outputGain * (tankDelay1[0].read (tapR[0]) + tankDelay1[0].read (tapR[1])
                                    - tankAllpass2[0].line.read (tapR[2]) + tankDelay2[0].read (tapR[3])
                                    - tankDelay1[1].read (tapR[4]) - tankAllpass2[1].line.read (tapR[5])
                                    - tankDelay2[1].read (tapR[6]));
        }
    }
}

} // namespace halvex
