/*
 * Passes plain row-major arrays to Eigen for the eigenvalue problem and for linear systems, and
 * reports failure as false with the solution arrays left unwritten.
 */
#include "engine/linalg.h"

#include <Eigen/Eigenvalues>
#include <Eigen/LU>

namespace {
using TRowMajor = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
using TComplexRowMajor = Eigen::Matrix<std::complex<double>, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
}  // namespace

bool RealEigen(int n, const double* a, std::complex<double>* values, std::complex<double>* vectors) {
    const Eigen::MatrixXd m = Eigen::Map<const TRowMajor>(a, n, n);
    const Eigen::EigenSolver<Eigen::MatrixXd> solver(m, vectors != nullptr);
    if (solver.info() != Eigen::Success) return false;
    Eigen::Map<Eigen::VectorXcd>(values, n) = solver.eigenvalues();
    // Eigenvectors are the columns: component i of vector k lands in vectors[n·i + k], in the
    // order of values.
    if (vectors != nullptr) Eigen::Map<TComplexRowMajor>(vectors, n, n) = solver.eigenvectors();
    return true;
}

bool SolveComplex(int n, const std::complex<double>* m, const std::complex<double>* b, int columns,
                  std::complex<double>* x, double smallest, double* rcond) {
    const Eigen::PartialPivLU<Eigen::MatrixXcd> lu(Eigen::MatrixXcd(Eigen::Map<const TComplexRowMajor>(m, n, n)));
    const double r = lu.rcond();
    if (rcond != nullptr) *rcond = r;
    // Written as a negation so that a NaN condition estimate is refused as well; rcond has been
    // reported by then either way.
    if (!(r > smallest)) return false;
    Eigen::Map<TComplexRowMajor>(x, n, columns) = lu.solve(Eigen::MatrixXcd(Eigen::Map<const TComplexRowMajor>(b, n, columns)));
    return true;
}
