/*
 * Computes source magnitudes from re-referenced samples by one of three methods. prepare() must
 * succeed first: it decides which source points the electrodes see and precomputes what the method
 * needs, a complete linear operator for WMN, normalised blocks for MVB and 3x3 inverses for LDF.
 * Both solve() overloads lead to solveAny(), which rejects windows with non-numbers and passes the
 * rest to the chosen method. The lead field is handled in blocks of three columns, one block for
 * each source point, and m_seen is shared throughout: a point not seen gets result 0 and
 * reliability 0.
 */
#include "RastelSolver.h"

#include "Orlane.h"

#include <QDebug>

#include <cfloat>
#include <cmath>
#include <limits>

using Eigen::Matrix3d;
using Eigen::MatrixXd;
using Eigen::VectorXd;

namespace {

double squaredModulus(double v) { return v * v; }
// std::norm is already the squared modulus: 3 + 4i gives 25, not 5.
double squaredModulus(const std::complex<double> &v) { return std::norm(v); }

// Re(D D^H): the covariance of a real window, or the real part of a complex window's.
MatrixXd covariance(const MatrixXd &D) { return D * D.transpose(); }
// Dropping the imaginary part leaves a real symmetric matrix, so eig_sym() serves both kinds of
// data. These are plain sums of products, without removing a mean or dividing by the number of
// samples.
MatrixXd covariance(const Eigen::MatrixXcd &D)
{
    return D.real() * D.real().transpose() + D.imag() * D.imag().transpose();
}

}  // namespace

// Inverts by the adjugate divided by the determinant. On false the output matrix is left
// untouched, which prepare() relies on to keep its zero blocks.
bool RastelSolver::inverse3(const Matrix3d &M, Matrix3d &inverse)
{
    if (!M.allFinite()) return false;
    const double det = M.determinant();
    // The determinant's rounding error grows with the cube of the entries.
    const double scale = M.norm();
    // The limit scales like the determinant, so the verdict does not depend on units: ten times
    // larger entries raise both by 1000. A zero matrix compares 0 <= 0 and is refused.
    if (!std::isfinite(det) || std::fabs(det) <= 64.0 * DBL_EPSILON * scale * scale * scale) return false;
    Matrix3d adj;
    // These are the cofactors already transposed: adj(0, 1) is the cofactor of M(1, 0).
    adj(0, 0) = M(1, 1) * M(2, 2) - M(1, 2) * M(2, 1);
    adj(0, 1) = M(0, 2) * M(2, 1) - M(0, 1) * M(2, 2);
    adj(0, 2) = M(0, 1) * M(1, 2) - M(0, 2) * M(1, 1);
    adj(1, 0) = M(1, 2) * M(2, 0) - M(1, 0) * M(2, 2);
    adj(1, 1) = M(0, 0) * M(2, 2) - M(0, 2) * M(2, 0);
    adj(1, 2) = M(0, 2) * M(1, 0) - M(0, 0) * M(1, 2);
    adj(2, 0) = M(1, 0) * M(2, 1) - M(1, 1) * M(2, 0);
    adj(2, 1) = M(0, 1) * M(2, 0) - M(0, 0) * M(2, 1);
    adj(2, 2) = M(0, 0) * M(1, 1) - M(0, 1) * M(1, 0);
    const Matrix3d result = adj / det;
    // Dividing by a very small determinant can still overflow.
    if (!result.allFinite()) return false;
    inverse = result;
    return true;
}

// Replaces a square matrix by its inverse, using an LU factorisation. A non-zero return is the
// LAPACK status, and A then no longer holds its input. m_invStep remembers the routine last
// called, for prepare()'s error message.
int RastelSolver::inv(MatrixXd &A)
{
    const int rows = int(A.rows()), cols = int(A.cols());
    if (m_ipiv.size() != size_t(rows)) m_ipiv.assign(size_t(rows), 0);
    if (m_work.size() != size_t(rows) * size_t(cols)) m_work.assign(size_t(rows) * size_t(cols), 0.0);
    int info = 0;
    m_invStep = "ORV_dgetrf";
    ORV_dgetrf(&rows, &cols, A.data(), &rows, m_ipiv.data(), &info);
    if (info != 0) return info;
    m_invStep = "ORV_dgetri";
    const int lwork = rows * cols;
    ORV_dgetri(&rows, A.data(), &rows, m_ipiv.data(), m_work.data(), &lwork, &info);
    return info;
}

// Finds all eigenvalues and eigenvectors of a symmetric matrix, reading its upper triangle.
// Eigenvalue i belongs to column i of V. The routine destroys the contents of A, so callers must
// not use it afterwards.
int RastelSolver::eig_sym(MatrixXd &A, VectorXd &w, MatrixXd &V)
{
    const int n = int(A.rows());
    w.resize(n);
    V.resize(n, n);
    if (m_isuppz.size() != size_t(2 * n)) m_isuppz.assign(size_t(2 * n), 0);
    int found = 0;
    const int status = ORV_LAPACKE_dsyevr(102, 'V', 'A', 'U', n, A.data(), n, 0.0, 0.0, 0, 0, -1.0, &found, w.data(),
                                          V.data(), n, m_isuppz.data());
    // Fewer than n eigenvalues would leave part of w and V unset, so that counts as a failure too.
    if (status != 0 || found != n) {
        qCritical().noquote().nospace() << " Rastel::eig_sym() - Error - The algorithm failed to compute eigenvalues.";
        return -1;
    }
    return 0;
}

// Has to run before solve(), and again whenever the lead field, method or factors change. A source
// point without a usable block is marked as not seen and does not cause an error; -1 comes from
// WMN when its matrix cannot be inverted.
int RastelSolver::prepare(Method method, const MatrixXd &G, double regFact, double weightPot, QString &error)
{
    m_method = method;
    m_regFact = regFact;
    m_G = G;
    m_K.resize(0, 0);
    m_Kt.resize(0, 0);
    m_blockInverse.clear();
    const int n = int(m_G.cols() / 3), m = int(m_G.rows());
    m_seen.assign(size_t(n), 0);
    // A block of zeros (or one holding a non-number) is a source point the electrodes do not
    // see: its columns become zero so that it cannot spoil the others.
    for (int k = 0; k < n; ++k) {
        auto block = m_G.middleCols(3 * k, 3);
        const double s = block.squaredNorm();
        // The finite test also catches blocks whose squares overflow, not just those holding a
        // non-number.
        m_seen[size_t(k)] = std::isfinite(s) && s > 0.0;
        if (!m_seen[size_t(k)]) block.setZero();
    }

    if (method == WMN) {
        VectorXd w(3 * n);
        for (int k = 0; k < n; ++k) {
            double wk = 0.0;
            if (m_seen[size_t(k)]) {
                // Weak blocks get large weights: a squared norm of 4 with exponent 2 gives 1/16, a
                // squared norm of 0.5 gives 4. A block so weak that its weight overflows is
                // treated as not seen.
                wk = std::pow(m_G.middleCols(3 * k, 3).squaredNorm(), -weightPot);
                if (!std::isfinite(wk)) {
                    wk = 0.0;
                    m_seen[size_t(k)] = 0;
                }
            }
            w.segment(3 * k, 3).setConstant(wk);
        }
        // With the weights W the operator is K = W G' (G W G' + lambda I)^-1. Lambda is a fraction
        // of the matrix's own norm, so regFact acts alike for any scale of the lead field. If no
        // source point is seen, the matrix and lambda are both zero and the inversion fails.
        const MatrixXd B = w.asDiagonal() * m_G.transpose();
        MatrixXd A = m_G * B;
        const double lambda = m_regFact * A.norm();
        A.diagonal().array() += lambda;
        const int status = A.allFinite() ? inv(A) : -1;
        if (status != 0) {
            error = QStringLiteral("inv() - got error from calling function %1().").arg(QLatin1String(m_invStep));
            return -1;
        }
        // A holds the inverse by now.
        m_K = B * A;
        m_Kt = m_K.transpose();
    } else if (method == MVB) {
        for (int k = 0; k < n; ++k)
            if (m_seen[size_t(k)]) m_G.middleCols(3 * k, 3) /= m_G.middleCols(3 * k, 3).norm();
    } else {
        m_blockInverse.assign(size_t(n), Matrix3d::Zero());
        for (int k = 0; k < n; ++k) {
            if (!m_seen[size_t(k)]) continue;
            const auto Gk = m_G.middleCols(3 * k, 3);
            const Matrix3d M = Gk.transpose() * Gk;
            // A block of rank below 3, as with fewer than three rows, cannot separate the three
            // components, so its source point drops out.
            if (!inverse3(M, m_blockInverse[size_t(k)])) m_seen[size_t(k)] = 0;
        }
    }
    m_C.resize(m, m);
    m_eigVec.resize(m, m);
    m_eigVal.resize(m);
    return 0;
}

void RastelSolver::fill(std::vector<float> &reliability, float value) const
{
    reliability.assign(size_t(m_G.cols()), value);
}

int RastelSolver::solve(const MatrixXd &D, int column, VectorXd &result, std::vector<float> &reliability,
                        QString &error)
{
    return solveAny(D, column, result, reliability, error);
}

int RastelSolver::solve(const Eigen::MatrixXcd &D, int column, VectorXd &result, std::vector<float> &reliability,
                        QString &error)
{
    return solveAny(D, column, result, reliability, error);
}

// Common path of real and complex data. The result is cleared first, so a method may skip a source
// point and leave zeros there. Returning 0 for a window without an answer lets the caller go on
// with the next one; reliability 0 marks the gap.
template <typename Matrix>
int RastelSolver::solveAny(const Matrix &D, int column, VectorXd &result, std::vector<float> &reliability,
                           QString &error)
{
    const int n = sources();
    result.setZero(3 * n);
    reliability.resize(size_t(3 * n));
    // A window holding a non-number has no answer at any source.
    if (!D.allFinite()) {
        fill(reliability, 0.0f);
        return 0;
    }
    if (m_method == WMN) {
        result = (m_K * D.col(0)).cwiseAbs();
        for (int k = 0; k < n; ++k) {
            const float r = m_seen[size_t(k)] ? 1.0f : 0.0f;
            for (int c = 0; c < 3; ++c) reliability[size_t(3 * k + c)] = r;
        }
        return 0;
    }
    // dipoleFit() returns nothing, so the comma supplies its status 0.
    const int status =
        m_method == MVB ? beamformer(D, column, result, reliability, error) : (dipoleFit(D.col(0), D.norm() > 0.0, result, reliability), 0);
    // Whatever overflowed on the way (data near the limits of double) is no answer either.
    for (int k = 0; k < n; ++k)
        if (!result.segment(3 * k, 3).allFinite()) {
            result.segment(3 * k, 3).setZero();
            for (int c = 0; c < 3; ++c) reliability[size_t(3 * k + c)] = 0.0f;
        }
    return status;
}

// Expects result to be zero on entry and fills in just the source points it can solve.
template <typename Matrix>
int RastelSolver::beamformer(const Matrix &D, int column, VectorXd &result, std::vector<float> &reliability,
                             QString &error)
{
    const int n = sources();
    for (int k = 0; k < n; ++k)
        for (int c = 0; c < 3; ++c) reliability[size_t(3 * k + c)] = m_seen[size_t(k)] ? 1.0f : 0.0f;
    // An all-zero window leaves zero results with reliability 1 at the seen points. Its covariance
    // would have no positive eigenvalue and would wrongly count as unsolvable.
    if (!(D.norm() > 0.0)) return 0;

    m_C = covariance(D);
    // A window shorter than the number of rows gives a covariance without full rank; with one
    // sample the rank is 1. Adding a fraction of its norm to the diagonal makes it invertible.
    const double alpha = m_regFact * m_C.norm();
    m_C.diagonal().array() += alpha;
    if (eig_sym(m_C, m_eigVal, m_eigVec) != 0) {
        error = QStringLiteral(" Rastel::calculate() - Error - function eig_sym() returned with error.");
        return -1;
    }
    // A covariance without a positive spectrum (it cannot be inverted) has no answer.
    if (!m_eigVal.allFinite() || !(m_eigVal.minCoeff() > 0.0) || !m_eigVec.allFinite()) {
        fill(reliability, 0.0f);
        return 0;
    }
    m_Cinv = m_eigVec * m_eigVal.cwiseInverse().asDiagonal() * m_eigVec.transpose();
    if (!m_Cinv.allFinite()) {
        fill(reliability, 0.0f);
        return 0;
    }
    int dominant = 0;
    double largest = std::fabs(m_eigVal(0));
    for (int i = 1; i < m_eigVal.size(); ++i)
        if (std::fabs(m_eigVal(i)) >= largest) {
            largest = std::fabs(m_eigVal(i));
            dominant = i;
        }
    // P1 x = v (v' x) / lambda_max, applied to the filtered sample once for every source.
    const auto v = m_eigVec.col(dominant);
    const auto x = D.col(column);
    const auto p = (v * (v.transpose() * x)) / m_eigVal(dominant);
    // Computed once for all source points; each one then takes its own three columns.
    m_CinvG.noalias() = m_Cinv * m_G;
    for (int k = 0; k < n; ++k) {
        if (!m_seen[size_t(k)]) continue;
        const auto Gk = m_G.middleCols(3 * k, 3);
        const Matrix3d M = Gk.transpose() * m_CinvG.middleCols(3 * k, 3);
        Matrix3d T;
        // A singular block costs just this source point its answer; the loop goes on with the
        // others.
        if (!inverse3(M, T)) {
            for (int c = 0; c < 3; ++c) reliability[size_t(3 * k + c)] = 0.0f;
            continue;
        }
        const auto y = (T * (Gk.transpose() * p)).eval();
        for (int c = 0; c < 3; ++c) result(3 * k + c) = std::abs(y(c));
    }
    return 0;
}

// Fits each seen source point alone by least squares, q = (Gk' Gk)^-1 Gk' d, and keeps the one
// that explains the data best. That point alone gets magnitudes; the others stay 0 but keep
// reliability 1 if seen.
template <typename Vector>
void RastelSolver::dipoleFit(const Vector &d, bool usable, VectorXd &result, std::vector<float> &reliability)
{
    const int n = sources();
    // Evaluated once here, so that the loop reads segments of it and does not repeat the product
    // for each source point.
    const auto Gtd = (m_G.transpose() * d).eval();
    // The first source point with the smallest residual of the data outside its block's span.
    int best = 0;
    double smallest = DBL_MAX;
    for (int k = 0; k < n; ++k) {
        const float r = m_seen[size_t(k)] ? 1.0f : 0.0f;
        for (int c = 0; c < 3; ++c) reliability[size_t(3 * k + c)] = r;
        if (!m_seen[size_t(k)]) continue;
        const auto q = (m_blockInverse[size_t(k)] * Gtd.segment(3 * k, 3)).eval();
        const auto residual = (d - m_G.middleCols(3 * k, 3) * q).eval();
        double e = 0.0;
        for (int i = 0; i < residual.size(); ++i) e += squaredModulus(residual(i));
        // The strict comparison keeps the first of equal residuals, and a residual that is not a
        // number cannot win.
        if (e < smallest) {
            smallest = e;
            best = k;
        }
    }
    // Without data above zero there is nothing to fit. If no source point was chosen, best is
    // still 0, and the second test stops there when point 0 is not seen.
    if (!usable || !m_seen[size_t(best)]) return;
    const auto q = (m_blockInverse[size_t(best)] * Gtd.segment(3 * best, 3)).eval();
    for (int c = 0; c < 3; ++c) result(3 * best + c) = std::abs(q(c));
}
