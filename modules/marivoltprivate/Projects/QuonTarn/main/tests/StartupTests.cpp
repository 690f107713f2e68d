// The real program, started from a private copy of the staging tree.
#include <qtarn/TestApplication.hpp>
#include "ProgramRun.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QHostAddress>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

QCoreApplication& app()
{
    return qtarn::testApplication<QCoreApplication>("QuonTarnStartupTests");
}

int storedPort(const StagedProgram& program)
{
    QSettings ini(program.settingsFile(), QSettings::IniFormat);
    return ini.value("QuonInfoControlPort", -1).toInt();
}

} // namespace

TEST(Startup, ShowsTheWelcomePageAndEndsWithZero)
{
    app();
    StagedProgram program;
    program.setEnv("TARN_ROOT", "/bogus/preset");
    const QString shot = QString::fromUtf8(std::getenv("QTARN_TEST_BIN")) + "/QuonTarnStartup.png";
    QFile::remove(shot);
    const ProgramResult r = program.run("report,screenshot:" + shot + ",quit");
    ASSERT_EQ(r.exitCode, 0) << describe(r);
    EXPECT_FALSE(r.crashed);
    EXPECT_TRUE(r.values("messagebox").isEmpty()) << describe(r);
    EXPECT_TRUE(QFile::exists(shot));

    // Program, build date, maker and interface tag.
    EXPECT_TRUE(QRegularExpression("^QuonTarn [A-Z][a-z]{2} [ 1-3][0-9] [0-9]{4} by OQX \\(based on "
                                   "TARN_API_APR_2017_04\\)$")
                    .match(r.value("title"))
                    .hasMatch())
        << r.value("title").toStdString();

    // The welcome page in front, the import page behind it, the 3D view first.
    EXPECT_EQ(r.value("pages"), "3");
    EXPECT_EQ(r.value("page"), "1");
    EXPECT_EQ(r.values("pageclass"), (QStringList{"0:QWidget", "1:WelQuone", "2:QuonImporter"}));
    EXPECT_EQ(r.values("label"), (QStringList{QString::fromUtf8("QuonTarn™"), "Projekt: "}));
    EXPECT_TRUE(r.values("button").contains(QString::fromUtf8("ProceedToRender:3D Anzeige nicht verfügbar")))
        << describe(r);
    EXPECT_TRUE(r.values("button").contains(":Daten Import")) << describe(r);

    // Nothing but the pages: no bars, no panels.
    EXPECT_EQ(r.value("menubar"), "hidden");
    EXPECT_EQ(r.value("statusbar"), "hidden");
    const QStringList docks = r.values("dock");
    EXPECT_EQ(docks.size(), 5) << describe(r);
    for (const QString& dock : docks)
        EXPECT_TRUE(dock.endsWith(":hidden")) << dock.toStdString();

    // The three menu actions, each without a shortcut, in their two menus.
    EXPECT_EQ(r.values("menu"), (QStringList{"&Datei:Data Import", "&Hilfe:Contact OQX Support|Request more Data"}));

    EXPECT_EQ(r.value("stylesheet"), "/* The look of QuonTarn's pages. */");

    // The root two levels above the executable's folder replaces a preset value; no themes there.
    EXPECT_EQ(r.value("TARN_ROOT"), program.root());
    EXPECT_EQ(r.value("themes"), "");
    EXPECT_EQ(r.value("icons"), program.exeDir() + "/icons");
    EXPECT_TRUE(r.value("prefixes").startsWith(program.exeDir() + "|" + program.exeDir() + "/QuonTarn"))
        << r.value("prefixes").toStdString();
    EXPECT_EQ(r.value("librarypaths"), program.exeDir());

    // The control port's default is written back.
    EXPECT_EQ(storedPort(program), 8083);
}

TEST(Startup, MissingOrEmptyTranslationEndsWithTwoBeforeAnyWindow)
{
    app();
    struct Case {
        const char* file;
        bool empty;
        QString text; // "%1" stands for the executable folder
    };
    const std::vector<Case> cases = {
        {"quontarn.qm", false, QString::fromUtf8("Leider keine Übersetzungstabelle vorhanden.")},
        {"quontarn.qm", true, QString::fromUtf8("Leider keine Übersetzungstabelle vorhanden.")},
        {"qtbase_de.qm", false, QString::fromUtf8("Leider keine Übersetzungstabelle in %1 vorhanden.")},
        {"qtbase_de.qm", true, QString::fromUtf8("Leider keine Übersetzungstabelle in %1 vorhanden.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.empty ? " empty" : " missing"));
        StagedProgram program;
        if (c.empty)
            program.replaceFile(c.file, QByteArray());
        else
            program.removeFile(c.file);
        const ProgramResult r = program.run("report,quit");
        EXPECT_EQ(r.exitCode, 2) << describe(r);
        const QStringList boxes = r.values("messagebox");
        ASSERT_EQ(boxes.size(), 1) << describe(r);
        // Title, text, critical icon (3), no parent, the one button Ok (0x400).
        EXPECT_EQ(boxes[0],
                  QString::fromUtf8("Übersetzungsfehler|") + c.text.arg(program.exeDir()) + "|3|noparent|400");
        EXPECT_TRUE(r.values("title").isEmpty()) << describe(r);
        EXPECT_FALSE(QFile::exists(program.settingsFile()) && storedPort(program) != -1);
    }
}

TEST(Startup, ThemesBesideTheRootAndNoStyleSheet)
{
    app();
    StagedProgram program;
    ASSERT_TRUE(QDir().mkpath(program.root() + "/themes"));
    program.removeFile("QuonTarn.css");
    const ProgramResult r = program.run("report,quit");
    ASSERT_EQ(r.exitCode, 0) << describe(r);
    EXPECT_EQ(r.value("themes"), program.root() + "/themes");
    EXPECT_EQ(r.value("TARN_ROOT"), program.root());
    EXPECT_EQ(r.value("stylesheet"), "none");
}

TEST(Startup, StoredControlPortIsKeptAndServed)
{
    app();
    StagedProgram program;
    const int port = freeLoopbackPort();
    {
        QDir().mkpath(QFileInfo(program.settingsFile()).path());
        QSettings ini(program.settingsFile(), QSettings::IniFormat);
        ini.setValue("QuonInfoControlPort", port);
    }
    program.start("report,hold,quit");
    ASSERT_TRUE(program.waitForReport("holding"));

    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    ASSERT_TRUE(socket.waitForConnected(10000));
    socket.write("GET / HTTP/1.0\r\n\r\n");
    QByteArray answer;
    while (socket.waitForReadyRead(10000))
        answer += socket.readAll();
    answer += socket.readAll();
    EXPECT_TRUE(answer.startsWith("HTTP/1.0 200 OK")) << answer.toStdString();
    EXPECT_TRUE(answer.contains("\r\n\r\nQuonTarn control server Remmik\n\nGET /project?")) << answer.toStdString();

    program.releaseHold();
    const ProgramResult r = program.finish();
    EXPECT_EQ(r.exitCode, 0) << describe(r);
    EXPECT_EQ(storedPort(program), port);
}

TEST(Startup, AnUnusablePortSettingFallsBackToTheDefault)
{
    app();
    for (const char* stored : {"abc", "0", "70000"}) {
        SCOPED_TRACE(stored);
        StagedProgram program;
        {
            QDir().mkpath(QFileInfo(program.settingsFile()).path());
            QSettings ini(program.settingsFile(), QSettings::IniFormat);
            ini.setValue("QuonInfoControlPort", stored);
        }
        const ProgramResult r = program.run("quit");
        EXPECT_EQ(r.exitCode, 0) << describe(r);
        EXPECT_EQ(storedPort(program), 8083);
    }
}

TEST(Startup, ExceptionsFromTheEventLoopEndWithTheirMessage)
{
    app();
    struct Case {
        const char* kind;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"int", "\n\nUNHEALTHY TERMINATE BY INTEGER EXCEPTION 7!\n\n\n"},
        {"stream", "\n\nSTREAM CONNECTION TERMINATE BY EXCEPTION: [connection lost] (error code 42)\n\n\n"},
        {"badalloc", "\n\nUNHEALTHY TERMINATE BY OUT OF MEMORY!\nstd::bad_alloc\n\n"},
        {"std", "\n\nUNHEALTHY TERMINATE BY STD LIB EXCEPTION: [autopilot failure]\n\n\n"},
        {"other", "\n\nUNHEALTHY TERMINATE BY EXCEPTION!\n\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        StagedProgram program;
        const ProgramResult r = program.run(QString("throw:") + c.kind);
        EXPECT_EQ(r.exitCode, 255) << describe(r);
        EXPECT_FALSE(r.crashed);
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.message))) << describe(r);
        // Exactly one of the five messages.
        EXPECT_EQ(r.err.count("TERMINATE BY"), 1) << describe(r);
    }
}

TEST(Startup, RegistersExactlyItsOwnValueAndSlotCreators)
{
    app();
    StagedProgram program;
    const ProgramResult r = program.run("creators,quit");
    ASSERT_EQ(r.exitCode, 0) << describe(r);
    // The program's own; the six value types of the view scripts, which their library registers;
    // and one more of each type the measuring tools use, registered by their plug-in when the
    // program opened it (thirteen value types in all), and of each type the three modules of
    // the displays use (their data objects, displays and utilities each register their own). The
    // slot creators of the script library, of the window's objects (its camera objects, viewers,
    // meta viewer and panels) and the bundle loader's of text are made before the pilot watches,
    // the modules' after: the load-time total is the program's.
    EXPECT_EQ(r.value("valuecreators").toStdString(),
              "bool=4|double=5|string=4|socket=0|framebuffer=1|action=3|box=1|point=1|total=57");
    EXPECT_EQ(r.value("slotcreators").toStdString(),
              "bool=5|double=5|string=6|socket=1|framebuffer=2|action=4|box=2|point=2|total=5");
}

TEST(Startup, MenuActionsWriteMailsAndOpenTheImportPage)
{
    app();
    StagedProgram program;
    const ProgramResult r =
        program.run("trigger:Contact OQX Support,trigger:Request more Data,trigger:Data Import,report,quit");
    ASSERT_EQ(r.exitCode, 0) << describe(r);
    EXPECT_EQ(r.values("url"),
              (QStringList{QString::fromUtf8("mailto:support@oqx.example?subject=QuonTarn Feedback&body=Ich möchte "
                                             "mehr über QuonTarn wissen."),
                           QString::fromUtf8("mailto:data@oqx.example?subject=QuonTarn Data&body=Ich möchte mehr "
                                             "Daten.")}));
    EXPECT_EQ(r.value("page"), "2");
    EXPECT_EQ(r.value("statusbar"), "hidden");
    EXPECT_TRUE(r.values("error").isEmpty()) << describe(r);
}

TEST(Startup, WindowViewersAndControlServerAreObjectsOfTheNetwork)
{
    app();
    StagedProgram program;
    const ProgramResult r = program.run("network,report,slot:Camera.zoom,slot:Camera.nothing,quit");
    ASSERT_EQ(r.exitCode, 0) << describe(r);
    // The pilot reads slots of the running network.
    EXPECT_EQ(r.values("slot"), QStringList{"Camera.zoom=45"});
    EXPECT_EQ(r.values("error"), QStringList{"no slot Camera.nothing"});

    // The window's 3D view and camera objects, its meta viewer with the viewers it never shows, its
    // panels, the hook's two importance viewers, then the control server, each announced without a
    // creator.
    const QStringList own = {"MonoViewer",
                             "Camera",
                             "CameraLens",
                             "CameraTripod",
                             "HeadShine",
                             "Viewer1",
                             "Viewer11",
                             "Viewer2",
                             "qTarn First SplitViewer",
                             "qTarn Second SplitViewer",
                             "qTarnStandardMetaViewer",
                             "ImportanceView",
                             "Network",
                             "Scribe",
                             "WebTarn",
                             "Standard",
                             "Erweitert"};
    QStringList created;
    for (const QString& name : own)
        created << name + ":nocreator";
    EXPECT_EQ(r.values("created"), created + QStringList{"Remmik:nocreator"});
    EXPECT_EQ(r.value("importance"), "Standard|Erweitert");
    // Name, inputs, the preference "ImportanceLevel", request processing.
    const QString viewer = ":scene|size|maxGlobalRenderTime|maxLocalRenderTime::processing";
    EXPECT_EQ(r.values("object"),
              (QStringList{"qTarnMainWindow:ImportanceView.DriftelEater|Network.DriftelEater|Scribe.DriftelEater|"
                           "TheQtMetaViewer::processing",
                           "MonoViewer" + viewer,
                           "Camera:observer|lookat|headpoint|zoom|ViewAll|DetailVolume|ViewDetail|DetailVolume2|"
                           "ViewDetail2|TopView|BottomView|FrontView|BackView|LeftView|RightView|"
                           "ObserveFromXNegative|ObserveFromXPositive|ObserveFromYNegative|ObserveFromYPositive|"
                           "ObserveFromZNegative|ObserveFromZPositive|InputCamera|horizon|Sensitivity|mouse|"
                           "MultiPointerDevice|visibility::processing",
                           "CameraLens:Orthographic|nearity|farSafetyFactor|"
                           "CrossSectionDepth|visibility::processing",
                           "CameraTripod:visibility::processing",
                           "HeadShine:intensity|specular|positionmv|visibility::processing", "Viewer1" + viewer,
                           "Viewer11" + viewer, "Viewer2" + viewer, "qTarn First SplitViewer" + viewer,
                           "qTarn Second SplitViewer" + viewer,
                           "qTarnStandardMetaViewer:Viewer1.state|Viewer11.state|Viewer2.state|"
                           "qTarn First SplitViewer.state|qTarn Second SplitViewer.state|MonoViewer.state|Viewer1|"
                           "Viewer11|Viewer2|qTarn First SplitViewer|qTarn Second SplitViewer|MonoViewer::processing",
                           "ImportanceView:::processing", "Network:::processing", "Scribe:::processing",
                           "WebTarn:::processing", "Standard:::processing", "Erweitert::ImportanceLevel:processing",
                           "Remmik:socket|viewer|Publish|EnableLiveUpdates|BoundingBox::processing"}));
    // After the event loop the window leaves the network, its viewers with it.
    EXPECT_EQ(r.values("removed"), QStringList{"qTarnMainWindow"} + own);
    // The measuring tools' plug-in and the modules of the displays, opened from the executable
    // folder set by set, each with its creators.
    EXPECT_EQ(r.values("module"),
              (QStringList{"MarivoltPrivateGaugework:Utility/MeasurePolygon|Utility/MeasureLine",
                           "QuonTarnDisplays:Display/HeightDots|Display/MonochromeSurface|Colormaps/Glow|"
                           "Colormaps/Monochrome|Colormaps/Topographic|Scene/DefaultScene",
                           "QuonTarnFields:Fiber/Grid|Fiber/Bivectorfield|Create/GlobalTime|Fiber/ChartSelector",
                           "QuonTarnUtilities:Utility/Orientation|Utility/DisplayInOpenStreetMap|"
                           "Selection/SelectionByShapePrivate|Utility/Bookmarks"}))
        << describe(r);
    EXPECT_EQ(r.value("attached"), "MarivoltPrivateGaugework|QuonTarnDisplays|QuonTarnFields|QuonTarnUtilities");
}

TEST(Startup, OpensTheModulesOfItsSetsFromTheExecutableFolder)
{
    app();
    StagedProgram program;
    // Only the test modules: the real ones leave this copy of the staging tree.
    for (const char* real :
         {"MarivoltPrivateGaugework.so", "QuonTarnDisplays.so", "QuonTarnFields.so", "QuonTarnUtilities.so"})
        program.removeFile(real);
    const QString modules = QString::fromUtf8(QTARN_TEST_MODULES);
    const auto stage = [&](const QString& file, const QString& as) {
        QFile module(modules + "/" + file);
        ASSERT_TRUE(module.open(QIODevice::ReadOnly)) << file.toStdString();
        program.replaceFile(as, module.readAll());
    };
    stage("QuonTarnCreatorTest.so", "QuonTarnCreatorTest.so");
    stage("MarivoltCreatorTest.so", "MarivoltCreatorTest.so");
    stage("QuonTarnWrongTag.so", "QuonTarnWrongTag.so");
    // Of no set the program opens: never looked at.
    stage("QuonTarnCreatorTest.so", "ForeignCreatorTest.so");

    const ProgramResult r = program.run("network,quit");
    ASSERT_EQ(r.exitCode, 0) << describe(r);
    // Set by set in the program's order, each module with the creators it registered.
    EXPECT_EQ(r.values("module"),
              (QStringList{"MarivoltCreatorTest:Utility/MarivoltCreatorTestPolygon|Utility/MarivoltCreatorTestLine",
                           "QuonTarnCreatorTest:Utility/QuonTarnCreatorTestPolygon|Utility/QuonTarnCreatorTestLine"}));
    EXPECT_EQ(r.value("attached"), "MarivoltCreatorTest|QuonTarnCreatorTest");
    EXPECT_TRUE(r.out.contains("openModules: module QuonTarnWrongTag (" + program.exeDir() +
                               "/QuonTarnWrongTag.so) refused: it was built for the interface TARN_API_SEP_2015_01, "
                               "not TARN_API_APR_2017_04"))
        << r.out.toStdString();
    EXPECT_EQ(r.out.count("refused"), 1) << r.out.toStdString();
    EXPECT_FALSE(r.out.contains("Foreign")) << r.out.toStdString();
}
