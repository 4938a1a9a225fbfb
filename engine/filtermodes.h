// The natural modes of a fourth-order circuit state (the output capacitor a
// state of its own): its matrix's eigenvalues as two pairs in the form of
// TModes, and the spectral projector of each pair.
#pragma once

#include "engine/modes.h"

// Sets `modes` to the eigenvalues of `a` as two pairs (a complex pair
// σ ± iω as μ = ω², two real roots as their mean σ and μ = −δ², δ half
// their distance; the faster pair first) and `projector[p]` to the
// projector onto pair p's invariant subspace. False where the matrix has
// no such decomposition (a repeated eigenvalue without its eigenvectors).
bool FilterModes(const double (&a)[4][4], double (&projector)[2][4][4], TModes& modes);

// FilterModes remembered by matrix: a run meets the same few matrices (each
// rectifier polarity, each node state) period after period, and the
// eigenvalue problem is most of a fourth-order state's cost.
struct TFilterModesMemo {
    struct TEntry {
        double A[4][4];
        double Projector[2][4][4];
        TModes Modes;
        bool Ok;
    };
    static constexpr int Size = 8;
    TEntry Entries[Size];
    int Count = 0, Next = 0;
    bool Find(const double (&a)[4][4], double (&projector)[2][4][4], TModes& modes);
};
