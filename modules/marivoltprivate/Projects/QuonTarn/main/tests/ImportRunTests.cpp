// The import page of the real program, used through its dialogs by the test pilot.
#include <qtarn/TestApplication.hpp>
#include "ProgramRun.hpp"
#include <qtarn/LoopbackClient.hpp>
#include <qtarn/Reasons.hpp>
#include <qtarn/TestShapefiles.hpp>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <sys/statvfs.h>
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
    return qtarn::testApplication<QCoreApplication>("QuonTarnImportRunTests");
}

// The reported widgets of one class: "name|class|visibility|text|extra".
QStringList widgetsOf(const ProgramResult& r, const QString& className)
{
    QStringList out;
    for (const QString& w : r.values("widget"))
        if (w.section('|', 1, 1) == className)
            out << w;
    return out;
}

void write(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(content);
}

// A 10 x 10 terrain grid of 10 m cells at Gauss-Krueger magnitudes.
QByteArray terrainGrid()
{
    QByteArray grid = "ncols 10\nnrows 10\nxllcorner 4500000\nyllcorner 5600000\ncellsize 10\n";
    for (int row = 0; row < 10; ++row) {
        for (int column = 0; column < 10; ++column)
            grid += QByteArray::number(300 + row + 5 * column) + " ";
        grid += "\n";
    }
    return grid;
}

// The default import folder and a folder of source files beside it; answers the latter.
QString sourceFolder(const StagedProgram& program)
{
    EXPECT_TRUE(QDir().mkpath(program.root() + "/DATA"));
    EXPECT_TRUE(QDir().mkpath(program.root() + "/Quellen"));
    return program.root() + "/Quellen";
}

// The program's settings file with the control port the test asks.
int withControlPort(const StagedProgram& program)
{
    const int port = freeLoopbackPort();
    QDir().mkpath(QFileInfo(program.settingsFile()).path());
    QSettings ini(program.settingsFile(), QSettings::IniFormat);
    ini.setValue("QuonInfoControlPort", port);
    return port;
}

// Asks the program for a project as the information program does; true when it was made in time.
bool requestProject(int port, const QString& folder, const char* name)
{
    const std::string answer =
        qtarn::askLoopbackBlocking(port, std::string("GET /project?x0=4500000&y0=5600000&x1=4500100&y1=5600100&name=") +
                                             name + " HTTP/1.0\r\n\r\n");
    EXPECT_EQ(answer.rfind("HTTP/1.0 200 OK", 0), 0u) << answer;
    QElapsedTimer clock;
    clock.start();
    while (!QFileInfo(folder + "/" + name + "/GK").isDir() && clock.elapsed() < 30000)
        QThread::msleep(50);
    return QFileInfo(folder + "/" + name + "/GK").isDir();
}

// The coordinates of the positions of the first fragment of a column-text import's grid, as
// h5dump writes them (every digit, in the "C" locale).
std::vector<double> positionsOf(const QString& bundleFile)
{
    QProcess h5dump;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LC_ALL", "C");
    h5dump.setProcessEnvironment(env);
    h5dump.start("h5dump", {"-y", "-m", "%.17g", "-d", "/T=0/myGrid/Skeleton_0_0/Cartesian/Positions/0", bundleFile});
    h5dump.waitForFinished();
    const QString text = QString::fromUtf8(h5dump.readAllStandardOutput());
    std::vector<double> out;
    const QRegularExpression number("^\\s*([-+0-9.eE]+),?$", QRegularExpression::MultilineOption);
    for (auto m = number.globalMatch(text.mid(text.indexOf("DATA {"))); m.hasNext();)
        out.push_back(m.next().captured(1).toDouble());
    return out;
}

} // namespace

TEST(ImportRun, ProjectsAreCreatedChosenAndFoundAgainAfterARestart)
{
    app();
    StagedProgram program;
    // No import folder yet: creating the first project asks for one.
    const QString projects = program.root() + "/Projekte";
    ASSERT_TRUE(QDir().mkpath(projects));

    const ProgramResult first = program.run("trigger:Data Import,"
                                            "widgets:QuonImporter,"
                                            "answer:text:Testgebiet,answer:files:" +
                                            projects +
                                            ","
                                            "click:Neues Projektgebiet erstellen,"
                                            "click:UTM Koordinaten,"
                                            "answer:text:Zweites Gebiet,"
                                            "click:Neues Projektgebiet erstellen,"
                                            "choose:QuonImporter:Testgebiet,"
                                            "widgets:QuonImporter,"
                                            "report,quit");
    ASSERT_EQ(first.exitCode, 0) << describe(first);
    EXPECT_TRUE(first.values("error").isEmpty()) << describe(first);

    // Before: no project, no list.
    const QStringList combos = widgetsOf(first, "QComboBox");
    ASSERT_EQ(combos.size(), 2) << describe(first);
    EXPECT_EQ(combos[0], "QuonImporter|QComboBox|hidden||");
    EXPECT_EQ(combos[1], "QuonImporter|QComboBox|visible|Testgebiet|Testgebiet;Zweites Gebiet");

    // The name, the folder, the no-project warning of the very first project; the second one quietly.
    EXPECT_EQ(first.values("input"), (QStringList{"Neues Projekt|Bezeichnung:||parent|Testgebiet",
                                                  "Neues Projekt|Bezeichnung:||parent|Zweites Gebiet"}));
    ASSERT_EQ(first.values("file").size(), 1) << describe(first);
    EXPECT_TRUE(first.values("file")[0].startsWith(
        QString::fromUtf8("Verzeichnis für lokale Arbeitsdaten (Unterverzeichnisse sind Projektgebiete)|")));
    EXPECT_TRUE(first.values("file")[0].endsWith("|parent|" + projects));
    EXPECT_EQ(
        first.values("messagebox"),
        QStringList{QString::fromUtf8("QuonTarn: Kein Projekt!|Es wurde noch kein Projekt angelegt!|2|noparent|400")});

    EXPECT_TRUE(QFileInfo(projects + "/Testgebiet/GK").isDir());
    EXPECT_TRUE(QFileInfo(projects + "/Zweites Gebiet/UTM").isDir());
    {
        QSettings ini(program.settingsFile(), QSettings::IniFormat);
        EXPECT_EQ(ini.value("LocalImportDirectory").toString(), projects);
        EXPECT_EQ(ini.value("CurrentProjectRegion").toString(), "Testgebiet");
        EXPECT_EQ(ini.value("Coordinate System for Testgebiet").toInt(), 1);
        EXPECT_EQ(ini.value("Coordinate System for Zweites Gebiet").toInt(), 5);
    }

    // Started again, the program shows the chosen project.
    const ProgramResult second = program.run("report,trigger:Data Import,widgets:QuonImporter,quit");
    ASSERT_EQ(second.exitCode, 0) << describe(second);
    EXPECT_EQ(widgetsOf(second, "QComboBox"),
              QStringList{"QuonImporter|QComboBox|visible|Testgebiet|Testgebiet;Zweites Gebiet"});
    EXPECT_TRUE(second.values("label").contains("Projekt: Testgebiet")) << describe(second);
    // The readiness refreshed at start-up names the project in the title.
    EXPECT_EQ(second.value("title"), "Testgebiet - QuonTarn by OQX May  5 2017, based on TARN_API_APR_2017_04");
    EXPECT_TRUE(second.values("messagebox").isEmpty()) << describe(second);
}

TEST(ImportRun, TerrainPointCloudAndSurveyPointsAreImportedThroughTheBoxes)
{
    app();
    StagedProgram program;
    ASSERT_TRUE(QDir().mkpath(program.root() + "/DATA"));
    const QString sources = program.root() + "/Quellen";
    ASSERT_TRUE(QDir().mkpath(sources));
    const auto write = [](const QString& path, const QByteArray& content) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    };
    // A tilted plane at Gauss-Krueger magnitudes, with one cell without data.
    QByteArray grid = "ncols 10\nnrows 10\nxllcorner 4500000\nyllcorner 5600000\ncellsize 10\nNODATA_value -9999\n";
    for (int row = 0; row < 10; ++row) {
        for (int column = 0; column < 10; ++column)
            grid += row == 4 && column == 4 ? "-9999 " : QByteArray::number(300 + row + 0.5 * column) + " ";
        grid += "\n";
    }
    write(sources + "/gelaende.grd", grid);
    write(sources + "/wolke.txt", "4500010.5 5600020.25 305.5\n4500011.5 5600021.25 306\n4500012 5600022 306.5\n");
    write(sources + QString::fromUtf8("/meßpunkte.txt"), "4500050 5600050 310\n");

    const ProgramResult r =
        program.run(QString::fromUtf8("trigger:Data Import,"
                                      "answer:text:Testgebiet,click:Neues Projektgebiet erstellen,"
                                      "answer:files:") +
                    sources + "/gelaende.grd,clickin:Import DGM File(s):Datenimport,answer:files:" + sources +
                    "/wolke.txt,clickin:Punktwolke:Datenimport,answer:files:" + sources +
                    QString::fromUtf8("/meßpunkte.txt,clickin:Meßpunkte:Datenimport,"
                                      "widgets:Dataimport,widgets:ProceedToRender,report,quit"));
    ASSERT_EQ(r.exitCode, 0) << describe(r);
    EXPECT_TRUE(r.values("error").isEmpty()) << describe(r);
    // The no-project warning of the first project, and nothing else.
    EXPECT_EQ(
        r.values("messagebox"),
        QStringList{QString::fromUtf8("QuonTarn: Kein Projekt!|Es wurde noch kein Projekt angelegt!|2|noparent|400")});
    const QStringList files = r.values("file");
    ASSERT_EQ(files.size(), 3) << describe(r);
    EXPECT_TRUE(files[1].startsWith("Import Lidar Point Cloud|")) << files[1].toStdString();
    EXPECT_TRUE(files[2].startsWith("Import Measure Points|")) << files[2].toStdString();

    const QString project = program.root() + "/DATA/Testgebiet/GK";
    for (const char* name : {"DGM.f5", "PointCloud.f5", "SurveyPoints.f5"})
        EXPECT_TRUE(QFileInfo(project + "/" + name).isFile()) << name;

    QStringList bars = widgetsOf(r, "QProgressBar");
    for (QString& bar : bars)
        bar = bar.section('|', 2);
    EXPECT_EQ(bars,
              (QStringList{QString::fromUtf8("visible|DGM verfügbar|100"), "visible|LOD 0%|0",
                           "visible|Point Cloud verfügbar|100", QString::fromUtf8("visible|Meßpunkte verfügbar|100")}))
        << describe(r);
    // With a terrain model both 3D buttons of the page are offered (the welcome page's lies behind).
    EXPECT_EQ(widgetsOf(r, "QPushButton").filter(QRegularExpression("^ProceedToRender\\|")),
              (QStringList{"ProceedToRender|QPushButton|hidden|3D Anzeige|",
                           "ProceedToRender|QPushButton|visible|3D Anzeige|",
                           "ProceedToRender|QPushButton|visible|Zur 3D Anzeige|"}));
    EXPECT_EQ(r.value("title"),
              QString::fromUtf8("Testgebiet - QuonTarn by OQX May  5 2017, based on TARN_API_APR_2017_04"));
}

TEST(ImportRun, ShapefilesBecomeTheBuildingModelThroughTheBox)
{
    app();
    StagedProgram program;
    ASSERT_TRUE(QDir().mkpath(program.root() + "/DATA"));
    const QString sources = program.root() + "/Quellen";
    ASSERT_TRUE(QDir().mkpath(sources));
    using qtarn::TestShape;
    const std::string dir = sources.toStdString();
    qtarn::writeShapefile(dir + "/haus", SHPT_POLYGON, {TestShape{{qtarn::rectangle(4500000, 5600000, 10, 8)}, 9}});
    qtarn::writeShapefile(
        dir + "/hof", SHPT_POLYGON,
        {TestShape{{qtarn::rectangle(4500020, 5600000, 20, 12), qtarn::rectangle(4500025, 5600004, 4, 4)}, 7}});

    const ProgramResult r = program.run("trigger:Data Import,answer:text:Testgebiet,"
                                        "click:Neues Projektgebiet erstellen,answer:files:" +
                                        sources + "/haus.shp|" + sources +
                                        "/hof.shp,clickin:Level Of Detail:Datenimport,widgets:Dataimport,report,quit");
    ASSERT_EQ(r.exitCode, 0) << describe(r);
    EXPECT_TRUE(r.values("error").isEmpty()) << describe(r);
    EXPECT_EQ(r.values("messagebox").size(), 1) << describe(r); // the no-project warning of the first project
    const QStringList files = r.values("file");
    ASSERT_EQ(files.size(), 1) << describe(r);
    EXPECT_TRUE(files[0].startsWith("Import LOD|")) << files[0].toStdString();
    EXPECT_TRUE(files[0].contains("|Shapefile (*.shp)|parent|")) << files[0].toStdString();

    const QString project = program.root() + "/DATA/Testgebiet/GK";
    for (const char* name : {"LOD.f5", "LOD_temp00000000.f5", "LOD_temp00000001.f5"})
        EXPECT_TRUE(QFileInfo(project + "/" + name).isFile()) << name;
    EXPECT_EQ(QProcess::execute("sh", {"-c", "h5dump -H '" + project + "/LOD.f5' | grep -q BuildingsLOD"}), 0);
    QStringList bars = widgetsOf(r, "QProgressBar");
    ASSERT_EQ(bars.size(), 4) << describe(r);
    EXPECT_EQ(bars[1].section('|', 2), QString::fromUtf8("visible|LOD verfügbar|100")) << describe(r);
}

// The information program asks for another project while the file dialog of an import is open: the
// request is carried out, and the import still goes where the user started it, the folder of its
// files remembered for that project.
TEST(ImportRun, AnImportStaysInTheProjectItWasStartedInWhileAnotherIsRequested)
{
    app();
    StagedProgram program;
    const QString data = program.root() + "/DATA";
    const QString sources = sourceFolder(program);
    write(sources + "/gelaende.grd", terrainGrid());
    qtarn::writeShapefile(sources.toStdString() + "/haus", SHPT_POLYGON,
                          {qtarn::TestShape{{qtarn::rectangle(4500020, 5600020, 10, 8)}, 9}});
    write(sources + "/wolke.txt", "4500010.5 5600020.25 305.5\n4500011.5 5600021.25 306\n");
    write(sources + "/punkte.txt", "4500050 5600050 310\n");
    const int port = withControlPort(program);

    struct Case {
        const char* box;
        const char* file;
        const char* started;   // the project current when the box was pressed
        const char* requested; // while its dialog is open
        const char* data;      // the file the import makes
        QString key;           // and what the import remembers for the project it started in
        QString remembered;
    };
    const Case cases[] = {
        {"Import DGM File(s)", "gelaende.grd", "Alpha", "Omega", "DGM.f5", "ImportDirectory DGM for ", sources},
        {"Level Of Detail", "haus.shp", "Omega", "Gamma", "LOD.f5", "ImportDirectory LOD for ", sources + "/haus.shp"},
        {"Punktwolke", "wolke.txt", "Gamma", "Delta", "PointCloud.f5", "ImportDirectory PC for ",
         sources + "/wolke.txt"},
        {"Meßpunkte", "punkte.txt", "Delta", "Epsilon", "SurveyPoints.f5", "ImportDirectory Measure Points for ",
         sources + "/punkte.txt"},
    };
    QStringList actions{"trigger:Data Import", "answer:text:Alpha", "click:Neues Projektgebiet erstellen"};
    for (const Case& c : cases)
        actions << "answer:hold"
                << "answer:files:" + sources + "/" + c.file
                << QString::fromUtf8("clickin:") + QString::fromUtf8(c.box) + ":Datenimport";
    actions << "widgets:Dataimport"
            << "report"
            << "quit";
    program.start(actions.join(','));
    int held = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        ASSERT_TRUE(program.waitForReport("holding", 60000, "dialog " + QString::number(++held)))
            << describe(program.reportSoFar());
        ASSERT_TRUE(requestProject(port, data, c.requested));
        program.releaseHold();
    }
    const ProgramResult r = program.finish();
    ASSERT_EQ(r.exitCode, 0) << describe(r);
    EXPECT_TRUE(r.values("error").isEmpty()) << describe(r);
    // The no-project warning of the very first project, and nothing else.
    EXPECT_EQ(r.values("messagebox").size(), 1) << describe(r);

    QSettings ini(program.settingsFile(), QSettings::IniFormat);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        EXPECT_TRUE(QFileInfo(data + "/" + c.started + "/GK/" + c.data).isFile());
        EXPECT_FALSE(QFileInfo::exists(data + "/" + c.requested + "/GK/" + c.data));
        EXPECT_EQ(ini.value(c.key + c.started).toString(), c.remembered);
        EXPECT_FALSE(ini.contains(c.key + c.requested));
    }
    // The last request's project is the one shown, without data of its own.
    EXPECT_EQ(r.value("title"), "Epsilon - QuonTarn by OQX May  5 2017, based on TARN_API_APR_2017_04");
    QStringList bars = widgetsOf(r, "QProgressBar");
    for (QString& bar : bars)
        bar = bar.section('|', 2);
    EXPECT_EQ(bars, (QStringList{"visible|DGM 0%|0", "visible|LOD 0%|0", "visible|Point Cloud 0%|0",
                                 QString::fromUtf8("visible|Meßpunkte 0%|0")}))
        << describe(r);
}

// The terrain-model bar tells, as the other bars do, whether the project shown has a terrain model.
TEST(ImportRun, TheTerrainBarTellsWhetherTheProjectShownHasATerrainModel)
{
    app();
    StagedProgram program;
    const QString data = program.root() + "/DATA";
    const QString sources = sourceFolder(program);
    write(sources + "/gelaende.grd", terrainGrid());
    write(sources + "/kaputt.grd", "ncols 2\n");
    const int port = withControlPort(program);

    struct Step {
        const char* what;
        QStringList actions;
        const char* bar; // the terrain bar afterwards
    };
    const Step steps[] = {
        {"a new project", {"answer:text:Alpha", "click:Neues Projektgebiet erstellen"}, "DGM 0%|0"},
        {"an import",
         {"answer:files:" + sources + "/gelaende.grd", "clickin:Import DGM File(s):Datenimport"},
         "DGM verfügbar|100"},
        {"another new project", {"answer:text:Beta", "click:Neues Projektgebiet erstellen"}, "DGM 0%|0"},
        {"the first chosen again", {"choose:QuonImporter:Alpha"}, "DGM verfügbar|100"},
        {"a failed import keeps the model",
         {"answer:files:" + sources + "/kaputt.grd", "clickin:Import DGM File(s):Datenimport"},
         "DGM verfügbar|100"},
        {"a project request",
         {"screenshot:" + QString::fromUtf8(std::getenv("QTARN_TEST_BIN")) + "/ImportTerrainBar.png", "hold"},
         "DGM 0%|0"},
    };
    QStringList actions{"trigger:Data Import"};
    for (const Step& s : steps)
        actions << s.actions << QString("note:") + s.what << "widgets:Dataimport";
    actions << "quit";
    program.start(actions.join(','));
    ASSERT_TRUE(program.waitForReport("holding")) << describe(program.reportSoFar());
    ASSERT_TRUE(requestProject(port, data, "Gamma"));
    program.releaseHold();
    const ProgramResult r = program.finish();
    ASSERT_EQ(r.exitCode, 0) << describe(r);
    EXPECT_TRUE(r.values("error").isEmpty()) << describe(r);

    // The first bar reported after each step's note is the terrain model's.
    std::size_t step = 0;
    bool seen = true;
    for (const auto& [key, value] : r.report) {
        if (key == "note") {
            ASSERT_TRUE(seen);
            ASSERT_LT(step, std::size(steps));
            seen = false;
            ++step;
        } else if (key == "widget" && !seen && value.section('|', 1, 1) == "QProgressBar") {
            SCOPED_TRACE(steps[step - 1].what);
            EXPECT_EQ(value.section('|', 2), "visible|" + QString::fromUtf8(steps[step - 1].bar));
            seen = true;
        }
    }
    EXPECT_EQ(step, std::size(steps));
    // The failed import said why, once.
    const QStringList boxes = r.values("messagebox");
    ASSERT_EQ(boxes.size(), 2) << describe(r); // the first project's no-project warning, then the failure
    EXPECT_TRUE(boxes[1].contains(QRegularExpression("kaputt\\.grd, Zeile [0-9]+: dem Kopf fehlt nrows\\|")))
        << boxes[1].toStdString();
}

namespace {

// A small file system of its own mounted on a folder while it lives (root only); unmounted at the end.
class SmallDisk {
public:
    explicit SmallDisk(const QString& folder) : folder_(folder)
    {
        mounted_ = QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=2m", "tmpfs", folder}) == 0;
    }
    ~SmallDisk()
    {
        if (mounted_)
            QProcess::execute("umount", {folder_});
    }
    bool mounted() const { return mounted_; }

    // Fills the disk up to `room` bytes left.
    void leave(qint64 room) const
    {
        struct statvfs fs;
        ASSERT_EQ(::statvfs(folder_.toLocal8Bit().constData(), &fs), 0);
        const qint64 free = qint64(fs.f_bavail) * qint64(fs.f_frsize);
        ASSERT_GT(free, room);
        write(folder_ + "/filler", QByteArray(int(free - room), 'x'));
    }

private:
    QString folder_;
    bool mounted_ = false;
};

// A round footprint of many corners: its model takes several times the room of its intermediate file.
std::vector<qtarn::ShapePoint> circle(double x, double y, double radius, int corners)
{
    std::vector<qtarn::ShapePoint> ring;
    for (int k = 0; k < corners; ++k)
        ring.push_back(
            {x + radius * std::cos(2 * M_PI * k / corners), y + radius * std::sin(2 * M_PI * k / corners), 0});
    return ring;
}

} // namespace

// A building import that fails shows one box with the reason: the shapefile's own message when no
// intermediate file could be made, and the final step's text followed by the file and the cause.
TEST(ImportRun, AFailedBuildingImportSaysWhyInOneBox)
{
    app();
    StagedProgram program;
    const QString data = program.root() + "/DATA";
    for (const char* project : {"Ohne Index", "Voll", "Messung", "Kaputt", "Ordner"})
        ASSERT_TRUE(QDir().mkpath(data + "/" + project + "/GK"));
    for (const char* file : {"PointCloud.f5", "DGM.f5"})
        ASSERT_TRUE(QDir().mkpath(data + "/Ordner/GK/" + file));
    write(data + "/Kaputt/GK/DGM.f5", "no bundle");
    {
        QDir().mkpath(QFileInfo(program.settingsFile()).path());
        QSettings ini(program.settingsFile(), QSettings::IniFormat);
        ini.setValue("CurrentProjectRegion", "Ohne Index");
    }
    const QString sources = sourceFolder(program);
    qtarn::writeShapefile(sources.toStdString() + "/ohne_index", SHPT_POLYGON,
                          {qtarn::TestShape{{qtarn::rectangle(4500020, 5600020, 10, 8)}, 9}});
    ASSERT_TRUE(QFile::remove(sources + "/ohne_index.shx"));
    qtarn::writeShapefile(sources.toStdString() + "/ohne_dbf", SHPT_POLYGON,
                          {qtarn::TestShape{{qtarn::rectangle(4500020, 5600020, 10, 8)}, 9}});
    ASSERT_TRUE(QFile::remove(sources + "/ohne_dbf.dbf"));
    qtarn::writeShapefile(sources.toStdString() + "/negativ", SHPT_POLYGON,
                          {qtarn::TestShape{{qtarn::rectangle(4500020, 5600020, 10, 8)}, -4}});
    write(sources + "/wolke.txt", "4500000 5600000 310\n");
    write(sources + "/gelaende.grd", terrainGrid());
    qtarn::writeShapefile(sources.toStdString() + "/rund", SHPT_POLYGON,
                          {qtarn::TestShape{{circle(4500050, 5600050, 20, 3000)}, 12}});
    const SmallDisk disk(data + "/Voll/GK");
    if (!disk.mounted())
        std::cout << "no tmpfs can be mounted here: the full disk is left out\n";

    const QString partTitle = QString::fromUtf8("Problem bei Datenkonvertierung für Gebäudemodell|");
    struct Row {
        const char* what;
        QStringList actions;
        QStringList boxes; // their beginnings
        QString contains;  // what the last box holds
    };
    std::vector<Row> rows = {
        {"a shapefile without its index",
         {"answer:files:" + sources + "/ohne_index.shp", "clickin:Level Of Detail:Datenimport"},
         {partTitle + "das Shapefile " + sources + "/ohne_index.shp (.shp und .shx) kann nicht gelesen werden"},
         "eine Datei fehlt"},
        {"a shapefile without its attributes",
         {"answer:files:" + sources + "/ohne_dbf.shp", "clickin:Level Of Detail:Datenimport"},
         {partTitle + "die Attribute von " + sources + "/ohne_dbf.shp (.dbf) fehlen"},
         QString::fromUtf8("Gebäudehöhen")},
        {"a footprint of a negative height: the shape's number and the file in their places",
         {"answer:files:" + sources + "/negativ.shp", "clickin:Level Of Detail:Datenimport"},
         {partTitle + "Form 0 von " + sources + "/negativ.shp hat keine "},
         QString::fromUtf8("gültige Höhe")},
        {"a folder where the point cloud goes",
         {"choose:QuonImporter:Ordner", "answer:files:" + sources + "/wolke.txt", "clickin:Punktwolke:Datenimport"},
         {"Problems with data conversion|Cannot write data to f5\n\n" + data + "//Ordner/GK/PointCloud.f5"},
         "konnte nicht geschrieben werden: es ist ein Ordner"},
        {"a folder where the terrain model goes",
         {"answer:files:" + sources + "/gelaende.grd", "clickin:Import DGM File(s):Datenimport"},
         {"Problems with data conversion|" + data + "//Ordner/GK/DGM.f5 konnte nicht geschrieben werden: "},
         "DGM.f5"},
        {"an unreadable terrain model: the buildings made and a word on where they stand",
         {"choose:QuonImporter:Kaputt", "answer:files:" + sources + "/rund.shp", "clickin:Level Of Detail:Datenimport"},
         {QString::fromUtf8("Geländemodell nicht verwendet|Das Geländemodell ") + data +
          "//Kaputt/GK/DGM.f5 kann nicht gelesen werden: "},
         QString::fromUtf8("Gebäude ohne eigene Höhen stehen auf z = 0.")},
    };
    if (disk.mounted())
        rows.push_back({"a full disk",
                        {"choose:QuonImporter:Voll", "answer:files:" + sources + "/rund.shp",
                         "clickin:Level Of Detail:Datenimport"},
                        // (the page's project folders hold the import folder's final '/' and one more)
                        {"Problems with data conversion|Broken slice iterator\n\n" + data +
                         "//Voll/GK/LOD.f5 konnte nicht geschrieben werden: "},
                        QString::fromLocal8Bit(std::strerror(ENOSPC))});

    // The same import on a disk with room first: the full disk then leaves room for its intermediate
    // file and little more.
    QStringList actions{"trigger:Data Import",
                        "choose:QuonImporter:Messung",
                        "answer:files:" + sources + "/rund.shp",
                        "clickin:Level Of Detail:Datenimport",
                        "hold",
                        "choose:QuonImporter:Ohne Index"};
    for (const Row& row : rows)
        actions << row.actions << QString("note:") + row.what;
    actions << "screenshot:" + QString::fromUtf8(std::getenv("QTARN_TEST_BIN")) + "/ImportFullDisk.png"
            << "quit";
    program.start(actions.join(','));
    ASSERT_TRUE(program.waitForReport("holding")) << describe(program.reportSoFar());
    const QFileInfo intermediate(data + "/Messung/GK/LOD_temp00000000.f5");
    ASSERT_TRUE(intermediate.isFile()) << describe(program.reportSoFar());
    ASSERT_TRUE(QFileInfo(data + "/Messung/GK/LOD.f5").isFile());
    EXPECT_GT(QFileInfo(data + "/Messung/GK/LOD.f5").size(), 2 * intermediate.size());
    if (disk.mounted())
        disk.leave((intermediate.size() / 4096 + 4) * 4096);
    program.releaseHold();
    const ProgramResult r = program.finish();
    ASSERT_EQ(r.exitCode, 0) << describe(r);
    EXPECT_TRUE(r.values("error").isEmpty()) << describe(r);

    // The boxes of each row: those reported before its note.
    std::size_t row = 0;
    QStringList shown;
    for (const auto& [key, value] : r.report) {
        if (key == "messagebox") {
            shown << value;
        } else if (key == "note") {
            ASSERT_LT(row, rows.size());
            const Row& expected = rows[row++];
            SCOPED_TRACE(expected.what);
            ASSERT_EQ(shown.size(), expected.boxes.size()) << shown.join('\n').toStdString();
            for (int k = 0; k < shown.size(); ++k)
                EXPECT_TRUE(shown[k].startsWith(expected.boxes[k])) << shown[k].toStdString();
            EXPECT_TRUE(shown.last().contains(expected.contains)) << shown.last().toStdString();
            // No English phrase of ours in a German box: no piece of two words or more between its
            // filled-in parts (a file's extension such as " (.dbf)" is the same in German).
            for (const QString& text : shown)
                for (const char* phrase : qtarn::reason::All)
                    for (const QString& piece : QString(phrase).split(QRegularExpression("%[123]")))
                        EXPECT_TRUE(piece.size() < 6 || !piece.trimmed().contains(' ') || !text.contains(piece))
                            << text.toStdString();
            EXPECT_FALSE(shown.join('\n').contains("Reason: ") || shown.join('\n').contains(" could not be written"));
            shown.clear();
        }
    }
    EXPECT_EQ(row, rows.size());
    EXPECT_FALSE(QFileInfo::exists(data + "/Voll/GK/LOD.f5"));
    EXPECT_TRUE(QFileInfo(data + "/Kaputt/GK/LOD.f5").isFile());
}

// Footprints without heights of their own, imported after the terrain model, stand on it.
TEST(ImportRun, FootprintsWithoutHeightsStandOnTheProjectsTerrain)
{
    app();
    // The terrain is a plane: 309 m at the cell centre (4500005, 5600005), 0.5 m more per metre east
    // and 0.1 m less per metre north; the footprint's lowest corner is its north-western one.
    struct Case {
        const char* name;
        bool terrain; // imported before the buildings, and the 3D view opened after them
        double base;
    };
    const Case cases[] = {
        {"on the terrain model: its lowest height under the footprint", true, 309 + 0.5 * 17 - 0.1 * 26},
        {"without a terrain model: at zero", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StagedProgram program;
        const QString sources = sourceFolder(program);
        write(sources + "/gelaende.grd", terrainGrid());
        qtarn::writeShapefile(sources.toStdString() + "/haus", SHPT_POLYGON,
                              {qtarn::TestShape{{qtarn::rectangle(4500022, 5600013, 25, 18)}, 9}});
        const QString terrain = "answer:files:" + sources + "/gelaende.grd,clickin:Import DGM File(s):Datenimport,";
        const QString view = "click:Zur 3D Anzeige,wait:1500,grid:LOD_Darstellung.VisibleGrid,screenshot:" +
                             QString::fromUtf8(std::getenv("QTARN_TEST_BIN")) + "/ImportBuildingOnTerrain.png,";
        const ProgramResult r =
            program.run("trigger:Data Import,answer:text:Testgebiet,"
                        "click:Neues Projektgebiet erstellen," +
                        (c.terrain ? terrain : QString()) + "answer:files:" + sources +
                        "/haus.shp,clickin:Level Of Detail:Datenimport," + (c.terrain ? view : QString()) + "quit");
        ASSERT_EQ(r.exitCode, 0) << describe(r);
        EXPECT_TRUE(r.values("error").isEmpty()) << describe(r);
        EXPECT_EQ(r.values("messagebox").size(), 1) << describe(r); // the no-project warning of the first project

        QProcess dump;
        dump.start("h5dump", {"-d", "/T=0/BuildingsLOD/Skeleton_0_0/Cartesian/Positions/#data", "-m", "%.17g",
                              program.root() + "/DATA/Testgebiet/GK/LOD.f5"});
        ASSERT_TRUE(dump.waitForFinished(60000));
        const QString text = QString::fromUtf8(dump.readAllStandardOutput());
        std::vector<double> heights;
        const QRegularExpression point(R"(\{\s*([-+0-9.eE]+),\s*([-+0-9.eE]+),\s*([-+0-9.eE]+)\s*\})");
        for (auto m = point.globalMatch(text); m.hasNext();)
            heights.push_back(m.next().captured(3).toDouble());
        ASSERT_EQ(heights.size(), 8u) << text.toStdString();
        for (double z : heights)
            EXPECT_TRUE(std::abs(z - c.base) < 1e-9 || std::abs(z - c.base - 9) < 1e-9) << z;
        EXPECT_NEAR(*std::min_element(heights.begin(), heights.end()), c.base, 1e-9);
        if (!c.terrain)
            continue;

        // The 3D view draws the building from there up.
        const QRegularExpression box(R"(\|box=\{[^,]+,[^,]+,([^}]+)\}-\{[^,]+,[^,]+,([^}]+)\})");
        const QRegularExpressionMatch drawn = box.match(r.value("grid"));
        ASSERT_TRUE(drawn.hasMatch()) << describe(r);
        EXPECT_NEAR(drawn.captured(1).toDouble(), c.base, 1e-9);
        EXPECT_NEAR(drawn.captured(2).toDouble(), c.base + 9, 1e-9);
    }
}

TEST(ImportRun, DamagedLinesAreSkippedAndTheBoxSaysWhichAndCROnlyLinesAllCount)
{
    app();
    StagedProgram program;
    const QString sources = sourceFolder(program);
    // Four points among a header, damaged lines and an empty one; the last line has no line end.
    write(sources + "/wolke.txt", "X Y Z\n"
                                  "4500010.5 5600020.25 305.5\n"
                                  "nan nan nan\n"
                                  "4500011.5 5600021.25 306\n"
                                  "4500011,5 5600021,25 306\n"
                                  "\n"
                                  "4500012 5600022 306.5\n"
                                  "4500012.5x 5600022 306.5\n"
                                  "4500013 5600023 1e400\n"
                                  "4500014 5600024 307");
    // Survey points of an older tool: CR alone ends a line.
    write(sources + "/punkte.txt", "4500050 5600050 310\r4500051 5600051 311.5\r4500052 5600052 312\r");
    const QString shot = QString::fromUtf8(std::getenv("QTARN_TEST_BIN")) + "/ImportSkippedLines.png";
    QFile::remove(shot);

    const ProgramResult r = program.run(
        QString::fromUtf8("trigger:Data Import,answer:text:Testgebiet,click:Neues Projektgebiet erstellen,"
                          "boxshot:") +
        shot + ",answer:files:" + sources + "/wolke.txt,clickin:Punktwolke:Datenimport,answer:files:" + sources +
        QString::fromUtf8("/punkte.txt,clickin:Meßpunkte:Datenimport,widgets:Dataimport,report,quit"));
    ASSERT_EQ(r.exitCode, 0) << describe(r);
    EXPECT_TRUE(r.values("error").isEmpty()) << describe(r);
    // The no-project warning of the first project, then, after the point cloud, what it skipped;
    // nothing for the survey points.
    EXPECT_EQ(
        r.values("messagebox"),
        (QStringList{QString::fromUtf8("QuonTarn: Kein Projekt!|Es wurde noch kein Projekt angelegt!|2|noparent|400"),
                     QString::fromUtf8("Nicht alle Zeilen importiert|5 Zeilen ergaben keinen Punkt und wurden "
                                       "übersprungen. Alle anderen Punkte wurden importiert.\n"
                                       "wolke.txt: Zeilen 1, 3, 5, 8, 9|2|parent|400")}))
        << describe(r);
    EXPECT_TRUE(QFileInfo(shot).size() > 0) << shot.toStdString();

    const QString project = program.root() + "/DATA/Testgebiet/GK";
    EXPECT_EQ(positionsOf(project + "/PointCloud.f5"),
              (std::vector<double>{4500010.5, 5600020.25, 305.5, 4500011.5, 5600021.25, 306, 4500012, 5600022, 306.5,
                                   4500014, 5600024, 307}));
    EXPECT_EQ(positionsOf(project + "/SurveyPoints.f5"),
              (std::vector<double>{4500050, 5600050, 310, 4500051, 5600051, 311.5, 4500052, 5600052, 312}));
    QStringList bars = widgetsOf(r, "QProgressBar");
    ASSERT_EQ(bars.size(), 4) << describe(r);
    EXPECT_EQ(bars[2].section('|', 2), QString::fromUtf8("visible|Point Cloud verfügbar|100"));
    EXPECT_EQ(bars[3].section('|', 2), QString::fromUtf8("visible|Meßpunkte verfügbar|100"));
}
