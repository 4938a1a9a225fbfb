// A small dense linear solve for the engine's 3×3 and 4×4 systems.
#pragma once

#include <algorithm>
#include <cmath>
#include <utility>

// Solves m·x = v by elimination with scaled partial pivoting (the rows may
// mix units); m and v are overwritten. False when the system is singular to
// working precision or the solution is not finite.
template <int N>
bool SolveLinear(double (&m)[N][N], double (&v)[N], double (&x)[N]) {
    int order[N];
    double scale[N];
    for (int i = 0; i < N; ++i) {
        order[i] = i;
        scale[i] = 0;
        for (int j = 0; j < N; ++j) scale[i] = std::max(scale[i], std::fabs(m[i][j]));
        if (!(scale[i] > 0)) return false;
    }
    for (int col = 0; col < N; ++col) {
        int best = col;
        for (int i = col + 1; i < N; ++i)
            if (std::fabs(m[order[i]][col]) / scale[order[i]] > std::fabs(m[order[best]][col]) / scale[order[best]])
                best = i;
        std::swap(order[col], order[best]);
        const int pivotRow = order[col];
        const double pivot = m[pivotRow][col];
        if (!(std::fabs(pivot) > 1e-14 * scale[pivotRow])) return false;
        for (int i = col + 1; i < N; ++i) {
            const int row = order[i];
            const double factor = m[row][col] / pivot;
            for (int j = col; j < N; ++j) m[row][j] -= factor * m[pivotRow][j];
            v[row] -= factor * v[pivotRow];
        }
    }
    for (int col = N - 1; col >= 0; --col) {
        const int row = order[col];
        double sum = v[row];
        for (int j = col + 1; j < N; ++j) sum -= m[row][j] * x[j];
        x[col] = sum / m[row][col];
        if (!std::isfinite(x[col])) return false;
    }
    return true;
}
