// The engines and the core process in runs of up to 32 samples with vectorised stages and a
// cache for the filter coefficients. These tests hold them to a plain sample-by-sample
// rendering of the same signal path, written independently below, bit for bit, while sizes,
// decays, cutoffs, pre-delay, width and mode all move. The one piece both share is the LFO
// sine, lfoSine(), whose own accuracy LfoSineTest checks. Both builds of the inner loops
// (baseline and AVX2, where the processor has it) must match.
#include "EngineTestHelpers.h"
#include "LfoSine.h"
#include "ReverbCore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using namespace halvex;
using namespace halvex::test;

namespace
{
namespace ref
{
    // Wrap point for every LFO phase in advance(), and the factor that turns hertz into radians
    // per sample in the Fdn's damping and LFO setup.
    constexpr float twoPi = 6.2831855f;

    // Circular delay line whose length is rounded up to a power of two, so every index wraps with
    // one AND against mask instead of a modulo; reads interpolate linearly between the two stored
    // samples around a fractional delay.
    struct Line
    {
        std::vector<float> buffer;
        int mask = 0, writeIndex = 0;

        // Doubles from 1 until the length reaches minimumLength, e.g. 546 becomes 1024 with mask
        // 1023; a request of 0 or 1 gives a one-slot line with mask 0. Also zeroes the contents
        // and rewinds the write position, so it must run before any read or write.
        void allocate (int minimumLength)
        {
            int length = 1;

            while (length < minimumLength)
                length *= 2;

            buffer.assign ((size_t) length, 0.0f);
            mask = length - 1;
            writeIndex = 0;
        }

        // Delay counts back from the slot about to be written, so a delay of 1 returns the newest
        // sample; shorter delays, including 0 or negative ones, are raised to 1. Example:
        // writeIndex 10 and delay 2.25 give pos 7.75, and the result is buffer[7] + 0.75 ×
        // (buffer[8] − buffer[7]). Delays are not checked against the length, so callers size each
        // line for the longest delay they read. A NaN in either neighbour spreads even when frac
        // is 0, because (b − a) × 0 is then NaN.
        float read (float delaySamples) const
        {
            const float d = delaySamples < 1.0f ? 1.0f : delaySamples;
            const float pos = (float) writeIndex - d;
            // floorf rather than a cast, so negative positions round down and frac stays in [0,
            // 1); writeIndex 0 with delay 1.5 reads slots mask − 1 and mask, because the AND keeps
            // the low bits of the negative int.
            const int i = (int) ::floorf (pos);
            const float frac = pos - (float) i;
            const float a = buffer[(size_t) (i & mask)];
            const float b = buffer[(size_t) ((i + 1) & mask)];
            return a + (b - a) * frac;
        }

        // In the same sample, a read made before this call at delay 1 gets the previous input, and
        // a read made after it gets this one.
        void write (float x)
        {
            buffer[(size_t) writeIndex] = x;
            writeIndex = (writeIndex + 1) & mask;
        }

        // Zeroes the contents but keeps the length and mask set by allocate.
        void clear()
        {
            std::fill (buffer.begin(), buffer.end(), 0.0f);
            writeIndex = 0;
        }
    };

    // Schroeder allpass: the delayed value v is fed back into the line with −gain and forward to
    // the output with +gain. The delay is passed on each call, so callers can modulate or scale it
    // from sample to sample.
    struct Allpass
    {
        Line line;
        float gain = 0.5f;

        float process (float x, float delaySamples)
        {
            // The read comes before the write, so the delay counts back from this sample and a
            // delay of 1 gives a one-sample allpass.
            const float v = line.read (delaySamples);
            const float w = x - gain * v;
            line.write (w);
            return gain * w + v;
        }
    };

    // Coefficient and state of a one-pole smoother. Each user writes the update inline as state =
    // coef × state + (1 − coef) × input, so a coef near 1 smooths more and a coef of 0 passes the
    // input through.
    struct OnePole
    {
        float coef = 0.0f, state = 0.0f;
    };

    // Bounded soft clip: the input is clamped to [−3, 3] and mapped through x(27 + x²)/(27 + 9x²),
    // which gives exactly ±1 at ±3 and about 0.778 at 1, so the output never leaves [−1, 1]. NaN
    // takes the first branch and becomes 3, so a NaN that reaches a saturated loop input leaves
    // the loop itself finite.
    float saturate (float x)
    {
        if (x >= 3.0f || std::isnan (x))
            x = 3.0f;

        if (x < -3.0f)
            x = -3.0f;

        const float squared = x * x;
        return x * (27.0f + squared) / (27.0f + 9.0f * squared);
    }

    // Adds one increment and subtracts twoPi at most once, so the phase stays bounded only while
    // each increment is below twoPi; a phase exactly equal to twoPi is kept, not wrapped.
    void advance (float& phase, float increment)
    {
        phase = phase + increment;

        if (phase > twoPi)
            phase = phase - twoPi;
    }

    // Written as plain comparisons: when either argument is NaN the comparison is false and the
    // first argument comes back, e.g. maxOf(NaN, 0.05f) returns NaN and minOf(g, 0.9995f) with a
    // NaN g returns g.
    float maxOf (float a, float b) { return a < b ? b : a; }
    float minOf (float a, float b) { return b < a ? b : a; }

    // Size and decay glide toward their targets by one one-pole step per 32-sample run; the
    // engines read only the Current values.
    struct Smoothing
    {
        float sizeCurrent = 1, sizeTarget = 1, decayCurrent = 2, decayTarget = 2, smoothCoef = 0.01f;

        // Resets both values to size 1 and decay 2 with no glide pending. The coefficient gives a
        // 0.25 s time constant counted in 32-sample steps: at 48000 Hz, 1 − exp(−32 / 12000) ≈
        // 0.00266 per step.
        void prepare (float rate)
        {
            sizeCurrent = sizeTarget = 1.0f;
            decayCurrent = decayTarget = 2.0f;
            smoothCoef = 1.0f - ::expf (-32.0f / (0.25f * rate));
        }

        // Moves each value by the fraction smoothCoef of the distance left, e.g. a size of 1
        // heading for 2 becomes about 1.00266 after one step at 48000 Hz.
        void step()
        {
            sizeCurrent += (sizeTarget - sizeCurrent) * smoothCoef;
            decayCurrent += (decayTarget - decayCurrent) * smoothCoef;
        }
    };

    // Interface of the plain engines. prepare allocates lines and sets coefficients for a rate and
    // must come first. reset clears the audio state only, setParameters changes glide targets, and
    // process renders n samples from separate left and right buffers.
    struct Engine
    {
        virtual ~Engine() = default;
        virtual void prepare (double rate) = 0;
        virtual void reset() = 0;
        virtual void setParameters (float decaySeconds, float size) = 0;
        virtual void process (const float* inL, const float* inR, float* outL, float* outR, int n) = 0;
    };

    //==============================================================================
    struct Fdn final : Engine
    {
        // variant 0 selects the room table in prepare; any other value selects the hall table.
        explicit Fdn (int v) : variant (v) {}

        int variant;
        float sampleRate = 48000.0f;
        // All of these are filled from the chosen table in prepare, which overwrites the defaults
        // given here.
        float lineMs[8] {}, dampingHz = 5000, modDepthMs = 0.1f, outputGain = 0.5f, earlyLevel = 0.5f;
        float tapLeftMs[6] {}, tapRightMs[6] {}, tapGain[6] {}, allpassMs[4] {};
        // Per-line loop gains from updateGains, and each line's LFO phase and step in radians per
        // sample for its delay modulation.
        float feedbackGain[8] {}, lfoPhase[8] {}, lfoIncrement[8] {};
        Smoothing sm;
        Line lines[8];
        OnePole damping[8];
        Allpass allpass[2][4];
        Line early[2];

        void prepare (double rate) override
        {
            sampleRate = (float) rate;
            // Each table packs 34 values in this order: 8 line lengths in ms, damping cutoff in
            // Hz, modulation depth in ms, output gain, early level, 6 left tap times, 6 right tap
            // times, 6 tap gains and 4 input allpass lengths in ms. The copies below depend on
            // exactly this layout.
            const float room[34] { 5.3f, 7.1f, 9.3f, 11.7f, 14.3f, 17.1f, 20.3f, 23.9f, 6500, 0.03f, 1.3f, 0.7f,
                                   4.1f, 7.7f, 11.3f, 16.9f, 22.7f, 29.3f, 5.3f, 9.1f, 13.7f, 18.3f, 25.1f, 31.7f,
                                   0.5f, 0.42f, 0.35f, 0.28f, 0.22f, 0.17f, 2.3f, 3.1f, 5.9f, 7.7f };
            const float hall[34] { 23.1f, 29.3f, 37.7f, 43.9f, 53.3f, 61.1f, 71.9f, 83.3f, 4200, 0.22f, 2.2f, 0.4f,
                                   13, 27, 41, 58, 79, 97, 17, 31, 47, 64, 83, 103,
                                   0.4f, 0.34f, 0.29f, 0.24f, 0.2f, 0.16f, 4.7f, 3.6f, 12.7f, 9.3f };
            const float* t = variant == 0 ? room : hall;
            std::copy (t, t + 8, lineMs);
            dampingHz = t[8];
            modDepthMs = t[9];
            outputGain = t[10];
            earlyLevel = t[11];
            std::copy (t + 12, t + 18, tapLeftMs);
            std::copy (t + 18, t + 24, tapRightMs);
            std::copy (t + 24, t + 30, tapGain);
            std::copy (t + 30, t + 34, allpassMs);

            // Samples per millisecond, e.g. 48 at 48000 Hz.
            const float P = sampleRate * 0.001f;

            for (int i = 0; i < 8; ++i)
            {
                lines[i].allocate ((int) (P * modDepthMs) + (int) (lineMs[i] * 2.05f * P) + 24);
                // One-pole coefficient exp(−twoPi × cutoff / rate); the room's 6500 Hz at 48000 Hz
                // gives about 0.427.
                damping[i].coef = ::expf (dampingHz * -twoPi / sampleRate);
                // Phases start 0.7 rad apart and rates rise by 0.047 Hz per line from 0.13 Hz, so
                // each line has its own modulation.
                lfoPhase[i] = (float) i * 0.7f;
                lfoIncrement[i] = ((float) i * 0.047f + 0.13f) * twoPi / sampleRate;
            }

            for (int c = 0; c < 2; ++c)
                for (int s = 0; s < 4; ++s)
                {
                    // Sized for 1.2 times the nominal delay, which covers the right chain's 1.13
                    // factor, plus 20 samples.
                    allpass[c][s].line.allocate (20 + (int) (P * allpassMs[s] * 1.2f));
                    allpass[c][s].gain = 0.62f;
                }

            for (auto& l : early)
                l.allocate (8 + (int) (225.5f * P));

            sm.prepare (sampleRate);
            // Computes gains for the size 1 and decay 2 that sm.prepare just set; process
            // recomputes them at its first sample in any case.
            updateGains();
            reset();
        }

        // Clears the lines, damping states, allpass lines and early lines. Glide values, gains and
        // LFO phases are kept, so a reset in the middle of a render continues from the same
        // modulation position.
        void reset() override
        {
            for (int i = 0; i < 8; ++i)
            {
                lines[i].clear();
                damping[i].state = 0.0f;
            }

            for (auto& chain : allpass)
                for (auto& a : chain)
                    a.line.clear();

            early[0].clear();
            early[1].clear();
        }

        // Only the targets change. The 1.2 factor means a requested 2 s decay aims the loop at 2.4
        // s, and the change reaches the audio at the next 32-sample step in process.
        void setParameters (float decaySeconds, float size) override
        {
            sm.sizeTarget = size;
            sm.decayTarget = decaySeconds * 1.2f;
        }

        void updateGains()
        {
            for (int i = 0; i < 8; ++i)
            {
                const float g = ::powf (10.0f, lineMs[i] * 0.001f * sm.sizeCurrent * -3.0f / maxOf (sm.decayCurrent, 0.05f));
                feedbackGain[i] = minOf (g, 0.9995f);
            }
        }

        void process (const float* inL, const float* inR, float* outL, float* outR, int n) override
        {
            const float P = sampleRate * 0.001f;

            for (int j = 0; j < n; ++j)
            {
                // The counter restarts at each call, so a glide step falls on the first sample of
                // every call and then every 32 samples: a 70-sample call steps three times, and a
                // 0-sample call never steps.
                if (j % 32 == 0)
                {
                    sm.step();
                    updateGains();
                }

                float erL = 0.0f, erR = 0.0f;

                // Taps are read before this sample's input is written, so even the shortest tap
                // hears the previous input; tap times scale with the gliding size.
                for (int k = 0; k < 6; ++k)
                    erL += tapGain[k] * early[0].read (P * tapLeftMs[k] * sm.sizeCurrent);

                for (int k = 0; k < 6; ++k)
                    erR += tapGain[k] * early[1].read (P * tapRightMs[k] * sm.sizeCurrent);

                early[0].write (inL[j]);
                early[1].write (inR[j]);

                float xL = inL[j], xR = inR[j];

                // Four allpasses in series diffuse each channel before it enters the loop; the
                // right chain uses delays 1.13 times the left's.
                for (int s = 0; s < 4; ++s)
                    xL = allpass[0][s].process (xL, P * allpassMs[s]);

                for (int s = 0; s < 4; ++s)
                    xR = allpass[1][s].process (xR, P * allpassMs[s] * 1.13f);

                float raw[8], h[8];

                // All eight lines are read, damped and scaled before any of them is written, so
                // the mix below works on one consistent set of values; raw keeps the undamped
                // reads for the output sum.
                for (int i = 0; i < 8; ++i)
                {
                    advance (lfoPhase[i], lfoIncrement[i]);
                    const float d = lfoSine (lfoPhase[i]) * (P * modDepthMs) + P * lineMs[i] * sm.sizeCurrent;
                    raw[i] = lines[i].read (d);
                    damping[i].state = damping[i].coef * damping[i].state + (1.0f - damping[i].coef) * raw[i];
                    h[i] = damping[i].state * feedbackGain[i];
                }

                // In-place 8-point Hadamard butterfly in three passes of span 1, 2 and 4, where
                // each pass replaces a pair (a, c) with (a + c, a − c). Every result is a ±1 mix
                // of all eight inputs, and the factor 0.35355338 applied below, whose square times
                // 8 is about 1, keeps the mix from adding energy.
                for (int span = 1; span < 8; span *= 2)
                    for (int b = 0; b < 8; b += 2 * span)
                        for (int i = b; i < b + span; ++i)
                        {
                            const float a = h[i], c = h[i + span];
                            h[i] = a + c;
                            h[i + span] = a - c;
                        }

                for (int i = 0; i < 8; ++i)
                {
                    const float c = (i % 4 < 2) ? 0.35f : -0.35f;
                    const float u = i % 2 == 0 ? xL : xR;
                    const float v = h[i] * 0.35355338f + c * u;
                    // 0.5 × saturate(2v) leaves small signals at about v and bounds every stored
                    // value to ±0.5, so the loop cannot grow without limit even with gains near 1.
                    lines[i].write (0.5f * saturate (2.0f * v));
                }

                // The two sign patterns agree on four lines and differ on the other four, so left
                // and right are orthogonal mixes of the same reads; the early reflections are
                // added before the output gain.
                outL[j] = (0.35f * (raw[0] + raw[1] - raw[2] - raw[3] + raw[4] + raw[5] - raw[6] - raw[7]) + erL * earlyLevel) * outputGain;
                outR[j] = (0.35f * (raw[0] - raw[1] + raw[2] - raw[3] - raw[4] + raw[5] - raw[6] + raw[7]) + erR * earlyLevel) * outputGain;
            }
        }
    };

    //==============================================================================
    struct Plate final : Engine
    {
        // scale converts delay lengths given as sample counts at 29761 Hz into samples at the
        // current rate; crossFeed holds each tank half's last output for the other half.
        float sampleRate = 48000.0f, scale = 1.6f, decayGain = 0.8f, crossFeed[2] {}, lfoPhase = 0, lfoIncrement = 0;
        Smoothing sm;
        float outputGain = 1.13f;
        float tankDelays[2][4] {};
        Allpass inputAllpass[4], tankAllpass1[2], tankAllpass2[2];
        Line tankDelay1[2], tankDelay2[2];
        OnePole damping[2], bandwidth;

        void prepare (double rate) override
        {
            sampleRate = (float) rate;
            // For example, 48000 Hz gives about 1.613, and 29761 Hz gives exactly 1.
            scale = sampleRate / 29761.0f;
            const float N[4] { 142, 107, 379, 277 }, g[4] { 0.75f, 0.75f, 0.625f, 0.625f };

            for (int k = 0; k < 4; ++k)
            {
                // The input allpasses keep fixed delays of scale × N and are never scaled by size,
                // so a 16-sample margin is enough.
                inputAllpass[k].line.allocate ((int) (scale * N[k]) + 16);
                inputAllpass[k].gain = g[k];
            }

            // Lengths for each tank half, in the order process uses them: modulated allpass, first
            // delay, second allpass, second delay.
            const float ref[2][4] { { 672, 4453, 1800, 3720 }, { 908, 4217, 2656, 3163 } };

            for (int h = 0; h < 2; ++h)
            {
                const float* t = ref[h];
                std::copy (t, t + 4, tankDelays[h]);
                // Each tank line holds 2.05 times its scaled length for the largest size plus a
                // margin. The modulated allpass gets 76 extra samples, which leaves room for its
                // LFO swing and fixed offset of up to 18 × scale (58 samples at 96000 Hz).
                tankAllpass1[h].line.allocate (76 + (int) (t[0] * scale * 2.05f));
                tankAllpass1[h].gain = 0.7f;
                tankDelay1[h].allocate (16 + (int) (t[1] * scale * 2.05f));
                tankAllpass2[h].line.allocate (20 + (int) (t[2] * scale * 2.05f));
                tankAllpass2[h].gain = 0.5f;
                tankDelay2[h].allocate (16 + (int) (t[3] * scale * 2.05f));
                // Same exp(−k / rate) form as the FDN damping; at 48000 Hz the damping coefficient
                // is about 0.375 and the bandwidth coefficient set below is about 0.160.
                damping[h].coef = ::expf (-47123.89f / sampleRate);
            }

            bandwidth.coef = ::expf (-87964.59f / sampleRate);
            sm.prepare (sampleRate);
            lfoPhase = 0.0f;
            lfoIncrement = 5.6548667f / sampleRate;
            // Starting loop gain for size 1 and decay 2. The first half's four lengths sum to
            // 10645, which over 29761 is about 0.358 s of travel; times −3/2 this gives exponent
            // −0.537 and a gain of about 0.291.
            decayGain = minOf (::powf (10.0f, (4453.0f + 672.0f + 1800.0f + 3720.0f) / 29761.0f * -3.0f * 0.5f), 0.9995f);
            reset();
        }

        // Clears every line, filter state and the cross-feed; the glide values and the LFO phase
        // are kept.
        void reset() override
        {
            for (auto& a : inputAllpass)
                a.line.clear();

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

        // Decay is used unscaled here, unlike the FDN's 1.2 factor and the Spring's 1.5.
        void setParameters (float decaySeconds, float size) override
        {
            sm.decayTarget = decaySeconds;
            sm.sizeTarget = size;
        }

        // c holds size × scale, the factor applied to every tank delay and output tap. It is set
        // at j = 0, which every nonempty call reaches before any read.
        void process (const float* inL, const float* inR, float* outL, float* outR, int n) override
        {
            float c = 0.0f;

            for (int j = 0; j < n; ++j)
            {
                if (j % 32 == 0)
                {
                    sm.step();
                    const float* t = tankDelays[0];
                    // The loop gain comes from the first half's four lengths only and is applied
                    // to both halves; decay is floored at 0.05 s and the gain capped at 0.9995.
                    decayGain = minOf (::powf (10.0f, (t[1] + t[0] + t[2] + t[3]) / 29761.0f * sm.sizeCurrent * -3.0f
                                                          / maxOf (sm.decayCurrent, 0.05f)), 0.9995f);
                    c = sm.sizeCurrent * scale;
                }

                // One-pole low-pass on the mono sum. Its state carries over between calls and is
                // cleared only by reset.
                float x = (inL[j] + inR[j]) * 0.5f * (1.0f - bandwidth.coef) + bandwidth.coef * bandwidth.state;
                bandwidth.state = x;
                // Four input allpasses at fixed lengths that do not change with size.
                x = inputAllpass[0].process (x, scale * 142.0f);
                x = inputAllpass[1].process (x, scale * 107.0f);
                x = inputAllpass[2].process (x, scale * 379.0f);
                x = inputAllpass[3].process (x, scale * 277.0f);

                // One shared phase drives both halves: half 0 uses lfoSine and half 1 uses ::cosf
                // of 1.21 times the same phase.
                advance (lfoPhase, lfoIncrement);

                float r0, r1;
                {
                    // Each half takes the diffused input plus the other half's output from the
                    // previous sample, soft-clipped to ±0.5.
                    const float u = 0.5f * saturate (2.0f * (x + crossFeed[1]));
                    float a = tankAllpass1[0].process (u, lfoSine (lfoPhase) * (scale * 8.0f) + c * 672.0f + scale * 10.0f);
                    // The first delay is read before it is written, so its length is exactly c ×
                    // 4453 samples. The damped read, scaled by decayGain, then feeds the second
                    // allpass.
                    const float r = tankDelay1[0].read (c * 4453.0f);
                    tankDelay1[0].write (a);
                    damping[0].state = (1.0f - damping[0].coef) * r + damping[0].coef * damping[0].state;
                    a = tankAllpass2[0].process (damping[0].state * decayGain, c * 1800.0f);
                    // r0 is this half's output, read from the second delay before this sample's
                    // write.
                    r0 = tankDelay2[0].read (c * 3720.0f);
                    tankDelay2[0].write (a);
                }
                {
                    const float u = 0.5f * saturate (2.0f * (x + crossFeed[0]));
                    float a = tankAllpass1[1].process (u, ::cosf (1.21f * lfoPhase) * (scale * 8.0f) + c * 908.0f + scale * 10.0f);
                    const float r = tankDelay1[1].read (c * 4217.0f);
                    tankDelay1[1].write (a);
                    damping[1].state = (1.0f - damping[1].coef) * r + damping[1].coef * damping[1].state;
                    a = tankAllpass2[1].process (damping[1].state * decayGain, c * 2656.0f);
                    r1 = tankDelay2[1].read (c * 3163.0f);
                    tankDelay2[1].write (a);
                }
                // The cross-feed is updated only after both halves have run, so half 1 above used
                // half 0's output from the previous sample rather than r0. Updating crossFeed[0]
                // between the two blocks would change the output.
                crossFeed[0] = r0;
                crossFeed[1] = r1;

                // Taps run after this sample's writes, so a tap at delay 1 would return the value
                // written in this sample; each tap delay is scaled by c.
                auto tap = [c] (const Line& line, float T) { return line.read (c * T); };
                // Each channel combines seven taps taken from both halves, with mixed signs.
                outL[j] = 1.13f * (tap (tankDelay1[1], 266) + tap (tankDelay1[1], 2974) - tap (tankAllpass2[1].line, 1913)
                                   + tap (tankDelay2[1], 1996) - tap (tankDelay1[0], 1990) - tap (tankAllpass2[0].line, 187)
                                   - tap (tankDelay2[0], 1066));
                outR[j] = 1.13f * (tap (tankDelay1[0], 3627) + tap (tankDelay1[0], 353) - tap (tankAllpass2[0].line, 1228)
                                   + tap (tankDelay2[0], 2673) - tap (tankDelay1[1], 2111) - tap (tankAllpass2[1].line, 335)
                                   - tap (tankDelay2[1], 121));
            }
        }
    };

    //==============================================================================
    struct Spring final : Engine
    {
        // dispersionDelay and fixedLoopDelay are in seconds and count toward the loop time when
        // the loop gain is derived.
        float sampleRate = 48000.0f, dispersionCoef = -0.6f, dispersionDelay = 0.005f, fixedLoopDelay = 0.007f;
        float outputGain = 1.75f, lfoDepth = 5.0f, loopDelaySeconds[2] {}, allpassDelaySamples[2][2] {};
        float lfoPhase[2] {}, lfoIncrement[2] {};
        Smoothing sm;
        Line loopLines[2];
        OnePole lowPass1[2], lowPass2[2], highPass[2];
        float dispersionState[2][24] {};
        Allpass schroeder[2][2];

        void prepare (double rate) override
        {
            sampleRate = (float) rate;
            // t and a give the coefficient of a first-order allpass; at 48000 Hz, t ≈ 0.226 and a
            // ≈ −0.631.
            const float t = ::tanf (10681.415f / sampleRate);
            const float a = (t - 1.0f) / (t + 1.0f);
            dispersionCoef = a;
            // A first-order allpass with coefficient a delays low frequencies by (1 − a)/(1 + a)
            // samples. Twenty-four of them at 48000 Hz give about 106 samples, or 2.2 ms, which
            // process adds to the loop time.
            dispersionDelay = (1.0f - a) * 24.0f / (a + 1.0f) / sampleRate;

            const float loopMs[2] { 31, 37 }, apMs[2][2] { { 2.9f, 4.3f }, { 3.3f, 4.9f } };
            const float lfo[2] { 1.9477875f, 2.7017698f };

            for (int j = 0; j < 2; ++j)
            {
                loopDelaySeconds[j] = loopMs[j] * 0.001f;
                // 2.05 times the loop length plus 72 samples, which also leaves room for the LFO
                // swing of lfoDepth.
                loopLines[j].allocate (72 + (int) (loopDelaySeconds[j] * 2.05f * sampleRate));
                // Both low-passes share one coefficient, about 0.675 at 48000 Hz. The high-pass
                // coefficient, about 0.986, is closer to 1, so that state follows only slow
                // changes.
                lowPass1[j].coef = lowPass2[j].coef = ::expf (-18849.557f / sampleRate);
                highPass[j].coef = ::expf (-691.15039f / sampleRate);

                for (int k = 0; k < 2; ++k)
                {
                    // Allpass delays are fixed in samples and ignore size: 2.9 ms at 48000 Hz is
                    // 139.2 samples.
                    allpassDelaySamples[j][k] = apMs[j][k] * 0.001f * sampleRate;
                    schroeder[j][k].line.allocate ((int) allpassDelaySamples[j][k] + 20);
                    schroeder[j][k].gain = 0.55f;
                }

                lfoPhase[j] = (float) j * 1.7f;
                lfoIncrement[j] = lfo[j] / sampleRate;
            }

            // Sets the same starting glide values and the same 0.25 s coefficient as
            // Smoothing::prepare, written out here; the different order of the product gives the
            // same bits.
            fixedLoopDelay = 0.0072f;
            sm.sizeTarget = sm.sizeCurrent = 1.0f;
            sm.decayTarget = sm.decayCurrent = 2.0f;
            // Modulation depth of 0.15 ms in samples, e.g. 7.2 at 48000 Hz.
            lfoDepth = sampleRate * 0.00015f;
            sm.smoothCoef = 1.0f - ::expf (-32.0f / (sampleRate * 0.25f));
            reset();
        }

        void reset() override
        {
            for (int j = 0; j < 2; ++j)
            {
                loopLines[j].clear();
                lowPass1[j].state = lowPass2[j].state = highPass[j].state = 0.0f;
                std::fill (dispersionState[j], dispersionState[j] + 24, 0.0f);
                schroeder[j][0].line.clear();
                schroeder[j][1].line.clear();
            }
        }

        // 1.5 times the requested decay, so 2 s aims the loop at 3 s.
        void setParameters (float decaySeconds, float size) override
        {
            sm.sizeTarget = size;
            sm.decayTarget = decaySeconds * 1.5f;
        }

        void process (const float* inL, const float* inR, float* outL, float* outR, int n) override
        {
            // D and G hold each spring's loop delay in samples and its loop gain. They are local,
            // so they are recomputed at i = 0 of every nonempty call.
            float D[2] {}, G[2] {};

            for (int i = 0; i < n; ++i)
            {
                if (i % 32 == 0)
                {
                    sm.step();

                    for (int j = 0; j < 2; ++j)
                    {
                        // The loop time is size × nominal length but never under 4 ms: size 0.02
                        // on the 31 ms loop gives 0.62 ms, which is raised to 4 ms, or 192 samples
                        // at 48000 Hz. The gain counts loop, dispersion and fixed delay. With size
                        // 1 and decay 3 at 48000 Hz these sum to 0.0404 s, giving a gain of about
                        // 0.911, under the 0.992 cap.
                        const float T = maxOf (sm.sizeCurrent * loopDelaySeconds[j], 0.004f);
                        D[j] = T * sampleRate;
                        G[j] = minOf (::powf (10.0f, (T + dispersionDelay + fixedLoopDelay) * -3.0f / maxOf (sm.decayCurrent, 0.05f)), 0.992f);
                    }
                }

                // Each spring hears mostly one channel: 0.8 of it and 0.2 of the other.
                const float in[2] { inL[i] * 0.8f + inR[i] * 0.2f, inL[i] * 0.2f + inR[i] * 0.8f };
                float out[2];

                for (int j = 0; j < 2; ++j)
                {
                    advance (lfoPhase[j], lfoIncrement[j]);
                    // Read at an LFO-modulated delay before this sample's write.
                    const float r = loopLines[j].read (lfoSine (lfoPhase[j]) * lfoDepth + D[j]);
                    // Two cascaded low-passes. highPass.state is a further slow low-pass of their
                    // result, so subtracting it leaves a band-passed signal.
                    lowPass1[j].state = r * (1.0f - lowPass1[j].coef) + lowPass1[j].coef * lowPass1[j].state;
                    lowPass2[j].state = lowPass2[j].coef * lowPass2[j].state + (1.0f - lowPass2[j].coef) * lowPass1[j].state;
                    highPass[j].state = highPass[j].coef * highPass[j].state + (1.0f - highPass[j].coef) * lowPass2[j].state;
                    const float h = lowPass2[j].state - highPass[j].state;
                    // The output is taken before the feedback gain and the new input are applied,
                    // so it carries only what has come round the loop.
                    out[j] = h;
                    // The full, unhalved saturate bounds the loop input to ±1; the input enters at
                    // 1.1 times its level.
                    float v = saturate (h * G[j] + in[j] * 1.1f);

                    // Twenty-four first-order allpass sections, each with a one-sample state: y =
                    // a × v + s, then s = v − a × y. The state update uses this section's output,
                    // so the two lines must stay in this order.
                    for (int k = 0; k < 24; ++k)
                    {
                        const float y = dispersionCoef * v + dispersionState[j][k];
                        dispersionState[j][k] = v - y * dispersionCoef;
                        v = y;
                    }

                    // Two Schroeder allpasses at fixed delays come last before the loop write.
                    v = schroeder[j][0].process (v, allpassDelaySamples[j][0]);
                    v = schroeder[j][1].process (v, allpassDelaySamples[j][1]);
                    loopLines[j].write (v);
                }

                outL[i] = out[0] * 1.75f;
                outR[i] = out[1] * 1.75f;
            }
        }
    };

    //==============================================================================
    struct Core
    {
        float sampleRate = 48000.0f;
        // Index into engines: 0 room, 1 hall, 2 plate, 3 spring.
        int mode = 2;
        // The pre-delay values are in samples; decay and size are passed to the engines unchanged.
        float decay = 2, preDelayTarget = 0, preDelayCurrent = 0, size = 1;
        float highCutTarget = 12000, highCutCurrent = 12000, lowCutTarget = 20, lowCutCurrent = 20;
        // engineFadeCoef and preDelaySmoothCoef are per-sample one-pole steps set in prepare;
        // dcBlockerR is the DC blocker's feedback factor.
        float widthTarget = 1, widthCurrent = 1, engineFadeCoef = 0.001f, preDelaySmoothCoef = 0.001f, dcBlockerR = 0.999f;
        // Per-engine mix gains glide toward 1 for the selected mode and 0 for the others.
        // engineActive records whether an engine still has to be reset after falling silent; it
        // starts true, so the first call resets every engine that is not selected.
        float engineGain[4] {};
        bool engineActive[4] { true, true, true, true };
        // Filter states: slots 0–3 are the two low-pass stages (left, right, left, right), 4–7 the
        // two high-pass stages, 8–9 the DC blocker's last inputs and 10–11 its last outputs.
        float S[12] {};
        std::unique_ptr<Engine> engines[4] { std::make_unique<Fdn> (0), std::make_unique<Fdn> (1),
                                             std::make_unique<Plate>(), std::make_unique<Spring>() };
        Line preDelay[2];
        // Per-call buffers: pre-delayed input, one engine's output, the mixed sum and a silent
        // input. Each holds 256 samples, so n must not exceed 256 per call.
        float scratch[7][256] {};

        // sampleRate must be set first, since milliseconds and cutoff limits are converted with
        // it. The mode is rounded and then clamped to 0..3: 2.5 rounds to 3, −1 becomes 0, and NaN
        // fails both comparisons and becomes 0.
        void setTargets (float modeValue, float decaySeconds, float preDelayMs, float newSize,
                         float highCutHz, float lowCutHz, float widthPercent)
        {
            const float r = ::roundf (modeValue);
            mode = r >= 3.0f ? 3 : (r > 0.0f ? (int) r : 0);
            decay = decaySeconds;
            size = newSize;
            // For example, 35 ms at 48000 Hz is a 1680-sample target.
            preDelayTarget = preDelayMs * 0.001f * sampleRate;
            // The high cut is capped at 0.45 × rate, which is 19845 Hz at 44100 Hz. The low cut
            // gets the same cap and a 10 Hz floor, so 5 Hz becomes 10 Hz.
            highCutTarget = minOf (highCutHz, 0.45f * sampleRate);
            lowCutTarget = maxOf (minOf (lowCutHz, 0.45f * sampleRate), 10.0f);
            // Percent to factor: 140 becomes 1.4.
            widthTarget = widthPercent * 0.01f;
        }

        // Snaps every glide to its target and sets the selected mode's gain to 1, so rendering
        // starts without fades; targets therefore have to be set before prepare.
        void prepare (double rate)
        {
            sampleRate = (float) rate;

            for (auto& e : engines)
                e->prepare (rate);

            // 0.25 s plus 8 samples, rounded up to a power of two; a 200 ms pre-delay needs 9600
            // samples at 48000 Hz.
            for (auto& l : preDelay)
                l.allocate (8 + (int) (0.25f * sampleRate));

            // Time constants of about 0.12 s and 0.05 s per sample: at 48000 Hz these are 1 −
            // exp(−1/5760) ≈ 0.000174 and 1 − exp(−1/2400) ≈ 0.000417.
            engineFadeCoef = 1.0f - ::expf (-1.0f / (sampleRate * 0.12f));
            preDelaySmoothCoef = 1.0f - ::expf (-1.0f / (sampleRate * 0.05f));

            for (int k = 0; k < 4; ++k)
                engineGain[k] = k == mode ? 1.0f : 0.0f;

            highCutCurrent = highCutTarget;
            preDelayCurrent = preDelayTarget;
            widthCurrent = widthTarget;
            lowCutCurrent = lowCutTarget;
            // For example, about 0.99738 at 48000 Hz.
            dcBlockerR = 1.0f - 125.66371f / sampleRate;

            // Clears all audio state, the filter states included, while keeping the allocations
            // made above.
            for (auto& e : engines)
                e->reset();

            for (auto& l : preDelay)
                l.clear();

            std::fill (S, S + 12, 0.0f);
        }

        // Coefficient for the trapezoidal one-pole filters in process: g = tan(corner × 3.1415927
        // / rate), with the corner capped at 0.45 × rate, returned as g / (g + 1). A 12000 Hz
        // corner at 48000 Hz gives g ≈ 1 and a result of 0.5.
        float cornerGain (float corner) const
        {
            const float g = ::tanf (minOf (0.45f * sampleRate, corner) * 3.1415927f / sampleRate);
            return g / (g + 1.0f);
        }

        void process (const float* inL, const float* inR, float* outL, float* outR, int n)
        {
            float* pdL = scratch[0];
            float* pdR = scratch[1];
            float* eL = scratch[2];
            float* eR = scratch[3];
            float* wL = scratch[4];
            float* wR = scratch[5];
            float* silence = scratch[6];

            // The pre-delay runs over the whole call first. Its glide steps once per sample and
            // the delay never goes under 1 sample; reads come before writes, so a delay of 1
            // yields the previous input.
            for (int i = 0; i < n; ++i)
            {
                preDelayCurrent += (preDelayTarget - preDelayCurrent) * preDelaySmoothCoef;
                const float d = maxOf (preDelayCurrent, 1.0f);
                pdL[i] = preDelay[0].read (d);
                pdR[i] = preDelay[1].read (d);
                preDelay[0].write (inL[i]);
                preDelay[1].write (inR[i]);
            }

            // The mix buffers and the silent input are cleared only for this call's length.
            for (int i = 0; i < n; ++i)
                wL[i] = wR[i] = silence[i] = 0.0f;

            // Engines are visited in index order and each one adds into wL and wR. An engine runs
            // if it is selected or is still fading out above 0.0001.
            for (int k = 0; k < 4; ++k)
            {
                const float t = k == mode ? 1.0f : 0.0f;

                if (engineGain[k] >= 0.0001f || t == 1.0f)
                {
                    engineActive[k] = true;
                    // Every running engine, fading or not, gets the current decay and size on each
                    // call.
                    engines[k]->setParameters (decay, size);

                    // Only the selected engine hears the pre-delayed input; the others render
                    // silence, so their tails die away under the fade-out.
                    if (k == mode)
                        engines[k]->process (pdL, pdR, eL, eR, n);
                    else
                        engines[k]->process (silence, silence, eL, eR, n);

                    // The gain takes one glide step per sample, and each sample is mixed with the
                    // gain after its step.
                    for (int j = 0; j < n; ++j)
                    {
                        engineGain[k] += (t - engineGain[k]) * engineFadeCoef;
                        wL[j] += engineGain[k] * eL[j];
                        wR[j] += eR[j] * engineGain[k];
                    }

                    // The gain that stops moving short of 0.9999 snaps as well.
                    const float g = engineGain[k];
                    // Only a fade-in is snapped, which gives the selected engine an exact gain of
                    // 1.0 from then on. A fade-out has no snap and is ended by the 0.0001
                    // threshold instead.
                    if (t == 1.0f && (g > 0.9999f || g + (1.0f - g) * engineFadeCoef == g))
                        engineGain[k] = 1.0f;
                }
                else if (engineActive[k])
                {
                    // The reset happens once, at the first call after the gain has fallen under
                    // 0.0001, so a later re-selection starts from silence; clearing engineActive
                    // stops the reset from repeating on every call.
                    engines[k]->reset();
                    engineActive[k] = false;
                }
            }

            for (int j = 0; j < n; ++j)
            {
                // Cutoffs and width glide per sample with a fixed 0.002 step that does not depend
                // on the rate, and the filter coefficient is recomputed every sample from the
                // current cutoff.
                highCutCurrent += (highCutTarget - highCutCurrent) * 0.002f;
                const float G = cornerGain (highCutCurrent);
                // Trapezoidal one-pole low-pass: v = (x − s) × G, output s + v, new state output +
                // v. With G = 0.5 and s = 0, an input of 1 gives output 0.5 and state 1.
                auto lowPass = [] (float x, float& s, float gain)
                {
                    const float v = (x - s) * gain;
                    const float y = s + v;
                    s = y + v;
                    return y;
                };
                // Same structure as the low-pass, returning the input minus the low-pass output.
                auto highPass = [] (float x, float& s, float gain)
                {
                    const float v = (x - s) * gain;
                    const float lp = s + v;
                    s = lp + v;
                    return x - lp;
                };
                // Two low-pass stages per channel, then two high-pass stages, each stage with its
                // own state slot in S.
                const float a = lowPass (lowPass (wL[j], S[0], G), S[2], G);
                const float b = lowPass (lowPass (wR[j], S[1], G), S[3], G);

                lowCutCurrent += (lowCutTarget - lowCutCurrent) * 0.002f;
                const float Gl = cornerGain (lowCutCurrent);
                const float c = highPass (highPass (a, S[4], Gl), S[6], Gl);
                const float e = highPass (highPass (b, S[5], Gl), S[7], Gl);

                // Mid/side width: 0 gives mono, 1 leaves the signal unchanged, and 2 doubles the
                // side.
                const float mid = (e + c) * 0.5f;
                float side = (c - e) * 0.5f;
                widthCurrent += (widthTarget - widthCurrent) * 0.002f;
                side = side * widthCurrent;
                const float L = side + mid;
                const float R = mid - side;

                // DC blocker per channel, y = R × y_prev + x − x_prev, with its last input and
                // output kept in S.
                const float yL = dcBlockerR * S[10] + (L - S[8]);
                S[8] = L;
                S[10] = yL;
                const float yR = dcBlockerR * S[11] + (R - S[9]);
                S[9] = R;
                S[11] = yR;
                outL[j] = yL;
                outR[j] = yR;
            }
        }
    };
} // namespace ref

// Compares bit patterns with memcmp, so +0 and −0, or two NaNs with different payloads, count as
// different. Stops at the first mismatch and records its index, and leaves firstDifference
// untouched on success; b must be at least as long as a.
bool sameBits (const std::vector<float>& a, const std::vector<float>& b, size_t& firstDifference)
{
    for (size_t i = 0; i < a.size(); ++i)
    {
        if (std::memcmp (&a[i], &b[i], sizeof (float)) != 0)
        {
            firstDifference = i;
            return false;
        }
    }

    return true;
}

/** Noise bursts with silences between, so the tails ring out on their own too; every other
    burst is loud enough to drive the loop saturators. */
Stereo burstyNoise (size_t length, unsigned seed)
{
    // A second generator, seeded with seed + 100, picks the burst and gap lengths, so the same
    // seed always gives the same signal.
    Stereo s = noise (length, seed, 0.8f);
    std::mt19937 rng (seed + 100);

    for (size_t start = 0, burst = 0; start < length; ++burst)
    {
        // Bursts last 2000–13999 samples and gaps 2000–21999; both are cut off at length, so the
        // last ones may be shorter.
        const size_t on = 2000 + rng() % 12000, off = 2000 + rng() % 20000;
        const size_t onEnd = std::min (length, start + on), end = std::min (length, start + on + off);
        // Even bursts stay at level 1; odd bursts are multiplied by 12.
        const float level = burst % 2 == 0 ? 1.0f : 12.0f;

        for (size_t i = start; i < onEnd; ++i)
        {
            s.left[i] *= level;
            s.right[i] *= level;
        }

        for (size_t i = onEnd; i < end; ++i)
            s.left[i] = s.right[i] = 0.0f;

        start = end;
    }

    return s;
}

/** Equal bit patterns, except that any two NaNs count as equal. */
bool sameValues (const std::vector<float>& a, const std::vector<float>& b, size_t& firstDifference)
{
    for (size_t i = 0; i < a.size(); ++i)
    {
        // A NaN in only one of the two vectors falls through to memcmp and counts as a difference.
        if (std::isnan (a[i]) && std::isnan (b[i]))
            continue;

        if (std::memcmp (&a[i], &b[i], sizeof (float)) != 0)
        {
            firstDifference = i;
            return false;
        }
    }

    return true;
}

// One row per engine: a display name, and factories for the engine under test and for its plain
// rendering, called afresh for every rate.
struct EngineCase
{
    const char* name;
    std::function<std::unique_ptr<EngineBase>()> make;
    std::function<std::unique_ptr<ref::Engine>()> makeReference;
};

class MatchesPlainRendering : public ::testing::TestWithParam<EngineCase> {};

const EngineCase engineCases[] {
    { "Room", [] { return std::unique_ptr<EngineBase> (new FdnEngine (0)); }, [] { return std::unique_ptr<ref::Engine> (new ref::Fdn (0)); } },
    { "Hall", [] { return std::unique_ptr<EngineBase> (new FdnEngine (1)); }, [] { return std::unique_ptr<ref::Engine> (new ref::Fdn (1)); } },
    { "Plate", [] { return std::unique_ptr<EngineBase> (new PlateEngine()); }, [] { return std::unique_ptr<ref::Engine> (new ref::Plate()); } },
    { "Spring", [] { return std::unique_ptr<EngineBase> (new SpringEngine()); }, [] { return std::unique_ptr<ref::Engine> (new ref::Spring()); } },
};

// The name string becomes the parameter name of each test instance.
INSTANTIATE_TEST_SUITE_P (Engines, MatchesPlainRendering, ::testing::ValuesIn (engineCases),
                          [] (const auto& info) { return std::string (info.param.name); });
} // namespace

TEST_P (MatchesPlainRendering, EngineOutputIsBitIdenticalWhileParametersMove)
{
    // Sizes from tiny (short runs, the 1-sample minimum) to the largest, decays from below the
    // floor to long, calls of every length including 0 and longer than a chunk.
    const float sizes[] { 1.0f, 0.5f, 2.0f, 0.02f, 1.3f, 0.25f, 2.05f, 0.8f };
    const float decays[] { 2.0f, 0.03f, 30.0f, 1.0f, 8.0f, 0.4f, 12.0f, 3.0f };

    // The whole render repeats for each instruction set the helper reports. 29761 Hz makes the
    // Plate's scale exactly 1, and 8000 Hz is the lowest rate tried.
    forEachInstructionSet ([&] (const char* set)
    {
        for (double rate : { 48000.0, 44100.0, 96000.0, 29761.0, 8000.0 })
        {
            auto engine = GetParam().make();
            auto reference = GetParam().makeReference();
            engine->prepare (rate);
            reference->prepare (rate);

            // Three seconds of input for each rate.
            const size_t length = (size_t) (rate * 3.0);
            const auto input = burstyNoise (length, 11);
            Stereo out (length), expected (length);
            std::mt19937 rng (5);

            for (size_t start = 0, call = 0; start < length; ++call)
            {
                // Every 23rd call changes both engines' targets together. Sizes are taken 3
                // entries ahead of decays, so the first change pairs decay 2 with size 0.02.
                if (call % 23 == 0)
                {
                    const float decay = decays[(call / 23) % 8], size = sizes[(call / 23 + 3) % 8];
                    engine->setParameters (decay, size);
                    reference->setParameters (decay, size);
                }

                // Both renderings are reset at the same call, in the middle of the render.
                if (call == 400)
                {
                    engine->reset();
                    reference->reset();
                }

                // Call lengths of 0–299 come from one shared generator, so both renderings always
                // get the same slices; lengths over 32 span several glide steps.
                const int n = (int) std::min<size_t> (length - start, rng() % 300);
                engine->process (input.left.data() + start, input.right.data() + start,
                                 out.left.data() + start, out.right.data() + start, n);
                reference->process (input.left.data() + start, input.right.data() + start,
                                    expected.left.data() + start, expected.right.data() + start, n);
                start += (size_t) n;
            }

            size_t at = 0;
            // at is the first differing sample index, and set is the instruction-set label.
            EXPECT_TRUE (sameBits (out.left, expected.left, at)) << set << ": left differs from sample " << at << " at " << rate << " Hz";
            EXPECT_TRUE (sameBits (out.right, expected.right, at)) << set << ": right differs from sample " << at << " at " << rate << " Hz";
        }
    });
}

TEST (ReverbCoreMatchesPlainRendering, OutputIsBitIdenticalAcrossModeSwitchesAndGlides)
{
    // mode is a float, so setTargets' rounding and clamping are exercised with 2.5 and −1.
    struct Step { float mode, decay, preDelayMs, size, highCut, lowCut, width; };
    const Step steps[] {
        { 2, 2.0f, 0.0f, 1.0f, 12000, 20, 100 },   { 0, 1.5f, 35.0f, 0.7f, 9000, 80, 140 },
        { 1, 6.0f, 200.0f, 1.8f, 20000, 5, 0 },    { 3, 3.0f, 3.0f, 1.0f, 4000, 400, 200 },
        { 2.5f, 0.2f, 90.0f, 0.3f, 16000, 10, 60 }, { -1, 20.0f, 150.0f, 2.0f, 1000, 1000, 100 },
        { 1, 2.5f, 0.0f, 1.2f, 12000, 20, 100 },   { 2, 2.0f, 10.0f, 1.0f, 12000, 20, 100 },
    };

    forEachInstructionSet ([&] (const char* set)
    {
        for (double rate : { 48000.0, 44100.0 })
        {
            ReverbCore core;
            ref::Core reference;
            // sampleRate is set before setTargets, which converts milliseconds and caps cutoffs
            // with it.
            core.sampleRate = reference.sampleRate = (float) rate;
            const auto& s0 = steps[0];
            core.setTargets (s0.mode, s0.decay, s0.preDelayMs, s0.size, s0.highCut, s0.lowCut, s0.width);
            reference.setTargets (s0.mode, s0.decay, s0.preDelayMs, s0.size, s0.highCut, s0.lowCut, s0.width);
            core.prepare (rate);
            reference.prepare (rate);

            // 14 s covers all eight 1.6 s steps (12.8 s) and returns to step 0.
            const size_t length = (size_t) (rate * 14.0);
            const auto input = burstyNoise (length, 3);
            Stereo out (length), expected (length);
            std::mt19937 rng (9);

            for (size_t start = 0, call = 0; start < length; ++call)
            {
                // A new step about every 1.6 s: some switches land while the previous fade still runs.
                const auto& s = steps[(start / (size_t) (rate * 1.6)) % 8];
                // Targets are sent again on every call, even when they have not changed.
                core.setTargets (s.mode, s.decay, s.preDelayMs, s.size, s.highCut, s.lowCut, s.width);
                reference.setTargets (s.mode, s.decay, s.preDelayMs, s.size, s.highCut, s.lowCut, s.width);

                // Every 17th call is empty; the others take 0–256 samples, within the core's
                // 256-sample scratch buffers.
                const int n = (int) std::min<size_t> (length - start, call % 17 == 0 ? 0 : rng() % 257);
                core.process (input.left.data() + start, input.right.data() + start,
                              out.left.data() + start, out.right.data() + start, n);
                reference.process (input.left.data() + start, input.right.data() + start,
                                   expected.left.data() + start, expected.right.data() + start, n);
                start += (size_t) n;

                // Mix gains must match exactly after every call, which pins each fade and snap to
                // the call where it happens.
                for (int k = 0; k < 4; ++k)
                    ASSERT_EQ (core.engineGain[k], reference.engineGain[k]) << set << ": engine " << k << " at sample " << start;
            }

            size_t at = 0;
            EXPECT_TRUE (sameBits (out.left, expected.left, at)) << set << ": left differs from sample " << at << " at " << rate << " Hz";
            EXPECT_TRUE (sameBits (out.right, expected.right, at)) << set << ": right differs from sample " << at << " at " << rate << " Hz";
        }
    });
}

TEST (ReverbCoreMatchesPlainRendering, OneNotANumberInputSampleHasTheSameEffect)
{
    // A NaN input sample must do in the core exactly what it does in the plain reading: in the
    // network modes it reaches the output filters and stays there until the next preparation.
    for (float mode : { 0.0f, 1.0f, 2.0f, 3.0f })
    {
        ReverbCore core;
        ref::Core reference;
        core.setTargets (mode, 2.0f, 20.0f, 1.0f, 12000, 20, 100);
        reference.setTargets (mode, 2.0f, 20.0f, 1.0f, 12000, 20, 100);
        core.prepare (48000.0);
        reference.prepare (48000.0);

        // Two seconds of noise at 48000 Hz, with one NaN on the left channel at sample 5000.
        auto input = noise (96000, 2);
        input.left[5000] = std::numeric_limits<float>::quiet_NaN();
        Stereo out (input.size()), expected (input.size());

        // Fixed 256-sample calls, the largest the core's scratch buffers take.
        for (size_t start = 0; start < input.size(); start += 256)
        {
            const int n = (int) std::min<size_t> (256, input.size() - start);
            core.process (input.left.data() + start, input.right.data() + start, out.left.data() + start, out.right.data() + start, n);
            reference.process (input.left.data() + start, input.right.data() + start,
                               expected.left.data() + start, expected.right.data() + start, n);
        }

        size_t at = 0;
        EXPECT_TRUE (sameValues (out.left, expected.left, at)) << "mode " << mode << ", left differs from sample " << at;
        EXPECT_TRUE (sameValues (out.right, expected.right, at)) << "mode " << mode << ", right differs from sample " << at;
        // Only modes 0 and 1 end on a NaN. saturate turns NaN into 3 at the Plate and Spring loop
        // inputs, while the FDN's early taps read the input line directly and add it to the
        // output.
        EXPECT_EQ (std::isnan (out.left.back()), mode < 2.0f) << "mode " << mode;
    }
}
