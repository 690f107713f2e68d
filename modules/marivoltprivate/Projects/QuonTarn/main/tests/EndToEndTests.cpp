// The whole road of a user through the staged program: a project, a terrain model, a point cloud
// and survey points imported through the import page, the 3D view with its displays and measuring
// tools, and the point cloud imported again while the view holds it.
#include <qtarn/TestApplication.hpp>
#include "ProgramRun.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRect>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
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
    return qtarn::testApplication<QCoreApplication>("QuonTarnEndToEndTests");
}

void write(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(content);
}

// Columns x, y, z of n points on a slope at Gauss-Krueger magnitudes, spread over [x0, x0 + 40] by
// [5600020, 5600080], with a header line as many exports have.
QByteArray cloud(int n, double x0)
{
    QByteArray text = "X Y Z\n";
    for (int i = 0; i < n; ++i) {
        const double x = x0 + 40.0 * (i % 20) / 19, y = 5600020 + 60.0 * (i / 20) / double(n / 20 - 1);
        text += QByteArray::number(x, 'f', 2) + " " + QByteArray::number(y, 'f', 2) + " " +
                QByteArray::number(305 + (x - 4500000) / 10, 'f', 2) + "\n";
    }
    return text;
}

using Colour = std::array<double, 3>;

// "(r,g,b,a)(r,g,b,a)..." as the colour maps give their colours.
std::vector<Colour> colours(const QString& text)
{
    std::vector<Colour> out;
    const QRegularExpression one(R"(\(([^,]+),([^,]+),([^,]+),[^)]+\))");
    for (auto m = one.globalMatch(text); m.hasNext();) {
        const auto c = m.next();
        out.push_back({c.captured(1).toDouble(), c.captured(2).toDouble(), c.captured(3).toDouble()});
    }
    return out;
}

// Whether the pixel's colour lies on the map: on the way from one of its colours to the next.
bool onMap(QRgb pixel, const std::vector<Colour>& map, double tolerance)
{
    const Colour p{qRed(pixel) / 255.0, qGreen(pixel) / 255.0, qBlue(pixel) / 255.0};
    for (std::size_t i = 0; i < map.size(); ++i) {
        const Colour& a = map[i];
        const Colour& b = map[std::min(i + 1, map.size() - 1)];
        double along = 0, length = 0;
        for (int k = 0; k < 3; ++k) {
            along += (p[k] - a[k]) * (b[k] - a[k]);
            length += (b[k] - a[k]) * (b[k] - a[k]);
        }
        const double t = length > 0 ? std::clamp(along / length, 0.0, 1.0) : 0.0;
        double d = 0;
        for (int k = 0; k < 3; ++k)
            d = std::max(d, std::abs(a[k] + t * (b[k] - a[k]) - p[k]));
        if (d <= tolerance)
            return true;
    }
    return false;
}

// A reported grid: "which=name|points=N|box={..}-{..}|window=x0,y0,x1,y1".
struct Grid {
    QString name;
    long long points = -1;
    std::array<double, 6> box{};
    QRect window;
};

Grid grid(const ProgramResult& r, const QString& which, int nth = 0)
{
    Grid g;
    QStringList lines;
    for (const QString& line : r.values("grid"))
        if (line.startsWith(which + "="))
            lines << line;
    if (nth >= lines.size())
        return g;
    for (const QString& part : lines[nth].mid(which.size() + 1).split('|')) {
        if (part.startsWith("points="))
            g.points = part.mid(7).toLongLong();
        else if (part.startsWith("box=")) {
            int k = 0;
            for (auto corner = QRegularExpression(R"(\{([^}]*)\})").globalMatch(part); corner.hasNext();)
                for (const QString& number : corner.next().captured(1).split(','))
                    if (k < 6)
                        g.box[k++] = number.toDouble();
        } else if (part.startsWith("window=")) {
            const QStringList c = part.mid(7).split(',');
            if (c.size() == 4)
                g.window = QRect(QPoint(c[0].toInt(), c[1].toInt()), QPoint(c[2].toInt(), c[3].toInt()));
        } else if (g.name.isEmpty())
            g.name = part;
    }
    return g;
}

// The pixels of the rectangle (clipped to the image) whose colour lies on the map.
int pixelsOnMap(const QImage& image, const QRect& rect, const std::vector<Colour>& map)
{
    const QRect inside = rect.intersected(image.rect());
    int n = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            n += onMap(image.pixel(x, y), map, 0.04) ? 1 : 0;
    return n;
}

} // namespace

TEST(EndToEnd, ImportedTerrainAndPointCloudShowInThe3DViewAndAReimportShowsTheNewPoints)
{
    app();
    StagedProgram program;
    ASSERT_TRUE(QDir().mkpath(program.root() + "/DATA"));
    const QString sources = program.root() + "/Quellen";
    ASSERT_TRUE(QDir().mkpath(sources));
    // A 10 x 10 terrain over 100 m, rising to the east and north.
    QByteArray terrain = "ncols 10\nnrows 10\nxllcorner 4500000\nyllcorner 5600000\ncellsize 10\nNODATA_value -9999\n";
    for (int row = 0; row < 10; ++row) {
        for (int column = 0; column < 10; ++column)
            terrain += QByteArray::number(300 + (9 - row) + 0.5 * column) + " ";
        terrain += "\n";
    }
    write(sources + "/gelaende.grd", terrain);
    // 200 points in the west, later 300 in the east, and a file without a single point.
    write(sources + "/west.txt", cloud(200, 4500005));
    write(sources + "/ost.txt", cloud(300, 4500055));
    write(sources + "/leer.txt", "X Y Z\n");
    // Three survey points on the terrain, north and south of the clouds.
    const QString surveyFile = sources + QString::fromUtf8("/meßpunkte.txt");
    write(surveyFile, "4500030 5600097 311\n4500070 5600097 313\n4500070 5600003 304\n");

    const QString bin = QString::fromUtf8(std::getenv("QTARN_TEST_BIN"));
    const QString first = bin + "/EndToEnd3D.png", second = bin + "/EndToEnd3DReimport.png";
    QFile::remove(first);
    QFile::remove(second);
    const QString dots = QString::fromUtf8("ImportedPointCloudDots\x1fGridOfPointCloud");
    const QString terrainDots = QString::fromUtf8("Geländemodell");
    const QString tools[] = {QString::fromUtf8("Flächenmessung"), "Linienmessung"};
    QStringList look; // what is read of the 3D view after each hand-off
    for (const QString& tool : tools)
        look << "slot:" + tool + ".snapGrid00"
             << "slot:" + tool + ".snapGrid02";
    look << "slot:" + terrainDots + ".heightcolors"
         << "slot:" + dots + ".heightcolors"
         << "grid:" + terrainDots + ".VisibleGrid"
         << "grid:" + dots + ".VisibleGrid";
    const QString sceneCameras[] = {"Camera", "CameraLens", "CameraTripod", "HeadShine"};
    for (const QString& camera : sceneCameras)
        look << "slot:DefaultScene." + camera + ".renderable";
    // What the point-cloud and survey-point scripts connect, beyond the displays and the tools.
    const QString survey = QString::fromUtf8("Meßpunkte"), meta = "qTarnStandardMetaViewer";
    const QString viewers[] = {
        "MonoViewer", "Viewer1", "Viewer11", "Viewer2", "qTarn First SplitViewer", "qTarn Second SplitViewer"};
    QStringList connects = {"Camera.MultiPointerDevice=>" + meta + ".Touch",
                            "Camera.mouse=>" + meta + ".Mouse",
                            "qTarnMainWindow.TheQtMetaViewer=>" + meta + ".MetaViewerOutput",
                            meta + ".Viewer1=>Viewer1.renderer",
                            survey + ".grid=>GridOfSurveyPoints.grid",
                            survey + ".heightcolors=>" + QString::fromUtf8("MeßpunktFarbgebung.colormap"),
                            survey + ".chart=>ChartSelector.CurrentChart",
                            "DefaultScene." + survey + ".renderable=>" + survey + ".renderable"};
    for (const QString& panel : {"ImportanceView", "Network", "Scribe"})
        connects << "qTarnMainWindow." + panel + ".DriftelEater=>" + panel + ".DriftelEater";
    for (const QString& viewer : viewers)
        connects << viewer + ".scene=>DefaultScene.objects" << meta + "." + viewer + ".state=>" + viewer + ".state";
    for (const QString& tool : tools)
        connects << tool + ".snapGrid03=>" + survey + ".VisibleGrid";
    for (const QString& connection : connects)
        look << "slot:" + connection.section("=>", 0, 0);
    look << "slot:" + survey + ".time";
    for (const QString& viewer : {"MonoViewer", "Viewer2"})
        look << "slot:" + viewer + ".size"
             << "slot:" + viewer + ".maxGlobalRenderTime";

    // What the point-cloud script gave the camera objects.
    const QStringList cameraObjects = {"slot:Camera.InputCamera",   "slot:Camera.Sensitivity",
                                       "slot:Camera.horizon",       "slot:HeadShine.intensity",
                                       "slot:HeadShine.positionmv", "slot:CameraTripod.visibility",
                                       "slot:CameraLens.visibility"};

    // The importance panel and the tool bar have their rows and buttons by the first frame of the data.
    const QString actions = QStringList{"trigger:Data Import",
                                        "answer:text:Testgebiet",
                                        "click:Neues Projektgebiet erstellen",
                                        "answer:files:" + sources + "/gelaende.grd",
                                        "clickin:Import DGM File(s):Datenimport",
                                        "answer:files:" + sources + "/west.txt",
                                        "clickin:Punktwolke:Datenimport",
                                        "answer:files:" + surveyFile,
                                        QString::fromUtf8("clickin:Meßpunkte:Datenimport"),
                                        "dataframes",
                                        "click:Zur 3D Anzeige",
                                        "wait:1500",
                                        "cursor",
                                        "visible:" + tools[0] + ".snap",
                                        "visible:" + tools[1] + ".snap",
                                        "screenshot:" + first,
                                        "report",
                                        "network",
                                        "widgets:" + tools[0] + ".snap",
                                        "widgets:" + tools[1] + ".snap"}
                                .join(',') +
                            "," + cameraObjects.join(',') + "," + look.join(',') + "," +
                            QStringList{// Again, while the view holds the point cloud; then a file without points,
                                        // which must leave the cloud as it was.
                                        "trigger:Data Import",
                                        "answer:files:" + sources + "/ost.txt",
                                        "clickin:Punktwolke:Datenimport",
                                        "answer:files:" + sources + "/leer.txt",
                                        "clickin:Punktwolke:Datenimport",
                                        "click:Zur 3D Anzeige",
                                        "wait:1500",
                                        "screenshot:" + second,
                                        "report"}
                                .join(',') +
                            "," + look.join(',') + ",quit";
    const ProgramResult r = program.run(actions, 600000);
    ASSERT_EQ(r.exitCode, 0) << describe(r);
    EXPECT_TRUE(r.values("error").isEmpty()) << describe(r);

    // The 3D view, without an internal problem; the only boxes: the first project's warning, the
    // header line each cloud skipped, and the empty file's refusal.
    EXPECT_EQ(r.values("page"), (QStringList{"0", "0"})) << describe(r);
    const QStringList boxes = r.values("messagebox");
    for (const QString& box : boxes)
        EXPECT_FALSE(box.startsWith("Internal Problem")) << box.toStdString();
    ASSERT_EQ(boxes.size(), 5) << describe(r);
    EXPECT_TRUE(boxes[0].startsWith("QuonTarn: Kein Projekt!|")) << boxes[0].toStdString();
    const QString header = QString::fromUtf8("Nicht alle Zeilen importiert|1 Zeile ergab keinen Punkt und wurde "
                                             "übersprungen. Alle anderen Punkte wurden importiert.\n%1: Zeile 1|2|"
                                             "parent|400");
    EXPECT_EQ(boxes[1], header.arg("west.txt"));
    EXPECT_EQ(boxes[2], header.arg("ost.txt"));
    for (int i = 3; i < boxes.size(); ++i)
        EXPECT_TRUE(boxes[i].startsWith("Problems with data conversion|")) << boxes[i].toStdString();

    // The objects and the tools' snap connections of a project with terrain and point cloud.
    QStringList objects;
    for (const QString& object : r.values("object"))
        objects << object.section(':', 0, 0);
    for (const QString& name :
         {terrainDots, QString("GridOfDGM"), dots, QString("GridOfPointCloud"), tools[0], tools[1]})
        EXPECT_TRUE(objects.contains(name)) << name.toStdString();
    const QStringList connections = r.values("connection");
    for (const QString& tool : tools) {
        EXPECT_EQ(connections.count(tool + ".snapGrid00=>" + terrainDots + ".VisibleGrid"), 2) << tool.toStdString();
        EXPECT_EQ(connections.count(tool + ".snapGrid02=>" + dots + ".VisibleGrid"), 2) << tool.toStdString();
    }

    // The camera objects keep what the point-cloud script set, and the camera's horizon is the
    // orientation object's axis.
    for (const char* value :
         {"Camera.InputCamera={0,1,0}{0,0,0}{0,0,1}45", "Camera.horizon=<0,0,1>", "HeadShine.positionmv={0,0,1}",
          "CameraTripod.visibility=true", "CameraLens.visibility=true"})
        EXPECT_TRUE(r.values("slot").contains(value)) << value << "\n" << describe(r);
    EXPECT_NEAR(r.values("slot").filter("Camera.Sensitivity=").value(0).section('=', 1).toDouble(), 5e-7, 1e-12);
    EXPECT_NEAR(r.values("slot").filter("HeadShine.intensity=").value(0).section('=', 1).toDouble(), 0.8, 1e-6);
    EXPECT_TRUE(connections.contains("Camera.horizon=>Orientation_for_Camera_horizon.bivector")) << describe(r);
    // The scene takes the camera objects' renderables as the scripts connect them.
    for (const QString& camera : sceneCameras) {
        SCOPED_TRACE(camera.toStdString());
        EXPECT_EQ(connections.count("DefaultScene." + camera + ".renderable=>" + camera + ".renderable"), 2);
    }
    // Every statement of the point-cloud and the survey-point script does what it says at both
    // hand-offs: the window's meta viewer, viewers and panels, the survey points' display and the
    // tools' snapping to it are connected as they connect them, and the viewers keep their settings.
    const QStringList failed = (r.out + "\n" + r.err).split('\n').filter("Scrivel: ");
    for (const char* script : {"Scrivel: :/PointCloud_only.vis:", "Scrivel: :/SurveyPoints_only.vis:"})
        EXPECT_TRUE(failed.filter(script).isEmpty()) << failed.join('\n').toStdString();
    for (const QString& connection : connects)
        EXPECT_EQ(connections.count(connection), 2) << connection.toStdString();
    // The time is the time object's input, which the scripts connect as they connect the displays'.
    EXPECT_EQ(connections.filter(QRegularExpression("^" + survey + "\\.time=>.*\\.value$")).size(), 2);
    for (const char* value : {"MonoViewer.size=1312x963", "Viewer2.size=100x30"})
        EXPECT_EQ(r.values("slot").count(value), 2) << value;
    for (const char* viewer : {"MonoViewer", "Viewer2"})
        EXPECT_NEAR(
            r.values("slot").filter(QString(viewer) + ".maxGlobalRenderTime=").value(0).section('=', 1).toDouble(), 0.2,
            1e-6);

    // The first frames that show the data show the tools' buttons and their rows in the importance
    // panel beside them, and are drawn under the busy cursor, which is gone once the view is drawn.
    const QStringList frames = r.values("frame");
    ASSERT_FALSE(frames.isEmpty()) << describe(r);
    for (const QString& frame : frames) {
        SCOPED_TRACE(frame.toStdString());
        const QStringList buttons = frame.section(';', 0, 0).section('=', 1).split('|');
        const QStringList rows = frame.section(';', 1, 1).section('=', 1).split('|');
        // (The line tool's buttons stand beyond the bar's end in a window this narrow.)
        for (const QString& button : {QString("Camera.ViewAll"), tools[0] + ".polygon"})
            EXPECT_TRUE(buttons.contains(button)) << button.toStdString();
        for (const QString& tool : tools)
            EXPECT_TRUE(rows.contains(tool + ".snap")) << tool.toStdString();
    }
    EXPECT_EQ(frames.first().section(';', 2), "cursor=busy");
    EXPECT_EQ(r.value("cursor"), "normal");

    // The importance panel offers each tool's "snap" under its display name, as a check box.
    for (const QString& tool : tools) {
        SCOPED_TRACE(tool.toStdString());
        const QStringList rows = r.values("widget").filter(QRegularExpression("^" + tool + "\\.snap\\|"));
        ASSERT_FALSE(rows.isEmpty()) << describe(r);
        for (const QString& row : rows) {
            EXPECT_EQ(row.section('|', 1, 1), "QCheckBox");
            EXPECT_EQ(row.section('|', 4), "Punkte Snappen");
        }
    }

    // What the displays drew: the terrain's 100 points, the cloud's 200 (the header line is no point).
    const Grid terrainGrid = grid(r, terrainDots + ".VisibleGrid"), cloudGrid = grid(r, dots + ".VisibleGrid");
    EXPECT_EQ(terrainGrid.points, 100) << describe(r);
    EXPECT_EQ(cloudGrid.points, 200) << describe(r);
    EXPECT_NEAR(cloudGrid.box[0], 4500005, 1e-6);
    EXPECT_NEAR(cloudGrid.box[3], 4500045, 1e-6);

    // The window shows the colour maps' colours inside the data's box on the screen.
    const std::vector<Colour> terrainColours =
        colours(r.values("slot").filter(terrainDots + ".heightcolors=").value(0));
    const std::vector<Colour> cloudColours = colours(r.values("slot").filter(dots + ".heightcolors=").value(0));
    ASSERT_GE(terrainColours.size(), 2u) << describe(r);
    ASSERT_GE(cloudColours.size(), 2u) << describe(r);
    const QImage shot(first);
    ASSERT_FALSE(shot.isNull()) << first.toStdString();
    ASSERT_FALSE(terrainGrid.window.isEmpty()) << describe(r);
    EXPECT_TRUE(shot.rect().contains(terrainGrid.window)) << describe(r);
    EXPECT_GE(pixelsOnMap(shot, terrainGrid.window, terrainColours), 100) << describe(r);
    EXPECT_GE(pixelsOnMap(shot, cloudGrid.window, cloudColours), 200);

    // Imported again: the new points, in the east; the empty file left them as they were.
    const Grid again = grid(r, dots + ".VisibleGrid", 1);
    EXPECT_EQ(again.points, 300) << describe(r);
    EXPECT_NEAR(again.box[0], 4500055, 1e-6);
    EXPECT_NEAR(again.box[3], 4500095, 1e-6);
    const QImage reimported(second);
    ASSERT_FALSE(reimported.isNull()) << second.toStdString();
    EXPECT_GE(pixelsOnMap(reimported, again.window, cloudColours), 200);
    EXPECT_TRUE(QFileInfo(program.root() + "/DATA/Testgebiet/GK/PointCloud.f5").isFile());
}
