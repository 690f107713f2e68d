// Imports killed part way. A child process runs an import of the import page on a large input and
// is ended with SIGKILL while it reads, while it writes the temporary file, or just before the
// rename: the project's earlier data file (or the file its link leads to) stays byte for byte, the
// page shows the earlier state, and the next import clears what the killed one left and succeeds.
#include "ImportPageFixture.hpp"
#include <qtarn/TestChild.hpp>
#include <qtarn/TestShapefiles.hpp>

#include <Vandrel/DGMConverter.hpp>

#include <QDirIterator>
#include <QFileInfo>
#include <QGroupBox>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace importpage;

namespace {

enum class Kind { PointCloud, Terrain, Buildings };
enum class Moment { Reading, Writing, Renaming };
enum class Earlier { None, File, Link };

const char* dataFileOf(Kind kind)
{
    return kind == Kind::PointCloud ? "PointCloud.f5" : kind == Kind::Terrain ? "DGM.f5" : "LOD.f5";
}

// Runs the page's import of the kind with the file as the user's choice in the file dialog.
void runImport(QuonImporter& page, qtarn::DialogAnswerer& answers, Kind kind, const QString& input)
{
    answers.push(qtarn::DialogAnswer::files({input}));
    if (kind == Kind::PointCloud)
        page.ImportNewPointCloud();
    else if (kind == Kind::Terrain)
        page.terrainModelBox()->getImportButton()->click();
    else
        page.ImportNewLOD();
}

// Inputs: a point cloud of 300000 points, a terrain grid of 600 x 600 cells, 1000 buildings;
// a small one of each for the imports around the killed one.
void writeInputs(const QString& dir)
{
    const std::string d = dir.toStdString();
    {
        std::ofstream cloud(d + "/large.txt");
        for (int i = 0; i < 300000; ++i)
            cloud << 4500000 + i % 1000 << '.' << i % 7 << ' ' << 5600000 + i / 1000 << ".25 " << 300 + i % 13
                  << ".5\n";
        std::ofstream(d + "/earlier.txt") << "1 2 3\n4 5 6\n";
        std::ofstream(d + "/next.txt") << "7 8 9\n";
    }
    {
        const auto grid = [](const std::string& path, int n, double base) {
            std::ofstream out(path);
            out << "ncols " << n << "\nnrows " << n << "\nxllcorner 3500000\nyllcorner 5800000\ncellsize 1\n";
            for (int r = 0; r < n; ++r) {
                for (int c = 0; c < n; ++c)
                    out << base + (r * 7 + c * 3) % 50 << ' ';
                out << '\n';
            }
        };
        grid(d + "/large.asc", 600, 100);
        grid(d + "/earlier.asc", 3, 10);
        grid(d + "/next.asc", 2, 20);
    }
    std::vector<qtarn::TestShape> many;
    for (int i = 0; i < 1000; ++i)
        many.push_back({{qtarn::rectangle(i % 200 * 20.0, i / 200 * 20.0, 10, 8 + i % 5)}, 6.0 + i % 9});
    qtarn::writeShapefile(d + "/large", SHPT_POLYGON, many);
    qtarn::writeShapefile(d + "/earlier", SHPT_POLYGON, {{{qtarn::rectangle(0, 0, 10, 10)}, 8}});
    qtarn::writeShapefile(d + "/next", SHPT_POLYGON, {{{qtarn::rectangle(0, 0, 12, 6)}, 5}});
}

QString inputOf(const QString& dir, Kind kind, const char* size)
{
    return dir + "/" + size + (kind == Kind::PointCloud ? ".txt" : kind == Kind::Terrain ? ".asc" : ".shp");
}

QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
}

// The temporary files of writes to the file name in the folder.
QStringList temporariesIn(const QString& dir, const QString& name)
{
    return QDir(dir).entryList({"." + name + ".tmp-*"}, QDir::Files | QDir::Hidden | QDir::System);
}

bool hasOpen(pid_t pid, const std::string& path)
{
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    QDirIterator it(QString::fromStdString(fds), QDir::System | QDir::Files | QDir::NoDotAndDotDot);
    while (it.hasNext())
        if (QFileInfo(it.next()).symLinkTarget().toStdString() == path)
            return true;
    return false;
}

// Bytes the process has read so far.
long long bytesRead(pid_t pid)
{
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return 0;
}

} // namespace

// The import the killed child runs, in a page over the parent's program folder.
class ImportKillChild : public ImportPage {};

TEST_F(ImportKillChild, RunsOneImport)
{
    const char* root = std::getenv("QTARN_IMPORT_ROOT");
    if (!root)
        GTEST_SKIP() << "run by the ImportKill tests in a child process";
    rootFolder = QString::fromUtf8(root);
    QuonImporter& p = makePage();
    runImport(p, answers, Kind(std::atoi(std::getenv("QTARN_IMPORT_KIND"))),
              QString::fromUtf8(std::getenv("QTARN_IMPORT_INPUT")));
}

class ImportKill : public ImportPage {
protected:
    QString project() const { return data() + "/Nord/GK"; }
    QString elsewhere() const { return tmp.path() + "/elsewhere"; } // where a link's file lies
    QString inputs() const { return tmp.path() + "/inputs"; }

    // Runs the import in a child ended at the moment: "killed" when this test saw the moment and
    // killed it, "killed itself" when the preloaded step killer ended it (at its rename; and at its
    // sync, for a moment this test saw too late), "ended" when it ran to its end.
    std::string importInChild(Kind kind, Moment moment, const QString& input, const QString& tempFolder)
    {
        // Only the writes of the data file count: not the settings, nor a building import's
        // intermediate files.
        const pid_t child = qtarn::startChildTest(
            "ImportKillChild.RunsOneImport",
            {"QTARN_IMPORT_ROOT=" + root().toStdString(), "QTARN_IMPORT_KIND=" + std::to_string(int(kind)),
             "QTARN_IMPORT_INPUT=" + input.toStdString(),
             std::string("QTARN_KILL_AT=") + (moment == Moment::Renaming ? "rename:1" : "fsync:1"),
             std::string("QTARN_KILL_ONLY=/.") + dataFileOf(kind) + ".tmp-"},
            QTARN_STEP_KILLER);
        if (child < 0)
            return "not started";

        // Reading: the input is open, or as many bytes as it holds have been read (a reader that
        // takes it whole closes it at once), and the temporary file is not there yet.
        const std::string inputPath = QFileInfo(input).canonicalFilePath().toStdString();
        const long long inputSize = QFileInfo(input).size();
        int status = 0;
        while (::waitpid(child, &status, WNOHANG) == 0) {
            const bool writing = !temporariesIn(tempFolder, dataFileOf(kind)).isEmpty();
            const bool reading = !writing && (hasOpen(child, inputPath) || bytesRead(child) >= inputSize);
            const bool now = moment == Moment::Reading ? reading : moment == Moment::Writing && writing;
            if (now) {
                ::kill(child, SIGKILL);
                ::waitpid(child, &status, 0);
                return "killed";
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL ? "killed itself" : "ended";
    }

    // What the page shows of the kind's data: "available" or "missing".
    QString readiness(Kind kind)
    {
        page->updateDataReadyness();
        if (kind == Kind::Terrain) {
            bool shown = false;
            for (QPushButton* b : page->findChildren<QPushButton*>("ProceedToRender"))
                shown = shown || b->isVisibleTo(page);
            return page->terrainModelBox()->isReady() && shown ? "available" : "missing";
        }
        const char* title = kind == Kind::PointCloud ? "Punktwolke" : "Level Of Detail";
        for (QGroupBox* box : page->findChildren<QGroupBox*>("Dataimport"))
            if (box->title() == QString::fromUtf8(title))
                return box->findChild<QProgressBar*>("Dataimport")->value() == 100 ? "available" : "missing";
        return "no box";
    }
};

TEST_F(ImportKill, TheEarlierDataStaysShownAndTheNextImportClearsTheLeftovers)
{
    QDir().mkpath(inputs());
    writeInputs(inputs());
    QDir().mkpath(project());
    QuonImporter& p = makePage();
    struct Case {
        Kind kind;
        Moment moment;
        Earlier earlier;
    };
    std::vector<Case> cases;
    for (Kind kind : {Kind::PointCloud, Kind::Terrain, Kind::Buildings}) {
        for (Moment moment : {Moment::Reading, Moment::Writing, Moment::Renaming})
            for (Earlier earlier : {Earlier::File, Earlier::Link})
                cases.push_back({kind, moment, earlier});
        cases.push_back({kind, Moment::Writing, Earlier::None});
    }
    const char* const moments[] = {"reading", "writing", "renaming"};
    const char* const earliers[] = {"none", "file", "link"};

    QByteArray earlierBytes[3];
    for (Kind kind : {Kind::PointCloud, Kind::Terrain, Kind::Buildings}) {
        answers.seen.clear();
        runImport(p, answers, kind, inputOf(inputs(), kind, "earlier"));
        ASSERT_TRUE(boxes().isEmpty()) << boxes().join('\n').toStdString();
        earlierBytes[int(kind)] = bytesOf(project() + "/" + dataFileOf(kind));
        ASSERT_FALSE(earlierBytes[int(kind)].isEmpty());
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(dataFileOf(c.kind)) + ", killed " + moments[int(c.moment)] + ", earlier " +
                     earliers[int(c.earlier)]);
        QDir(project()).removeRecursively();
        QDir(elsewhere()).removeRecursively();
        QDir().mkpath(project());
        QDir().mkpath(elsewhere());
        const QString name = dataFileOf(c.kind);
        const QString target = project() + "/" + name;
        // Where the data file really lies, and with it the temporary files of its writes.
        const QString real = c.earlier == Earlier::Link ? elsewhere() + "/" + name : target;
        const QString realFolder = QFileInfo(real).absolutePath();
        if (c.earlier != Earlier::None) {
            QFile f(real);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(earlierBytes[int(c.kind)]);
        }
        if (c.earlier == Earlier::Link) {
            ASSERT_TRUE(QFile::link(real, target));
        }

        // A large input gives this test time to see the reading and the writing; the step killer
        // ends the child at its rename whatever the input, so a small one does there (not the
        // earlier one, so a rename that happened would show).
        const char* const size = c.moment == Moment::Renaming ? "next" : "large";
        EXPECT_EQ(importInChild(c.kind, c.moment, inputOf(inputs(), c.kind, size), realFolder),
                  c.moment == Moment::Renaming ? "killed itself" : "killed");
        const QString shown = c.earlier == Earlier::None ? "missing" : "available";
        if (c.earlier == Earlier::None) {
            EXPECT_FALSE(QFileInfo::exists(target));
        } else {
            EXPECT_EQ(QFileInfo(target).isSymLink(), c.earlier == Earlier::Link);
            EXPECT_TRUE(bytesOf(real) == earlierBytes[int(c.kind)]) << "the earlier data file changed";
        }
        if (c.moment != Moment::Reading) {
            EXPECT_FALSE(temporariesIn(realFolder, name).isEmpty()) << "the kill left no temporary file";
        }
        // A temporary file left behind is never taken for the data.
        EXPECT_EQ(readiness(c.kind), shown);

        answers.seen.clear();
        runImport(p, answers, c.kind, inputOf(inputs(), c.kind, "next"));
        EXPECT_TRUE(boxes().isEmpty()) << boxes().join('\n').toStdString();
        EXPECT_EQ(readiness(c.kind), "available");
        EXPECT_EQ(QFileInfo(target).isSymLink(), c.earlier == Earlier::Link);
        const QByteArray next = bytesOf(real);
        EXPECT_FALSE(next.isEmpty());
        EXPECT_FALSE(next == earlierBytes[int(c.kind)]);
        EXPECT_EQ(temporariesIn(realFolder, name), QStringList());
        EXPECT_EQ(temporariesIn(project(), name), QStringList());
    }
}
