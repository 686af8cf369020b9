/*
 * Shared fixtures for the engine tests: a two-channel Stereo buffer, makers for impulse, seeded
 * noise and burst signals, and measures such as first non-zero index, RMS and finiteness. render()
 * runs a processor over a whole signal block by block. allEngineKinds gives one factory per engine
 * for parameterised tests, and smoothingOf reaches each engine class's smoothing state through
 * dynamic_cast. forEachInstructionSet reruns a body under each instruction set the processor
 * accepts. Signals are plain vectors, so outputs can be compared exactly with EXPECT_EQ.
 */
#pragma once

#include "EngineBase.h"
#include "FdnEngine.h"
#include "InstructionSet.h"
#include "PlateEngine.h"
#include "SpringEngine.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace halvex::test
{

struct Stereo
{
    std::vector<float> left, right;

    // Both channels start zeroed, so Stereo (n) doubles as n samples of silence. size() reports
    // only the left length; every helper here keeps the two channels equal in length.
    explicit Stereo (size_t length = 0) : left (length, 0.0f), right (length, 0.0f) {}
    size_t size() const { return left.size(); }
};

/** Runs an engine (or anything with the same process signature) over a whole signal in blocks. */
template <typename Processor>
Stereo render (Processor& processor, const Stereo& input, int blockSize = 256)
{
    Stereo output (input.size());

    // Every block is blockSize long except the last, which takes the remainder; 9000 samples in
    // blocks of 256 end with a 40-sample block.
    for (size_t start = 0; start < input.size(); start += (size_t) blockSize)
    {
        const int n = (int) std::min ((size_t) blockSize, input.size() - start);
        processor.process (input.left.data() + start, input.right.data() + start,
                           output.left.data() + start, output.right.data() + start, n);
    }

    return output;
}

inline Stereo impulse (size_t length, float left = 1.0f, float right = 0.0f)
{
    Stereo s (length);
    // Writes index 0 of each channel, so length must be at least 1.
    s.left[0] = left;
    s.right[0] = right;
    return s;
}

inline Stereo noise (size_t length, unsigned seed = 1, float level = 0.5f)
{
    // The fixed seed gives the same noise on every call within one build, so two renders of it can
    // be compared exactly. Left and right draw alternately from one generator, so the channels
    // differ.
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-level, level);
    Stereo s (length);

    for (size_t i = 0; i < length; ++i)
    {
        s.left[i] = dist (rng);
        s.right[i] = dist (rng);
    }

    return s;
}

/** A burst of noise at the start of an otherwise silent signal. */
inline Stereo burstThenSilence (size_t length, size_t burstLength, unsigned seed = 1)
{
    Stereo s (length);
    const auto burst = noise (burstLength, seed);
    // Copies the burst onto the start of the signal, so burstLength must not exceed length.
    std::copy (burst.left.begin(), burst.left.end(), s.left.begin());
    std::copy (burst.right.begin(), burst.right.end(), s.right.begin());
    return s;
}

// Returns -1 when every sample is exactly zero, which is what the silence checks look for.
inline long firstNonZero (const std::vector<float>& v)
{
    const auto it = std::find_if (v.begin(), v.end(), [] (float x) { return x != 0.0f; });
    return it == v.end() ? -1 : (long) (it - v.begin());
}

inline double rms (const std::vector<float>& v, size_t from, size_t to)
{
    double sum = 0.0;

    for (size_t i = from; i < to; ++i)
        sum += (double) v[i] * v[i];

    // Averages over [from, to) in double precision. An empty or reversed range gives 0 instead of
    // dividing by zero.
    return to > from ? std::sqrt (sum / (double) (to - from)) : 0.0;
}

inline bool allFinite (const Stereo& s)
{
    auto finite = [] (float x) { return std::isfinite (x); };
    return std::all_of (s.left.begin(), s.left.end(), finite) && std::all_of (s.right.begin(), s.right.end(), finite);
}

/** Runs body once per instruction set that this processor has (the baseline always), with
    the engines' inner loops switched to it; body gets the set's name. Restores the set in
    use before. */
inline void forEachInstructionSet (const std::function<void (const char*)>& body)
{
    // The set in use is saved first and restored at the end. The body runs only when
    // setInstructionSet accepts the set, so AVX2 is skipped on a processor without it.
    const auto previous = getInstructionSet();
    const std::pair<InstructionSet, const char*> sets[] { { InstructionSet::baseline, "baseline" },
                                                          { InstructionSet::avx2, "AVX2" } };

    for (const auto& [set, name] : sets)
        if (setInstructionSet (set))
            body (name);

    setInstructionSet (previous);
}

struct EngineKind
{
    std::string name;
    std::function<std::unique_ptr<EngineBase>()> make;
};

// Lets gtest print a test parameter by its name instead of its bytes.
inline void PrintTo (const EngineKind& kind, std::ostream* os) { *os << kind.name; }

inline std::vector<EngineKind> allEngineKinds()
{
    // Room and Hall are both FdnEngine, built with 0 and 1. The names also become the
    // parameterised tests' suffixes.
    return { { "Room", [] { return std::unique_ptr<EngineBase> (new FdnEngine (0)); } },
             { "Hall", [] { return std::unique_ptr<EngineBase> (new FdnEngine (1)); } },
             { "Plate", [] { return std::unique_ptr<EngineBase> (new PlateEngine()); } },
             { "Spring", [] { return std::unique_ptr<EngineBase> (new SpringEngine()); } } };
}

} // namespace halvex::test

namespace halvex::test
{

/** The size/decay smoothing of whichever engine class this is. */
inline SizeDecaySmoothing& smoothingOf (EngineBase& engine)
{
    // Tries each engine class in turn. Anything that is neither the FDN nor the plate is cast to
    // SpringEngine by reference, which throws std::bad_cast if it is not one.
    if (auto* fdn = dynamic_cast<FdnEngine*> (&engine))
        return fdn->smoothing;

    if (auto* plate = dynamic_cast<PlateEngine*> (&engine))
        return plate->smoothing;

    return dynamic_cast<SpringEngine&> (engine).smoothing;
}

} // namespace halvex::test
