// The few dense linear-algebra steps the engine takes, on small matrices
// (row-major, n up to a handful): one place that instantiates the library's
// templates, so that the engine's other files stay light to compile.
#pragma once

#include <complex>

// The eigenvalues of the real n×n matrix `a` and, where `vectors` is given,
// its right eigenvectors as the columns of `vectors` (row-major n×n). False
// where the solver does not converge.
bool RealEigen(int n, const double* a, std::complex<double>* values, std::complex<double>* vectors = nullptr);

// Solves m·x = b for `columns` right-hand sides (m row-major n×n, b and x
// row-major n×columns); `rcond` the estimate of m's reciprocal condition.
// False where m is singular to working precision (rcond below `smallest`).
bool SolveComplex(int n, const std::complex<double>* m, const std::complex<double>* b, int columns,
                  std::complex<double>* x, double smallest = 0, double* rcond = nullptr);
