// Column-major single-precision matrices acting on column vectors: a point p
// maps to M·p, and in a product A·B, B applies first. Products evaluate each
// element as a left-to-right sum over the columns of the left factor.
#pragma once

#include <array>

#include "core/math/vec.h"

namespace zerel {

// Default-constructed matrices are the identity.
struct Mat3 {
    std::array<Vec3, 3> columns{Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}};

    static Mat3 identity() { return {}; }
    float at(int row, int column) const { return columns[column][row]; }
    // Compared element by element as numbers (-0 equals 0).
    bool operator==(const Mat3&) const = default;
};

struct Mat4 {
    std::array<Vec4, 4> columns{Vec4{1, 0, 0, 0}, Vec4{0, 1, 0, 0}, Vec4{0, 0, 1, 0}, Vec4{0, 0, 0, 1}};

    static Mat4 identity() { return {}; }
    static Mat4 translation(Vec3 t) {
        Mat4 m;
        m.columns[3] = {t.x, t.y, t.z, 1.0f};
        return m;
    }
    float at(int row, int column) const { return columns[column][row]; }
    float& at(int row, int column) { return columns[column][row]; }
    // Compared element by element as numbers (-0 equals 0).
    bool operator==(const Mat4&) const = default;
};

inline Vec3 operator*(const Mat3& m, Vec3 v) {
    return m.columns[0] * v.x + m.columns[1] * v.y + m.columns[2] * v.z;
}

inline Vec4 operator*(const Mat4& m, Vec4 v) {
    return m.columns[0] * v.x + m.columns[1] * v.y + m.columns[2] * v.z + m.columns[3] * v.w;
}

Mat3 operator*(const Mat3& a, const Mat3& b);
Mat4 operator*(const Mat4& a, const Mat4& b);

// M·(p, 1) and M·(d, 0), without the divide by w (the matrices here are affine).
inline Vec3 transform_point(const Mat4& m, Vec3 p) { return (m * Vec4{p.x, p.y, p.z, 1.0f}).xyz(); }
inline Vec3 transform_vector(const Mat4& m, Vec3 d) { return (m * Vec4{d.x, d.y, d.z, 0.0f}).xyz(); }

Mat4 transpose(const Mat4& m);

// Determinant of the full 4×4 matrix, by the same cofactor expansion as inverse().
float determinant(const Mat4& m);

// General 4×4 inverse by cofactors, each multiplied by the reciprocal of the
// determinant. There is no test for a singular matrix: a zero determinant gives
// infinities and NaNs, which callers either reject or let run through.
Mat4 inverse(const Mat4& m);

bool is_finite(const Mat4& m);

}  // namespace zerel
