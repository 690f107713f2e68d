#pragma once
// Geodetic toolkit: reference ellipsoids, seven-parameter Helmert datum shifts, transverse Mercator
// zones (Gauss-Krüger, UTM), geocentric <-> ellipsoidal conversions and the affine matrix between a
// project's coordinates and ETRS.
//
// Every coordinate is an Eagle::PhysicalSpace::point read by position:
//   geocentric   (X, Y, Z) in metres
//   ellipsoidal  (longitude in degrees, latitude in degrees, ellipsoidal height in metres)
//   projected    (easting, northing, height), the height passed through unchanged
//
// The records are plain values: use a preset, or set the raw fields and call setValues() (ellipsoid,
// zone) or modify() (Helmert, once) yourself.

#include <qtarn/Export.hpp>

#include <Hoxel/PhysicalSpace.hpp>
#include <Eigen/Core>

#include <cstddef>
#include <string>

struct QTARN_API Ellipsoid {
    double a = 0;   // semi-major axis (m)
    double b = 0;   // semi-minor axis (m)
    double f = 0;   // flattening
    double e2 = 0;  // first squared eccentricity
    double ep2 = 0; // second squared eccentricity

    /// Derives b, e² and e′² from a and f.
    void setValues();

    double getSemiMajorAxis() const { return a; }
    double getSemiMinorAxis() const { return b; }
    double getFlattening() const { return f; }
    double getFirstSquaredEccentricity() const { return e2; }
    double getSecondSquaredEccentricity() const { return ep2; }

    /// Radius of curvature in the prime vertical at latitude phi (radians).
    double getNu(const double& phi) const;
    /// Meridian radius of curvature at latitude phi (radians).
    double getRho(const double& phi) const;
    /// ν/ρ at latitude phi (radians).
    double getPsi(const double& phi) const;

    void WGS84();
    void Bessel();
    /// GRS80 with 1/f = 298.2572221.
    void GRS80();
};

struct QTARN_API HelmertTransformation {
    Eagle::PhysicalSpace::vector translation{0.0, 0.0, 0.0}; // metres
    double rotationX = 0;                                    // radians (arc-seconds before modify)
    double rotationY = 0;
    double rotationZ = 0;
    double scale = 0; // factor (ppm before modify)

    /// Turns the raw arc-seconds and ppm into radians and a factor, in place: call it once.
    void modify();

    Eagle::PhysicalSpace::vector getTranslation() const { return translation; }
    double getRotationX() const { return rotationX; }
    double getRotationY() const { return rotationY; }
    double getRotationZ() const { return rotationZ; }
    double getScale() const { return scale; }

    // Presets, geocentric and in the coordinate-frame rotation convention of helmertTransformation.
    void dhdn_south();      // DHDN -> ETRS89, south of 50°20'N
    void dhdn_centre();     // DHDN -> ETRS89, 50°20'N to 52°20'N
    void dhdn_north();      // DHDN -> ETRS89, north of 52°20'N
    void ch1903();          // CH1903 -> WGS84 (translation only)
    void mgi();             // ETRS89 -> MGI (small-angle reversal of MGI -> ETRS89)
    void wgs84_to_bessel(); // WGS84 -> DHDN on Bessel (small-angle reversal of DHDN -> WGS84)
};

struct QTARN_API TransverseMercatorProjectionParameter {
    double a = 0; // ellipsoid, as in Ellipsoid
    double b = 0;
    double f = 0;
    double e2 = 0;
    double ep2 = 0;
    double phi0 = 0;          // latitude of origin (rad)
    double lambda0 = 0;       // central meridian (rad)
    double falseNorthing = 0; // m
    double falseEasting = 0;  // m
    double k0 = 0;            // scale factor on the central meridian
    double A0 = 0;            // meridian arc coefficients
    double A2 = 0;
    double A4 = 0;
    double A6 = 0;
    double n = 0; // (a - b) / (a + b)
    double G = 0; // rectifying radius

    /// Derives A0, A2, A4, A6, n and G from the ellipsoid fields.
    void setValues();

    /// Meridian arc length from the equator to latitude phi (radians).
    double computeM(const double& phi) const;
    double computeM0() const;
    /// Foot-point latitude (radians) of a northing.
    double computePhi(const double& northing) const;
    double computeNu(const double& phi) const;
    double computePsi(const double& phi) const;

    double getOriginLongitudeRadians() const { return lambda0; }
    double getFalseNorthing() const { return falseNorthing; }
    double getFalseEasting() const { return falseEasting; }
    double getScaleFactor() const { return k0; }

    // Gauss-Krüger on Bessel, 3° zones.
    void GK2();
    void GK3();
    void GK4();
    void GK5();
    // UTM on GRS80.
    void UTM30N();
    void UTM32N();
    void UTM33N();
    // Meridian zones on Bessel (central meridians 13°20', 16°20', 10°20'), false northing -5000000 m.
    void GKCENTRAL();
    void GKEAST();
    void GKWEST();
};

QTARN_API Eagle::PhysicalSpace::point cartesianToEllipsoidal(const Eagle::PhysicalSpace::point& p,
                                                             const Ellipsoid& ellipsoid);
/// The conversion of geocentric[0, n) into out[0, n), which may be geocentric itself: the answers of the
/// one-point form, in less time per point over many points.
QTARN_API void cartesianToEllipsoidal(const Eagle::PhysicalSpace::point* geocentric, Eagle::PhysicalSpace::point* out,
                                      std::size_t n, const Ellipsoid& ellipsoid);
QTARN_API Eagle::PhysicalSpace::point ellipsoidalToCartesian(const Eagle::PhysicalSpace::point& p,
                                                             const Ellipsoid& ellipsoid);
QTARN_API Eagle::PhysicalSpace::point transverseMercatorProjection(const Eagle::PhysicalSpace::point& p,
                                                                   const TransverseMercatorProjectionParameter& zone);
QTARN_API Eagle::PhysicalSpace::point
inverseTransverseMercatorProjection(const Eagle::PhysicalSpace::point& p,
                                    const TransverseMercatorProjectionParameter& zone);
/// The inverse projection of grid[0, n) into out[0, n), which may be grid itself: the answers of the
/// one-point form, in much less time per point over many points.
QTARN_API void inverseTransverseMercatorProjection(const Eagle::PhysicalSpace::point* grid,
                                                   Eagle::PhysicalSpace::point* out, std::size_t n,
                                                   const TransverseMercatorProjectionParameter& zone);
QTARN_API Eagle::PhysicalSpace::point helmertTransformation(const Eagle::PhysicalSpace::point& p,
                                                            const HelmertTransformation& h);
QTARN_API Eagle::PhysicalSpace::point inverseHelmertTransformation(const Eagle::PhysicalSpace::point& p,
                                                                   const HelmertTransformation& h);
QTARN_API Eagle::PhysicalSpace::point projectCoordinatesToETRS(const Eagle::PhysicalSpace::point& p,
                                                               const Eigen::Matrix<double, 4, 4>& M);
QTARN_API Eagle::PhysicalSpace::point ETRStoProjectCoordinates(const Eagle::PhysicalSpace::point& p,
                                                               const Eigen::Matrix<double, 4, 4>& M);

/// Reads the project-to-ETRS matrix from a text file of four rows of four blank-separated numbers
/// (blank lines skipped, numbers past the fourth of a row ignored). Returns false, with a line on
/// standard output and M unchanged, when the file cannot be opened or does not hold four such rows.
QTARN_API bool readPOPMatrix(const std::string& filename, Eigen::Matrix<double, 4, 4>& M);

// Names of the reference systems.
QTARN_API extern const std::string PROJECT;
QTARN_API extern const std::string ETRS;
QTARN_API extern const std::string DHDN;
QTARN_API extern const std::string DHDN_SOUTH;
QTARN_API extern const std::string DHDN_CENTRE;
QTARN_API extern const std::string DHDN_NORTH;
QTARN_API extern const std::string CARTESIAN;
QTARN_API extern const std::string ELLIPSOIDAL;
QTARN_API extern const std::string GK;
QTARN_API extern const std::string GK2;
QTARN_API extern const std::string GK3;
QTARN_API extern const std::string GK4;
QTARN_API extern const std::string GK5;
QTARN_API extern const std::string GK_CENTRAL;
QTARN_API extern const std::string GK_EAST;
QTARN_API extern const std::string GK_WEST;
QTARN_API extern const std::string UTM;
QTARN_API extern const std::string UTM30N;
QTARN_API extern const std::string UTM32N;
QTARN_API extern const std::string UTM33N;
QTARN_API extern const std::string CH1903;
QTARN_API extern const std::string MGI;
QTARN_API extern const std::string BMN;
