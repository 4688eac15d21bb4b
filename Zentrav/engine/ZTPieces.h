#pragma once
// Work over a deep record cut into contiguous pieces, one thread per piece beside the calling one:
// a record of tens of millions of samples is then read at the pace of several cores, not one.
#include <cstdint>
#include <functional>

// How many pieces ZTInPieces cuts count samples into: one per core, none shorter than a million
// samples (a shorter one does not pay for its thread).
int64_t ZTPiecesOf(int64_t count);

// Runs work(k, begin, end) for each of `pieces` contiguous pieces of [0, count), a thread for each
// piece beside the first, which the calling thread runs before any piece no thread could be had for,
// in order: a piece may wait for the pieces before it. The pieces must write apart.
void ZTInNumberedPieces(int64_t count, int64_t pieces, const std::function<void(int64_t, int64_t, int64_t)>& work);
// The same in ZTPiecesOf(count) pieces.
void ZTInNumberedPieces(int64_t count, const std::function<void(int64_t, int64_t, int64_t)>& work);
void ZTInPieces(int64_t count, const std::function<void(int64_t, int64_t)>& work);
