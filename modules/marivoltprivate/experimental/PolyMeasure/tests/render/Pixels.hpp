#pragma once
// What a frame drew into a test's own framebuffer: the pixel a world point falls on, the colour GL
// blends a translucent colour to over another, and a PNG of the frame kept for a person to look at.
#include <Hoxel/PhysicalSpace.hpp>
#include <Wumbel/View.hpp>

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace pixels {

// The framebuffer's colours as GL stored them. The framebuffer's image is taken as premultiplied by
// its alpha, which blending leaves below 1 where translucent colours were drawn, so reading it
// would scale those colours up: its bits are read as opaque colours instead.
inline QImage colours(const QImage& framebuffer)
{
    QImage stored = framebuffer.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    stored.reinterpretAsFormat(QImage::Format_RGB32);
    return stored;
}

// The pixel of the image (top row first) that a world point falls on.
inline QPoint pixelOf(const Wizt::View& view, const Eagle::PhysicalSpace::point& world, const QImage& image)
{
    const Eagle::PhysicalSpace::point u = view.WorldToUnifiedScreen(world);
    return QPoint(int(std::floor(u[0] * image.width())), image.height() - 1 - int(std::floor(u[1] * image.height())));
}

// `colour` with the alpha `alpha` over `below`, as GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA blends it.
inline QColor over(const Eagle::rgba_float_t& colour, double alpha, const QColor& below)
{
    const auto mix = [alpha](double top, int under) {
        return int(std::lround(255 * (top * alpha + under / 255.0 * (1 - alpha))));
    };
    return QColor(mix(colour[0], below.red()), mix(colour[1], below.green()), mix(colour[2], below.blue()));
}

// The largest difference of red, green and blue.
inline int distance(const QColor& a, const QColor& b)
{
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

inline std::string text(const QColor& c)
{
    return "(" + std::to_string(c.red()) + ", " + std::to_string(c.green()) + ", " + std::to_string(c.blue()) + ")";
}

// Keeps the frame as <name>.png in the tests' folder.
inline void save(const QImage& image, const std::string& name)
{
    const char* dir = std::getenv("QTARN_TEST_BIN");
    image.save(QString::fromUtf8(dir ? dir : ".") + "/" + QString::fromStdString(name) + ".png");
}

} // namespace pixels
