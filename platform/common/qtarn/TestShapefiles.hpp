#pragma once
// Shapefiles for tests, written with shapelib: building outlines as rings with an optional height.
#include <shapefil.h>

#include <array>
#include <string>
#include <vector>

namespace qtarn {

using ShapePoint = std::array<double, 3>;
using ShapeRing = std::vector<ShapePoint>; // closed by the writer, except line strings

struct TestShape {
    std::vector<ShapeRing> rings;
    double height = 0.0;
};

// The footprints of the tests, counter-clockwise outlines, in metres around a projected origin.
inline ShapeRing rectangle(double x, double y, double w, double d, double z = 0.0)
{
    return {{x, y, z}, {x + w, y, z}, {x + w, y + d, z}, {x, y + d, z}};
}

// Writes base.shp, .shx and .dbf of the type (SHPT_POLYGON, SHPT_POLYGONZ, SHPT_ARCZ); with a height
// field of that name (none when empty). Answers the path of the .shp.
inline std::string writeShapefile(const std::string& base, int type, const std::vector<TestShape>& shapes,
                                  const std::string& heightField = "HEIGHT")
{
    SHPHandle shp = SHPCreate(base.c_str(), type);
    DBFHandle dbf = DBFCreate(base.c_str());
    const int field = heightField.empty() ? -1 : DBFAddField(dbf, heightField.c_str(), FTDouble, 12, 3);
    if (heightField.empty())
        DBFAddField(dbf, "NAME", FTString, 16, 0);
    for (std::size_t s = 0; s < shapes.size(); ++s) {
        std::vector<double> x, y, z;
        std::vector<int> starts;
        for (const ShapeRing& ring : shapes[s].rings) {
            starts.push_back(static_cast<int>(x.size()));
            const std::size_t closing = type == SHPT_ARCZ ? 0 : 1;
            for (std::size_t i = 0; i < ring.size() + closing; ++i) {
                const ShapePoint& p = ring[i % ring.size()];
                x.push_back(p[0]), y.push_back(p[1]), z.push_back(p[2]);
            }
        }
        SHPObject* o = SHPCreateObject(type, -1, static_cast<int>(starts.size()), starts.data(), nullptr,
                                       static_cast<int>(x.size()), x.data(), y.data(), z.data(), nullptr);
        const int id = SHPWriteObject(shp, -1, o);
        SHPDestroyObject(o);
        if (field >= 0)
            DBFWriteDoubleAttribute(dbf, id, field, shapes[s].height);
        else
            DBFWriteStringAttribute(dbf, id, 0, "house");
    }
    DBFClose(dbf);
    SHPClose(shp);
    return base + ".shp";
}

} // namespace qtarn
