// The displays of the view scripts and their scene. "Display/HeightDots" draws a grid's points
// coloured by height through the colour map on "heightcolors", and with "SurfaceOrientedDots" (a
// terrain model) the surface through the points that stand on the lattice of their fragment's
// "CellSize" as well, so that it shows closed at any distance, each tile of it and its dots at the
// level of detail the view shows (Lattice.hpp); "Display/MonochromeSurface" draws a
// grid's triangles in its "color", lit from the eye. Both read the grid once per change of data or
// time into vertex buffers, draw them relative to a base point near the data with double matrices, and
// offer the grid they draw on "VisibleGrid" (the measuring tools snap to it). New colours alone are
// uploaded alone: what was read is not read again. "Scene/DefaultScene"
// (the object "DefaultScene") has an input "<object>.renderable" for every object that offers a
// "renderable".
#include "ColorMaps.hpp"
#include "DisplayObjects.hpp"
#include "DrawOrder.hpp"
#include "GridData.hpp"

#include "../common/Diagnostic.hpp"
#include "../common/DisplayValues.hpp"

#include <Hoxel/BoundingBox.hpp>
#include <Kravo/ChoiceValues.hpp>
#include <Gratling/Fish.hpp>
#include <Wumbel/GLVertexBuffer.hpp>
#include <Kravo/GeometryTraits.hpp>
#include <Driftel/VActionNotifier.hpp>
#include <Wumbel/VRenderObject.hpp>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <numeric>
#include <system_error>

namespace QuonTarnModules {

using Eagle::rgba_float_t;
using Eagle::PhysicalSpace::point;
using namespace Wizt;

namespace {

// A terrain's squares show one to two pixels wide where they come nearest to the eye: finer ones
// cost the software renderer without showing more.
constexpr double SquarePixels = 2;

// What a display drew last: the inputs it was read for. The bundle is held, so a new one is never
// taken for it.
struct DrawnKey {
    Fiber::BundlePtr bundle;
    std::string gridname;
    double time = 0;
    ColorMap colors;

    bool sameData(const DrawnKey& o) const
    {
        return bundle.getReferer() == o.bundle.getReferer() && gridname == o.gridname && time == o.time;
    }
    bool operator==(const DrawnKey& o) const { return sameData(o) && o.colors == colors; }
};

// The vertex buffers of a display and the data for them: uploaded at the next frame after a
// change, then let go on this side.
class Drawing {
public:
    // New data; counts as a change. The triangles are three indices each.
    void set(std::vector<point> points, std::vector<float> rgba, std::vector<std::uint32_t> triangles = {},
             std::vector<float> normals = {})
    {
        auto shared = std::make_shared<const std::vector<point>>(std::move(points));
        std::lock_guard<std::mutex> lock(mutex_);
        replace(std::move(shared), std::move(rgba));
        triangles_ = std::move(triangles);
        normals_ = std::move(normals);
    }

    // New data of a terrain model, whose surface through the lattice is made on a thread of its own
    // meanwhile: the first frame that draws the data takes it, and waits for it if need be.
    void setTerrain(std::vector<point> points, std::vector<float> rgba, std::vector<FragmentSpacing> spacing)
    {
        auto shared = std::make_shared<const std::vector<point>>(std::move(points));
        const auto make = [shared, spacing = std::move(spacing)] { return latticeSurface(*shared, spacing); };
        std::future<LatticeSurface> surface;
        try {
            surface = std::async(std::launch::async, make);
        } catch (const std::system_error&) {
            // No thread to be had: made at the first frame.
            surface = std::async(std::launch::deferred, make);
        }
        std::lock_guard<std::mutex> lock(mutex_);
        replace(std::move(shared), std::move(rgba));
        terrain_ = true;
        surface_ = std::move(surface);
    }

    // New colours for the points set last, four floats each; only they go to the GPU.
    void recolour(std::vector<float> rgba)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        rgba_ = std::move(rgba);
        ++colourVersion_;
    }

    // Whether a terrain model was set last.
    bool isTerrain() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return terrain_;
    }

    // How many points were set last.
    std::size_t size() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return count_;
    }

    bool box(Eagle::BoundingBox& box) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (hasBox_) {
            box.include(lower_);
            box.include(upper_);
        }
        return hasBox_;
    }

    // Every point, or the triangles through all indices.
    void draw(const VRenderContext& context, GLVertexBuffer::Primitive primitive) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!hasBox_)
            return;
        uploadChanges();
        buffer_.draw(context, primitive);
    }

    // A terrain's triangles or dots, each tile at the level of detail of the view (the dots with
    // the points on no lattice node); without tiles, every point as a dot.
    void drawTiles(const VRenderContext& context, GLVertexBuffer::Primitive primitive) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!hasBox_)
            return;
        uploadChanges();
        const bool triangles = primitive == GLVertexBuffer::Triangles;
        if (tiles_.empty()) {
            if (!triangles)
                buffer_.draw(context, primitive);
            return;
        }
        std::vector<GLVertexBuffer::Range> ranges;
        ranges.reserve(tiles_.size() + 1);
        for (const LatticeTile& tile : tiles_) {
            const int level = detailLevel(tile, context.getView(), SquarePixels);
            const IndexRange& r = triangles ? tile.triangles[level] : tile.dots[level];
            ranges.push_back({r.first, r.count});
        }
        if (!triangles)
            ranges.push_back({loose_.first, loose_.count});
        buffer_.drawRanges(context, primitive, ranges);
    }

    std::size_t uploads() const { return buffer_.uploads(); }

private:
    // Under the lock: new points and colours, and nothing else of what was set before.
    void replace(std::shared_ptr<const std::vector<point>> points, std::vector<float> rgba)
    {
        hasBox_ = !points->empty();
        if (hasBox_) {
            lower_ = upper_ = points->front();
            for (const point& p : *points)
                for (int k = 0; k < 3; ++k) {
                    lower_[k] = std::min(lower_[k], p[k]);
                    upper_[k] = std::max(upper_[k], p[k]);
                }
        }
        count_ = points->size();
        points_ = std::move(points);
        rgba_ = std::move(rgba);
        triangles_.clear();
        normals_.clear();
        terrain_ = false;
        surface_ = std::future<LatticeSurface>();
        tiles_.clear();
        loose_ = IndexRange();
        ++version_;
    }

    // What changed since the last frame goes to the GPU once and is let go here. A terrain's surface
    // that cannot be made leaves its points as dots.
    void uploadChanges() const
    {
        if (uploaded_ != version_) {
            buffer_.upload(points_->data(), points_->size(), rgba_.data());
            if (surface_.valid())
                try {
                    LatticeSurface surface = surface_.get();
                    tiles_ = std::move(surface.tiles);
                    loose_ = surface.loose;
                    triangles_ = std::move(surface.indices);
                } catch (const std::exception&) {
                    tiles_.clear();
                }
            if (!triangles_.empty())
                buffer_.uploadIndices(triangles_.data(), triangles_.size());
            if (!normals_.empty())
                buffer_.uploadNormals(normals_.data());
            uploaded_ = version_;
            colouredUploaded_ = colourVersion_;
            points_.reset();
            rgba_ = std::vector<float>();
            triangles_ = std::vector<std::uint32_t>();
            normals_ = std::vector<float>();
        } else if (colouredUploaded_ != colourVersion_) {
            buffer_.uploadColours(rgba_.data());
            colouredUploaded_ = colourVersion_;
            rgba_ = std::vector<float>();
        }
    }

    mutable std::mutex mutex_;
    mutable std::shared_ptr<const std::vector<point>> points_; // shared with the surface's thread
    mutable std::vector<float> rgba_;
    mutable std::vector<std::uint32_t> triangles_; // or a terrain's indices
    mutable std::vector<float> normals_;
    bool terrain_ = false;
    mutable std::future<LatticeSurface> surface_;
    mutable std::vector<LatticeTile> tiles_;
    mutable IndexRange loose_;
    mutable GLVertexBuffer buffer_;
    point lower_, upper_;
    bool hasBox_ = false;
    std::size_t count_ = 0;
    std::uint64_t version_ = 0, colourVersion_ = 0;
    mutable std::uint64_t uploaded_ = 0, colouredUploaded_ = 0;
};

// What the two displays share: the grid and time inputs, the outputs, the drawing.
class GridDisplay : public VRenderObject, public Fish<Fiber::Grid>, public Fish<Fiber::Slice> {
public:
    GridDisplay(const std::string& name, int order, const CreationPreferencesPtr& preferences)
        : VRenderObject(name, order, preferences), Fish<Fiber::Grid>("grid", 0), Fish<Fiber::Slice>("time",
                                                                                                    "timescale"),
          visibleGrid(this, "VisibleGrid", Fiber::GridSelector(), CreationPreferencesPtr()),
          renderable(this, "renderable", Renderable{name}, CreationPreferencesPtr())
    {
    }

    bool getBoundingBox(const ValuePoolPtr&, Eagle::BoundingBox& box) const override { return drawing_.box(box); }

    // How many times the points went to the GPU.
    std::size_t uploads() const { return drawing_.uploads(); }

    VOutput<Fiber::Grid> visibleGrid;
    VOutput<Renderable> renderable;

protected:
    enum class Change { None, Colours, Data };

    // The grid and time to draw in the pool, and what differs from what was drawn last.
    Change changed(const ValuePoolPtr& pool, const ColorMap& colors, Fiber::GridSelector& grid, double& time)
    {
        grid = getGridSelector(pool);
        time = grid.bundle ? getTime(pool, grid.bundle) : 0.0;
        DrawnKey key{grid.bundle, grid.gridname, time, colors};
        if (drawn_ && key == *drawn_)
            return Change::None;
        const bool sameData = drawn_ && key.sameData(*drawn_);
        drawn_ = std::make_unique<DrawnKey>(std::move(key));
        return sameData ? Change::Colours : Change::Data;
    }

    // After reading: tells the problem, if any, and offers the grid when something of it is drawn.
    void drawn(const Fiber::GridSelector& grid, const std::string& problem, bool drawsSomething)
    {
        diagnostic_.tell(Name(), problem);
        publish(visibleGrid, drawsSomething ? grid : Fiber::GridSelector());
    }

    Drawing drawing_;
    Diagnostic diagnostic_;

private:
    std::unique_ptr<DrawnKey> drawn_;
};

class HeightDots : public GridDisplay {
public:
    HeightDots(const std::string& name, int order, const CreationPreferencesPtr& preferences)
        : GridDisplay(name, order, preferences), heightcolors(this, "heightcolors", ColorMap(), 0),
          normalvectors(this, "normalvectors", FieldSelector(), 2), sizescale(this, "sizescale", 1.0, 0),
          border(this, "border", 0.0, 1), RoundDots(this, "RoundDots", false, 1),
          SurfaceOrientedDots(this, "SurfaceOrientedDots", false, 2),
          colorBlendFactor(this, "colorBlendFactor", 0.0, 2), Heightness(this, "Heightness", 1.0, 2),
          VerticalGridScale(this, "VerticalGridScale", 10.0, 3),
          HorizontalGridScale(this, "HorizontalGridScale", 100.0, 3), LevelThreshold(this, "LevelThreshold", 500.0, 3),
          RenderOptions(this, "RenderOptions", FlagList(), 4),
          horizon(this, "horizon", Eagle::PhysicalSpace::bivector(0, 0, 1), 3)
    {
    }

    bool update(VRequest& request, double) override
    {
        const ValuePoolPtr& pool = request.getValuePool();
        const ColorMap colors = heightcolors.getValue(pool, ColorMap());
        Fiber::GridSelector grid;
        double time = 0;
        const bool surface = SurfaceOrientedDots.getValue(pool, false);
        Change change = changed(pool, colors, grid, time);
        if (surface != surface_)
            change = Change::Data;
        surface_ = surface;
        if (change == Change::None)
            return true;
        if (change == Change::Colours && !colors.empty() && !places_.empty()) {
            drawing_.recolour(colorsAt(places_, colors));
            return true;
        }
        GridPoints read = readPoints(grid, time);
        if (read.problem.empty() && !read.points.empty() && colors.empty())
            read.problem = "no colour map on \"heightcolors\"; nothing is drawn";
        if (!read.problem.empty())
            read.points.clear();
        // A cloud in random order costs the renderer twice as much per dot.
        if (!surface)
            orderByCells(read.points);
        places_ = heightPlaces(read.points);
        std::vector<float> rgba = colorsAt(places_, colors);
        const bool drawsSomething = !read.points.empty();
        // A terrain model is a surface, however far apart its points show.
        if (surface)
            drawing_.setTerrain(std::move(read.points), std::move(rgba), std::move(read.spacing));
        else
            drawing_.set(std::move(read.points), std::move(rgba));
        drawn(grid, read.problem, drawsSomething);
        return true;
    }

    void environment_render(VRenderContext& context) const override
    {
        const double size = sizescale.getValue(context.getValuePool(), 1.0);
        glPushAttrib(GL_ENABLE_BIT | GL_POINT_BIT | GL_POLYGON_BIT);
        glDisable(GL_LIGHTING);
        // Square dots, whatever an object drawn before left enabled (the measuring tools leave
        // smoothing on): smoothed points cost the software renderer several times as much.
        glDisable(GL_POINT_SMOOTH);
        glPointSize(GLfloat(std::clamp(std::isfinite(size) ? size * 4 : 4.0, 1.0, 64.0)));
        if (drawing_.isTerrain()) {
            // A hair behind its points, so that dots lying on the surface (a cloud's ground points)
            // show on it rather than flicker.
            glEnable(GL_POLYGON_OFFSET_FILL);
            glPolygonOffset(1.0f, 1.0f);
            drawing_.drawTiles(context, GLVertexBuffer::Triangles);
            glDisable(GL_POLYGON_OFFSET_FILL);
            drawing_.drawTiles(context, GLVertexBuffer::Points);
        } else
            drawing_.draw(context, GLVertexBuffer::Points);
        glPopAttrib();
    }

    // Each point's height as its place between the lowest (0) and the highest point (1).
    static std::vector<float> heightPlaces(const std::vector<point>& points)
    {
        std::vector<float> places(points.size());
        if (points.empty())
            return places;
        double lo = points.front()[2], hi = lo;
        for (const point& p : points) {
            lo = std::min(lo, p[2]);
            hi = std::max(hi, p[2]);
        }
        const double range = hi - lo;
        for (std::size_t i = 0; i < points.size(); ++i)
            places[i] = range > 0 ? float((points[i][2] - lo) / range) : 0.0f;
        return places;
    }

    // Four floats a point: the map's colour at its place.
    static std::vector<float> colorsAt(const std::vector<float>& places, const ColorMap& colors)
    {
        std::vector<float> rgba(places.size() * 4);
        for (std::size_t i = 0; i < places.size(); ++i) {
            const rgba_float_t c = colors.at(places[i]);
            std::copy(&c[0], &c[0] + 4, rgba.begin() + std::ptrdiff_t(i * 4));
        }
        return rgba;
    }

    TypedSlot<ColorMap> heightcolors;
    TypedSlot<FieldSelector> normalvectors;
    TypedSlot<double> sizescale;
    TypedSlot<double> border;
    TypedSlot<bool> RoundDots;
    TypedSlot<bool> SurfaceOrientedDots;
    TypedSlot<double> colorBlendFactor;
    TypedSlot<double> Heightness;
    TypedSlot<double> VerticalGridScale;
    TypedSlot<double> HorizontalGridScale;
    TypedSlot<double> LevelThreshold;
    TypedSlot<FlagList> RenderOptions;
    TypedSlot<Eagle::PhysicalSpace::bivector> horizon;

private:
    // The places of the points drawn (four bytes a point), kept so that another colour map colours
    // them without reading the grid again.
    std::vector<float> places_;
    bool surface_ = false; // as last read
};

class MonochromeSurface : public GridDisplay {
public:
    MonochromeSurface(const std::string& name, int order, const CreationPreferencesPtr& preferences)
        : GridDisplay(name, order, preferences), color(this, "color", rgba_float_t(0.72f, 0.72f, 0.72f, 1), 0),
          colormap(this, "colormap", ColorMap(), 3), CurvatureThreshold(this, "CurvatureThreshold", 0.05, 3),
          mode(this, "mode", Enum{"Faces", {"Faces"}}, 1)
    {
    }

    bool update(VRequest& request, double) override
    {
        const ValuePoolPtr& pool = request.getValuePool();
        const rgba_float_t colour = color.getValue(pool, color.getDefault());
        Fiber::GridSelector grid;
        double time = 0;
        const Change change = changed(pool, ColorMap{{colour}}, grid, time);
        if (change == Change::None)
            return true;
        if (change == Change::Colours && drawing_.size() > 0) {
            drawing_.recolour(uniform(colour, drawing_.size()));
            return true;
        }
        GridSurface read = readSurface(grid, time);
        std::vector<point> corners;
        std::vector<float> normals;
        faces(read, corners, normals);
        std::vector<float> rgba = uniform(colour, corners.size());
        std::vector<std::uint32_t> indices(corners.size());
        std::iota(indices.begin(), indices.end(), 0u);
        const bool drawsSomething = !corners.empty();
        drawing_.set(std::move(corners), std::move(rgba), std::move(indices), std::move(normals));
        drawn(grid, read.problem, drawsSomething);
        return true;
    }

    // A head light: from the eye along the view, both sides of every face lit alike, so a face
    // seen square on shows the colour itself and one seen edge-on a quarter of it.
    void environment_render(VRenderContext& context) const override
    {
        glPushAttrib(GL_ENABLE_BIT | GL_LIGHTING_BIT | GL_TRANSFORM_BIT);
        glDisable(GL_CULL_FACE);
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT0);
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        const GLfloat towardsTheEye[4] = {0, 0, 1, 0}, none[4] = {0, 0, 0, 1}, ambient[4] = {0.25f, 0.25f, 0.25f, 1},
                      diffuse[4] = {0.75f, 0.75f, 0.75f, 1};
        glLightfv(GL_LIGHT0, GL_POSITION, towardsTheEye);
        glPopMatrix();
        glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
        glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
        glLightfv(GL_LIGHT0, GL_SPECULAR, none);
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, none);
        glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
        glEnable(GL_COLOR_MATERIAL);
        glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
        glEnable(GL_NORMALIZE);
        drawing_.draw(context, GLVertexBuffer::Triangles);
        glPopAttrib();
    }

    static std::vector<float> uniform(const rgba_float_t& colour, std::size_t count)
    {
        std::vector<float> rgba(count * 4);
        for (std::size_t i = 0; i < count; ++i)
            std::copy(&colour[0], &colour[0] + 4, rgba.begin() + std::ptrdiff_t(i * 4));
        return rgba;
    }

    // Every triangle on its own corners, each with the triangle's unit normal (up for one of no
    // area), so faces show flat.
    static void faces(const GridSurface& surface, std::vector<point>& corners, std::vector<float>& normals)
    {
        corners.reserve(surface.triangles.size());
        normals.reserve(surface.triangles.size() * 3);
        for (std::size_t t = 0; t + 2 < surface.triangles.size(); t += 3) {
            const point& a = surface.points[surface.triangles[t]];
            const point& b = surface.points[surface.triangles[t + 1]];
            const point& c = surface.points[surface.triangles[t + 2]];
            const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
            double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
            const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            if (length > 0 && std::isfinite(length))
                for (double& x : n)
                    x /= length;
            else
                n[0] = n[1] = 0, n[2] = 1;
            for (const point* p : {&a, &b, &c}) {
                corners.push_back(*p);
                normals.insert(normals.end(), {float(n[0]), float(n[1]), float(n[2])});
            }
        }
    }

    TypedSlot<rgba_float_t> color;
    TypedSlot<ColorMap> colormap;
    TypedSlot<double> CurvatureThreshold;
    TypedSlot<Enum> mode;
};

class DefaultScene : public VObject, public VActionNotifier {
public:
    DefaultScene(const std::string& name, int order, const CreationPreferencesPtr& preferences)
        : VObject(name, order, preferences), Complexity(this, "Complexity", 0.0, 2),
          visibility(this, "visibility", true, 1), objects(this, "objects", std::string(), CreationPreferencesPtr())
    {
        for (const VObjectPtr& object : VObject::getObjects())
            offer(object);
    }

    bool update(VRequest&, double) override
    {
        std::string names;
        for (const TypedSlot<Renderable>& input : inputs_)
            if (input->isConnected())
                names += (names.empty() ? "" : "\n") + input->getSlotName().substr(0, input->getSlotName().rfind('.'));
        publish(objects, names);
        return true;
    }

    TypedSlot<double> Complexity;
    TypedSlot<bool> visibility;
    VOutput<std::string> objects;

protected:
    void objectCreated(const VObjectPtr& object, const Kelbo::Intercube&, const CreatorRef&) override { offer(object); }

private:
    void offer(const VObjectPtr& object)
    {
        if (!object || object.rawptr() == this || !object->getOutput("renderable"))
            return;
        const std::string input = object->Name() + ".renderable";
        if (!getSlot(input))
            inputs_.emplace_back(this, input, Renderable(), 1);
    }

    std::list<TypedSlot<Renderable>> inputs_;
};

} // namespace

void registerDisplayObjects(Creators& creators)
{
    registerSlotCreators<ColorMap, FieldSelector, Renderable, Fiber::GridSelector, VTime, double, bool, std::string,
                         rgba_float_t, Enum, FlagList, Eagle::PhysicalSpace::bivector, VChart>();
    registerValueCreators<ColorMap, FieldSelector, Renderable, Fiber::GridSelector, VTime, double, bool, std::string,
                          rgba_float_t, Enum, FlagList, Eagle::PhysicalSpace::bivector, VChart>();
    const char* source = "platform/view/modules/displays/DisplayObjects.cpp";
    creators.add<HeightDots>("Display", "HeightDots", source);
    creators.add<MonochromeSurface>("Display", "MonochromeSurface", source);
    registerColorMaps(creators);
    creators.add<DefaultScene>("Scene", "DefaultScene", source);
}

} // namespace QuonTarnModules
