/*
 * Splits a real 4×4 matrix into two pairs of eigenvalues, each with the projector onto its
 * invariant subspace, and remembers recent results. Find looks the matrix up among its stored
 * entries and calls FilterModes on a miss. FilterModes gets the eigenvectors and their inverse,
 * pairs the eigenvalues, and builds each projector from the same pairing, so that rates and
 * projectors stay in step.
 */
#include "engine/filtermodes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstring>

#include "engine/linalg.h"

bool TFilterModesMemo::Find(const double (&a)[4][4], double (&projector)[2][4][4], TModes& modes) {
    for (int k = 0; k < Count; ++k) {
        TEntry& e = Entries[k];
        // Compared bit by bit: a matrix that differs only in rounding or in the sign of a zero is
        // a miss and costs a new decomposition.
        if (std::memcmp(e.A, a, sizeof e.A) != 0) continue;
        std::memcpy(projector, e.Projector, sizeof e.Projector);
        modes = e.Modes;
        return e.Ok;
    }
    TEntry& e = Entries[Next];
    std::memcpy(e.A, a, sizeof e.A);
    // The verdict is kept too, so a failing matrix is not decomposed again while its entry lasts.
    e.Ok = FilterModes(a, e.Projector, e.Modes);
    std::memcpy(projector, e.Projector, sizeof e.Projector);
    modes = e.Modes;
    Next = (Next + 1) % Size;
    // The eighth miss wraps Next to 0 and Count becomes 8 for good; after that the oldest entry is
    // overwritten.
    Count = std::max(Count, Next == 0 ? Size : Next);
    return e.Ok;
}

bool FilterModes(const double (&a)[4][4], double (&projector)[2][4][4], TModes& modes) {
    std::complex<double> values[4], vectors[16], inverse[16], identity[16] = {};
    for (int k = 0; k < 4; ++k) identity[5 * k] = 1;
    if (!RealEigen(4, &a[0][0], values, vectors)) return false;
    // Row k of the inverse is the left eigenvector with w_k·v_k = 1; (nearly) dependent
    // eigenvectors have no usable inverse.
    if (!SolveComplex(4, vectors, identity, 4, inverse, 1e-14)) return false;
    const auto lambda = [&](int k) { return values[k]; };
    const auto v = [&](int i, int k) { return vectors[4 * i + k]; };
    const auto w = [&](int k, int j) { return inverse[4 * k + j]; };

    // Group the eigenvalues: a complex one with its conjugate, real ones two
    // by two in order (neighbours share a pair, so that its rates are alike).
    double scale = 0;
    for (int k = 0; k < 4; ++k) scale = std::max(scale, std::abs(lambda(k)));
    const auto isReal = [&](int k) { return std::fabs(lambda(k).imag()) <= 1e-12 * scale; };
    std::array<int, 4> order{0, 1, 2, 3};
    std::array<bool, 4> used{};
    std::array<std::array<int, 2>, 2> pairs{};
    int count = 0;
    for (int k = 0; k < 4 && count < 2; ++k) {
        if (used[k] || isReal(k)) continue;
        int partner = -1;
        for (int j = k + 1; j < 4; ++j)
            if (!used[j] && !isReal(j) &&
                (partner < 0 || std::abs(lambda(j) - std::conj(lambda(k))) <
                                    std::abs(lambda(partner) - std::conj(lambda(k)))))
                partner = j;
        if (partner < 0) return false;
        used[k] = used[partner] = true;
        pairs[count++] = {k, partner};
    }
    // Real roots −9, −5, −2, −1 pair as (−9, −5) and (−2, −1); complex ones are already marked
    // used and skipped below.
    std::sort(order.begin(), order.end(), [&](int x, int y) { return lambda(x).real() < lambda(y).real(); });
    int pending = -1;
    for (const int k : order) {
        if (used[k]) continue;
        if (pending < 0) {
            pending = k;
            continue;
        }
        if (count >= 2) return false;
        pairs[count++] = {pending, k};
        used[pending] = used[k] = true;
        pending = -1;
    }
    if (count != 2 || pending >= 0) return false;

    // Each pair as σ and μ, with its projector Σ v_k·w_k (real for a pair
    // closed under conjugation).
    struct TPair {
        double Sigma, Mu, Speed;
        double Pi[4][4];
    };
    TPair p[2];
    for (int q = 0; q < 2; ++q) {
        const std::complex<double> l1 = lambda(pairs[q][0]), l2 = lambda(pairs[q][1]);
        if (isReal(pairs[q][0])) {
            const double x = l1.real(), y = l2.real();
            p[q].Sigma = (x + y) / 2;
            // Roots −1 and −5 give σ = −3 and μ = −4, and σ ± √(−μ) returns them.
            p[q].Mu = -((x - y) / 2) * ((x - y) / 2);
        } else {
            p[q].Sigma = l1.real();
            p[q].Mu = l1.imag() * l1.imag();
        }
        // Bounds the magnitude of both eigenvalues: 5 for −1 and −5, and also 5 for −2 ± 3i.
        p[q].Speed = std::fabs(p[q].Sigma) + std::sqrt(std::fabs(p[q].Mu));
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                std::complex<double> sum = 0;
                for (const int k : pairs[q]) sum += v(i, k) * w(k, j);
                p[q].Pi[i][j] = sum.real();
                if (!std::isfinite(p[q].Pi[i][j])) return false;
            }
    }
    // Whole pairs are swapped, so each projector moves with its σ and μ.
    if (p[1].Speed > p[0].Speed) std::swap(p[0], p[1]);
    modes.Set(0, p[0].Sigma, p[0].Mu, false);
    modes.SetSecondPair(p[1].Sigma, p[1].Mu);
    for (int q = 0; q < 2; ++q)
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) projector[q][i][j] = p[q].Pi[i][j];
    return std::isfinite(p[0].Sigma) && std::isfinite(p[0].Mu) && std::isfinite(p[1].Sigma) && std::isfinite(p[1].Mu);
}
