// Measuring in the 3D view of the staged program, as a user does it: a project, a terrain model and a
// point cloud imported through the import page, both tools' snapping ticked in the importance panel,
// then keys, clicks and drags sent through the X server onto the view. What the tools measured is
// read back through the test pilot: their points, the published line set, the labels one frame
// writes, the camera and the window's pixels.
#include <qtarn/LoopbackClient.hpp>
#include <qtarn/TestApplication.hpp>
#include "ProgramRun.hpp"
#include "XInput.hpp"

#include <Garbix/Bundle.hpp>
#include <Ackra/Field.hpp>
#include <Lattix/Grid.hpp>
#include <Kelbo/Attributes.hpp>
#include <Scanforge/CellSize.hpp>
#include <Driftel/ValueText.hpp>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRect>
#include <QRegularExpression>
#include <QSettings>
#include <QThread>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <initializer_list>
#include <cmath>
#include <map>
#include <vector>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

QCoreApplication& app()
{
    return qtarn::testApplication<QCoreApplication>("QuonTarnMeasuringTests");
}

// The local frame of the scene lies at these Gauss-Krueger magnitudes.
constexpr double East = 4500000, North = 5600000;

// The scene's height at x metres east of the frame's origin: the terrain and the cloud rise 0.1 m per
// metre eastwards.
double height(double x)
{
    return 100 + 0.1 * x;
}

// The text both imports hold for a height on the 1 m lattice, so terrain and cloud points coincide.
QByteArray heightText(int x)
{
    return QByteArray::number(height(x), 'f', 1);
}

using Point = std::array<double, 3>;

// A point of the local frame at Gauss-Krueger magnitudes, on the scene's surface.
Point world(double x, double y)
{
    return {East + x, North + y, height(x)};
}

QString text(const Point& p, char separator = ',')
{
    return QString::number(p[0], 'g', 17) + separator + QString::number(p[1], 'g', 17) + separator +
           QString::number(p[2], 'g', 17);
}

// The pilot's action that reports where a point of the world (or a local point on the scene's
// surface) shows on the screen.
QString pixelAction(const Point& p)
{
    return "pixel:" + text(p, ' ');
}
QString pixelAction(double x, double y)
{
    return pixelAction(world(x, y));
}

void write(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(content);
}

// An ASCII grid of n x n cells of `cell` metres, the first centred on the frame's origin, each at the
// height whose text `z` gives for its x.
QByteArray asciiGrid(int n, int cell, const std::function<QByteArray(int)>& z)
{
    QByteArray grid = "ncols " + QByteArray::number(n) + "\nnrows " + QByteArray::number(n) + "\nxllcenter " +
                      QByteArray::number(East, 'f', 0) + "\nyllcenter " + QByteArray::number(North, 'f', 0) +
                      "\ncellsize " + QByteArray::number(cell) + "\nNODATA_value -9999\n";
    for (int row = 0; row < n; ++row) {
        for (int column = 0; column < n; ++column)
            grid += z(column * cell) + (column + 1 < n ? " " : "\n");
    }
    return grid;
}

// The terrain: 101 x 101 cells of 1 m centred on whole metres, 100 m x 100 m.
QByteArray terrain()
{
    return asciiGrid(101, 1, heightText);
}

// The cloud's points on the 1 m lattice over [x0, x1] x [y0, y1] (whole metres, bounds included) at
// the terrain's height (or the one `z` gives for x), with a header line as exports have.
QByteArray lattice(int x0, int x1, int y0, int y1, const std::function<QByteArray(int)>& z = heightText)
{
    QByteArray cloud = "X Y Z\n";
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            cloud +=
                QByteArray::number(East + x, 'f', 0) + " " + QByteArray::number(North + y, 'f', 0) + " " + z(x) + "\n";
    return cloud;
}

// "{x,y,z}" as the pilot reports points.
bool parsePoint(const QString& value, Point& p)
{
    const QRegularExpressionMatch m = QRegularExpression(R"(^\{([^,]+),([^,]+),([^}]+)\}$)").match(value);
    bool ok[3] = {false, false, false};
    if (m.hasMatch())
        for (int k = 0; k < 3; ++k)
            p[k] = m.captured(k + 1).toDouble(&ok[k]);
    return ok[0] && ok[1] && ok[2];
}

std::string show(const Point& p)
{
    return text(p).toStdString();
}

// The report lines of one stretch: from after the note before it up to its note.
struct Stretch {
    std::vector<std::pair<QString, QString>> lines;

    QStringList values(const QString& key) const
    {
        QStringList out;
        for (const auto& line : lines)
            if (line.first == key)
                out << line.second;
        return out;
    }
    // "object.slot=..." of a "value" or "grid" line: what follows the "=".
    QString of(const QString& key, const QString& which) const
    {
        for (const QString& v : values(key))
            if (v.startsWith(which + "="))
                return v.mid(which.size() + 1);
        return "(none)";
    }
    Point point(const QString& which) const
    {
        Point p{NAN, NAN, NAN};
        parsePoint(of("value", which), p);
        return p;
    }
    QStringList labels() const { return values("labels").value(0).split('|', Qt::SkipEmptyParts); }
};

Stretch stretch(const ProgramResult& r, const QString& note)
{
    Stretch s;
    for (const auto& line : r.report) {
        if (line.first == "note") {
            if (line.second == note)
                return s;
            s.lines.clear();
            continue;
        }
        s.lines.push_back(line);
    }
    return Stretch();
}

// One program run driven by the test: the pilot's actions, and the input the test sends meanwhile.
class Road {
public:
    explicit Road(StagedProgram& program) : program_(program) {}

    bool start(const QStringList& actions)
    {
        program_.start("window," + actions.join(','));
        if (!input_.ready()) {
            ADD_FAILURE() << "no display with the XTest extension at " << std::getenv("DISPLAY");
            return false;
        }
        if (!program_.waitForReport("window", 120000)) {
            ADD_FAILURE() << describe(program_.finish());
            return false;
        }
        input_.setWindow(program_.reportSoFar().value("window").toULong());
        input_.focus();
        return true;
    }

    // Waits until the pilot reported this note.
    bool reached(const QString& note, int timeoutMs = 600000)
    {
        return program_.waitForReport("note", timeoutMs, note + "\n");
    }

    // The screen pixel of a point the pilot reported ("pixel:" with its text), or of a local point
    // on the scene's surface (world()).
    QPoint pixel(double x, double y) const { return pixel(world(x, y)); }
    QPoint pixel(const Point& p) const
    {
        const QString key = text(p, ' ') + "=";
        for (const QString& line : program_.reportSoFar().values("pixel"))
            if (line.startsWith(key)) {
                const QStringList c = line.mid(key.size()).split(',');
                return QPoint(c.value(0).toInt(), c.value(1).toInt());
            }
        ADD_FAILURE() << "no pixel for " << key.toStdString();
        return QPoint(-1, -1);
    }

    // Each step of input waits until the program has handled it.
    void settle()
    {
        const int mark = input_.mark();
        EXPECT_TRUE(program_.waitForReport("marked", 120000, QString::number(mark) + "\n")) << "mark " << mark;
    }
    // Ends a stretch of input with the mark the pilot waits for.
    void endStretch(int mark) { input_.mark(mark); }
    // A stretch of input, its mark, and the pilot's note after what it reads then.
    bool stretch(int mark, const QString& note, const std::function<void()>& input)
    {
        input();
        endStretch(mark);
        return reached(note);
    }

    // Where the pilot reported the button ("where:").
    QRect button(const QString& name) const
    {
        for (const QString& line : program_.reportSoFar().values("where"))
            if (line.startsWith(name + "=")) {
                const QStringList c = line.mid(name.size() + 1).split(',');
                if (c.size() == 4)
                    return QRect(c[0].toInt(), c[1].toInt(), c[2].toInt(), c[3].toInt());
            }
        ADD_FAILURE() << "no place of the button " << name.toStdString();
        return QRect();
    }

    // The 3D view on the screen, as last reported.
    QRect viewer() const
    {
        const QStringList reported = program_.reportSoFar().values("viewer");
        const QStringList place = reported.isEmpty() ? QStringList() : reported.last().split(',');
        return place.size() == 4 ? QRect(place[0].toInt(), place[1].toInt(), place[2].toInt(), place[3].toInt())
                                 : QRect();
    }

    // Tilted from above by a drag of the camera, so that heights show too.
    void tiltView()
    {
        const QPoint centre = viewer().center();
        drag({centre, centre + QPoint(0, 20), centre + QPoint(0, 40), centre + QPoint(0, 60)});
    }

    void key(const char* keysym) { keys({keysym}); }
    // Keys typed one right after the other, handled together.
    void keys(std::initializer_list<const char*> keysyms)
    {
        // Dialogs come and go: the main window is chosen again, as a user would click on it.
        input_.focus();
        for (const char* keysym : keysyms)
            input_.type(keysym);
        settle();
    }
    // What the screen shows of the program's window there.
    QImage shown(QRect rectangle) { return input_.shown(rectangle); }
    void moveTo(QPoint at)
    {
        input_.moveTo(at);
        settle();
    }
    void click(QPoint at, int button = 1)
    {
        moveTo(at);
        input_.press(button);
        settle();
        input_.release(button);
        settle();
    }
    // Pressed at the first place, moved through the others and released at the last.
    void drag(const std::vector<QPoint>& way)
    {
        moveTo(way.front());
        input_.press(1);
        settle();
        for (std::size_t i = 1; i < way.size(); ++i)
            moveTo(way[i]);
        input_.release(1);
        settle();
    }

private:
    StagedProgram& program_;
    XInput input_;
};

// The local points of the input: where the user clicks and drags.
struct Target {
    double x, y;
};
constexpr Target DistanceStart{10.3, 20.4}, DistanceEnd{40.2, 60.1};
// Where the drag from the end ends: near it, also north of its data point.
constexpr Target DragEnd{40.1, 60.25};
// Near the corners of a 30 m x 40 m rectangle, counter-clockwise, and the data points they snap to.
// The view is tilted to look north, and a pick takes the depth of the dot in front, so the clicks lie
// north of their data points, as the distance's do, where no nearer dot covers them.
constexpr Target Corners[] = {{20.3, 20.2}, {49.8, 20.3}, {50.2, 60.2}, {19.7, 60.3}};
constexpr Target Snapped[] = {{20, 20}, {50, 20}, {50, 60}, {20, 60}};
// Beyond the data's west edge.
constexpr Target Outside{-25, 50};

const QString AreaTool = QString::fromUtf8("Flächenmessung"), LineTool = "Linienmessung";

// The imports of a new project through the import page: the terrain, then the cloud's files at once
// (a fragment each).
QStringList importActions(const QString& project, const QString& terrainFile, const QStringList& cloudFiles)
{
    QStringList actions{"trigger:Data Import"};
    if (!project.isEmpty())
        actions << "answer:text:" + project << "click:Neues Projektgebiet erstellen";
    return actions + QStringList{"answer:files:" + terrainFile, "clickin:Import DGM File(s):Datenimport",
                                 "answer:files:" + cloudFiles.join('|'), "clickin:Punktwolke:Datenimport"};
}

// Into the 3D view, both tools' snapping ticked in the importance panel; from above, when asked
// for ("Draufsicht"). Then the test may move the camera ("note:view"), and where the targets (and the
// further local points) show is reported.
QStringList viewActions(bool fromAbove, const std::vector<Target>& further = {})
{
    QStringList actions{"click:Zur 3D Anzeige",        "visible:" + AreaTool + ".snap", "visible:" + LineTool + ".snap",
                        "click:" + AreaTool + ".snap", "click:" + LineTool + ".snap",   "wait:1000"};
    if (fromAbove)
        actions << "click:Draufsicht"
                << "wait:500";
    actions << "window"
            << "note:view"
            << "mark:700";
    for (const Target& t :
         {DistanceStart, DistanceEnd, DragEnd, Corners[0], Corners[1], Corners[2], Corners[3], Outside})
        actions << pixelAction(t.x, t.y);
    for (const Target& t : further)
        actions << pixelAction(t.x, t.y);
    return actions;
}

QStringList cameraActions()
{
    return {"value:Camera.observer", "value:Camera.lookat", "value:Camera.headpoint"};
}

QStringList camera(const Stretch& s)
{
    return {s.of("value", "Camera.observer"), s.of("value", "Camera.lookat"), s.of("value", "Camera.headpoint")};
}

QStringList pointActions()
{
    return {"value:" + LineTool + ".p0", "value:" + LineTool + ".p1"};
}

void expectLabels(const Stretch& s, const QStringList& expected)
{
    const QStringList labels = s.labels();
    for (const QString& label : expected)
        EXPECT_TRUE(labels.contains(label)) << label.toStdString() << " in " << labels.join('|').toStdString();
}

// The colours the launch scripts give the two-point tool's lines (and their labels, drawn in them).
// The height line is short and lies under the data, so little of it shows in full colour.
struct LineColour {
    const char* line;
    QRgb colour;
    int least; // pixels more than before the measurement
};
const LineColour LineColours[] = {{"connection", qRgb(203, 255, 205), 100},
                                  {"height", qRgb(183, 240, 255), 1},
                                  {"distance", qRgb(255, 253, 169), 100}};

// The pixels of the grab in that colour, to twelve levels a channel (smoothed lines blend at their
// edges).
int pixelsIn(const QImage& image, QRgb colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            n += std::abs(qRed(p) - qRed(colour)) <= 12 && std::abs(qGreen(p) - qGreen(colour)) <= 12 &&
                         std::abs(qBlue(p) - qBlue(colour)) <= 12
                     ? 1
                     : 0;
        }
    return n;
}

void expectPoint(const Point& expected, const Point& actual, const char* what)
{
    SCOPED_TRACE(what);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(actual[k], expected[k]) << "coordinate " << k << ": " << show(actual) << " for " << show(expected);
}

// "1", a click at the start; "2", a press at the end, a short drag by way of a few pixels aside, release
// next to where it began.
void measureDistance(Road& road)
{
    road.key("1");
    road.click(road.pixel(DistanceStart.x, DistanceStart.y));
    road.key("2");
    const QPoint end = road.pixel(DistanceEnd.x, DistanceEnd.y);
    road.drag({end, end + QPoint(2, -1), road.pixel(DragEnd.x, DragEnd.y)});
}

// Both points on the data points nearest the clicks, exactly, the labels of the triangle, and the
// camera where it was.
void expectDistance(const Stretch& before, const Stretch& after)
{
    expectPoint(world(10, 20), after.point(LineTool + ".p0"), "p0");
    expectPoint(world(40, 60), after.point(LineTool + ".p1"), "p1");
    EXPECT_EQ(camera(after), camera(before));
    // Slope distance, height difference and horizontal distance.
    expectLabels(after, {"50.09m", "3.00m", "50.00m"});
}

// "l", four clicks near the corners, a right click.
void measurePolygon(Road& road)
{
    road.key("l");
    for (const Target& corner : Corners)
        road.click(road.pixel(corner.x, corner.y));
    road.click(road.pixel(Corners[3].x, Corners[3].y), 3);
}

// The published line set: the four snapped corners, closed; area, side lengths, and the right angles
// when they are asked for.
void expectPolygon(const Stretch& s, bool angles)
{
    const QString shape = s.of("grid", AreaTool + ".SelectionShape");
    EXPECT_TRUE(shape.startsWith("myLines|points=4|")) << shape.toStdString();
    QString vertices;
    for (const Target& corner : Snapped)
        vertices += "{" + text(world(corner.x, corner.y)) + "}";
    EXPECT_TRUE(shape.contains("|vertices=" + vertices + "|")) << shape.toStdString() << "\n" << vertices.toStdString();
    EXPECT_TRUE(shape.endsWith("|lines=0,1,2,3,0")) << shape.toStdString();
    expectLabels(s, {"1200.0m^2", "30.0m", "40.0m"});
    EXPECT_EQ(s.labels().contains("90.0deg"), angles) << s.labels().join('|').toStdString();
}

class MeasuringRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        ASSERT_TRUE(QDir().mkpath(program.root() + "/DATA"));
        ASSERT_TRUE(QDir().mkpath(sources()));
        write(sources() + "/gelaende.grd", terrain());
    }

    QString sources() const { return program.root() + "/Quellen"; }
    QString project(const QString& name) const { return program.root() + "/DATA/" + name + "/GK"; }
    // Window grabs are kept beside the tests for a person to look at; a run starts without them.
    static QString png(const QString& name, bool fresh = true)
    {
        const QString path = QString::fromUtf8(std::getenv("QTARN_TEST_BIN")) + "/" + name + ".png";
        if (fresh)
            QFile::remove(path);
        return path;
    }

    StagedProgram program;
};

} // namespace

TEST_F(MeasuringRun, ADistanceAndAPolygonSnapToTheDataAndReadTheirNumbersAndTheResetClearsBothTools)
{
    write(sources() + "/wolke.txt", lattice(0, 100, 0, 100));
    const QStringList actions =
        importActions("Messgebiet", sources() + "/gelaende.grd", {sources() + "/wolke.txt"}) + viewActions(true) +
        cameraActions() + QStringList{"screenshot:" + png("MeasuringStart"), "note:ready", "mark:1000"} +
        pointActions() + cameraActions() +
        QStringList{"labels", "screenshot:" + png("MeasuringDistance"), "viewershot:" + png("MeasuringDistanceView"),
                    "note:distance", "mark:2000"} +
        pointActions() + QStringList{"note:outside",
                                     "mark:3000",
                                     "grid:" + AreaTool + ".SelectionShape",
                                     "labels",
                                     "screenshot:" + png("MeasuringPolygon"),
                                     "note:polygon",
                                     "mark:4000"} +
        pointActions() + QStringList{"labels", "note:reset", "mark:5000"} + cameraActions() +
        QStringList{pixelAction(0, 0),
                    pixelAction(100, 0),
                    pixelAction(100, 100),
                    pixelAction(0, 100),
                    "window",
                    "viewershot:" + png("MeasuringObserveFromZ"),
                    "note:observed",
                    "quit"};
    Road road(program);
    ASSERT_TRUE(road.start(actions));
    ASSERT_TRUE(road.reached("view"));
    ASSERT_TRUE(road.stretch(700, "ready", [&] { road.tiltView(); }));
    ASSERT_TRUE(road.stretch(1000, "distance", [&] { measureDistance(road); }));

    // With the pointer outside the data nothing moves; the release there takes effect once the pointer
    // is back over the data.
    ASSERT_TRUE(road.stretch(2000, "outside", [&] {
        road.key("1");
        road.click(road.pixel(Outside.x, Outside.y));
        road.moveTo(road.pixel(DistanceStart.x, DistanceStart.y));
    }));

    ASSERT_TRUE(road.stretch(3000, "polygon", [&] { measurePolygon(road); }));

    // "3" clears the two-point tool, and through the connection of the launch script the polygon tool.
    ASSERT_TRUE(road.stretch(4000, "reset", [&] { road.key("3"); }));

    // "Z", the view script's shortcut of looking down the z axis: from straight above, the whole scene
    // in view.
    ASSERT_TRUE(road.stretch(5000, "observed", [&] { road.key("z"); }));

    const ProgramResult r = program.finish(600000);
    ASSERT_EQ(r.exitCode, 0) << describe(r);
    EXPECT_TRUE(r.values("error").isEmpty()) << describe(r);
    for (const QString& box : r.values("messagebox"))
        EXPECT_FALSE(box.startsWith("Internal Problem")) << box.toStdString();
    const Stretch ready = stretch(r, "ready"), distance = stretch(r, "distance");
    expectDistance(ready, distance);
    // The window shows the three lines' colours, which it did not before.
    const QImage before(png("MeasuringStart", false)), after(png("MeasuringDistance", false));
    ASSERT_FALSE(before.isNull() || after.isNull());
    for (const LineColour& line : LineColours) {
        SCOPED_TRACE(line.line);
        EXPECT_GE(pixelsIn(after, line.colour), pixelsIn(before, line.colour) + line.least);
    }

    const Stretch outside = stretch(r, "outside");
    expectPoint(world(10, 20), outside.point(LineTool + ".p0"), "p0 after the click outside");
    expectPoint(world(40, 60), outside.point(LineTool + ".p1"), "p1 after the click outside");

    expectPolygon(stretch(r, "polygon"), false);

    const Stretch reset = stretch(r, "reset");
    expectPoint({0, 0, 0}, reset.point(LineTool + ".p0"), "p0 after the reset");
    expectPoint({0, 0, 0}, reset.point(LineTool + ".p1"), "p1 after the reset");
    EXPECT_EQ(reset.labels(), QStringList()) << "both tools draw nothing once reset";

    const Stretch observed = stretch(r, "observed");
    Point eye{NAN, NAN, NAN}, at{NAN, NAN, NAN}, head{NAN, NAN, NAN};
    ASSERT_TRUE(parsePoint(observed.of("value", "Camera.observer"), eye)) << describe(r);
    ASSERT_TRUE(parsePoint(observed.of("value", "Camera.lookat"), at));
    ASSERT_TRUE(parsePoint(observed.of("value", "Camera.headpoint"), head));
    EXPECT_NE(camera(observed), camera(distance)) << "the camera turned";
    // Straight down on the middle of the data (100 m x 100 m, 100 m to 110 m high), north up.
    EXPECT_NEAR(at[0], East + 50, 0.5);
    EXPECT_NEAR(at[1], North + 50, 0.5);
    EXPECT_NEAR(at[2], 105, 0.5);
    EXPECT_NEAR(eye[0], at[0], 1e-6);
    EXPECT_NEAR(eye[1], at[1], 1e-6);
    EXPECT_GT(eye[2], at[2] + 50);
    EXPECT_NEAR(head[0] - eye[0], 0, 1e-6);
    EXPECT_NEAR(head[1] - eye[1], 1, 1e-6);
    // Every corner of the data shows in the view, the west ones left, the north ones up.
    const QStringList place = observed.values("viewer").value(0).split(',');
    ASSERT_EQ(place.size(), 4) << describe(r);
    const QRect view(place[0].toInt(), place[1].toInt(), place[2].toInt(), place[3].toInt());
    std::map<std::pair<int, int>, QPoint> corner;
    for (const int x : {0, 100})
        for (const int y : {0, 100}) {
            const QStringList c = observed.of("pixel", text(world(x, y), ' ')).split(',');
            ASSERT_EQ(c.size(), 2) << describe(r);
            corner[{x, y}] = QPoint(c[0].toInt(), c[1].toInt());
            EXPECT_TRUE(view.contains(corner[{x, y}])) << x << "," << y;
        }
    const QPoint southWest = corner[{0, 0}], southEast = corner[{100, 0}], northWest = corner[{0, 100}];
    EXPECT_LT(southWest.x(), southEast.x());
    EXPECT_LT(northWest.y(), southWest.y());
    EXPECT_FALSE(QImage(png("MeasuringObserveFromZ", false)).isNull());
}

namespace {

// The cell size the point-cloud library estimates for each fragment of the project's cloud, written
// into "PointCloud.f5" as the snap finder reads it; answers the sizes by fragment.
std::map<std::string, double> writeCellSizes(const QString& file)
{
    std::map<std::string, double> sizes;
    bool ok = false;
    const Fiber::BundlePtr bundle =
        Fiber::Bundle::load(ok, file.toStdString(), Fiber::BundlePtr(), Fiber::ProgressRef(), false);
    EXPECT_TRUE(ok && bundle) << file.toStdString();
    if (!ok || !bundle)
        return sizes;
    double t = 0;
    const Fiber::Grid::Ref grid = (*(*bundle)(t))("myGrid");
    const Fiber::Field::Ref positions = grid ? grid->CartesianPositions() : Fiber::Field::Ref();
    EXPECT_TRUE(positions) << "no positions of myGrid in " << file.toStdString();
    struct Sizes : Fiber::FragmentIterator {
        std::map<std::string, double>* sizes = nullptr;
        bool apply(const Fiber::FragmentIDRef& id, const Fiber::CreatorRef& creator) override
        {
            if (!creator || !Scanforge::setCellSizeAttribute(*creator, 0))
                return true;
            const Kelbo::Attributes::chunk_ref_t cell = creator->getAttribute("CellSize");
            (*sizes)[id ? id->name() : std::string()] =
                cell && cell->getType() == typeid(double) && cell->elements() == 1
                    ? *static_cast<const double*>(cell->const_data_ptr())
                    : NAN;
            return true;
        }
    } each;
    each.sizes = &sizes;
    if (positions)
        positions->iterate(each);
    EXPECT_TRUE(bundle->save(file.toStdString())) << bundle->getLastError();
    return sizes;
}

} // namespace

TEST_F(MeasuringRun, InACloudOfFourFragmentsWithTheirCellSizesTheToolsSnapAsWellAndWithoutSnappingTakeThePick)
{
    // Four files of 50 m x 50 m (the west and south ones 50 points wide), a fragment each.
    const QStringList quarters{sources() + "/sw.txt", sources() + "/so.txt", sources() + "/nw.txt",
                               sources() + "/no.txt"};
    write(quarters[0], lattice(0, 49, 0, 49));
    write(quarters[1], lattice(50, 100, 0, 49));
    write(quarters[2], lattice(0, 49, 50, 100));
    write(quarters[3], lattice(50, 100, 50, 100));
    const QStringList actions = importActions("Kacheln", sources() + "/gelaende.grd", quarters) +
                                QStringList{"note:imported", "mark:500"} + viewActions(true) + cameraActions() +
                                QStringList{"note:ready", "mark:1000"} + pointActions() + cameraActions() +
                                QStringList{"labels",         "note:distance",
                                            "mark:2000",      "grid:" + AreaTool + ".SelectionShape",
                                            "labels",         "screenshot:" + png("MeasuringPolygonAngles"),
                                            "note:polygon",   "click:" + LineTool + ".snap",
                                            "note:unsnapped", "mark:3000"} +
                                pointActions() + QStringList{"note:picked", "quit"};
    Road road(program);
    ASSERT_TRUE(road.start(actions));
    ASSERT_TRUE(road.reached("imported"));

    // Between the import and the view: the cell sizes, and the user's own script for the project that
    // asks for the polygon's angles.
    const std::map<std::string, double> sizes = writeCellSizes(project("Kacheln") + "/PointCloud.f5");
    EXPECT_EQ(sizes.size(), 4u);
    for (const auto& [fragment, size] : sizes) {
        SCOPED_TRACE(fragment);
        EXPECT_GT(size, 1.3);
        EXPECT_LT(size, 1.6);
    }
    write(project("Kacheln") + "/Addons.vis", QString::fromUtf8("Flächenmessung.angles=\"true\"\r\n").toUtf8());
    road.endStretch(500);
    ASSERT_TRUE(road.reached("view"));
    ASSERT_TRUE(road.stretch(700, "ready", [&] { road.tiltView(); }));

    ASSERT_TRUE(road.stretch(1000, "distance", [&] { measureDistance(road); }));
    ASSERT_TRUE(road.stretch(2000, "unsnapped", [&] { measurePolygon(road); }));

    // Snapping off: the start point is where the pointer picked the view.
    ASSERT_TRUE(road.stretch(3000, "picked", [&] {
        road.key("1");
        road.click(road.pixel(DistanceStart.x, DistanceStart.y));
    }));

    const ProgramResult r = program.finish(600000);
    ASSERT_EQ(r.exitCode, 0) << describe(r);
    EXPECT_TRUE(r.values("error").isEmpty()) << describe(r);
    expectDistance(stretch(r, "ready"), stretch(r, "distance"));
    expectPolygon(stretch(r, "polygon"), true);
    const Point picked = stretch(r, "picked").point(LineTool + ".p0"), aimed = world(DistanceStart.x, DistanceStart.y);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(picked[k], aimed[k], 0.5) << "coordinate " << k << ": " << show(picked);
    EXPECT_FALSE(picked[0] == std::round(picked[0]) && picked[1] == std::round(picked[1])) << show(picked);
}

TEST_F(MeasuringRun, AProjectRequestedOverTheControlServerOpensOnItsBoxAndMeasuresThere)
{
    const int port = freeLoopbackPort();
    {
        QDir().mkpath(QFileInfo(program.settingsFile()).path());
        QSettings ini(program.settingsFile(), QSettings::IniFormat);
        ini.setValue("QuonInfoControlPort", port);
    }
    write(sources() + "/wolke.txt", lattice(0, 100, 0, 100));
    // The box the information program asks for (local: -40, -30 to 140, 130) holds the data, so the
    // view's dots still close up.
    const double box[4] = {East - 40, North - 30, East + 140, North + 130};
    const std::vector<Target> boxCorners{{-40, -30}, {140, -30}, {-40, 130}, {140, 130}};
    const QStringList actions = QStringList{"note:started", "mark:500"} +
                                importActions(QString(), sources() + "/gelaende.grd", {sources() + "/wolke.txt"}) +
                                viewActions(false, boxCorners) + cameraActions() +
                                QStringList{"note:ready", "mark:1000"} + pointActions() + cameraActions() +
                                QStringList{"labels", "screenshot:" + png("MeasuringRemote"), "note:distance", "quit"};
    Road road(program);
    ASSERT_TRUE(road.start(actions));
    ASSERT_TRUE(road.reached("started"));
    const std::string answer = qtarn::askLoopbackBlocking(
        port, "GET /project?x0=" + Wizt::ValueText::number(box[0]) + "&y0=" + Wizt::ValueText::number(box[1]) +
                  "&x1=" + Wizt::ValueText::number(box[2]) + "&y1=" + Wizt::ValueText::number(box[3]) +
                  "&name=Fernmessung HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_EQ(answer.rfind("HTTP/1.0 200 OK", 0), 0u) << answer;
    QElapsedTimer clock;
    clock.start();
    while (!QFileInfo(project("Fernmessung")).isDir() && clock.elapsed() < 60000)
        QThread::msleep(50);
    road.endStretch(500);
    ASSERT_TRUE(road.reached("view"));
    // The view stays as the request placed it.
    ASSERT_TRUE(road.stretch(700, "ready", [] {}));
    ASSERT_TRUE(road.stretch(1000, "distance", [&] { measureDistance(road); }));

    const ProgramResult r = program.finish(600000);
    ASSERT_EQ(r.exitCode, 0) << describe(r);
    EXPECT_TRUE(r.values("error").isEmpty()) << describe(r);
    // From straight above the box's centre, north up, the whole box in the view.
    const Stretch ready = stretch(r, "ready");
    Point eye{}, at{}, head{};
    ASSERT_TRUE(parsePoint(ready.of("value", "Camera.observer"), eye) &&
                parsePoint(ready.of("value", "Camera.lookat"), at) &&
                parsePoint(ready.of("value", "Camera.headpoint"), head))
        << describe(r);
    const double centre[2] = {(box[0] + box[2]) / 2, (box[1] + box[3]) / 2};
    for (int k = 0; k < 2; ++k) {
        EXPECT_NEAR(at[k], centre[k], 1e-6) << k;
        EXPECT_NEAR(eye[k], centre[k], 1e-6) << k;
    }
    EXPECT_GT(eye[2], at[2]);
    EXPECT_GT(head[1], eye[1]);
    const QRect viewer = road.viewer();
    ASSERT_FALSE(viewer.isEmpty()) << describe(r);
    for (const Target& corner : boxCorners) {
        const QPoint at = road.pixel(corner.x, corner.y);
        EXPECT_TRUE(viewer.contains(at)) << corner.x << "," << corner.y << " at " << at.x() << "," << at.y();
    }
    expectDistance(ready, stretch(r, "distance"));
}

namespace {

// A level car park on a small terrain model: 10 x 10 cells of 25 m and a cloud on the 1 m lattice
// over [20, 80] x [20, 80], all at 100 m.
constexpr double Level = 100;

Point level(double x, double y)
{
    return {East + x, North + y, Level};
}

QByteArray levelText(int)
{
    return "100.0";
}

// Near their data points, and where the points snapped to lie. A pixel of the view is about half a
// metre, so the aim is a tenth of a metre off.
struct Aim {
    Target at, snapped;
};
constexpr Aim LevelStart{{30.1, 40.1}, {30, 40}}, LevelEnd{{60.1, 69.9}, {60, 70}};
constexpr Aim Rounds[] = {{{25.1, 30.1}, {25, 30}}, {{35.1, 25.1}, {35, 25}}};
constexpr Aim LevelCorners[] = {
    {{30.1, 30.1}, {30, 30}}, {{69.9, 30.1}, {70, 30}}, {{69.9, 59.9}, {70, 60}}, {{30.1, 59.9}, {30, 60}}};
// The middles of lattice squares of the terrain beyond the cloud: ground between its points.
constexpr Target Between[] = {{112.5, 112.5}, {162.5, 37.5}, {187.5, 187.5}, {37.5, 212.5}, {212.5, 137.5}};

QRgb backgroundOfTheView()
{
    return qRgb(46, 51, 61); // the clear colour (0.18, 0.2, 0.24)
}

bool near(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) <= 12 && std::abs(qGreen(a) - qGreen(b)) <= 12 &&
           std::abs(qBlue(a) - qBlue(b)) <= 12;
}

int differing(const QImage& a, const QImage& b)
{
    int n = 0;
    for (int y = 0; y < std::min(a.height(), b.height()); ++y)
        for (int x = 0; x < std::min(a.width(), b.width()); ++x)
            n += !near(a.pixel(x, y), b.pixel(x, y));
    return n;
}

} // namespace

TEST_F(MeasuringRun, OnLevelGroundAsAUserMeetsItTheViewActsAtOnceTheToolsSnapAndTheKeysAreNeverLost)
{
    write(sources() + "/ebene.grd", asciiGrid(10, 25, levelText));
    write(sources() + "/parkplatz.txt", lattice(20, 80, 20, 80, levelText));
    QStringList targets;
    for (const Aim& a : {LevelStart, LevelEnd, Rounds[0], Rounds[1], LevelCorners[0], LevelCorners[1], LevelCorners[2],
                         LevelCorners[3]})
        targets << pixelAction(level(a.at.x, a.at.y));
    for (const Target& t : Between)
        targets << pixelAction(level(t.x, t.y));
    const QString areaOut = "value:" + AreaTool + ".outpoint0";
    const QStringList actions = importActions("Ebene", sources() + "/ebene.grd", {sources() + "/parkplatz.txt"}) +
                                QStringList{"click:Zur 3D Anzeige",
                                            "visible:" + AreaTool + ".snap",
                                            "visible:" + LineTool + ".snap",
                                            "report",
                                            "note:handed",
                                            "click:" + AreaTool + ".snap",
                                            "click:" + LineTool + ".snap",
                                            "wait:1000",
                                            "window",
                                            "where:Draufsicht",
                                            "frames",
                                            "note:view",
                                            "mark:700",
                                            "wait:300",
                                            "frames"} +
                                cameraActions() +
                                QStringList{"window", "viewershot:" + png("LevelTopView"), "note:top", "mark:800"} +
                                targets + QStringList{"focus", "note:targets", "mark:1000"} + pointActions() +
                                QStringList{"focus",
                                            "note:distance",
                                            "mark:2000",
                                            areaOut,
                                            "note:round0",
                                            "mark:2100",
                                            areaOut,
                                            "note:round1",
                                            "mark:2200",
                                            "grid:" + AreaTool + ".SelectionShape",
                                            "labels",
                                            "screenshot:" + png("LevelPolygon"),
                                            "note:polygon",
                                            "mark:2300",
                                            "trigger:Data Import",
                                            "wait:300",
                                            "report",
                                            "note:import",
                                            "quit"};
    Road road(program);
    ASSERT_TRUE(road.start(actions));
    ASSERT_TRUE(road.reached("view"));

    // "Draufsicht" clicked on the tool bar, the pointer then moved off the bar (no tool tip comes)
    // but not over the view: the view draws the top view at once.
    const QRect viewer = road.viewer();
    ASSERT_FALSE(viewer.isEmpty());
    const QImage before = road.shown(viewer);
    ASSERT_TRUE(road.stretch(700, "top", [&] {
        road.click(road.button("Draufsicht").center());
        road.moveTo(QPoint(viewer.right() + 40, viewer.bottom() - 4));
    }));
    const QImage after = road.shown(viewer);
    before.save(png("LevelScreenBefore"));
    after.save(png("LevelScreenAfter"));
    road.endStretch(800);
    ASSERT_TRUE(road.reached("targets"));

    ASSERT_TRUE(road.stretch(1000, "distance", [&] {
        road.key("1");
        road.click(road.pixel(level(LevelStart.at.x, LevelStart.at.y)));
        road.key("2");
        road.click(road.pixel(level(LevelEnd.at.x, LevelEnd.at.y)));
    }));
    // "3" clears both tools and "l" starts a polygon, typed one right after the other: each round's
    // click is the polygon's first point.
    ASSERT_TRUE(road.stretch(2000, "round0", [&] {
        road.keys({"3", "l"});
        road.click(road.pixel(level(Rounds[0].at.x, Rounds[0].at.y)));
    }));
    ASSERT_TRUE(road.stretch(2100, "round1", [&] {
        road.keys({"3", "l"});
        road.click(road.pixel(level(Rounds[1].at.x, Rounds[1].at.y)));
    }));
    ASSERT_TRUE(road.stretch(2200, "polygon", [&] {
        road.keys({"3", "l"});
        for (const Aim& corner : LevelCorners)
            road.click(road.pixel(level(corner.at.x, corner.at.y)));
        road.click(road.pixel(level(LevelCorners[3].at.x, LevelCorners[3].at.y)), 3);
    }));
    road.endStretch(2300);

    const ProgramResult r = program.finish(600000);
    ASSERT_EQ(r.exitCode, 0) << describe(r);
    EXPECT_TRUE(r.values("error").isEmpty()) << describe(r);

    // After the hand-off the status line shows the last statement the scripts ran.
    const Stretch handed = stretch(r, "handed");
    EXPECT_EQ(handed.values("statusbar"), QStringList{"visible"});
    EXPECT_EQ(handed.values("statustext"),
              QStringList{QString::fromUtf8("Linienmessung.clear=>Flächenmessung.remove")});
    EXPECT_TRUE(handed.values("toolbar").contains("Buttons:visible"))
        << handed.values("toolbar").join('|').toStdString();

    // The view painted a frame for the screen with the new camera, straight above its look-at.
    const Stretch top = stretch(r, "top"), view = stretch(r, "view");
    ASSERT_EQ(view.values("frames").size(), 1);
    ASSERT_EQ(top.values("frames").size(), 1);
    EXPECT_GT(top.values("frames")[0].toInt(), view.values("frames")[0].toInt()) << "drawn without a pointer move";
    Point eye{NAN, NAN, NAN}, at{NAN, NAN, NAN};
    ASSERT_TRUE(parsePoint(top.of("value", "Camera.observer"), eye) && parsePoint(top.of("value", "Camera.lookat"), at))
        << describe(r);
    EXPECT_NEAR(eye[0], at[0], 1e-6);
    EXPECT_NEAR(eye[1], at[1], 1e-6);
    EXPECT_GT(eye[2], at[2]);
    ASSERT_FALSE(before.isNull() || after.isNull());
    EXPECT_GT(differing(before, after), viewer.width() * viewer.height() / 20) << "the screen shows the new view";

    // The terrain is a surface: the ground between its points, 25 m apart, shows it.
    for (const Target& t : Between) {
        SCOPED_TRACE(std::to_string(t.x) + "," + std::to_string(t.y));
        const QPoint p = road.pixel(level(t.x, t.y)) - viewer.topLeft();
        ASSERT_TRUE(after.rect().contains(p));
        EXPECT_FALSE(near(after.pixel(p), backgroundOfTheView()))
            << qRed(after.pixel(p)) << "," << qGreen(after.pixel(p));
    }

    // Both tools snapped on the level ground to the nearest points.
    const Stretch distance = stretch(r, "distance");
    expectPoint(level(LevelStart.snapped.x, LevelStart.snapped.y), distance.point(LineTool + ".p0"), "p0");
    expectPoint(level(LevelEnd.snapped.x, LevelEnd.snapped.y), distance.point(LineTool + ".p1"), "p1");
    for (int round = 0; round < 2; ++round)
        expectPoint(level(Rounds[round].snapped.x, Rounds[round].snapped.y),
                    stretch(r, "round" + QString::number(round)).point(AreaTool + ".outpoint0"), "first point");
    const Stretch polygon = stretch(r, "polygon");
    const QString shape = polygon.of("grid", AreaTool + ".SelectionShape");
    QString vertices;
    for (const Aim& corner : LevelCorners)
        vertices += "{" + text(level(corner.snapped.x, corner.snapped.y)) + "}";
    EXPECT_TRUE(shape.contains("|vertices=" + vertices + "|")) << shape.toStdString() << "\n" << vertices.toStdString();
    EXPECT_TRUE(shape.endsWith("|lines=0,1,2,3,0")) << shape.toStdString();
    expectLabels(polygon, {"1200.0m^2", "40.0m", "30.0m"});
    // A point not measured is told with what the program reported, where the keys went among it.
    if (HasFailure())
        ADD_FAILURE() << describe(r);

    // On the import page the 3D view's tool bar is gone.
    const Stretch import = stretch(r, "import");
    EXPECT_TRUE(import.values("toolbar").contains("Buttons:hidden"))
        << import.values("toolbar").join('|').toStdString();
    EXPECT_EQ(import.values("statusbar"), QStringList{"hidden"});
}
