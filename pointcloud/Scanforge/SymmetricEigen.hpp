#pragma once
// Small dense matrices of the point-cloud library and the eigen decomposition of a symmetric 3 x 3
// matrix by threshold Jacobi rotations, without any matrix library: the normal-vector method calls
// it once per point, so it works in place on the packed six entries.
#include <cmath>
#include <cstdint>

namespace Eagle {

// A symmetric n x n matrix stored as its lower triangle, row by row: for n = 3 the six entries
// xx, xy, yy, xz, yz, zz.
template <int n, class T> struct LowerTriangular {
    static constexpr int size = n * (n + 1) / 2;
    T entries[size];

    // The storage index of every (row, column), symmetric.
    using IndexTable = uint32_t[n][n];
    static const IndexTable& index()
    {
        static const struct Table {
            IndexTable t;
            Table()
            {
                for (int r = 0; r < n; ++r)
                    for (int c = 0; c <= r; ++c)
                        t[r][c] = t[c][r] = uint32_t(r * (r + 1) / 2 + c);
            }
        } table;
        return table.t;
    }

    T& operator()(int r, int c) { return entries[index()[r][c]]; }
    T const& operator()(int r, int c) const { return entries[index()[r][c]]; }
};

// An n x n matrix in rows.
template <int n, class T> struct Quadratic {
    T rows[n][n];
    T* operator[](int r) { return rows[r]; }
    T const* operator[](int r) const { return rows[r]; }
};

// A row of n values.
template <int n, class T> struct Row {
    T values[n];
    T& operator[](int k) { return values[k]; }
    T const& operator[](int k) const { return values[k]; }
};

// Eigenvectors (rows of q) and eigenvalues (value k belongs to row k) of the symmetric matrix a,
// which is overwritten; neither is sorted. The thresholds start at a third of the matrix's scale
// and shrink by thirds down to tolerance / 3 of it.
template <int n, class T>
void UnsortedEigenVectors(LowerTriangular<n, T>& a, Quadratic<n, T>& q, Row<n, T>& lambda, T tolerance);

template <> inline void UnsortedEigenVectors<3, double>(LowerTriangular<3, double>& a, Quadratic<3, double>& q,
                                                        Row<3, double>& lambda, double tolerance)
{
    double* e = a.entries; // 0 xx, 1 xy, 2 yy, 3 xz, 4 yz, 5 zz
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            q[r][c] = r == c ? 1.0 : 0.0;

    const double scale = 2 * (e[1] * e[1] + e[3] * e[3]) + e[2] * e[2] + e[4] * e[4];
    if (scale > 0) {
        const double f = std::sqrt(2 * scale);
        const double stop = tolerance / 3 * f;
        if (stop < f) {
            const auto rotate = [&](int j, int l) {
                const int m = 3 - j - l;
                double& ajj = a(j, j);
                double& all = a(l, l);
                double& alj = a(l, j);
                double& amj = a(m, j);
                double& aml = a(m, l);
                const double c = alj;
                const double d = (ajj - all) / 2;
                const double r = std::sqrt(c * c + d * d);
                const double mu = d >= 0 ? -c / r : c / r;
                const double s = mu / std::sqrt(2 * (1 + std::sqrt(1 - mu * mu)));
                const double co = std::sqrt(1 - s * s);
                const double jj = ajj, ll = all;
                ajj = jj * co * co - 2 * c * s * co + ll * s * s;
                all = ll * co * co + jj * s * s + 2 * c * s * co;
                alj = (co * co - s * s) * c + (jj - ll) * s * co;
                const double xj = amj, xl = aml;
                amj = co * xj - s * xl;
                aml = s * xj + co * xl;
                for (int k = 0; k < 3; ++k) {
                    const double qj = q[j][k], ql = q[l][k];
                    q[j][k] = co * qj - s * ql;
                    q[l][k] = s * qj + co * ql;
                }
            };
            static const int pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
            double threshold = f / 3;
            // Each level converges in a few sweeps; the bound only guards against a matrix whose
            // rounding keeps an entry at the threshold.
            for (int sweeps = 0; sweeps < 1000;) {
                bool rotated = false;
                for (const auto& p : pairs)
                    if (std::fabs(a(p[1], p[0])) >= threshold) {
                        rotate(p[0], p[1]);
                        rotated = true;
                    }
                if (rotated) {
                    ++sweeps;
                    continue;
                }
                if (stop >= threshold)
                    break;
                threshold /= 3;
            }
        }
    }
    lambda[0] = e[0];
    lambda[1] = e[2];
    lambda[2] = e[5];
}

} // namespace Eagle
