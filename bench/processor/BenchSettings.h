#pragma once

// The host settings the processor, editor and screen benchmarks run at.
namespace halvex::bench
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
}
