#pragma once
// What both crossovers share: how crossover frequencies are ordered and spaced,
// and the magnitude of one band of the Linkwitz-Riley tree.

#include <cstdint>

inline constexpr int32_t kMaxCrossoverBands = 8;
inline constexpr int32_t kMaxCrossovers = kMaxCrossoverBands - 1;

// Writes clamp(bands, 1, 8) - 1 frequencies to out: non-finite values become
// minHz, then sorted, the lowest at least minHz, each at least minOctaves above
// its lower neighbour, the highest at most min(maxHz, 0.45 x rate), and each at
// least minOctaves below its upper neighbour. in and out may be the same array.
void sanitizeCrossoverFrequencies(int bands, const double* in, double* out, double sampleRate, double minHz,
                                  double maxHz, double minOctaves);

// Magnitude at hz of one band of the analog fourth-order Linkwitz-Riley tree;
// the bands add up to 1 at every frequency. 0 for a band that does not exist.
double crossoverBandMagnitude(int band, int bands, const double* freqs, double hz);
