/*
 * Checks the geodetic conversions against PROJ, against plain formulas written out here and
 * against stored values. A test picks a preset through a member function pointer, runs sample
 * points through the conversion and compares in metres or degrees, or to the bit where the result
 * must not move at all. Points are longitude, latitude and height in degrees and metres on the
 * geographic side, and the PROJ definitions are built to take the same. The array forms are held
 * to the one-point forms, and matrix reading is tested on temporary files that the fixture
 * removes.
 */
#include <Scanforge/GeoTransformation.hpp>
#include <qtarn/GermanNumbers.hpp>

#include <gtest/gtest.h>
#include <proj.h>

#include <Eigen/Dense>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

using Eagle::PhysicalSpace::point;

namespace {

// Radians in one degree: multiply to get radians, divide to get degrees.
constexpr double degree = 3.14159265358979323846 / 180.0;

// One PROJ operation, used as the reference the toolkit is measured against.
class ProjOperation {
public:
    // Takes over op, which the destructor destroys. A null op is allowed and makes valid() answer
    // false; fromEpsg starts that way and fills it in later.
    explicit ProjOperation(PJ* op) : context_(proj_context_create()), op_(op) {}

    explicit ProjOperation(const std::string& definition) : context_(proj_context_create())
    {
        // proj_create answers null for a definition it cannot read, so callers check valid()
        // before they transform anything.
        op_ = proj_create(context_, definition.c_str());
    }

    // A coordinate operation of the EPSG register, with longitude before latitude.
    static std::unique_ptr<ProjOperation> fromEpsg(const char* code)
    {
        // The object is made first because the operation has to be created in the context it owns.
        // If a later step fails, op_ stays null and the caller sees an invalid operation instead
        // of a null pointer.
        auto result = std::make_unique<ProjOperation>(static_cast<PJ*>(nullptr));
        PJ* raw =
            proj_create_from_database(result->context_, "EPSG", code, PJ_CATEGORY_COORDINATE_OPERATION, 0, nullptr);
        if (raw) {
            // Normalizing answers a new object and leaves raw as it was, so raw has to be
            // destroyed on its own.
            result->op_ = proj_normalize_for_visualization(result->context_, raw);
            proj_destroy(raw);
        }
        return result;
    }

    // A copy would hold the same two pointers, and both would be destroyed twice.
    ProjOperation(const ProjOperation&) = delete;
    ProjOperation& operator=(const ProjOperation&) = delete;

    ~ProjOperation()
    {
        // The operation goes before the context it was created in. proj_destroy accepts null, so
        // an invalid object needs no special case.
        proj_destroy(op_);
        proj_context_destroy(context_);
    }

    bool valid() const { return op_ != nullptr; }
    PJ_CONTEXT* context() const { return context_; }
    PJ* get() const { return op_; }

    point forward(const point& p) const { return trans(PJ_FWD, p); }
    point inverse(const point& p) const { return trans(PJ_INV, p); }

private:
    point trans(PJ_DIRECTION direction, const point& p) const
    {
        // The fourth coordinate is time, which these operations are given as 0. The units are
        // those of the definition: degrees for pipelines built with degreesToRadiansThen, metres
        // for a bare Helmert shift.
        const PJ_COORD c = proj_trans(op_, direction, proj_coord(p[0], p[1], p[2], 0.0));
        return point(c.xyz.x, c.xyz.y, c.xyz.z);
    }

    PJ_CONTEXT* context_;
    PJ* op_ = nullptr;
};

std::string degreesToRadiansThen(const std::string& step)
{
    // PROJ's tmerc and cart steps take radians. With this step in front, forward accepts degrees,
    // and inverse, which runs the pipeline backwards, answers in degrees, as the toolkit does.
    return "+proj=pipeline +step +proj=unitconvert +xy_in=deg +xy_out=rad +step " + step;
}

// The later tables copy these strings during static initialization. That works because objects in
// one source file are initialized in the order in which they are defined, so these have to stay
// above them.
const std::string besselDef = "+ellps=bessel";
const std::string grs80Def = "+a=6378137 +rf=298.2572221"; // GRS80 as the zone presets round its 1/f

double distance(const point& p, const point& q)
{
    return std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) + (p[2] - q[2]) * (p[2] - q[2]));
}

// Horizontal distance on the ground between two (longitude, latitude) points in degrees that lie close
// together, in metres.
double groundDistance(const point& p, const point& q)
{
    // On this sphere one degree of latitude is about 111319 m, so 1e-8 degrees is about 1.1 mm and
    // 1e-9 about 0.1 mm, which helps in reading the tolerances below.
    const double r = 6378137.0;
    // The longitude difference is not wrapped: 179.9 and -179.9 would count as almost a full
    // circle apart, so both points have to lie on the same side of the 180th meridian.
    const double dEast = (p[0] - q[0]) * degree * r * std::cos(p[1] * degree);
    const double dNorth = (p[1] - q[1]) * degree * r;
    return std::hypot(dEast, dNorth);
}

// ---------------------------------------------------------------------------------------------
// Presets and constants, exact to the bit.

TEST(GeodeticPresets, EllipsoidsHoldTheirDerivedValues)
{
    struct Case {
        const char* name;
        // A pointer to a member function, called as (e.*c.preset)() on a fresh object, so that
        // nothing is left over from the preset before it.
        void (Ellipsoid::*preset)();
        double a, f, b, e2, ep2;
    };
    // The columns depend on each other: b = a(1 - f), e2 = f(2 - f) and ep2 = e2 / (1 - e2). For
    // WGS84, f = 0.00335281 gives b = 6356752.314, e2 = 0.00669438 and ep2 = 0.00673950. WGS84 and
    // GRS80 differ in b by only about 0.1 mm, which is why exact comparison is used to tell them
    // apart.
    const Case cases[] = {
        {"WGS84", &Ellipsoid::WGS84, 6378137, 0.0033528106647474805, 6356752.314245179, 0.00669437999014133,
         0.006739496742276474},
        {"Bessel", &Ellipsoid::Bessel, 6377397.155, 0.003342773182174806, 6356078.962818189, 0.006674372231802006,
         0.006719218799174698},
        {"GRS80", &Ellipsoid::GRS80, 6378137, 0.0033528106811935607, 6356752.314140284, 0.006694380022923108,
         0.006739496775501674},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ellipsoid e;
        (e.*c.preset)();
        EXPECT_EQ(e.getSemiMajorAxis(), c.a);
        EXPECT_EQ(e.getFlattening(), c.f);
        EXPECT_EQ(e.getSemiMinorAxis(), c.b);
        EXPECT_EQ(e.getFirstSquaredEccentricity(), c.e2);
        EXPECT_EQ(e.getSecondSquaredEccentricity(), c.ep2);
    }
}

TEST(GeodeticPresets, ZonesHoldTheirMeridianOffsetsAndCoefficients)
{
    // These values depend on the ellipsoid alone, so one set serves seven zones and the other
    // three. For Bessel, n = f / (2 - f) = 0.00167418 and G comes to a * A0, about 6366742.5 m.
    struct Coefficients {
        double a, A0, A2, A4, A6, n, G;
    };
    const Coefficients bessel{6377397.155,         0.9983293129828279,    0.002507078957150648, 2.623256153810426e-6,
                              3.38749064237059e-9, 0.0016741848011149704, 6366742.520234044};
    const Coefficients grs80{6378137,
                             0.9983242984445793,
                             0.0025146070728532177,
                             2.639046620248541e-6,
                             3.418046136809403e-9,
                             0.0016792203946343618,
                             6367449.145771012};
    using Zone = TransverseMercatorProjectionParameter;
    struct Case {
        const char* name;
        void (Zone::*preset)();
        // A reference, so the two coefficient sets have to be declared before the table and live
        // as long as it does.
        const Coefficients& ellipsoid;
        double lambda0, falseNorthing, falseEasting, k0;
    };
    // lambda0 is the central meridian in radians: 9 degrees is 0.15708 for GK3, and 13 degrees 20
    // minutes is 0.23271 for GKCENTRAL. In GK2 to GK5 the false easting carries the zone number in
    // front of 500000, so zone 3 has 3500000. The false northing comes before the false easting in
    // each row.
    const Case cases[] = {
        {"GK2", &Zone::GK2, bessel, 0.10471975511965978, 0, 2500000, 1},
        {"GK3", &Zone::GK3, bessel, 0.15707963267948966, 0, 3500000, 1},
        {"GK4", &Zone::GK4, bessel, 0.20943951023931956, 0, 4500000, 1},
        {"GK5", &Zone::GK5, bessel, 0.26179938779914946, 0, 5500000, 1},
        {"UTM30N", &Zone::UTM30N, grs80, -0.05235987755982989, 0, 500000, 0.9996},
        {"UTM32N", &Zone::UTM32N, grs80, 0.15707963267948966, 0, 500000, 0.9996},
        {"UTM33N", &Zone::UTM33N, grs80, 0.26179938779914946, 0, 500000, 0.9996},
        {"GKCENTRAL", &Zone::GKCENTRAL, bessel, 0.2327105669325773, -5000000, 0, 1},
        {"GKEAST", &Zone::GKEAST, bessel, 0.28507044449240715, -5000000, 0, 1},
        {"GKWEST", &Zone::GKWEST, bessel, 0.1803506893727474, -5000000, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Zone z;
        (z.*c.preset)();
        EXPECT_EQ(z.a, c.ellipsoid.a);
        EXPECT_EQ(z.phi0, 0.0);
        EXPECT_EQ(z.getOriginLongitudeRadians(), c.lambda0);
        EXPECT_EQ(z.getFalseNorthing(), c.falseNorthing);
        EXPECT_EQ(z.getFalseEasting(), c.falseEasting);
        EXPECT_EQ(z.getScaleFactor(), c.k0);
        EXPECT_EQ(z.A0, c.ellipsoid.A0);
        EXPECT_EQ(z.A2, c.ellipsoid.A2);
        EXPECT_EQ(z.A4, c.ellipsoid.A4);
        EXPECT_EQ(z.A6, c.ellipsoid.A6);
        EXPECT_EQ(z.n, c.ellipsoid.n);
        EXPECT_EQ(z.G, c.ellipsoid.G);
    }
}

TEST(GeodeticPresets, HelmertSetsAreStoredConverted)
{
    struct Case {
        const char* name;
        void (HelmertTransformation::*preset)();
        double t[3];
        double arcSeconds[3];
        double ppm;
    };
    // The rows are in metres, arc seconds and parts per million, while a preset stores radians and
    // a factor.
    const Case cases[] = {
        {"dhdn_south", &HelmertTransformation::dhdn_south, {597.1, 71.4, 412.1}, {-0.894, -0.068, 1.563}, 7.58},
        {"dhdn_centre", &HelmertTransformation::dhdn_centre, {584.8, 67, 400.3}, {-0.105, -0.013, 2.378}, 10.29},
        {"dhdn_north", &HelmertTransformation::dhdn_north, {590.5, 69.5, 411.6}, {0.796, 0.052, 3.601}, 8.3},
        {"ch1903", &HelmertTransformation::ch1903, {674.374, 15.056, 405.346}, {0, 0, 0}, 0},
        {"mgi", &HelmertTransformation::mgi, {-577.326, -90.129, -463.919}, {5.1354, 1.4742, 5.2974}, -2.423},
        {"wgs84_to_bessel",
         &HelmertTransformation::wgs84_to_bessel,
         {-598.1, -73.7, -418.2},
         {0.202, 0.045, -2.455},
         -6.7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HelmertTransformation h;
        (h.*c.preset)();
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(h.getTranslation()[i], c.t[i]);
        // One arc second is pi / 648000, about 4.848e-6 rad. The expected values are formed by a
        // single product, and the scale below as 1e-6 * ppm + 1, because the comparison is exact
        // and another order of operations could round differently.
        EXPECT_EQ(h.getRotationX(), c.arcSeconds[0] * 4.84813681109536e-6);
        EXPECT_EQ(h.getRotationY(), c.arcSeconds[1] * 4.84813681109536e-6);
        EXPECT_EQ(h.getRotationZ(), c.arcSeconds[2] * 4.84813681109536e-6);
        EXPECT_EQ(h.getScale(), 1e-6 * c.ppm + 1);
    }
}

TEST(GeodeticPresets, ModifyConvertsArcSecondsAndPpm)
{
    HelmertTransformation h;
    h.rotationX = 1;
    h.rotationY = 0;
    h.rotationZ = 0;
    // Zero ppm means no change of size, so modify has to turn it into the factor 1 and not leave
    // 0, which would collapse every point onto the translation.
    h.scale = 0;
    h.modify();
    EXPECT_EQ(h.getRotationX(), 4.84813681109536e-6);
    EXPECT_EQ(h.getRotationY(), 0.0);
    EXPECT_EQ(h.getScale(), 1.0);
}

TEST(GeodeticPresets, ReferenceSystemNames)
{
    // The pair refers to the constants instead of copying them. The texts are compared with their
    // capitals, as in utm30N and dhdnS, so a change of case fails here.
    const std::pair<const std::string&, const char*> names[] = {
        {PROJECT, "project"},
        {ETRS, "etrs"},
        {DHDN, "dhdn"},
        {DHDN_SOUTH, "dhdnS"},
        {DHDN_CENTRE, "dhdnC"},
        {DHDN_NORTH, "dhdnN"},
        {CARTESIAN, "cartesian"},
        {ELLIPSOIDAL, "ellipsoidal"},
        {GK, "gk"},
        {GK2, "gk2"},
        {GK3, "gk3"},
        {GK4, "gk4"},
        {GK5, "gk5"},
        {GK_CENTRAL, "gkcentral"},
        {GK_EAST, "gkeast"},
        {GK_WEST, "gkwest"},
        {UTM, "utm"},
        {UTM30N, "utm30N"},
        {UTM32N, "utm32N"},
        {UTM33N, "utm33N"},
        {CH1903, "ch1903"},
        {MGI, "mgi"},
        {BMN, "bmn"},
    };
    for (const auto& [constant, text] : names)
        EXPECT_EQ(constant, text);
}

TEST(GeodeticEllipsoid, RadiiOfCurvature)
{
    Ellipsoid e;
    e.Bessel();
    // On the equator ν = a and ρ = a(1 − e²); at the pole both are a²/b.
    EXPECT_DOUBLE_EQ(e.getNu(0.0), e.a);
    EXPECT_DOUBLE_EQ(e.getRho(0.0), e.a * (1 - e.e2));
    // At the pole a * a / b is about 6398787 m for Bessel. cos of this rounded angle is not
    // exactly 0, so the radii are compared with a tolerance there, while at the equator sin is
    // exactly 0.
    const double pole = 90 * degree;
    EXPECT_NEAR(e.getNu(pole), e.a * e.a / e.b, 1e-6);
    EXPECT_NEAR(e.getRho(pole), e.a * e.a / e.b, 1e-6);
    const double phi = 48 * degree;
    EXPECT_NEAR(e.getPsi(phi), e.getNu(phi) / e.getRho(phi), 1e-15);

    TransverseMercatorProjectionParameter z;
    z.GK3();
    // The zone has its own functions for these radii, and they have to match those of the
    // ellipsoid to the bit.
    EXPECT_EQ(z.computeNu(phi), e.getNu(phi));
    EXPECT_EQ(z.computePsi(phi), e.getPsi(phi));
}

// ---------------------------------------------------------------------------------------------
// Transverse Mercator against PROJ's tmerc.

struct ZoneCase {
    const char* name;
    void (TransverseMercatorProjectionParameter::*preset)();
    // This has to name the same meridian as the text in projDefinition; the sample points are laid
    // around it.
    double centralMeridian; // degrees
    std::string projDefinition;
};

std::vector<ZoneCase> zoneCases()
{
    using Zone = TransverseMercatorProjectionParameter;
    // The numbers are passed as text so that a meridian can be written in PROJ's form of degrees
    // and minutes: 13d20 is the 13 + 20.0 / 60 of the same row.
    auto tmerc = [](const char* lon0, const char* falseEasting, const char* falseNorthing, const char* k,
                    const std::string& ellipsoid) {
        return degreesToRadiansThen(std::string("+proj=tmerc +lat_0=0 +lon_0=") + lon0 + " +x_0=" + falseEasting +
                                    " +y_0=" + falseNorthing + " +k=" + k + " " + ellipsoid);
    };
    return {
        {"GK2", &Zone::GK2, 6, tmerc("6", "2500000", "0", "1", besselDef)},
        {"GK3", &Zone::GK3, 9, tmerc("9", "3500000", "0", "1", besselDef)},
        {"GK4", &Zone::GK4, 12, tmerc("12", "4500000", "0", "1", besselDef)},
        {"GK5", &Zone::GK5, 15, tmerc("15", "5500000", "0", "1", besselDef)},
        {"UTM30N", &Zone::UTM30N, -3, tmerc("-3", "500000", "0", "0.9996", grs80Def)},
        {"UTM32N", &Zone::UTM32N, 9, tmerc("9", "500000", "0", "0.9996", grs80Def)},
        {"UTM33N", &Zone::UTM33N, 15, tmerc("15", "500000", "0", "0.9996", grs80Def)},
        {"GKCENTRAL", &Zone::GKCENTRAL, 13 + 20.0 / 60, tmerc("13d20", "0", "-5000000", "1", besselDef)},
        {"GKEAST", &Zone::GKEAST, 16 + 20.0 / 60, tmerc("16d20", "0", "-5000000", "1", besselDef)},
        {"GKWEST", &Zone::GKWEST, 10 + 20.0 / 60, tmerc("10d20", "0", "-5000000", "1", besselDef)},
    };
}

// Points within 3° of the central meridian, from southern Europe to the North Sea.
std::vector<point> pointsAround(double centralMeridian)
{
    // 45 latitudes by 25 longitudes give 1125 points. The steps of 0.5 and 0.25 are exact in
    // binary, so the loops reach their last values, 58 and +3, without rounding.
    std::vector<point> points;
    for (double lat = 36.0; lat <= 58.0; lat += 0.5)
        for (double dLon = -3.0; dLon <= 3.0; dLon += 0.25)
            points.emplace_back(centralMeridian + dLon, lat, 250.0);
    return points;
}

TEST(GeodeticTransverseMercator, ForwardAndInverseAgreeWithProjWithinAMillimetre)
{
    for (const ZoneCase& c : zoneCases()) {
        SCOPED_TRACE(c.name);
        TransverseMercatorProjectionParameter zone;
        (zone.*c.preset)();
        const ProjOperation proj(c.projDefinition);
        // Stops here if PROJ rejected the definition, because the comparisons below would run on a
        // null operation.
        ASSERT_TRUE(proj.valid());

        // Only the largest deviation is kept and tested after the loop, so a systematic error
        // gives one message for a zone and not one for each of its 1125 points.
        double forwardWorst = 0, inverseWorst = 0;
        for (const point& geo : pointsAround(c.centralMeridian)) {
            const point ours = transverseMercatorProjection(geo, zone);
            const point theirs = proj.forward(geo);
            forwardWorst = std::max(forwardWorst, distance(ours, theirs));
            EXPECT_EQ(ours[2], geo[2]);

            // The inverse is fed PROJ's grid point and not our own, so an error in our forward
            // form cannot cancel against the same error in the inverse.
            const point back = inverseTransverseMercatorProjection(theirs, zone);
            inverseWorst = std::max(inverseWorst, groundDistance(back, geo));
            EXPECT_EQ(back[2], geo[2]);
        }
        EXPECT_LT(forwardWorst, 1e-3);
        EXPECT_LT(inverseWorst, 1e-3);
    }
}

TEST(GeodeticTransverseMercator, InverseUndoesForward)
{
    for (const ZoneCase& c : zoneCases()) {
        SCOPED_TRACE(c.name);
        TransverseMercatorProjectionParameter zone;
        (zone.*c.preset)();
        for (const point& geo : pointsAround(c.centralMeridian)) {
            const point back = inverseTransverseMercatorProjection(transverseMercatorProjection(geo, zone), zone);
            // 1e-8 degrees is about a millimetre on the ground, the same limit as in the
            // comparison with PROJ.
            EXPECT_NEAR(back[0], geo[0], 1e-8);
            EXPECT_NEAR(back[1], geo[1], 1e-8);
        }
    }
}

// The first n of input, for each n of lengths, through an array form into another array and in place:
// the answers of the one-point form, to the bit.
template <class OnePoint, class Array> void expectArrayFormAsOnePointForm(const std::vector<point>& input,
                                                                          std::initializer_list<std::size_t> lengths,
                                                                          OnePoint onePoint, Array array)
{
    for (const std::size_t n : lengths) {
        SCOPED_TRACE(n);
        // Guards input.begin() + n on the next line, which would run past the end for a longer
        // length.
        ASSERT_LE(n, input.size());
        std::vector<point> expected(n), out(n, point(-1, -1, -1)), inPlace(input.begin(), input.begin() + n);
        for (std::size_t i = 0; i < n; ++i)
            expected[i] = onePoint(input[i]);
        // out was filled with -1, so a point the array form forgot to write shows up as a
        // difference.
        array(input.data(), out.data(), n);
        // Input and output are the same array here, so the array form has to read a point before
        // it overwrites it.
        array(inPlace.data(), inPlace.data(), n);
        // Comparing bytes lets a NaN equal itself and tells -0 from +0, neither of which == does.
        // For n = 0 nothing is compared, as data() of an empty vector may be null.
        EXPECT_TRUE(n == 0 || std::memcmp(out.data(), expected.data(), n * sizeof(point)) == 0);
        EXPECT_TRUE(n == 0 || std::memcmp(inPlace.data(), expected.data(), n * sizeof(point)) == 0);
    }
}

TEST(GeodeticTransverseMercator, ArrayInverseAnswersAsTheOnePointForm)
{
    // Runs of every length around the batch the array form works in, into another array and in place,
    // over points of each zone, a pole, the equator and text that is no number: the same bits.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const ZoneCase& c : zoneCases()) {
        SCOPED_TRACE(c.name);
        TransverseMercatorProjectionParameter zone;
        (zone.*c.preset)();
        std::vector<point> grid;
        for (const point& geo : pointsAround(c.centralMeridian))
            grid.push_back(transverseMercatorProjection(geo, zone));
        // The zone's origin, where the central meridian crosses the equator.
        grid.emplace_back(zone.getFalseEasting(), zone.getFalseNorthing(), 0.0);
        // A quarter meridian, G * pi / 2, is about 10001 km on Bessel, so 1.0e7 m north of the
        // origin lies next to the pole.
        grid.emplace_back(zone.getFalseEasting() + 1e5, zone.getFalseNorthing() + 1.0e7, 5.0);
        grid.emplace_back(nan, 5.5e6, 1.0);
        // A northing this large leaves the range where the series means anything; the two forms
        // still have to agree on whatever comes out.
        grid.emplace_back(zone.getFalseEasting(), -1e300, nan);
        // 31 and 33 fall on either side of 32, 0 must do nothing, and the whole grid of 1125 + 4 =
        // 1129 points leaves a remainder after many full batches.
        expectArrayFormAsOnePointForm(
            grid, {0, 1, 31, 33, grid.size()},
            [&](const point& p) { return inverseTransverseMercatorProjection(p, zone); },
            [&](const point* in, point* out, std::size_t n) { inverseTransverseMercatorProjection(in, out, n, zone); });
    }
}

TEST(GeodeticTransverseMercator, WorkedValues)
{
    using Zone = TransverseMercatorProjectionParameter;
    struct Case {
        const char* name;
        void (Zone::*preset)();
        point geo;
    };
    const Case cases[] = {
        {"GK3 east of its meridian", &Zone::GK3, point(10, 48, 500)},
        {"UTM32N east of its meridian", &Zone::UTM32N, point(10, 48, 500)},
        {"GKCENTRAL", &Zone::GKCENTRAL, point(13.5, 47.5, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Zone zone;
        (zone.*c.preset)();
        const point grid = transverseMercatorProjection(c.geo, zone);
        // All three points lie east of their central meridian, which has to show as an easting
        // above the false one; a swapped sign or axis fails here.
        EXPECT_GT(grid[0], zone.getFalseEasting());
        EXPECT_EQ(grid[2], c.geo[2]);
        const point back = inverseTransverseMercatorProjection(grid, zone);
        EXPECT_NEAR(back[0], c.geo[0], 1e-8);
        EXPECT_NEAR(back[1], c.geo[1], 1e-8);
        EXPECT_EQ(back[2], c.geo[2]);
    }

    Zone central;
    central.GKCENTRAL();
    // The point lies about 12.5 km east of the meridian. The arc to 47.5 degrees is about 5262 km,
    // so about 262 km of northing remain once the false northing of -5000 km is added.
    const point grid = transverseMercatorProjection(point(13.5, 47.5, 0), central);
    EXPECT_LT(grid[0], 20000.0); // a small easting: 1/6° east of the meridian
    EXPECT_GT(grid[1], 0.0);     // the arc at 47.5° exceeds the false northing's 5000 km
}

TEST(GeodeticTransverseMercator, CentralMeridianGivesFalseEastingAndTheArc)
{
    for (const ZoneCase& c : zoneCases()) {
        SCOPED_TRACE(c.name);
        TransverseMercatorProjectionParameter zone;
        (zone.*c.preset)();
        for (double lat : {0.0, 30.0, 47.25, 54.5, 70.0}) {
            // The longitude difference has to come out as exactly zero, also for meridians such as
            // 13 + 20.0 / 60 that have no exact binary form, or the easting would miss the false
            // easting by a few bits.
            const point grid = transverseMercatorProjection(point(c.centralMeridian, lat, -12.5), zone);
            // Converted in long double and rounded once. The northing below is compared exactly,
            // and a plain product with degree could differ from this in the last bit.
            const double phi =
                static_cast<double>(static_cast<long double>(lat) * 3.14159265358979323846264338327950288L / 180.0L);
            EXPECT_EQ(grid[0], zone.getFalseEasting());
            // On the meridian only the scaled arc is left. At latitude 0 the arc is 0 as well, and
            // the northing is the false northing.
            EXPECT_EQ(grid[1], zone.getFalseNorthing() + zone.getScaleFactor() * zone.computeM(phi));
            EXPECT_EQ(grid[2], -12.5);
        }
    }
}

TEST(GeodeticTransverseMercator, FootPointLatitudeInvertsTheMeridianArc)
{
    TransverseMercatorProjectionParameter zone;
    zone.GK4();
    // The origin latitude of the zone is 0, so the arc up to it is 0 and nothing has to be
    // subtracted from computeM.
    EXPECT_EQ(zone.computeM0(), 0.0);
    for (double lat : {0.0, 12.0, 47.0, 52.5, 61.0}) {
        const double phi = lat * degree;
        // Within the truncation of the arc series: 2e-10 rad is about a millimetre.
        EXPECT_NEAR(zone.computePhi(zone.computeM(phi)), phi, 2e-10) << lat;
    }
}

// ---------------------------------------------------------------------------------------------
// Geocentric conversions against PROJ's cart.

struct EllipsoidCase {
    const char* name;
    void (Ellipsoid::*preset)();
    std::string projEllipsoid;
};

const EllipsoidCase ellipsoidCases[] = {
    {"WGS84", &Ellipsoid::WGS84, "+ellps=WGS84"},
    {"Bessel", &Ellipsoid::Bessel, besselDef},
    {"GRS80", &Ellipsoid::GRS80, grs80Def},
};

std::vector<point> geographicSamples()
{
    // 17 latitudes, 11 longitudes and 4 heights give 748 points. The longitudes run from -170 to
    // +180 and so cover all four quadrants; the poles are left out because they have no longitude
    // of their own.
    std::vector<point> points;
    for (double lat = -80.0; lat <= 80.0; lat += 10.0)
        for (double lon = -170.0; lon <= 180.0; lon += 35.0)
            for (double h : {-400.0, 0.0, 500.0, 9000.0})
                points.emplace_back(lon, lat, h);
    return points;
}

TEST(GeodeticGeocentric, AgreesWithProjBothWays)
{
    for (const EllipsoidCase& c : ellipsoidCases) {
        SCOPED_TRACE(c.name);
        Ellipsoid e;
        (e.*c.preset)();
        const ProjOperation cart(degreesToRadiansThen("+proj=cart " + c.projEllipsoid));
        ASSERT_TRUE(cart.valid());
        for (const point& geo : geographicSamples()) {
            // The forward form is checked against PROJ first, and the same xyz then goes into both
            // inverses, so they are compared on identical input.
            const point xyz = ellipsoidalToCartesian(geo, e);
            EXPECT_LT(distance(xyz, cart.forward(geo)), 1e-6);

            const point back = cartesianToEllipsoidal(xyz, e);
            const point theirs = cart.inverse(xyz);
            EXPECT_NEAR(back[0], theirs[0], 1e-9);
            EXPECT_NEAR(back[1], theirs[1], 1e-9);
            // The height is taken at the latitude one round before the last: up to about 2 mm off.
            EXPECT_NEAR(back[2], theirs[2], 3e-3);
            // The round trip is also measured against the starting point: 1e-4 m on the ground,
            // with the height left to the looser check above.
            EXPECT_LT(groundDistance(back, geo), 1e-4);
        }
    }
}

// The latitude rounds as plainly written: φ <- atan((Z + e²ν sin φ)/p) from atan(Z/p) until a round
// moves φ by at most 1e-9, the height at the φ of the last round's start.
point plainCartesianToEllipsoidal(const point& p, const Ellipsoid& e)
{
    // Distance from the polar axis. The form needs it well above zero, because the height below
    // divides by the cosine of the latitude.
    const double P = std::sqrt(p[0] * p[0] + p[1] * p[1]);
    double phi = std::atan(p[2] / P);
    double nu = e.a / std::sqrt(1 - e.e2 * std::sin(phi) * std::sin(phi));
    double phiNew = std::atan((p[2] + e.e2 * nu * std::sin(phi)) / P);
    // The limit is in radians, about 6 mm on the ground. If a coordinate is not a number the
    // comparison is false, so the loop ends instead of running on.
    while (std::fabs(phiNew - phi) > 1e-9) {
        phi = phiNew;
        nu = e.a / std::sqrt(1 - e.e2 * std::sin(phi) * std::sin(phi));
        phiNew = std::atan((p[2] + e.e2 * nu * std::sin(phi)) / P);
    }
    // phi and nu belong to the same round, so the height is consistent in itself, while the
    // latitude answered is the newer phiNew.
    return point(std::atan2(p[1], p[0]) / degree, phiNew / degree, P / std::cos(phi) - nu);
}

TEST(GeodeticGeocentric, StopsAtTheSameRoundAsThePlainIteration)
{
    // Any other round count would move the height by millimetres to metres. (Within metres of a pole
    // p / cos φ loses every digit of the height in both forms, so the sample stays a kilometre away.)
    Ellipsoid e;
    e.GRS80();
    std::vector<point> points = geographicSamples();
    // Latitude 89.99 is 0.01 degrees or about 1.1 km from the pole. The height of -6e6 m lies near
    // the centre, where the latitude moves more from round to round than at the surface and more
    // rounds are needed.
    for (double lat : {-89.99, -45.0, -0.001, 0.0, 1e-9, 30.0, 89.99})
        for (double h : {-6e6, -2e4, 0.0, 1e3, 3.6e7})
            points.emplace_back(11.5, lat, h);
    for (const point& geo : points) {
        const point xyz = ellipsoidalToCartesian(geo, e);
        const point ours = cartesianToEllipsoidal(xyz, e);
        const point plain = plainCartesianToEllipsoidal(xyz, e);
        EXPECT_NEAR(ours[0], plain[0], 1e-12) << geo[0] << " " << geo[1] << " " << geo[2];
        EXPECT_NEAR(ours[1], plain[1], 1e-12) << geo[0] << " " << geo[1] << " " << geo[2];
        EXPECT_NEAR(ours[2], plain[2], 1e-5) << geo[0] << " " << geo[1] << " " << geo[2];
    }
}

TEST(GeodeticGeocentric, WorkedRoundTrip)
{
    Ellipsoid wgs84;
    wgs84.WGS84();
    // A small readable case for a first look when the wide comparisons fail; the height gets the
    // same 3 mm allowance as above.
    const point back = cartesianToEllipsoidal(ellipsoidalToCartesian(point(10, 48, 500), wgs84), wgs84);
    EXPECT_NEAR(back[0], 10.0, 1e-9);
    EXPECT_NEAR(back[1], 48.0, 1e-9);
    EXPECT_NEAR(back[2], 500.0, 3e-3);
}

TEST(GeodeticGeocentric, WesternHemisphereKeepsItsLongitude)
{
    Ellipsoid grs80;
    grs80.GRS80();
    // A plain arc tangent of y / x would turn 170 degrees into -10, so the quadrant has to come
    // from both signs. 180 stays positive because the sine of pi rounded to double is slightly
    // above zero.
    for (double lon : {170.0, -170.0, 95.0, -95.0, 180.0, -3.0}) {
        const point back = cartesianToEllipsoidal(ellipsoidalToCartesian(point(lon, 45, 100), grs80), grs80);
        EXPECT_NEAR(back[0], lon, 1e-9) << lon;
        EXPECT_NEAR(back[1], 45.0, 1e-9) << lon;
    }
}

TEST(GeodeticGeocentric, DegenerateInputEnds)
{
    Ellipsoid e;
    e.WGS84();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // At the centre the first quotient is 0 / 0, so latitude and height are not numbers. The
    // longitude is not checked, since atan2(0, 0) has a defined value there.
    const point cases[] = {point(nan, nan, nan), point(0, 0, 0), point(nan, 1e6, 6e6)};
    for (const point& p : cases) {
        const point r = cartesianToEllipsoidal(p, e);
        EXPECT_TRUE(std::isnan(r[1]));
        EXPECT_TRUE(std::isnan(r[2]));
    }
    // On the axis the latitude converges to the pole.
    EXPECT_NEAR(cartesianToEllipsoidal(point(0, 0, 6.4e6), e)[1], 90.0, 1e-12);
    EXPECT_NEAR(cartesianToEllipsoidal(point(0, 0, -6.4e6), e)[1], -90.0, 1e-12);
}

TEST(GeodeticGeocentric, HeightAtAndNearThePoles)
{
    // p / cos φ − ν gave −6,399,594 m for 10 m above a pole on the axis, and kilometres off within
    // metres of it.
    Ellipsoid e;
    e.GRS80();
    // The polar radius, 6356752.314 m, from which heights on the axis are measured.
    const double b = e.a * std::sqrt(1.0 - e.e2);
    struct Case {
        const char* name;
        point geo; // longitude, latitude, height
    };
    // The distances in the names follow from about 111 km to a degree: 1e-8 degrees is 1.1 mm,
    // 0.003 degrees is 334 m and 0.0045 degrees is 501 m.
    const Case cases[] = {
        {"on the axis, 10 m above the north pole", point(0, 90, 10)},
        {"on the axis, 10 m above the south pole", point(0, -90, 10)},
        {"on the axis, 2 km below the north pole", point(0, 90, -2000)},
        {"on the axis, far out above the south pole", point(0, -90, 3.6e7)},
        {"a millimetre from the north pole", point(30, 90 - 1e-8, 10)},
        {"a metre from the south pole", point(-120, -90 + 1e-5, 10)},
        {"300 m from the north pole, high", point(45, 89.997, 9000)},
        {"500 m from the south pole", point(170, -89.9955, -400)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool axis = std::fabs(c.geo[1]) == 90;
        // Points on the axis are put together by hand, because the cosine of 90 degrees in double
        // is about 6e-17 and the forward form would leave them some 4e-10 m beside it. copysign
        // puts the distance on the right side: 10 m above the south pole is z = -(b + 10).
        const point xyz = axis ? point(0, 0, std::copysign(b + c.geo[2], c.geo[1])) : ellipsoidalToCartesian(c.geo, e);
        const point back = cartesianToEllipsoidal(xyz, e);
        // The longitude is left out because it means nothing on the axis.
        EXPECT_NEAR(back[1], c.geo[1], 1e-12);
        EXPECT_NEAR(back[2], c.geo[2], 1e-6);
    }
}

TEST(GeodeticGeocentric, AwayFromThePolesResultsStayBitForBit)
{
    // Outputs of the conversion before the pole form was added, at latitudes up to 89.9°.
    Ellipsoid e;
    e.GRS80();
    struct Case {
        point xyz;
        point expected; // longitude, latitude, height
    };
    // Hexadecimal literals hold each bit without decimal rounding. 0x1.7p+3 is 1.4375 * 8 = 11.5,
    // so the first row stands for longitude 11.5, latitude about 47.5 and a height just under 520
    // m.
    const Case cases[] = {
        {{0x1.023659110f91ep+22, 0x1.a44565bf1df6p+19, 0x1.1da32485360ecp+22},
         {0x1.7p+3, 0x1.7bffffffff6a9p+5, 0x1.03ffe9fad0765p+9}},
        {{0x1.b7edbe8d6ff37p+20, -0x1.325362830f5b1p+22, -0x1.aa586bb05b76p+21},
         {-0x1.19p+6, -0x1.0b333333304dcp+5, 0x1.5dfff53073e0ap+11}},
        {{-0x1.8543fd25056dbp+22, 0x1.5bd9f65ded58p+13, 0x0p+0}, {0x1.67ccccccccccdp+7, 0x0p+0, -0x1.9000000004p+8}},
        {{0x1.83287397b6dd7p+22, 0x1.45891b7dea676p+19, 0x1.cfc8397fa9d72p-14},
         {0x1.8p+2, 0x1.12dd9732fde69p-30, -0x1p-30}},
        {{0x1.7f0dd123ea693p+24, 0x1.6d067af6dcb3cp+22, 0x1.0054486ae7eb6p+25},
         {0x1.accccccccccccp+3, 0x1.a3fffffffff2fp+5, 0x1.12a87fff83684p+25}},
        {{0x1.80713b22127afp+17, -0x1.425d419d7470fp+13, -0x1.29312d82f6e6dp+18},
         {-0x1.8p+1, -0x1.dfffffffd47e5p+5, -0x1.6e3600008d071p+22}},
        {{-0x1.e4e30c516dafap+10, 0x1.57bdc5018c156p+13, 0x1.83fc424498d04p+22},
         {0x1.9p+6, 0x1.679999999999ap+6, 0x1.3ff8b8d622417p+3}},
        {{0x1.eda138c4447p+12, -0x1.eda138c4446ffp+12, -0x1.83fdaa4474e12p+22},
         {-0x1.68p+5, -0x1.679999999999ap+6, 0x1.8fff171ba1765p+6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.expected[0] << " " << c.expected[1] << " " << c.expected[2]);
        const point r = cartesianToEllipsoidal(c.xyz, e);
        // Exact equality, so even regrouping a sum in the conversion can fail this test although
        // the result is as good as before.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(r[i], c.expected[i]) << i;
    }
}

TEST(GeodeticGeocentric, ArrayFormAnswersAsTheOnePointForm)
{
    // Runs of every length around the batch the array form works in, into another array and in place,
    // over points of each ellipsoid, deep below and far above it, on and next to the axis, at the
    // centre and text that is no number: the same bits.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const EllipsoidCase& c : ellipsoidCases) {
        SCOPED_TRACE(c.name);
        Ellipsoid e;
        (e.*c.preset)();
        std::vector<point> xyz;
        for (const point& geo : geographicSamples())
            xyz.push_back(ellipsoidalToCartesian(geo, e));
        for (double h : {-6.3e6, 3.6e7})
            xyz.push_back(ellipsoidalToCartesian(point(11.5, 52.5, h), e));
        // Twelve points for the special branches: on the axis, almost on it, at the centre, on the
        // equator, and with coordinates that are infinite or not numbers.
        const point odd[] = {{0, 0, 6.4e6}, {0, 0, -6.4e6}, {1e-95, 0, 6.4e6}, {0.001, 0.001, 6.35e6},
                             {0, 0, 0},     {6.4e6, 0, 0},  {nan, 1e6, 1e6},   {1e6, 1e6, nan},
                             {inf, 0, 1e6}, {1e6, 0, -inf}, {-3e6, -4e6, 2e6}, {1e-300, -1e-300, 1e-300}};
        // Spread among the regular points, so that batches mix both kinds.
        for (std::size_t i = 0; i < sizeof odd / sizeof odd[0]; ++i)
            xyz.insert(xyz.begin() + std::min(xyz.size(), 7 * i), odd[i]);
        // Odd point i ends up at index 7 * i. The run of length 1 is therefore an axis point
        // alone, runs of 15 to 17 hold three odd points at 0, 7 and 14, and the whole set has 748
        // + 2 + 12 = 762 points.
        expectArrayFormAsOnePointForm(
            xyz, {0, 1, 15, 16, 17, xyz.size()}, [&](const point& p) { return cartesianToEllipsoidal(p, e); },
            [&](const point* in, point* out, std::size_t n) { cartesianToEllipsoidal(in, out, n, e); });
    }
}

// ---------------------------------------------------------------------------------------------
// Helmert against the EPSG transformations in PROJ's register.

// The seven parameters of a Helmert transformation of the register, as a geocentric PROJ definition.
std::string helmertFromRegister(const char* code)
{
    PJ_CONTEXT* ctx = proj_context_create();
    PJ* op = proj_create_from_database(ctx, "EPSG", code, PJ_CATEGORY_COORDINATE_OPERATION, 0, nullptr);
    std::string def = "+proj=helmert";
    const char* method = nullptr;
    // If the register has no such code, op is null and the answer is the bare "+proj=helmert"
    // without a convention, which the DHDN test notices before it uses the definition.
    if (op && proj_coordoperation_get_method_info(ctx, op, &method, nullptr, nullptr)) {
        // The order is that of the parameters in the register: three shifts, three rotations,
        // scale. The figures go over unconverted, so the operation has to be given in metres, arc
        // seconds and ppm, as PROJ's helmert expects. An operation with three parameters fills
        // only the three shifts.
        const char* keys[] = {"+x=", "+y=", "+z=", "+rx=", "+ry=", "+rz=", "+s="};
        for (int k = 0; k < proj_coordoperation_get_param_count(ctx, op) && k < 7; ++k) {
            double value = 0;
            proj_coordoperation_get_param(ctx, op, k, nullptr, nullptr, nullptr, &value, nullptr, nullptr, nullptr,
                                          nullptr, nullptr, nullptr);
            // Seventeen significant digits bring a double back exactly, and to_chars writes a
            // decimal point whatever the locale. The longest such text fits easily into 64
            // characters.
            char text[64];
            def +=
                std::string(" ") + keys[k] +
                std::string(text, std::to_chars(text, text + sizeof text, value, std::chars_format::general, 17).ptr);
        }
        // Copied because method points into memory that belongs to op, which is destroyed below.
        const std::string name = method;
        if (name.find("Position Vector") != std::string::npos)
            def += " +convention=position_vector";
        else if (name.find("Coordinate Frame") != std::string::npos)
            def += " +convention=coordinate_frame";
    }
    proj_destroy(op);
    proj_context_destroy(ctx);
    return def;
}

std::vector<point> germanGeographicSamples()
{
    // 17 latitudes by 21 longitudes, 357 points at a height of 300 m.
    std::vector<point> points;
    for (double lat = 47.0; lat <= 55.0; lat += 0.5)
        for (double lon = 5.5; lon <= 15.5; lon += 0.5)
            points.emplace_back(lon, lat, 300.0);
    return points;
}

TEST(GeodeticHelmert, DhdnSetsMatchTheirEpsgTransformations)
{
    struct Case {
        const char* name;
        void (HelmertTransformation::*preset)();
        const char* epsg; // DHDN to ETRS89 (3), (4), (5)
    };
    const Case cases[] = {
        {"dhdn_south", &HelmertTransformation::dhdn_south, "1778"},
        {"dhdn_centre", &HelmertTransformation::dhdn_centre, "1779"},
        {"dhdn_north", &HelmertTransformation::dhdn_north, "1780"},
    };
    // DHDN coordinates refer to the Bessel ellipsoid and ETRS89 to GRS80, so the way into
    // geocentric coordinates uses one and the way back the other.
    Ellipsoid bessel, grs80;
    bessel.Bessel();
    grs80.GRS80();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HelmertTransformation h;
        (h.*c.preset)();
        // Two references are used: the register's complete operation on longitude and latitude,
        // and below it the bare seven-parameter shift on geocentric points. If only the first
        // differs, the fault lies in the conversions around the shift.
        const auto registered = ProjOperation::fromEpsg(c.epsg);
        ASSERT_TRUE(registered->valid());
        // The register gives these in the position-vector convention: the same shift as ours in the
        // coordinate-frame convention, rotations negated.
        const std::string helmertDef = helmertFromRegister(c.epsg);
        ASSERT_NE(helmertDef.find("position_vector"), std::string::npos) << helmertDef;
        const ProjOperation helmert(helmertDef);
        ASSERT_TRUE(helmert.valid()) << helmertDef;

        for (const point& geo : germanGeographicSamples()) {
            const point xyz = ellipsoidalToCartesian(geo, bessel);
            EXPECT_LT(distance(helmertTransformation(xyz, h), helmert.forward(xyz)), 1e-6);

            // The whole datum change DHDN -> ETRS89; the register's operation keeps the height.
            const point etrs = cartesianToEllipsoidal(helmertTransformation(xyz, h), grs80);
            EXPECT_LT(groundDistance(etrs, registered->forward(geo)), 1e-3);
        }
    }
}

TEST(GeodeticHelmert, OtherSetsRunTheDocumentedDirection)
{
    struct Case {
        const char* name;
        void (HelmertTransformation::*preset)();
        const char* epsg;
        // When set, the register describes the opposite direction, and the test takes PROJ's
        // inverse of it as the expected value.
        bool registerRunsTheOtherWay;
        double tolerance; // m, between the set and the register's figures
    };
    const Case cases[] = {
        {"ch1903: CH1903 -> WGS84", &HelmertTransformation::ch1903, "1766", false, 1e-6},
        // Negated parameters reverse a Helmert shift only to first order (~9 mm here).
        {"wgs84_to_bessel: WGS84 -> DHDN", &HelmertTransformation::wgs84_to_bessel, "1777", true, 0.02},
        // Reversed with rotations rounded differently from the register (5.1354″ against 5.137″).
        {"mgi: ETRS89 -> MGI", &HelmertTransformation::mgi, "1619", true, 0.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HelmertTransformation h;
        (h.*c.preset)();
        const ProjOperation helmert(helmertFromRegister(c.epsg));
        ASSERT_TRUE(helmert.valid());
        // The ellipsoid only supplies geocentric points of a realistic size. Both sides shift the
        // same xyz, so the comparison does not depend on this choice.
        Ellipsoid e;
        e.WGS84();
        for (const point& geo : germanGeographicSamples()) {
            const point xyz = ellipsoidalToCartesian(geo, e);
            const point expected = c.registerRunsTheOtherWay ? helmert.inverse(xyz) : helmert.forward(xyz);
            EXPECT_LT(distance(helmertTransformation(xyz, h), expected), c.tolerance);
        }
    }
}

TEST(GeodeticHelmert, InverseUndoesForwardExactly)
{
    void (HelmertTransformation::*presets[])() = {
        &HelmertTransformation::dhdn_south, &HelmertTransformation::dhdn_centre,
        &HelmertTransformation::dhdn_north, &HelmertTransformation::ch1903,
        &HelmertTransformation::mgi,        &HelmertTransformation::wgs84_to_bessel,
    };
    // Large rotations show that the inverse is the exact one, not the reversal with negated parameters.
    HelmertTransformation large;
    large.translation = Eagle::PhysicalSpace::vector(10, -20, 30);
    // The fields are in arc seconds until modify runs, so these are 1, -2 and 0.5 degrees, and 50
    // ppm becomes the factor 1.00005. Reversing such angles by changing their signs would miss by
    // far more than the tolerance below.
    large.rotationX = 3600;
    large.rotationY = -7200;
    large.rotationZ = 1800;
    large.scale = 50;
    // Has to come after the fields are filled; the transformation reads radians and a factor.
    large.modify();

    Ellipsoid e;
    e.GRS80();
    std::vector<HelmertTransformation> sets;
    for (auto preset : presets) {
        sets.emplace_back();
        (sets.back().*preset)();
    }
    sets.push_back(large);
    for (const HelmertTransformation& h : sets) {
        for (const point& geo : germanGeographicSamples()) {
            const point xyz = ellipsoidalToCartesian(geo, e);
            // Near 6e6 m neighbouring doubles are about 1e-9 m apart, so 1e-8 m leaves room for
            // rounding and nothing else.
            EXPECT_LT(distance(inverseHelmertTransformation(helmertTransformation(xyz, h), h), xyz), 1e-8);
        }
    }
}

TEST(GeodeticHelmert, TranslationOnlySetIsAPureTranslation)
{
    HelmertTransformation h;
    h.ch1903();
    const point p(4157222.543, 664789.307, 4774952.099);
    const point shifted = helmertTransformation(p, h);
    // The comparison is exact, so zero rotations and a factor of 1 must leave the coordinates
    // untouched to the last bit before the shift is added.
    EXPECT_EQ(shifted[0], p[0] + 674.374);
    EXPECT_EQ(shifted[1], p[1] + 15.056);
    EXPECT_EQ(shifted[2], p[2] + 405.346);
}

// ---------------------------------------------------------------------------------------------
// Project <-> ETRS matrix.

using Matrix4 = Eigen::Matrix<double, 4, 4>;

TEST(GeodeticProjectMatrix, TranslationExample)
{
    Matrix4 M;
    // Eigen fills the matrix row by row, so the shift of 100, 200 and 300 stands in the last
    // column. A matrix written column by column would put it in the bottom row.
    M << 1, 0, 0, 100, 0, 1, 0, 200, 0, 0, 1, 300, 0, 0, 0, 1;
    const point etrs = projectCoordinatesToETRS(point(1, 2, 3), M);
    EXPECT_EQ(etrs[0], 101.0);
    EXPECT_EQ(etrs[1], 202.0);
    EXPECT_EQ(etrs[2], 303.0);
    // The way back needs the inverse of the matrix, hence a tolerance here where the way out was
    // exact.
    const point back = ETRStoProjectCoordinates(etrs, M);
    EXPECT_NEAR(back[0], 1.0, 1e-12);
    EXPECT_NEAR(back[1], 2.0, 1e-12);
    EXPECT_NEAR(back[2], 3.0, 1e-12);
}

TEST(GeodeticProjectMatrix, RotationScaleAndShiftRoundTrip)
{
    // A local grid turned by 30°, scaled and moved to UTM-sized coordinates.
    const double c = std::cos(30 * degree), s = std::sin(30 * degree), k = 1.0004;
    Matrix4 M;
    // The turn and the factor 1.0004 act on x and y only; z is just raised by 48.25.
    M << k * c, -k * s, 0, 512345.678, k * s, k * c, 0, 5401234.5, 0, 0, 1, 48.25, 0, 0, 0, 1;
    for (const point& p : {point(0, 0, 0), point(1234.5, -987.25, 12.5), point(-5e4, 3e4, 800)}) {
        const point etrs = projectCoordinatesToETRS(p, M);
        // The expected value is the full product with a fourth component of 1, which is what makes
        // the last column act as a shift.
        const Eigen::Vector4d expected = M * Eigen::Vector4d(p[0], p[1], p[2], 1);
        EXPECT_NEAR(etrs[0], expected[0], 1e-8);
        EXPECT_NEAR(etrs[1], expected[1], 1e-8);
        EXPECT_NEAR(etrs[2], expected[2], 1e-8);
        // Looser than 1e-8 because the way back subtracts coordinates of about 5.4 million metres,
        // where some digits below the micrometre are lost.
        EXPECT_LT(distance(ETRStoProjectCoordinates(etrs, M), p), 1e-7);
    }
}

class ReadPOPMatrix : public ::testing::Test {
protected:
    std::string path(const std::string& name) const
    {
        // The process id keeps test programs that run at the same time from writing to each
        // other's files.
        return ::testing::TempDir() + "geodetic_" + std::to_string(::getpid()) + "_" + name;
    }

    std::string write(const std::string& name, const std::string& content) const
    {
        const std::string file = path(name);
        // Binary mode keeps the line ends exactly as given, which the CRLF cases rely on. The
        // stream is a temporary, so it is flushed and closed at the end of this statement, before
        // the file is read.
        std::ofstream(file, std::ios::binary) << content;
        created_.push_back(file);
        return file;
    }

    void TearDown() override
    {
        // Also runs after a failed assertion. FileTable writes the same name for each of its
        // cases, so the later removals find nothing, and their result is ignored.
        for (const std::string& file : created_)
            std::remove(file.c_str());
    }

private:
    // mutable because write is const but has to note what it created.
    mutable std::vector<std::string> created_;
};

TEST_F(ReadPOPMatrix, FileTable)
{
    Matrix4 translation;
    translation << 1, 0, 0, 100, 0, 1, 0, 200, 0, 0, 1, 300, 0, 0, 0, 1;
    Matrix4 lenient;
    // What atof makes of the lenient text: "1.5xyz" is 1.5, "zero" is 0, "+2" is 2 and "-3e2" is
    // -300.
    lenient << 1.5, 0, 0, 100, 0, 2, 0, -300, 0, 0, 1, 300, 0, 0, 0, 1;

    struct Case {
        const char* name;
        std::string content;
        bool accepted;
        // Null for the rows that are refused; read only when accepted is true.
        const Matrix4* expected;
    };
    // Extra numbers in a line are ignored, but an extra line that is not blank refuses the file.
    // In the row with three numbers before CRLF, the carriage return after the blank must not pass
    // for a fourth number.
    const Case cases[] = {
        {"good", "1 0 0 100\n0 1 0 200\n0 0 1 300\n0 0 0 1\n", true, &translation},
        {"no final line end", "1 0 0 100\n0 1 0 200\n0 0 1 300\n0 0 0 1", true, &translation},
        {"several and leading blanks", "   1  0   0 100\n 0 1 0    200  \n0 0 1 300\n  0 0 0 1\n", true, &translation},
        {"CRLF", "1 0 0 100\r\n0 1 0 200\r\n0 0 1 300\r\n0 0 0 1\r\n", true, &translation},
        {"blank lines skipped", "\n1 0 0 100\n   \n0 1 0 200\r\n\r\n0 0 1 300\n0 0 0 1\n\n", true, &translation},
        {"numbers past the fourth ignored", "1 0 0 100 7 8\n0 1 0 200 9\n0 0 1 300\n0 0 0 1 1\n", true, &translation},
        {"text read as atof reads it", "1.5xyz 0 0 100\nzero +2 0 -3e2\n0 0 1 300\n0 0 0 1\n", true, &lenient},
        {"five lines", "1 0 0 100\n0 1 0 200\n0 0 1 300\n0 0 0 1\n5 5 5 5\n", false, nullptr},
        {"three numbers in a line", "1 0 0 100\n0 1 0\n0 0 1 300\n0 0 0 1\n", false, nullptr},
        {"three numbers before CRLF", "1 0 0 100\r\n0 1 0 \r\n0 0 1 300\r\n0 0 0 1\r\n", false, nullptr},
        {"three rows", "1 0 0 100\n0 1 0 200\n0 0 1 300\n", false, nullptr},
        {"empty file", "", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = write("m.txt", c.content);
        // Minus seven occurs in none of the files, so a single element written before the file was
        // refused would be seen.
        Matrix4 M = Matrix4::Constant(-7.0);
        ::testing::internal::CaptureStdout();
        const bool ok = readPOPMatrix(file, M);
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(ok, c.accepted);
        if (c.accepted) {
            EXPECT_EQ(M, *c.expected);
            EXPECT_EQ(out, "");
        } else {
            EXPECT_EQ(M, Matrix4::Constant(-7.0)); // unchanged
            EXPECT_EQ(out, "GeoTransformation::readPOPMatrix(), ERROR: malformed file " + file + "\n");
        }
    }
}

TEST_F(ReadPOPMatrix, MissingFile)
{
    // Only the name is formed and nothing is written, so opening has to fail.
    const std::string file = path("does_not_exist.txt");
    Matrix4 M = Matrix4::Identity();
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(readPOPMatrix(file, M));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "GeoTransformation::readPOPMatrix(), ERROR: unable to open file " + file + "\n");
    EXPECT_EQ(M, Matrix4::Identity());
}

TEST_F(ReadPOPMatrix, DecimalPointWhateverTheLocale)
{
    const std::string file = write("pop.txt", "0.5 0 0 100.25\n0 1 0 200\n0 0 1 300\n0 0 0 1\n");
    Matrix4 M;
    {
        const qtarn::GermanNumbers german;
        // Without a German locale in force the test would pass without proving anything, so it
        // fails here and names what is missing.
        ASSERT_TRUE(german.active()) << german.missing();
        ASSERT_TRUE(readPOPMatrix(file, M));
    }
    // With a comma as the decimal sign, a reader that follows the locale would stop at the point
    // and give 0 here and 100 below.
    EXPECT_EQ(M(0, 0), 0.5);
    EXPECT_EQ(M(0, 3), 100.25);
}

TEST_F(ReadPOPMatrix, ReadMatrixDrivesTheTransformations)
{
    const std::string file = write("pop.txt", "0.9999 -0.0012 0 412345.5\n0.0012 0.9999 0 5123456.25\n"
                                              "0 0 1 47.5\n0 0 0 1\n");
    Matrix4 M;
    ASSERT_TRUE(readPOPMatrix(file, M));
    const point local(150.0, -75.0, 3.0);
    const point etrs = projectCoordinatesToETRS(local, M);
    // Row one of the matrix times the point, written out: 149.985 + 0.09 + 412345.5 = 412495.575.
    // The two minus signs of -0.0012 and -75 cancel.
    EXPECT_NEAR(etrs[0], 0.9999 * 150 + 0.0012 * 75 + 412345.5, 1e-6);
    EXPECT_NEAR(etrs[2], 50.5, 1e-12);
    // The upper left part is no pure rotation, since 0.9999 squared plus 0.0012 squared is
    // 0.99980145, so transposing it would not lead back; the real inverse is needed.
    EXPECT_LT(distance(ETRStoProjectCoordinates(etrs, M), local), 1e-7);
}

} // namespace
