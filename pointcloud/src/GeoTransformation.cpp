#include <Scanforge/GeoTransformation.hpp>

#include <fiberarrays/StringUtil.hpp>

#include <Eigen/QR>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <vector>

#include <locale.h>
#include <stdlib.h>

using Eagle::PhysicalSpace::point;

namespace {

constexpr long double pi = 3.14159265358979323846264338327950288L;

// Both conversions run in extended precision and round once to double; the stored central meridians
// of the zones depend on it.
inline double toRadians(double degrees)
{
    return static_cast<double>(static_cast<long double>(degrees) * pi / 180.0L);
}

inline double toDegrees(double radians)
{
    return static_cast<double>(static_cast<long double>(radians) * 57.295779513082320877L);
}

constexpr double arcSecond = 4.84813681109536e-6; // radians

// sin kα and cos kα for k = 2, 4, 6, 8 from sin α and cos α: one sine and cosine per point instead of
// one per multiple.
struct MultipleAngles {
    double s2, c2, s4, c4, s6, s8;

    MultipleAngles(double s, double c)
        : s2(2.0 * s * c), c2((c - s) * (c + s)), s4(2.0 * s2 * c2), c4((c2 - s2) * (c2 + s2)), s6(s4 * c2 + c4 * s2),
          s8(2.0 * s4 * c4)
    {
    }
};

// The meridian arc a(A0 φ − A2 sin 2φ + A4 sin 4φ − A6 sin 6φ) from φ, sin φ and cos φ.
inline double meridianArc(const TransverseMercatorProjectionParameter& z, double phi, double s, double c)
{
    const MultipleAngles m(s, c);
    return z.a * (z.A0 * phi - z.A2 * m.s2 + z.A4 * m.s4 - z.A6 * m.s6);
}

// What both series take of a latitude: sec φ, tan φ, √(1 − e² sin²φ), ν, ψ and their powers.
struct LatitudeTerms {
    double sec, t, t2, t4, t6, rootEs, nu, psi, psi2, psi3, psi4;

    LatitudeTerms(const TransverseMercatorProjectionParameter& z, double s, double c)
    {
        sec = 1.0 / c;
        t = s * sec;
        t2 = t * t;
        t4 = t2 * t2;
        t6 = t4 * t2;
        const double es = 1.0 - z.e2 * s * s;
        rootEs = std::sqrt(es);
        nu = z.a / rootEs;
        psi = es * (1.0 / (1.0 - z.e2));
        psi2 = psi * psi;
        psi3 = psi2 * psi;
        psi4 = psi2 * psi2;
    }
};

inline double meridianArcAtOrigin(const TransverseMercatorProjectionParameter& z)
{
    // Every named zone has its origin on the equator, where the arc is exactly 0.
    return z.phi0 == 0.0 ? 0.0 : z.computeM0();
}

// μ, the rectifying latitude of a northing.
inline double rectifyingLatitude(const TransverseMercatorProjectionParameter& z, double northing)
{
    // Reciprocals rather than quotients keep the divisions off the inverse projection's critical path.
    return (meridianArcAtOrigin(z) + (northing - z.falseNorthing) * (1.0 / z.k0)) * (1.0 / z.G);
}

// The footpoint latitude φ′ = μ + δ of a northing, with sin φ′ and cos φ′ (s, c), from μ, sin μ and
// cos μ (sm, cm). δ, the series in sin 2kμ, stays below 0.003 rad for every ellipsoid of the zones, so
// sin δ and cos δ are exact to a few units of the last place from their series to δ⁵ and δ⁶, and the
// angle sums give φ′'s sine and cosine without a second call.
inline double footpointLatitude(const TransverseMercatorProjectionParameter& z, double mu, double sm, double cm,
                                double& s, double& c)
{
    const double n = z.n;
    const double n2 = n * n;
    const double n3 = n2 * n;
    const double n4 = n2 * n2;
    const MultipleAngles m(sm, cm);
    const double phi = mu + (3.0 * n / 2.0 - 27.0 * n3 / 32.0) * m.s2 + (21.0 * n2 / 16.0 - 55.0 * n4 / 32.0) * m.s4 +
                       (151.0 * n3 / 96.0) * m.s6 + (1097.0 * n4 / 512.0) * m.s8;
    const double d = phi - mu;
    const double d2 = d * d;
    const double sd = d * (1.0 - d2 * (1.0 / 6.0 - d2 * (1.0 / 120.0)));
    const double cd = 1.0 - d2 * (0.5 - d2 * (1.0 / 24.0 - d2 * (1.0 / 720.0)));
    s = sm * cd + cm * sd;
    c = cm * cd - sm * sd;
    return phi;
}

// The inverse projection of a point from μ, sin μ and cos μ of its northing; the same steps in both forms,
// so that they answer alike.
inline point inverseProjectionFrom(const point& p, const TransverseMercatorProjectionParameter& z, double mu, double sm,
                                   double cm)
{
    const double E = p[0] - z.falseEasting;
    double sF, cF;
    const double phiF = footpointLatitude(z, mu, sm, cm, sF, cF);
    const LatitudeTerms l(z, sF, cF);
    // x = E′ / (k0 ν′) and T = t′ E′ x / (2 k0 ρ′), with 1/ν′ = √(1 − e² sin²φ′) / a and ρ′ = ν′/ψ′:
    // products only, the one quotient taken aside; the series' constant divisors too are reciprocals.
    const double inverseK0A = 1.0 / (z.k0 * z.a);
    const double x = E * l.rootEs * inverseK0A;
    const double T = l.t * E * x * l.psi * l.rootEs * (0.5 * inverseK0A);
    const double x2 = x * x;
    const double x3 = x2 * x;
    const double x4 = x2 * x2;
    const double x5 = x4 * x;
    const double x6 = x4 * x2;
    const double x7 = x6 * x;

    const double phi = phiF - T + T * (x2 * (1.0 / 12.0)) * (-4.0 * l.psi2 + 9.0 * l.psi * (1.0 - l.t2) + 12.0 * l.t2) -
                       T * (x4 * (1.0 / 360.0)) *
                           (8.0 * l.psi4 * (11.0 - 24.0 * l.t2) - 12.0 * l.psi3 * (21.0 - 71.0 * l.t2) +
                            15.0 * l.psi2 * (15.0 - 98.0 * l.t2 + 15.0 * l.t4) +
                            180.0 * l.psi * (5.0 * l.t2 - 3.0 * l.t4) + 360.0 * l.t4) +
                       T * (x6 * (1.0 / 20160.0)) * (1385.0 + 3633.0 * l.t2 + 4095.0 * l.t4 + 1575.0 * l.t6);

    const double lambda =
        z.lambda0 + l.sec * (x - (x3 * (1.0 / 6.0)) * (l.psi + 2.0 * l.t2) +
                             (x5 * (1.0 / 120.0)) * (-4.0 * l.psi3 * (1.0 - 6.0 * l.t2) + l.psi2 * (9.0 - 68.0 * l.t2) +
                                                     72.0 * l.psi * l.t2 + 24.0 * l.t4) -
                             (x7 * (1.0 / 5040.0)) * (61.0 + 662.0 * l.t2 + 1320.0 * l.t4 + 720.0 * l.t6));

    return point(toDegrees(lambda), toDegrees(phi), p[2]);
}

// A number as atof reads it in the "C" locale, whatever locale the process runs in: a leading number,
// the rest of the text ignored, 0 when there is none.
double readNumber(const std::string& text)
{
    static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    return cLocale ? strtod_l(text.c_str(), nullptr, cLocale) : std::atof(text.c_str());
}

void setZone(TransverseMercatorProjectionParameter& z, const Ellipsoid& e, double centralMeridianDegrees,
             double falseNorthing, double falseEasting, double k0)
{
    z.a = e.a;
    z.b = e.b;
    z.f = e.f;
    z.e2 = e.e2;
    z.ep2 = e.ep2;
    z.phi0 = 0.0;
    z.lambda0 = toRadians(centralMeridianDegrees);
    z.falseNorthing = falseNorthing;
    z.falseEasting = falseEasting;
    z.k0 = k0;
    z.setValues();
}

Ellipsoid bessel()
{
    Ellipsoid e;
    e.Bessel();
    return e;
}

Ellipsoid grs80()
{
    Ellipsoid e;
    e.GRS80();
    return e;
}

void setHelmert(HelmertTransformation& h, double tx, double ty, double tz, double rx, double ry, double rz, double ppm)
{
    h.translation = Eagle::PhysicalSpace::vector(tx, ty, tz);
    h.rotationX = rx;
    h.rotationY = ry;
    h.rotationZ = rz;
    h.scale = ppm;
    h.modify();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Ellipsoid

void Ellipsoid::setValues()
{
    b = (1.0 - f) * a;
    e2 = 1.0 - (b * b) / (a * a);
    ep2 = (a * a) / (b * b) - 1.0;
}

double Ellipsoid::getNu(const double& phi) const
{
    const double s = std::sin(phi);
    return a / std::sqrt(1.0 - e2 * s * s);
}

double Ellipsoid::getRho(const double& phi) const
{
    const double s = std::sin(phi);
    return a * (1.0 - e2) / std::pow(1.0 - e2 * s * s, 1.5);
}

double Ellipsoid::getPsi(const double& phi) const
{
    const double s = std::sin(phi);
    return (1.0 - e2 * s * s) / (1.0 - e2);
}

void Ellipsoid::WGS84()
{
    a = 6378137.0;
    f = 1.0 / 298.257223563;
    setValues();
}

void Ellipsoid::Bessel()
{
    a = 6377397.155;
    f = 1.0 / 299.1528128;
    setValues();
}

void Ellipsoid::GRS80()
{
    a = 6378137.0;
    f = 1.0 / 298.2572221;
    setValues();
}

// ---------------------------------------------------------------------------------------------
// Helmert

void HelmertTransformation::modify()
{
    rotationX *= arcSecond;
    rotationY *= arcSecond;
    rotationZ *= arcSecond;
    scale = 1e-6 * scale + 1.0;
}

void HelmertTransformation::dhdn_south()
{
    setHelmert(*this, 597.1, 71.4, 412.1, -0.894, -0.068, 1.563, 7.58);
}

void HelmertTransformation::dhdn_centre()
{
    setHelmert(*this, 584.8, 67.0, 400.3, -0.105, -0.013, 2.378, 10.29);
}

void HelmertTransformation::dhdn_north()
{
    setHelmert(*this, 590.5, 69.5, 411.6, 0.796, 0.052, 3.601, 8.3);
}

void HelmertTransformation::ch1903()
{
    setHelmert(*this, 674.374, 15.056, 405.346, 0.0, 0.0, 0.0, 0.0);
}

void HelmertTransformation::mgi()
{
    setHelmert(*this, -577.326, -90.129, -463.919, 5.1354, 1.4742, 5.2974, -2.423);
}

void HelmertTransformation::wgs84_to_bessel()
{
    setHelmert(*this, -598.1, -73.7, -418.2, 0.202, 0.045, -2.455, -6.7);
}

// ---------------------------------------------------------------------------------------------
// Transverse Mercator zone

void TransverseMercatorProjectionParameter::setValues()
{
    const double e4 = e2 * e2;
    const double e6 = e2 * e4;
    A0 = 1.0 - e2 / 4.0 - 3.0 * e4 / 64.0 - 5.0 * e6 / 256.0;
    A2 = (3.0 / 8.0) * (e2 + e4 / 4.0 + 15.0 * e6 / 128.0);
    A4 = (15.0 / 256.0) * (e4 + 3.0 * e6 / 4.0);
    A6 = 35.0 * e6 / 3072.0;
    n = (a - b) / (a + b);
    const double n2 = n * n;
    G = a * (1.0 - n) * (1.0 - n2) * (1.0 + 9.0 * n2 / 4.0 + 225.0 * n2 * n2 / 64.0);
}

double TransverseMercatorProjectionParameter::computeM(const double& phi) const
{
    return meridianArc(*this, phi, std::sin(phi), std::cos(phi));
}

double TransverseMercatorProjectionParameter::computeM0() const
{
    return computeM(phi0);
}

double TransverseMercatorProjectionParameter::computePhi(const double& northing) const
{
    const double mu = rectifyingLatitude(*this, northing);
    double s, c;
    return footpointLatitude(*this, mu, std::sin(mu), std::cos(mu), s, c);
}

double TransverseMercatorProjectionParameter::computeNu(const double& phi) const
{
    const double s = std::sin(phi);
    return a / std::sqrt(1.0 - e2 * s * s);
}

double TransverseMercatorProjectionParameter::computePsi(const double& phi) const
{
    const double s = std::sin(phi);
    return (1.0 - e2 * s * s) / (1.0 - e2);
}

void TransverseMercatorProjectionParameter::GK2()
{
    setZone(*this, bessel(), 6.0, 0.0, 2500000.0, 1.0);
}
void TransverseMercatorProjectionParameter::GK3()
{
    setZone(*this, bessel(), 9.0, 0.0, 3500000.0, 1.0);
}
void TransverseMercatorProjectionParameter::GK4()
{
    setZone(*this, bessel(), 12.0, 0.0, 4500000.0, 1.0);
}
void TransverseMercatorProjectionParameter::GK5()
{
    setZone(*this, bessel(), 15.0, 0.0, 5500000.0, 1.0);
}
void TransverseMercatorProjectionParameter::UTM30N()
{
    setZone(*this, grs80(), -3.0, 0.0, 500000.0, 0.9996);
}
void TransverseMercatorProjectionParameter::UTM32N()
{
    setZone(*this, grs80(), 9.0, 0.0, 500000.0, 0.9996);
}
void TransverseMercatorProjectionParameter::UTM33N()
{
    setZone(*this, grs80(), 15.0, 0.0, 500000.0, 0.9996);
}
void TransverseMercatorProjectionParameter::GKCENTRAL()
{
    setZone(*this, bessel(), 13.0 + 20.0 / 60.0, -5000000.0, 0.0, 1.0);
}
void TransverseMercatorProjectionParameter::GKEAST()
{
    setZone(*this, bessel(), 16.0 + 20.0 / 60.0, -5000000.0, 0.0, 1.0);
}
void TransverseMercatorProjectionParameter::GKWEST()
{
    setZone(*this, bessel(), 10.0 + 20.0 / 60.0, -5000000.0, 0.0, 1.0);
}

// ---------------------------------------------------------------------------------------------
// Transformations

namespace {

// Fixed-point rounds φ <- atan((Z + e²ν(φ) sin φ) / p), starting from atan(Z/p), until a round moves φ
// by at most 1e-9; at most 50 rounds, and NaN ends them. The height takes the φ of the last round's
// start.
constexpr int maxLatitudeRounds = 50;
constexpr double latitudeTolerance = 1e-9;

// The rounds of a point off the axis, run in t = tan φ: free of trigonometric calls and short in latency.
//   with s = t/√(1 + t²):  ν s = a t / √(1 + (1 − e²) t²), so  t' = Z/p + (e² a / p) · t / root(t);
//   two latitudes lie within δ of each other exactly when |t' − t| <= tan δ · (1 + t t'),
//   and tan 1e-9 is 1e-9 in double.
struct TangentRounds {
    double Z, P, k, t0, c1, c2;
    double t, root, tNew;

    TangentRounds() = default;
    // Set up with the first round taken straight from X, Y, Z, without waiting for t0:
    // root(t0) = √(p² + (1 − e²) Z²) / p.
    TangentRounds(double P2, double P, double Z, double t0, const Ellipsoid& e)
        : Z(Z), P(P), k(1.0 - e.e2), t0(t0), t(t0)
    {
        const double inverseP = 1.0 / P;
        c1 = Z * inverseP;
        c2 = e.e2 * e.a * inverseP;
        const double q = std::sqrt(P2 + k * Z * Z);
        root = q * inverseP;
        tNew = c1 + (c2 * Z) / q;
    }

    bool done() const { return std::fabs(tNew - t) <= latitudeTolerance * (1.0 + t * tNew) || std::isnan(tNew); }
    void next()
    {
        t = tNew;
        root = std::sqrt(1.0 + k * t * t);
        tNew = c1 + (c2 * t) / root;
    }

    // The answer after the last round, from the longitude and φ0 = atan(t0).
    point result(double lambda, double phi0, const Ellipsoid& e) const
    {
        // p / cos φ − ν(φ) with 1/cos φ = √(1 + t²) and ν = a √(1 + t²) / root. Within metres of a pole
        // that form loses every digit (kilometres off), so within about 600 m of one (cos φ < 1e-4) the
        // height is Z / sin φ − (1 − e²) ν instead, with 1/sin φ = √(1 + t²) / t.
        constexpr double nearPole = 1e4;
        const double secant = std::sqrt(1.0 + t * t);
        const double h = std::fabs(t) > nearPole ? secant * (Z / t - k * e.a / root) : secant * (P - e.a / root);

        // atan(t') = atan(t0) + atan(d) with d = (t' − t0) / (1 + t0 t'); the rounds move φ by about e²/2
        // at most, where four terms of the arctangent series are exact in double.
        const double den = 1.0 + t0 * tNew;
        const double d = (tNew - t0) / den;
        double phi;
        if (den > 0.0 && std::fabs(d) < 0.01) {
            const double d2 = d * d;
            phi = phi0 + (d + d * d2 * (-1.0 / 3.0 + d2 * (1.0 / 5.0 - d2 * (1.0 / 7.0))));
        } else {
            phi = std::atan(tNew);
        }
        return point(toDegrees(lambda), toDegrees(phi), h);
    }
};

// On or next to the axis (and NaN input): the rounds in φ itself, which reach the pole.
point ellipsoidalOnAxis(double lambda, double P, double Z, double t0, const Ellipsoid& e)
{
    double phi = std::atan(t0);
    double s = std::sin(phi);
    double nu = e.a / std::sqrt(1.0 - e.e2 * s * s);
    double phiNew = std::atan((Z + e.e2 * nu * s) / P);
    for (int round = 1;
         round < maxLatitudeRounds && !(std::fabs(phiNew - phi) <= latitudeTolerance) && !std::isnan(phiNew); ++round) {
        phi = phiNew;
        s = std::sin(phi);
        nu = e.a / std::sqrt(1.0 - e.e2 * s * s);
        phiNew = std::atan((Z + e.e2 * nu * s) / P);
    }
    // p / cos φ is no height on the axis: Z / sin φ − (1 − e²) ν is.
    return point(toDegrees(lambda), toDegrees(phiNew), Z / std::sin(phi) - (1.0 - e.e2) * nu);
}

bool offTheAxis(double t0)
{
    return std::fabs(t0) < 1e100;
}

} // namespace

point cartesianToEllipsoidal(const point& p, const Ellipsoid& e)
{
    const double X = p[0];
    const double Y = p[1];
    const double Z = p[2];
    // Two-argument form: the one-argument arctangent of Y/X puts every X < 0 half a turn off.
    const double lambda = std::atan2(Y, X);
    const double P2 = X * X + Y * Y;
    const double P = std::sqrt(P2);
    const double t0 = Z / P;
    if (!offTheAxis(t0))
        return ellipsoidalOnAxis(lambda, P, Z, t0, e);

    TangentRounds r(P2, P, Z, t0, e);
    // Wanted at the end, computed while the rounds run.
    const double phi0 = std::atan(t0);
    for (int round = 1; round < maxLatitudeRounds && !r.done(); ++round)
        r.next();
    return r.result(lambda, phi0, e);
}

void cartesianToEllipsoidal(const point* geocentric, point* out, std::size_t n, const Ellipsoid& ellipsoid)
{
    // A copy that no store to out can touch.
    const Ellipsoid e = ellipsoid;
    // A point's rounds wait on each other's square root and division, and the count of rounds ends
    // what the processor may overlap of the next point. So the points of a batch take their rounds
    // side by side, each stopping at its own round, and the calls of the batch come first.
    constexpr std::size_t Batch = 16;
    double lambda[Batch], phi0[Batch], P[Batch], Z[Batch], t0[Batch];
    bool running[Batch];
    TangentRounds rounds[Batch];
    for (std::size_t first = 0; first < n; first += Batch) {
        const std::size_t count = std::min(Batch, n - first);
        for (std::size_t k = 0; k < count; ++k) {
            const point& p = geocentric[first + k];
            const double X = p[0];
            const double Y = p[1];
            Z[k] = p[2];
            lambda[k] = std::atan2(Y, X);
            const double P2 = X * X + Y * Y;
            P[k] = std::sqrt(P2);
            t0[k] = Z[k] / P[k];
            running[k] = offTheAxis(t0[k]);
            if (running[k]) {
                rounds[k] = TangentRounds(P2, P[k], Z[k], t0[k], e);
                phi0[k] = std::atan(t0[k]);
            }
        }
        for (int round = 1; round < maxLatitudeRounds; ++round) {
            bool any = false;
            for (std::size_t k = 0; k < count; ++k)
                if (running[k]) {
                    if (rounds[k].done()) {
                        running[k] = false;
                    } else {
                        rounds[k].next();
                        any = true;
                    }
                }
            if (!any)
                break;
        }
        for (std::size_t k = 0; k < count; ++k)
            out[first + k] = offTheAxis(t0[k]) ? rounds[k].result(lambda[k], phi0[k], e)
                                               : ellipsoidalOnAxis(lambda[k], P[k], Z[k], t0[k], e);
    }
}

point ellipsoidalToCartesian(const point& p, const Ellipsoid& e)
{
    const double lambda = toRadians(p[0]);
    const double phi = toRadians(p[1]);
    const double h = p[2];
    const double sp = std::sin(phi);
    const double cp = std::cos(phi);
    const double nu = e.a / std::sqrt(1.0 - e.e2 * sp * sp);
    return point((nu + h) * cp * std::cos(lambda), (nu + h) * cp * std::sin(lambda), ((1.0 - e.e2) * nu + h) * sp);
}

point transverseMercatorProjection(const point& p, const TransverseMercatorProjectionParameter& z)
{
    const double lambda = toRadians(p[0]);
    const double phi = toRadians(p[1]);
    const double s = std::sin(phi);
    const double c = std::cos(phi);
    const LatitudeTerms l(z, s, c);
    const double w = (lambda - z.lambda0) * c;
    const double w2 = w * w;
    const double w4 = w2 * w2;
    const double w6 = w4 * w2;

    const double easting =
        z.falseEasting + z.k0 * l.nu * w *
                             (1.0 + (w2 / 6.0) * (l.psi - l.t2) +
                              (w4 / 120.0) * (4.0 * l.psi3 * (1.0 - 6.0 * l.t2) + l.psi2 * (1.0 + 8.0 * l.t2) -
                                              2.0 * l.psi * l.t2 + l.t4) +
                              (w6 / 5040.0) * (61.0 - 479.0 * l.t2 + 179.0 * l.t4 - l.t6));

    const double northing =
        z.falseNorthing +
        z.k0 * ((meridianArc(z, phi, s, c) - meridianArcAtOrigin(z)) +
                l.nu * l.t * w2 *
                    (0.5 + (w2 / 24.0) * (l.psi + 4.0 * l.psi2 - l.t2) +
                     (w4 / 720.0) * (8.0 * l.psi4 * (11.0 - 24.0 * l.t2) - 28.0 * l.psi3 * (1.0 - 6.0 * l.t2) +
                                     l.psi2 * (1.0 - 32.0 * l.t2) - 2.0 * l.psi * l.t2 + l.t4) +
                     (w6 / 40320.0) * (1385.0 - 3111.0 * l.t2 + 543.0 * l.t4 - l.t6)));

    return point(easting, northing, p[2]);
}

point inverseTransverseMercatorProjection(const point& p, const TransverseMercatorProjectionParameter& z)
{
    const double mu = rectifyingLatitude(z, p[1]);
    return inverseProjectionFrom(p, z, mu, std::sin(mu), std::cos(mu));
}

void inverseTransverseMercatorProjection(const point* grid, point* out, std::size_t n,
                                         const TransverseMercatorProjectionParameter& zone)
{
    // A copy that no store to out can touch, so that what depends on the zone alone is worked once.
    const TransverseMercatorProjectionParameter z = zone;
    // The steps of one point wait on each other from the sine to the last term, and a call of the sine
    // ends what the processor may overlap. So the sines of a batch come first, and then the rest of
    // each point, free of calls, whose waits the next points' steps fill.
    constexpr std::size_t Batch = 32;
    double mu[Batch], sm[Batch], cm[Batch];
    for (std::size_t first = 0; first < n; first += Batch) {
        const std::size_t count = std::min(Batch, n - first);
        for (std::size_t k = 0; k < count; ++k) {
            mu[k] = rectifyingLatitude(z, grid[first + k][1]);
            sm[k] = std::sin(mu[k]);
            cm[k] = std::cos(mu[k]);
        }
        for (std::size_t k = 0; k < count; ++k)
            out[first + k] = inverseProjectionFrom(grid[first + k], z, mu[k], sm[k], cm[k]);
    }
}

point helmertTransformation(const point& p, const HelmertTransformation& h)
{
    const double x = p[0];
    const double y = p[1];
    const double z = p[2];
    const double rx = h.rotationX;
    const double ry = h.rotationY;
    const double rz = h.rotationZ;
    const double s = h.scale;
    return point(s * (x + rz * y - ry * z) + h.translation[0], s * (-rz * x + y + rx * z) + h.translation[1],
                 s * (ry * x - rx * y + z) + h.translation[2]);
}

point inverseHelmertTransformation(const point& p, const HelmertTransformation& h)
{
    const point d = p - h.translation;
    const double rx = h.rotationX;
    const double ry = h.rotationY;
    const double rz = h.rotationZ;
    // The exact inverse of the rotation matrix I - [ω]x: (I + [ω]x + ωωᵀ) / (1 + |ω|²).
    const double qs = (1.0 + rx * rx + ry * ry + rz * rz) * h.scale;
    return point(((1.0 + rx * rx) * d[0] + (rx * ry - rz) * d[1] + (rx * rz + ry) * d[2]) / qs,
                 ((rx * ry + rz) * d[0] + (1.0 + ry * ry) * d[1] + (ry * rz - rx) * d[2]) / qs,
                 ((rx * rz - ry) * d[0] + (ry * rz + rx) * d[1] + (1.0 + rz * rz) * d[2]) / qs);
}

point projectCoordinatesToETRS(const point& p, const Eigen::Matrix<double, 4, 4>& M)
{
    const double x = p[0];
    const double y = p[1];
    const double z = p[2];
    return point(M(0, 2) * z + (M(0, 0) * x + M(0, 1) * y) + M(0, 3),
                 M(1, 2) * z + (M(1, 0) * x + M(1, 1) * y) + M(1, 3),
                 M(2, 2) * z + (M(2, 0) * x + M(2, 1) * y) + M(2, 3));
}

point ETRStoProjectCoordinates(const point& p, const Eigen::Matrix<double, 4, 4>& M)
{
    const Eigen::Matrix<double, 4, 1> rhs(p[0], p[1], p[2], 1.0);
    const Eigen::Matrix<double, 4, 1> v = M.fullPivHouseholderQr().solve(rhs);
    return point(v[0], v[1], v[2]);
}

bool readPOPMatrix(const std::string& filename, Eigen::Matrix<double, 4, 4>& M)
{
    std::ifstream in(filename);
    if (!in.is_open()) {
        std::cout << "GeoTransformation::readPOPMatrix(), ERROR: unable to open file " << filename << "\n";
        return false;
    }

    // Parsed aside, so that a malformed file leaves M as it was.
    Eigen::Matrix<double, 4, 4> read;
    int rows = 0;
    bool wellFormed = true;
    std::string line;
    std::vector<std::string> pieces;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        pieces.clear();
        Kelbo::StringUtil::split(line, pieces, " ", true, '\0');
        int numbers = 0;
        for (const std::string& piece : pieces) {
            if (piece.empty())
                continue;
            if (numbers < 4 && rows < 4)
                read(rows, numbers) = readNumber(piece);
            ++numbers;
        }
        if (numbers == 0)
            continue; // blank line
        if (numbers < 4 || rows == 4) {
            wellFormed = false;
            break;
        }
        ++rows;
    }
    in.close();

    if (!wellFormed || rows != 4) {
        std::cout << "GeoTransformation::readPOPMatrix(), ERROR: malformed file " << filename << "\n";
        return false;
    }
    M = read;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Names of the reference systems

const std::string PROJECT = "project";
const std::string ETRS = "etrs";
const std::string DHDN = "dhdn";
const std::string DHDN_SOUTH = "dhdnS";
const std::string DHDN_CENTRE = "dhdnC";
const std::string DHDN_NORTH = "dhdnN";
const std::string CARTESIAN = "cartesian";
const std::string ELLIPSOIDAL = "ellipsoidal";
const std::string GK = "gk";
const std::string GK2 = "gk2";
const std::string GK3 = "gk3";
const std::string GK4 = "gk4";
const std::string GK5 = "gk5";
const std::string GK_CENTRAL = "gkcentral";
const std::string GK_EAST = "gkeast";
const std::string GK_WEST = "gkwest";
const std::string UTM = "utm";
const std::string UTM30N = "utm30N";
const std::string UTM32N = "utm32N";
const std::string UTM33N = "utm33N";
const std::string CH1903 = "ch1903";
const std::string MGI = "mgi";
const std::string BMN = "bmn";
