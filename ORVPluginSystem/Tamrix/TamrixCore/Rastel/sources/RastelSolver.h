#pragma once
// The inverse solutions of the source-localisation module on the referenced lead field G
// (m rows, three columns per source point): the regularised, depth-weighted minimum norm (WMN),
// the beamformer of a window's covariance (MVB) and the best single dipole (LDF). One position's
// data give 3N magnitudes and a reliability per value: 0 where the solution has no answer (a
// source the electrodes do not see, a singular 3 x 3 block, a window holding NaN or a
// covariance without a positive spectrum), and then the magnitude is 0, never NaN or infinite.
#include <Eigen/Dense>

#include <QString>

#include <complex>
#include <vector>

class RastelSolver
{
public:
    enum Method { WMN = 0, MVB = 1, LDF = 2 };

    // Takes G and prepares what the method needs once (for WMN the whole operator). 0, or -1
    // with `error` when the inversion fails.
    int prepare(Method method, const Eigen::MatrixXd &G, double regFact, double weightPot, QString &error);

    // One position: D holds the re-referenced window (m x L'; one column for WMN and LDF).
    // `column` is the window column MVB applies its filter to. 0, or -1 with `error` when the
    // eigen-decomposition fails.
    int solve(const Eigen::MatrixXd &D, int column, Eigen::VectorXd &result, std::vector<float> &reliability,
              QString &error);
    int solve(const Eigen::MatrixXcd &D, int column, Eigen::VectorXd &result, std::vector<float> &reliability,
              QString &error);

    // The WMN operator K (3N x m) and its transpose; empty for the other methods.
    const Eigen::MatrixXd &wmnOperator() const { return m_K; }
    const Eigen::MatrixXd &wmnOperatorTransposed() const { return m_Kt; }
    // Whether the electrodes see source point k (its values can be reliable).
    bool seen(int k) const { return m_seen[size_t(k)] != 0; }
    // The lead field the method works on (for MVB with every block scaled to norm 1).
    const Eigen::MatrixXd &leadField() const { return m_G; }
    int sources() const { return int(m_G.cols() / 3); }

    // The inverse of a general matrix in place (LU); 0 or the LAPACK status.
    int inv(Eigen::MatrixXd &A);
    // Eigenvalues (ascending) and eigenvectors of a symmetric matrix; A is overwritten. 0 or -1.
    int eig_sym(Eigen::MatrixXd &A, Eigen::VectorXd &w, Eigen::MatrixXd &V);
    // The inverse of a 3 x 3 matrix by its adjugate; false (and `inverse` untouched) when the
    // matrix is singular to working precision or not finite.
    static bool inverse3(const Eigen::Matrix3d &M, Eigen::Matrix3d &inverse);

private:
    template <typename Matrix>
    int solveAny(const Matrix &D, int column, Eigen::VectorXd &result, std::vector<float> &reliability,
                 QString &error);
    template <typename Matrix>
    int beamformer(const Matrix &D, int column, Eigen::VectorXd &result, std::vector<float> &reliability,
                   QString &error);
    template <typename Vector>
    void dipoleFit(const Vector &d, bool usable, Eigen::VectorXd &result, std::vector<float> &reliability);
    void fill(std::vector<float> &reliability, float value) const;

    Method m_method = WMN;
    Eigen::MatrixXd m_G;  // m x 3N
    Eigen::MatrixXd m_K;  // WMN: 3N x m
    Eigen::MatrixXd m_Kt;
    std::vector<char> m_seen;  // per source point: its block gives an answer
    std::vector<Eigen::Matrix3d> m_blockInverse;  // LDF: (G_k' G_k)^-1
    double m_regFact = 0.001;
    const char *m_invStep = "ORV_dgetrf";

    // Working storage, kept between positions.
    Eigen::MatrixXd m_C, m_eigVec, m_Cinv, m_CinvG;
    Eigen::VectorXd m_eigVal;
    std::vector<int> m_ipiv, m_isuppz;
    std::vector<double> m_work;
};
