#pragma once
// The decibels of a closing slice's four figures at a fraction of the library
// logarithm's cost: the same floats as meterDb for every argument.

// db[k] = meterDb(x[k]) (MeterSlice.h) for k = 0..3.
void meterDb4(const double* x, float* db);
