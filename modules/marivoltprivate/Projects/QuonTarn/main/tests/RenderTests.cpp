// The hand-off to the 3D view in this process: its checks, the order of the view scripts, how a script
// text becomes statements, and the compiled-in scripts themselves.
#include "ImportPageFixture.hpp"

#include <Kelbo/Environment.hpp>
#include <Scrivel/Scrivel.hpp>
#include <Driftel/Vprintf.hpp>

#include <QMenuBar>
#include <QResource>
#include <QStatusBar>
#include <QTextCodec>
#include <QToolBar>

#include <regex>
#include <sys/stat.h>

using namespace importpage;

namespace {

// The scripts a recorder saw, in the order they ran, each named once per run.
QStringList scriptsRun(const Wizt::ScrivelRecorder& recorder)
{
    // Neighbouring entries of one script merge into one name, so a script of many statements
    // counts once. Start-up entries are all called "startup" whatever their path, ":/" resource
    // names stay whole, and other paths are cut to the file name because the project folder in
    // front of it belongs to the test's data directory.
    QStringList out;
    QString last;
    for (const auto& entry : recorder.entries()) {
        QString name = QString::fromStdString(entry.script);
        if (entry.onStartup)
            name = "startup";
        else if (!name.startsWith(":/"))
            name = QFileInfo(name).fileName();
        // Compared with the entry just before, not with the whole list: a script that comes back
        // after another one is listed again, so A, A, B, A gives A, B, A and a wrong order shows.
        if (name != last)
            out << name;
        last = name;
    }
    return out;
}

// The folder that makeProject fills and that a hand-off is expected to leave as the current
// directory.
QString project(const QString& data)
{
    return data + "/Nord/GK";
}

// Shared tail of two boxes. It starts with a blank because a directory name normally stands before
// it; in the box for no project that name is left out, so the expected text there has two blanks
// in a row.
const char* const ProjectEnding = " importiert werden.\n\nBitte verwenden Sie die Import-Funktion. \n\nHinweis: Das "
                                  "Projektverzeichnis kann mit dem Installer konfiguriert werden.";

// Stands in for the real view: it notes each box it is handed, in call order, and moves nothing.
class Camera : public QuonImporter::CameraSetter {
public:
    // Mutable because the overridden method is const yet has to record.
    mutable QList<QList<double>> calls;
    bool setTarnCamera(double x0, double y0, double x1, double y1) const override
    {
        calls << QList<double>{x0, y0, x1, y1};
        return false;
    }
};

} // namespace

// Fixture for hand-offs: it puts a start-up script in place, builds projects on disk and can tell
// whether the page has given way to the 3D view.
class Render : public ImportPage {
protected:
    QString startup;

    void SetUp() override
    {
        ImportPage::SetUp();
        // A start-up script beside this executable, as the program has one beside itself.
        startup = QString::fromStdString(Kelbo::getExecutableDir()) + "/quontarnstartup.vis";
        touch(startup, "<>NothingToSeeHere\r\n");
    }
    void TearDown() override
    {
        // The script lies beside the executable and not in the test's data folder, so it has to be
        // removed by name or it would still be there for later tests.
        QFile::remove(startup);
        // A hand-off leaves the process in the project folder, and the current directory is shared
        // by the whole process; without this the next test would start there.
        QDir::setCurrent(QString::fromStdString(Kelbo::getExecutableDir()));
        ImportPage::TearDown();
    }

    // A project "Nord" with the files given ("name/" makes a folder, "name|" a FIFO) and a ready
    // terrain model.
    QuonImporter& makeProject(const QStringList& files)
    {
        // Everything is put on disk before the page is made and its readiness updated, so the
        // state that the hand-off checks already reflects these files.
        QDir().mkpath(project(data()));
        touch(project(data()) + "/DGM.f5");
        // The last character picks the kind: "Addons.vis/" becomes a folder, "Addons.vis|" a FIFO
        // named "Addons.vis" with the mark chopped off, and a plain name a file with one harmless
        // statement.
        for (const QString& f : files)
            if (f.endsWith('/'))
                QDir().mkpath(project(data()) + "/" + f);
            else if (f.endsWith('|'))
                EXPECT_EQ(::mkfifo(QFile::encodeName(project(data()) + "/" + f.chopped(1)).constData(), 0600), 0);
            else
                touch(project(data()) + "/" + f, "<>AlsoNothing\r\n");
        QuonImporter& p = makePage();
        p.updateDataReadyness();
        // Starts on a page other than the 3D view's index 0, so that a hand-off that was refused
        // (still 2) can be told from one that went through (0).
        window->getWidget()->getStack()->setCurrentIndex(2);
        return p;
    }

    // Asks isHidden() and not isVisible(), since a child widget also counts as not visible when
    // merely its window is not on screen.
    bool onThe3DView() const
    {
        Wizt::qVMainWindow* w = window->getWidget();
        return w->getStack()->currentIndex() == 0 && !w->statusBar()->isHidden() && !w->menuBar()->isHidden() &&
               !w->getToolBar("Buttons")->isHidden();
    }
};

TEST_F(Render, TheScriptsRunInTheirOrderForTheDataThere)
{
    struct Case {
        const char* what;
        QStringList files;
        QStringList scripts;
    };
    // The resource scripts for LOD, point cloud and survey points run only if their .f5 file is
    // there. The two scripts from the project folder come after them, the add-on second, and
    // launch.vis closes the run. An add-on that is no regular file is passed over without a box.
    const Case cases[] = {
        {"terrain only", {}, {"startup", ":/Tools.vis", ":/DGM_only.vis", ":/launch.vis"}},
        {"everything",
         {"LOD.f5", "PointCloud.f5", "SurveyPoints.f5", "OQXHighResPointCloud.f5", "OQXHighResPointCloud.vis",
          "Addons.vis"},
         {"startup", ":/Tools.vis", ":/DGM_only.vis", ":/LOD_only.vis", ":/PointCloud_only.vis",
          ":/SurveyPoints_only.vis", "OQXHighResPointCloud.vis", "Addons.vis", ":/launch.vis"}},
        {"an add-on that is a folder", {"Addons.vis/"}, {"startup", ":/Tools.vis", ":/DGM_only.vis", ":/launch.vis"}},
        {"an add-on that is a FIFO", {"Addons.vis|"}, {"startup", ":/Tools.vis", ":/DGM_only.vis", ":/launch.vis"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty data folder; files left by "everything" would otherwise
        // add scripts to the cases after it.
        QDir(data()).removeRecursively();
        QuonImporter& p = makeProject(c.files);
        Wizt::ScrivelRecorder recorder;
        p.ProceedToRender();
        EXPECT_EQ(scriptsRun(recorder), c.scripts);
        EXPECT_TRUE(onThe3DView());
        // The canonical path is compared because the system reports the current directory with
        // symbolic links resolved.
        EXPECT_EQ(QDir::currentPath(), QDir(project(data())).canonicalPath());
        // The flag is static, so it must be back to false once the start-up script is done or it
        // would outlast this hand-off.
        EXPECT_FALSE(Wizt::ScrivelInterface::isOnStartup);
        EXPECT_TRUE(boxes().isEmpty()) << boxes().join('\n').toStdString();
        // The window is taken down inside the loop so that the next round's page does not meet
        // this one's.
        window->remove();
        window = Wizt::MainWindowPtr();
    }
}

TEST_F(Render, ChecksThatFailSayWhyAndRunNothing)
{
    // High-resolution points without their script: the terrain is ready, so the check for that
    // script is the one that fails.
    QuonImporter& p = makeProject({"OQXHighResPointCloud.f5"});
    const QString script = p.OQX_PointCloudScript();
    Wizt::ScrivelRecorder recorder;
    p.ProceedToRender();
    EXPECT_TRUE(recorder.entries().empty());
    EXPECT_EQ(window->getWidget()->getStack()->currentIndex(), 2);
    EXPECT_EQ(boxes(), QStringList{box("Problem: Kein OQX Script verfügbar",
                                       "Die zur Darstellung notwendige Datei <P><B><I>" + script +
                                           QString::fromUtf8("</I><B><P> wurde nicht gefunden. Eine Darstellung der "
                                                             "Punktwolke ist nicht möglich.<P>Bitte wenden Sie "
                                                             "sich an Ihren OQX-Kontakt."),
                                       true)});

    // The terrain model goes: the second check.
    answers.seen.clear();
    // The high-resolution script is still missing too, yet only the terrain box is expected: the
    // terrain check comes first and ends the hand-off.
    QFile::remove(project(data()) + "/DGM.f5");
    p.updateDataReadyness();
    p.ProceedToRender();
    EXPECT_EQ(boxes(),
              QStringList{box("QuonTarn Problem: Kein Geländemodell",
                              QString::fromUtf8("Es ist noch kein Geländemodell vorhanden, es müssen zumindest "
                                                "DGM-Daten in das Projektverzeichnis ") +
                                  p.LocalProjectDirName() + ProjectEnding,
                              true)});
    // Left there, as ever.
    EXPECT_EQ(QDir::currentPath(), QDir(project(data())).canonicalPath());

    // No project at all: the first.
    QDir(data()).removeRecursively();
    // The page keeps what it knew of the project, so it has to look again after the folder is
    // gone.
    p.rescanProjectRegion();
    answers.seen.clear();
    p.ProceedToRender();
    EXPECT_EQ(boxes(), QStringList{box("QuonTarn Problem: Projektverzeichnis nicht verfügbar",
                                       QString::fromUtf8("Es ist noch kein Projektverzeichnis vorhanden, es müssen "
                                                         "zumindest DGM-Daten in das Projektverzeichnis ") +
                                           ProjectEnding,
                                       true)});
    // One recorder spans all three hand-offs, so this single check covers each of them.
    EXPECT_TRUE(recorder.entries().empty());
    EXPECT_EQ(window->getWidget()->getStack()->currentIndex(), 2);
}

TEST_F(Render, AnUnreadableHighResolutionScriptEndsTheHandOffOnThe3DView)
{
    // A FIFO would hold the hand-off for ever if it were opened as a file.
    for (const char* script : {"OQXHighResPointCloud.vis/", "OQXHighResPointCloud.vis|"}) {
        SCOPED_TRACE(script);
        QDir(data()).removeRecursively();
        answers.seen.clear();
        QuonImporter& p = makeProject({"OQXHighResPointCloud.f5", script, "Addons.vis"});
        Wizt::ScrivelRecorder recorder;
        p.ProceedToRender();
        // The script exists, so the check made beforehand passes and the failure shows only when
        // its turn comes. By then the view is already up; Addons.vis, though present, and
        // launch.vis no longer run.
        EXPECT_EQ(scriptsRun(recorder), (QStringList{"startup", ":/Tools.vis", ":/DGM_only.vis"}));
        EXPECT_EQ(boxes(),
                  QStringList{box("Problem: Kein OQX Script verfügbar",
                                  "Die zur Darstellung notwendige Datei <P><B><I>" + p.OQX_PointCloudScript() +
                                      QString::fromUtf8("</I><B><P> kann nicht gelesen werden. Eine Darstellung "
                                                        "der Punktwolke ist nicht möglich.<P>Bitte wenden Sie "
                                                        "sich an Ihren OQX-Kontakt."),
                                  true)});
        EXPECT_TRUE(onThe3DView());
        window->remove();
        window = Wizt::MainWindowPtr();
    }
}

TEST_F(Render, AThrowingStatementEndsItsScriptOnlyAndThePendingCameraMovesAtEachHandOff)
{
    // Only the data folder is made here; the project "Nord" comes from initialize(), together with
    // the box that waits for a hand-off.
    QDir().mkpath(data());
    QuonImporter& p = makePage();
    p.initialize(1.5, 2.5, 3.5, 4.5, "Nord", 0);
    ASSERT_TRUE(p.hasPendingCamera());
    touch(p.LocalProjectDirName() + "/DGM.f5");
    p.updateDataReadyness();
    Camera camera;
    // The page is given the address of a local object, which therefore has to live through both
    // hand-offs below.
    p.setCameraSetter(&camera);
    answers.seen.clear();

    Wizt::ScrivelRecorder recorder;
    // The literal is split because "c" is a hexadecimal digit: unsplit, the escape \xA4 would run
    // on into "chenmessung".
    recorder.throwAt("Utility/MeasurePolygon Fl\xC3\xA4"
                     "chenmessung");
    p.ProceedToRender();
    EXPECT_EQ(scriptsRun(recorder), (QStringList{"startup", ":/Tools.vis", ":/DGM_only.vis", ":/launch.vis"}));
    // The line measuring statement belongs after the one that throws, so it must not show up among
    // the entries, while the scripts after Tools.vis still ran.
    for (const auto& entry : recorder.entries())
        if (entry.script == ":/Tools.vis")
            EXPECT_NE(entry.statement.rfind("Linienmessung", 0), 0u) << entry.statement;
    EXPECT_EQ(boxes(), QStringList{box("Internal Problem", "Exception durig execution of Tarn Script!", false)});
    p.ProceedToRender();
    const QList<double> box{1.5, 2.5, 3.5, 4.5};
    // Two hand-offs, two calls with the same box: the request is not used up by the first, even
    // though the setter answered false.
    EXPECT_EQ(camera.calls, (QList<QList<double>>{box, box}));
    EXPECT_TRUE(p.hasPendingCamera());
}

TEST_F(Render, AScriptIsCutIntoNumberedLines)
{
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::pair<std::uint64_t, std::string>> statements;
    };
    // Numbers count from 1 and include skipped empty lines, so "X", empty, "Y" gives 1 and 3. Just
    // one CR before the line feed is dropped: "\r\r\n" leaves a statement "\r". Lines of blanks
    // and "#" lines are passed on as statements. The NUL case gives its length, 8, because a
    // string built from the bare literal would already stop at the NUL.
    const Case cases[] = {
        {"empty", "", {}},
        {"CR LF lines with an empty one", "X\r\n\r\nY\r\n", {{1, "X"}, {3, "Y"}}},
        {"no final line end", "X\n\nY", {{1, "X"}, {3, "Y"}}},
        {"a NUL ends the text", std::string("X\nY\0Z\nW\n", 8), {{1, "X"}, {2, "Y"}}},
        {"a lone CR is an empty line", "\r\nX\r\n\r\r\n", {{2, "X"}, {3, "\r"}}},
        {"a CR inside stays", "X\rY\n", {{1, "X\rY"}}},
        {"names with separators pass byte for byte",
         "<>A\x1f"
         "B\r\nC\x10\x10"
         "D()\r\n  \r\n# note\r\n",
         {{1, "<>A\x1f"
              "B"},
          {2, "C\x10\x10"
              "D()"},
          {3, "  "},
          {4, "# note"}}},
    };
    QuonImporter& p = makePage();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Wizt::ScrivelRecorder recorder;
        // Text without a statement counts as success too, as the "empty" case shows.
        EXPECT_TRUE(p.ExecScript(c.text, "cut.vis"));
        std::vector<std::pair<std::uint64_t, std::string>> seen;
        for (const auto& entry : recorder.entries()) {
            seen.emplace_back(entry.number, entry.statement);
            EXPECT_EQ(entry.script, "cut.vis");
        }
        EXPECT_EQ(seen, c.statements);
        // The status bar shows the last statement executed; with none there is nothing new to
        // compare it with.
        if (!c.statements.empty())
            EXPECT_EQ(window->getWidget()->statusBar()->currentMessage().toStdString(), c.statements.back().second);
    }
    EXPECT_TRUE(boxes().isEmpty());
}

TEST_F(Render, AMissingResourceOrProjectScriptIsTold)
{
    QuonImporter& p = makeProject({"Addons.vis/", "Empty.vis", "Fifo.vis|"});
    touch(project(data()) + "/Empty.vis");
    // A link to a device that never reaches its end: reading it as a file until the end would not
    // finish. The expected reason names the device, so the link is followed before the kind is
    // judged.
    ASSERT_TRUE(QFile::link("/dev/zero", project(data()) + "/Zero.vis"));
    touch(project(data()) + "/Large.vis", "<>AlsoNothing\r\n");
    // One byte over the limit, 67108865 against the 67108864 named in the message.
    ASSERT_TRUE(QFile::resize(project(data()) + "/Large.vis", qint64(Wizt::ScrivelInterface::maxScriptBytes) + 1));
    Wizt::ScrivelRecorder recorder;
    const QString noScript = box("Internal Problem", "No Tarn Script available for data visualization!", true);
    EXPECT_FALSE(p.ExecResourceScript(":/NoSuch.vis"));
    EXPECT_EQ(boxes(), QStringList{noScript});
    // Empty scripts stored plain and compressed, from the tests' own resources.
    EXPECT_FALSE(p.ExecResourceScript(":/tests/EmptyPlain.vis"));
    EXPECT_FALSE(p.ExecResourceScript(":/tests/EmptyZlib.vis"));
    EXPECT_EQ(boxes(), (QStringList{noScript, noScript, noScript}));
    // A project script that is missing or empty is no failure, unlike a resource script, since a
    // project need not bring one.
    EXPECT_TRUE(p.ExecProjectScript("NoSuch.vis"));
    EXPECT_TRUE(p.ExecProjectScript("Empty.vis"));
    // What cannot be read as a script file is refused at once, with the reason on the console.
    const struct {
        const char* file;
        const char* reason;
    } refused[] = {
        {"Addons.vis", "not a regular file (a folder)"},
        {"Fifo.vis", "not a regular file (a FIFO)"},
        {"Zero.vis", "not a regular file (a device)"},
        {"Large.vis", "longer than 67108864 bytes"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.file);
        // A new capture for each file, so that exactly one line is expected every time.
        Wizt::VprintfCapture console(0);
        EXPECT_FALSE(p.ExecProjectScript(r.file));
        ASSERT_EQ(console.lines.size(), 1u);
        EXPECT_EQ(console.lines[0].second,
                  "QuonTarn: " + (p.LocalProjectDirName() + "/" + r.file).toStdString() + ": " + r.reason + "\n");
    }
    EXPECT_TRUE(recorder.entries().empty());
    // Still the three boxes of the resource scripts: refusing a project script writes to the
    // console and opens none.
    EXPECT_EQ(boxes().size(), 3);
}

// The compiled-in scripts as stored: compression, encoding, line ends, headers and statement forms.
TEST(ViewScripts, EachIsStoredAsItShouldAndEveryLineIsAStatementForm)
{
    struct Case {
        const char* path;
        QResource::Compression compression;
        bool header;
    };
    const Case cases[] = {
        {":/launch.vis", QResource::ZlibCompression, false},
        {":/Tools.vis", QResource::ZlibCompression, false},
        {":/DGM_only.vis", QResource::ZlibCompression, true},
        {":/LOD_only.vis", QResource::NoCompression, false},
        {":/PointCloud_only.vis", QResource::ZlibCompression, true},
        {":/SurveyPoints_only.vis", QResource::ZlibCompression, true},
        {":/Logo.png", QResource::NoCompression, false},
        {":/import.png", QResource::NoCompression, false},
        {":/View3D.png", QResource::NoCompression, false},
        {":/Preview.png", QResource::NoCompression, false},
        {":/copyright.html", QResource::NoCompression, false},
    };
    // Q stands for a double quote; names are anything up to the form's next mark.
    const std::string name = "[^\"=<>!()]+", text = "\"[^\"]*\"";
    // A statement has to match one form in full. For example "<>NothingToSeeHere" fits the third
    // and "D()" the one with empty brackets. The empty pattern lets blank lines through.
    const std::regex forms[] = {
        std::regex("#.*"),
        std::regex(""),
        std::regex("<>" + name),
        std::regex(text + "@" + text),
        std::regex("[A-Za-z]+/[A-Za-z]+ " + name),
        std::regex("[^\" ]+\\.[^\" ]+ [^\" ]+"),
        std::regex("(=>)?" + name + "(\\{[A-Za-z0-9]+\\})?=" + text),
        std::regex(name + "\\(" + text + "\\)=" + text),
        std::regex(name + "\\([A-Za-z:_0-9]+\\)=" + text),
        std::regex(name + "=>" + name),
        std::regex(name + "\\(\\)"),
        std::regex("<" + name + ">"),
        std::regex("!" + name),
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const QResource resource(c.path);
        ASSERT_TRUE(resource.isValid());
        EXPECT_EQ(resource.compressionAlgorithm(), c.compression);
        // Images and the HTML page are checked for their compression only; the rest is about
        // script text.
        if (!QString(c.path).endsWith(".vis"))
            continue;
        const QByteArray bytes = resource.uncompressedData();
        ASSERT_FALSE(bytes.isEmpty());
        QTextCodec::ConverterState state;
        // Decoding does not fail on bad bytes but counts them in the state, which is why the
        // result is ignored and the count checked.
        QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
        EXPECT_EQ(state.invalidChars, 0);
        ASSERT_TRUE(bytes.endsWith("\r\n"));
        // Dropping the final line feed first keeps split() from adding an empty piece at the end:
        // "A\r\nB\r\n" becomes "A\r" and "B\r".
        const QList<QByteArray> lines = bytes.left(bytes.size() - 1).split('\n');
        // Checked both ways: a script listed without a header must not have one either.
        EXPECT_EQ(lines.front() == "#!/usr/bin/env tarn\r", c.header);
        if (c.header)
            EXPECT_EQ(lines[1].toStdString(), "#Options  -TarnScriptCreationTime=2016-02-25,16:05:04 "
                                              "-TarnVersion=TARN_API_SEP_2015_01 -TarnVersionNumber=20150903\r");
        for (int i = 0; i < lines.size(); ++i) {
            const std::string line = lines[i].toStdString();
            SCOPED_TRACE(line);
            // Ends the test on a line without its CR, as the next step cuts off the last character
            // and must not be given an empty line.
            ASSERT_TRUE(!line.empty() && line.back() == '\r') << "line " << i + 1 << " is not ended by CR LF";
            const std::string statement = line.substr(0, line.size() - 1);
            // The CR before the line feed is gone by now, so one found here stands inside the
            // statement or was doubled.
            EXPECT_EQ(statement.find('\r'), std::string::npos);
            bool matches = false;
            for (const std::regex& form : forms)
                matches = matches || std::regex_match(statement, form);
            EXPECT_TRUE(matches) << "line " << i + 1;
        }
    }
}
