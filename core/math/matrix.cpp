// Matrix products, determinant and cofactor inverse.
#include "core/math/matrix.h"

#include <cmath>

namespace zerel {

Mat3 operator*(const Mat3& a, const Mat3& b) {
    Mat3 r;
    // Column c of the product is a applied to column c of b, so rounding follows the matrix-vector
    // operator.
    for (int c = 0; c < 3; ++c) r.columns[c] = a * b.columns[c];
    return r;
}

Mat4 operator*(const Mat4& a, const Mat4& b) {
    Mat4 r;
    for (int c = 0; c < 4; ++c) r.columns[c] = a * b.columns[c];
    return r;
}

Mat4 transpose(const Mat4& m) {
    Mat4 r;
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column) r.at(row, column) = m.at(column, row);
    // The result is built in a separate matrix, so a caller may assign it back to the argument.
    return r;
}

namespace {

// The twelve 2×2 minors of the top two and bottom two rows (Laplace expansion
// along the row pairs), shared by the determinant and the inverse so that both
// round the same way.
struct Minors {
    // s minors come from rows 0 and 1, c minors from rows 2 and 3. The index names the column
    // pair: 0 is (0,1), 1 is (0,2), 2 is (0,3), 3 is (1,2), 4 is (1,3), 5 is (2,3).
    float s0, s1, s2, s3, s4, s5;
    float c0, c1, c2, c3, c4, c5;
    float det;
};

Minors minors(const Mat4& m) {
    auto a = [&](int row, int column) { return m.at(row, column); };
    Minors n{};
    n.s0 = a(0, 0) * a(1, 1) - a(1, 0) * a(0, 1);
    n.s1 = a(0, 0) * a(1, 2) - a(1, 0) * a(0, 2);
    n.s2 = a(0, 0) * a(1, 3) - a(1, 0) * a(0, 3);
    n.s3 = a(0, 1) * a(1, 2) - a(1, 1) * a(0, 2);
    n.s4 = a(0, 1) * a(1, 3) - a(1, 1) * a(0, 3);
    n.s5 = a(0, 2) * a(1, 3) - a(1, 2) * a(0, 3);
    n.c5 = a(2, 2) * a(3, 3) - a(3, 2) * a(2, 3);
    n.c4 = a(2, 1) * a(3, 3) - a(3, 1) * a(2, 3);
    n.c3 = a(2, 1) * a(3, 2) - a(3, 1) * a(2, 2);
    n.c2 = a(2, 0) * a(3, 3) - a(3, 0) * a(2, 3);
    n.c1 = a(2, 0) * a(3, 2) - a(3, 0) * a(2, 2);
    n.c0 = a(2, 0) * a(3, 1) - a(3, 0) * a(2, 1);
    // Each s minor meets the c minor of the two remaining columns, so the indices add up to 5. For
    // diag(2, 3, 4, 1) only s0 = 6 and c5 = 4 are non-zero, giving 24.
    n.det = n.s0 * n.c5 - n.s1 * n.c4 + n.s2 * n.c3 + n.s3 * n.c2 - n.s4 * n.c1 + n.s5 * n.c0;
    return n;
}

}  // namespace

float determinant(const Mat4& m) { return minors(m).det; }

Mat4 inverse(const Mat4& m) {
    auto a = [&](int row, int column) { return m.at(row, column); };
    const Minors n = minors(m);
    // A zero determinant makes k infinite, and every element then ends up infinite or NaN, which
    // is_finite() detects.
    const float k = 1.0f / n.det;
    Mat4 r;
    // Result columns 0 and 1 combine the c minors with rows 1 and 0 of m; columns 2 and 3 combine
    // the s minors with rows 3 and 2. The signs alternate like a chessboard. For diag(2, 3, 4, 1)
    // this element is 3 · 4 / 24 = 0.5.
    r.at(0, 0) = (a(1, 1) * n.c5 - a(1, 2) * n.c4 + a(1, 3) * n.c3) * k;
    r.at(0, 1) = (-a(0, 1) * n.c5 + a(0, 2) * n.c4 - a(0, 3) * n.c3) * k;
    r.at(0, 2) = (a(3, 1) * n.s5 - a(3, 2) * n.s4 + a(3, 3) * n.s3) * k;
    r.at(0, 3) = (-a(2, 1) * n.s5 + a(2, 2) * n.s4 - a(2, 3) * n.s3) * k;
    r.at(1, 0) = (-a(1, 0) * n.c5 + a(1, 2) * n.c2 - a(1, 3) * n.c1) * k;
    r.at(1, 1) = (a(0, 0) * n.c5 - a(0, 2) * n.c2 + a(0, 3) * n.c1) * k;
    r.at(1, 2) = (-a(3, 0) * n.s5 + a(3, 2) * n.s2 - a(3, 3) * n.s1) * k;
    r.at(1, 3) = (a(2, 0) * n.s5 - a(2, 2) * n.s2 + a(2, 3) * n.s1) * k;
    r.at(2, 0) = (a(1, 0) * n.c4 - a(1, 1) * n.c2 + a(1, 3) * n.c0) * k;
    r.at(2, 1) = (-a(0, 0) * n.c4 + a(0, 1) * n.c2 - a(0, 3) * n.c0) * k;
    r.at(2, 2) = (a(3, 0) * n.s4 - a(3, 1) * n.s2 + a(3, 3) * n.s0) * k;
    r.at(2, 3) = (-a(2, 0) * n.s4 + a(2, 1) * n.s2 - a(2, 3) * n.s0) * k;
    r.at(3, 0) = (-a(1, 0) * n.c3 + a(1, 1) * n.c1 - a(1, 2) * n.c0) * k;
    r.at(3, 1) = (a(0, 0) * n.c3 - a(0, 1) * n.c1 + a(0, 2) * n.c0) * k;
    r.at(3, 2) = (-a(3, 0) * n.s3 + a(3, 1) * n.s1 - a(3, 2) * n.s0) * k;
    r.at(3, 3) = (a(2, 0) * n.s3 - a(2, 1) * n.s1 + a(2, 2) * n.s0) * k;
    return r;
}

bool is_finite(const Mat4& m) {
    // One infinite or NaN component in any column is enough to reject the matrix.
    for (const Vec4& c : m.columns)
        if (!std::isfinite(c.x) || !std::isfinite(c.y) || !std::isfinite(c.z) || !std::isfinite(c.w))
            return false;
    return true;
}

}  // namespace zerel
