// The building-model box in this process: shapefiles through intermediate files into one model,
// with the warnings of failed files and failed conversions.
// The array headers before Qt's, whose macro "slots" they would meet.
#include <Garbix/Bundle.hpp>
#include <Mescha/CellGrids.hpp>
#include <fiberarrays/MemArray.hpp>
#include <fiberarrays/SimplexCell.hpp>

#include "ImportPageFixture.hpp"
#include <qtarn/TestShapefiles.hpp>

#include <QFileInfo>
#include <QGroupBox>
#include <QProgressBar>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

using namespace importpage;
using qtarn::rectangle;
using qtarn::TestShape;

namespace {

// Triangles of the model's grid "BuildingsLOD"; -1 when it cannot be read.
long modelTriangles(const QString& file)
{
    // The steps are chained: a failed load leaves the grid reference null, a null grid leaves the
    // cells null, so the one test of the cells covers an unreadable file, a missing grid and a
    // grid without triangles.
    bool ok = false;
    const Fiber::BundlePtr b =
        Fiber::Bundle::load(ok, file.toStdString(), Fiber::BundlePtr(), Fiber::ProgressRef(), false);
    const Fiber::Grid::Ref grid = ok ? b->findMostRecentGrid(0, "BuildingsLOD") : Fiber::Grid::Ref();
    const Fiber::Field::Ref cells = grid ? Fiber::TriangularSurface::getTriangles(grid) : Fiber::Field::Ref();
    if (!cells)
        return -1;
    Kelbo::StrongPtr<Fiber::MemArray<1, Fiber::TriangleCell>, Kelbo::Cacheable> t(
        cells->getData(Fiber::FragmentIDRef()));
    // Data that is not an array of triangle cells also answers -1, so an empty grid, which answers
    // 0, stays distinct from one that cannot be read.
    return t ? static_cast<long>(t->Size()[0]) : -1;
}

} // namespace

class ImportLOD : public ImportPage {
protected:
    QString project() const { return data() + "/Nord/GK"; }
    QString shapes() const { return tmp.path() + "/Shapes"; }
    QString model() const { return project() + "/LOD.f5"; }
    // The number is padded with zeros to eight digits: 1 gives "LOD_temp00000001.f5".
    QString intermediate(int n) const { return project() + QString("/LOD_temp%1.f5").arg(n, 8, 10, QChar('0')); }

    // The base class goes first because it makes the root folder. The project folder must exist
    // before a test calls makePage, so that the page finds "Nord" as its project.
    void SetUp() override
    {
        ImportPage::SetUp();
        QDir().mkpath(project());
        QDir().mkpath(shapes());
        const std::string dir = shapes().toStdString();
        qtarn::writeShapefile(dir + "/square", SHPT_POLYGON, {TestShape{{rectangle(0, 0, 10, 10)}, 8}});
        // Six corners make 4 triangles for the outline. The tests expect that twice, plus two
        // triangles for each of the 6 walls: 8 + 12 = 20.
        qtarn::writeShapefile(
            dir + "/ell", SHPT_POLYGON,
            {TestShape{{{{20, 0, 0}, {29, 0, 0}, {29, 3, 0}, {23, 3, 0}, {23, 8, 0}, {20, 8, 0}}}, 6}});
        // The second ring is a hole. Its 4 corners and the outer 4 cut the outline into 8
        // triangles and give 8 walls: 16 + 16 = 32.
        qtarn::writeShapefile(dir + "/courtyard", SHPT_POLYGON,
                              {TestShape{{rectangle(40, 0, 20, 12), rectangle(45, 4, 4, 4)}, 10}});
        // Here each corner has its own height, 3 or 5, and the face stands without walls, so the
        // model holds just its 2 triangles.
        qtarn::writeShapefile(dir + "/roof", SHPT_POLYGONZ,
                              {TestShape{{{{0, 0, 3}, {6, 0, 3}, {6, 4, 5}, {0, 4, 5}}}, 0}}, "");
        // Both files exist, so an import of this name fails on the content and not on an absent
        // file.
        touch(shapes() + "/broken.shp", "not a shapefile at all, but long enough to be read as one .....");
        touch(shapes() + "/broken.shx", "nor this");
    }

    // Several boxes share the object name "Dataimport", so the title picks the right one. A page
    // must have been made before.
    QProgressBar* bar() const
    {
        for (QGroupBox* box : page->findChildren<QGroupBox*>("Dataimport"))
            if (box->title() == "Level Of Detail")
                return box->findChild<QProgressBar*>("Dataimport");
        return nullptr;
    }

    // Imports the files of the shapes folder; answers the bar's states at each report.
    QStringList import(QuonImporter& p, const QStringList& names)
    {
        QStringList files, states;
        for (const QString& n : names)
            files << shapes() + "/" + n;
        answers.seen.clear();
        answers.push(qtarn::DialogAnswer::files(files));
        QProgressBar* b = bar();
        // Each report is seen: after one is noted the bar is reset, so the next one changes its value.
        bool resetting = false;
        // The flag drops a signal that comes while the bar is being reset, so a reset is not noted
        // as a report. The reset changes the value but not the format, which is why the tests look
        // at the bar's format after an import.
        const auto record = QObject::connect(b, &QProgressBar::valueChanged, [&states, &resetting, b] {
            if (resetting)
                return;
            states << b->format() + "=" + QString::number(b->value()) + "/" + QString::number(b->maximum());
            resetting = true;
            b->reset();
            resetting = false;
        });
        p.ImportNewLOD();
        // The recorder refers to local variables of this function, so it must be cut off before
        // they go out of scope.
        QObject::disconnect(record);
        return states;
    }
};

TEST_F(ImportLOD, ShapefilesBecomeOneModelThroughNumberedIntermediatesAndTheLastIsRemembered)
{
    QuonImporter& p = makePage();
    const QStringList states = import(p, {"square.shp", "ell.shp", "courtyard.shp"});
    EXPECT_TRUE(boxes().isEmpty()) << boxes().join('\n').toStdString();
    ASSERT_EQ(answers.lines("file").size(), 1);
    // The noted line is split at '|': caption, start folder, filter, parent, then the files that
    // were answered.
    const QString dialog = answers.lines("file")[0];
    EXPECT_EQ(dialog.section('|', 0, 0), "Import LOD");
    EXPECT_EQ(dialog.section('|', 2, 3), "Shapefile (*.shp)|parent");
    EXPECT_EQ(dialog.section('|', 4), shapes() + "/square.shp|" + shapes() + "/ell.shp|" + shapes() + "/courtyard.shp");
    for (int n = 0; n < 3; ++n)
        EXPECT_TRUE(QFileInfo(intermediate(n)).isFile()) << n;
    // The text before '=' is the bar's format with its placeholders, and the recorder appends
    // value and maximum.
    EXPECT_TRUE(states.contains("Converted LOD file  at %v of %m=3/3")) << states.join('\n').toStdString();
    // Square 2 + 10 walls, L 4 + 12 walls, courtyard 2·8 + 16 walls, each wall two triangles.
    EXPECT_EQ(modelTriangles(model()), (2 * 2 + 2 * 4) + (2 * 4 + 2 * 6) + (2 * 8 + 2 * 8));
    EXPECT_EQ(bar()->format(), QString::fromUtf8("LOD verfügbar"));
    // Of several chosen files the last is stored, and the download location is that file's folder.
    EXPECT_EQ(setting("ImportDirectory LOD for Nord").toString(), shapes() + "/courtyard.shp");
    EXPECT_EQ(p.DefaultDownloadLocation(), shapes());

    // The next import starts in its folder and numbers from 0 again.
    import(p, {"roof.shp"});
    // The import helper clears what was seen, so this one entry is the second import's dialog.
    ASSERT_EQ(answers.lines("file").size(), 1);
    EXPECT_EQ(answers.lines("file")[0].section('|', 1, 1), shapes());
    EXPECT_TRUE(boxes().isEmpty()) << boxes().join('\n').toStdString(); // LOD1 failed, LOD2 built it
    EXPECT_EQ(modelTriangles(model()), 2);
}

TEST_F(ImportLOD, AFailedShapefileIsShownInItsOwnBoxAndTheOthersMakeTheModel)
{
    QuonImporter& p = makePage();
    // A stale intermediate of an earlier import in the failed file's place is never merged.
    import(p, {"square.shp", "roof.shp"});
    // The roof's intermediate lies at number 1, the number that broken.shp has in the next import.
    ASSERT_TRUE(QFileInfo(intermediate(1)).isFile());

    const QStringList states = import(p, {"ell.shp", "broken.shp", "courtyard.shp"});
    const QStringList shown = boxes();
    ASSERT_EQ(shown.size(), 1) << shown.join('\n').toStdString();
    EXPECT_TRUE(shown[0].startsWith(QString::fromUtf8("Problem bei Datenkonvertierung für Gebäudemodell|")));
    EXPECT_TRUE(shown[0].contains("broken.shp")) << shown[0].toStdString();
    EXPECT_TRUE(shown[0].endsWith("|2|parent|400")) << shown[0].toStdString();
    // The failed file counts as a step too, so the bar still reaches 3 of 3.
    EXPECT_TRUE(states.contains("Converted LOD file  at %v of %m=3/3")) << states.join('\n').toStdString();
    // The stale roof is gone from the folder and from the model, which holds 20 + 32 = 52
    // triangles and not 54.
    EXPECT_FALSE(QFileInfo::exists(intermediate(1)));
    EXPECT_EQ(modelTriangles(model()), (2 * 4 + 2 * 6) + (2 * 8 + 2 * 8));
    EXPECT_EQ(bar()->format(), QString::fromUtf8("LOD verfügbar"));
}

TEST_F(ImportLOD, FailedConversionsSayWhyAndKeepTheEarlierModel)
{
    QuonImporter& p = makePage();
    struct Case {
        const char* what;
        QStringList files;
        QString inTheWay;   // a folder where a file goes: none is written there
        QStringList boxes;  // after the shapefile's own boxes, in order
        int shapefileBoxes; // of the shapefiles that failed
    };
    const QString title = "Problems with data conversion|";
    // The table calls the page for its file names, so the page is made first. In the second case
    // the folder at number 1 stops ell.shp from being written and is then met again on loading,
    // which gives one box of each sort.
    const Case cases[] = {
        // Without a single intermediate file the shapefile's message is all there is to say.
        {"no shapefile converted", {"broken.shp"}, QString(), {}, 1},
        {"an intermediate that cannot be read",
         {"square.shp", "ell.shp"},
         intermediate(1),
         {title + "Cannot load file\n\nReason: cannot load the building file " + p.LOD_Intermediate_FileName(1)},
         1},
        {"the model cannot be written",
         {"square.shp"},
         model(),
         {title + "Broken slice iterator\n\n" + p.LODFileName() +
          " could not be written: " + QString::fromLocal8Bit(std::strerror(EISDIR))},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The model's place may hold a file or the folder of the case before. One call removes the
        // file, the other the folder, and then a file with known content takes the place.
        QFile::remove(model());
        QDir(model()).removeRecursively();
        touch(model(), "earlier");
        for (int n = 0; n < 2; ++n)
            QDir(intermediate(n)).removeRecursively();
        if (!c.inTheWay.isEmpty()) {
            QFile::remove(c.inTheWay);
            QDir().mkpath(c.inTheWay);
        }
        import(p, c.files);
        const QStringList shown = boxes();
        // Boxes of failed shapefiles come first and those of the conversion after them, so the
        // second group is read from index shapefileBoxes on.
        ASSERT_EQ(shown.size(), c.shapefileBoxes + c.boxes.size()) << shown.join('\n').toStdString();
        for (int k = 0; k < c.shapefileBoxes; ++k)
            EXPECT_TRUE(shown[k].startsWith(QString::fromUtf8("Problem bei Datenkonvertierung für Gebäudemodell|")));
        for (int k = 0; k < c.boxes.size(); ++k)
            EXPECT_EQ(shown[c.shapefileBoxes + k].toStdString(), (c.boxes[k] + "|2|parent|400").toStdString());
        // In this case a folder stands in the model's place, so there is no earlier content to
        // compare, only the folder that must still be there.
        if (c.inTheWay == model()) {
            EXPECT_TRUE(QFileInfo(model()).isDir());
            continue;
        }
        QFile earlier(model());
        ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
        EXPECT_EQ(earlier.readAll(), "earlier");
    }
    QDir(model()).removeRecursively();
    for (int n = 0; n < 2; ++n)
        QDir(intermediate(n)).removeRecursively();
}
