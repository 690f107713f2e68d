// The import page in this process: projects, folders, settings and coordinate systems, with its
// dialogs answered as a user answers them and its settings in a temporary folder.
#include "ImportPageFixture.hpp"

#include <Kelbo/Environment.hpp>
#include <Vandrel/DGMConverter.hpp>
#include <Nerith/ClickableQLabel.hpp>
#include <Scrivel/Scrivel.hpp>
#include <Nerith/qVMainWindow.hpp>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

using namespace importpage;

// The project folder is made before the page, which lists the projects while it is built. With no
// import folder stored, the page takes DATA under the root, written with a closing slash.
TEST_F(ImportPage, WithoutSettingsTheImportFolderIsDataUnderTheRoot)
{
    QDir().mkpath(data() + "/Nord");
    QuonImporter& p = makePage();
    EXPECT_EQ(p.LocalImportDirName(), QDir(root()).absolutePath() + "/DATA/");
    EXPECT_EQ(items(), QStringList{"Nord"});
    EXPECT_EQ(p.ProjectName(), "Nord");
    EXPECT_TRUE(combo()->isVisibleTo(&p));
    EXPECT_FALSE(widget<QGroupBox>("Daten Verzeichnisse")->isVisibleTo(&p));
    // The doubled separator of the default is kept; the coordinate folder follows the radio buttons.
    EXPECT_EQ(p.LocalProjectDirName(), QDir(root()).absolutePath() + "/DATA//Nord/GK");
    // The label has no name to look it up by, so all labels are searched for one that starts with
    // the expected text.
    bool shown = false;
    for (QLabel* label : page->findChildren<QLabel*>())
        shown |= label->text().startsWith("Aktuelles Projektverzeichnis ist <A HREF=\"file://");
    EXPECT_TRUE(shown);
}

TEST_F(ImportPage, WithoutTheImportFolderTheFolderGroupShowsAndNothingHasAProject)
{
    QuonImporter& p = makePage();
    EXPECT_TRUE(widget<QGroupBox>("Daten Verzeichnisse")->isVisibleTo(&p));
    EXPECT_FALSE(combo()->isVisibleTo(&p));
    EXPECT_FALSE(page->findChild<QPushButton*>("QuoninfoLaunch")->isVisibleTo(&p));
    EXPECT_EQ(widget<QPushButton>(p.LocalImportDirName())->text(), QDir(root()).absolutePath() + "/DATA/");
    EXPECT_EQ(p.ProjectName(), "");
    // Without a project each of these names is empty, not a path that lacks its project part.
    for (const QString& name :
         {p.LocalProjectDirName(), p.LODFileName(), p.LOD_Intermediate_FileName(1), p.PointCloudFileName(),
          p.LIDARFileName(), p.MeasuringPointsFileName(), p.OQX_PointCloudFileName(), p.OQX_PointCloudScript()})
        EXPECT_EQ(name, "");
    // Asking for the names has shown no box up to here. The verification and the output directory
    // that follow each show one, which makes the two equal boxes at the end.
    EXPECT_TRUE(boxes().isEmpty()) << boxes().join('\n').toStdString();
    EXPECT_FALSE(p.VerifyLocalProjectDirName());
    EXPECT_EQ(p.OutputDirectory(), "");
    const QString noProject =
        box("QuonTarn: Kein Projekt!", QString::fromUtf8("Es wurde noch kein Projekt angelegt!"), false);
    EXPECT_EQ(boxes(), QStringList({noProject, noProject}));
}

// Each case starts from an intact project, builds a page on it and then damages the folders, so
// the verification meets a change that came after the page was built. It checks from the outside
// in: import folder, project folder, coordinate folder.
TEST_F(ImportPage, VerificationTellsTheFirstMissingFolderAndMakesTheCoordinateFolder)
{
    struct Case {
        const char* what;
        std::function<void(const QString& data)> breakIt; // after the page lists "Nord"
        const char* title;                                // "" when the check passes
        QString text;                                     // with %L for the import folder
    };
    const Case cases[] = {
        {"all there", [](const QString& d) { QDir(d + "/Nord/GK").removeRecursively(); }, "", ""},
        {"import folder gone", [](const QString& d) { QDir(d).removeRecursively(); },
         "Kein Importverzeichnis für Projektdaten!", QString::fromUtf8("Es wurde noch kein Importverzeichnis.")},
        {"import folder a file",
         [](const QString& d) {
             QDir(d).removeRecursively();
             touch(d);
         },
         "Kein Importverzeichnis für Projektdaten!", QString::fromUtf8("Es wurde noch kein Importverzeichnis.")},
        {"project folder gone", [](const QString& d) { QDir(d + "/Nord").removeRecursively(); },
         "Kein Importverzeichnis für Projektregion!",
         QString::fromUtf8("Es existiert kein Verzeichnis für die Region \"Nord\"")},
        {"project folder a file",
         [](const QString& d) {
             QDir(d + "/Nord").removeRecursively();
             touch(d + "/Nord");
         },
         "Kein Importverzeichnis für Projektregion!",
         QString::fromUtf8("Es existiert kein Verzeichnis für die Region \"Nord\"")},
        {"coordinate folder a file",
         [](const QString& d) {
             QDir(d + "/Nord/GK").removeRecursively();
             touch(d + "/Nord/GK");
         },
         "Fehler beim Erstellen der Koordinatenregion!", "Ein Verzeichnis %L/Nord/GK konnte nicht angelegt werden!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An earlier case may have left DATA as a folder or as a plain file. The first call
        // removes the one, the second the other.
        QDir(data()).removeRecursively();
        QFile::remove(data());
        QDir().mkpath(data() + "/Nord");
        answers.seen.clear();
        QuonImporter& p = makePage();
        ASSERT_EQ(p.ProjectName(), "Nord");
        // Only boxes shown by the verification itself are to count, so those of building the page
        // are dropped.
        answers.seen.clear();
        c.breakIt(data());
        const bool passed = p.VerifyLocalProjectDirName();
        // An empty title marks the case that passes. Its coordinate folder was removed beforehand,
        // so finding it afterwards shows that the verification made it.
        if (!*c.title) {
            EXPECT_TRUE(passed);
            EXPECT_TRUE(boxes().isEmpty());
            EXPECT_TRUE(QFileInfo(data() + "/Nord/GK").isDir());
            EXPECT_EQ(p.OutputDirectory(), p.LocalImportDirName() + "/Nord/GK");
        } else {
            EXPECT_FALSE(passed);
            QString text = c.text;
            // The import folder ends with a slash, so the text for the coordinate folder contains
            // "/DATA//Nord/GK".
            text.replace("%L", p.LocalImportDirName());
            EXPECT_EQ(boxes(), QStringList{box(c.title, text, false)});
        }
        // The member is emptied as well, so that TearDown does not remove the same window a second
        // time after the last case.
        window->remove();
        window = Wizt::MainWindowPtr();
    }
}

TEST_F(ImportPage, WithoutACoordinateSystemNoFolderIsMade)
{
    QDir().mkpath(data() + "/Nord");
    QuonImporter& p = makePage();
    answers.seen.clear();
    // With both buttons gone and no code stored for the project, nothing names a coordinate
    // system. The page then answers "<unknown>", and the verification refuses to make a folder of
    // that name.
    delete widget<QRadioButton>("UTM Koordinaten");
    delete widget<QRadioButton>(QString::fromUtf8("Gauß-Krüger Koordinaten"));
    QDir(data() + "/Nord/GK").removeRecursively(); // made while the page was built
    EXPECT_EQ(p.CoordSystem(), "<unknown>");
    EXPECT_FALSE(p.VerifyLocalProjectDirName());
    // The project folder must stay empty: the placeholder appears in the message but not on the
    // disk.
    EXPECT_EQ(QDir(data() + "/Nord").entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    EXPECT_EQ(boxes(), QStringList{box("Fehler beim Erstellen der Koordinatenregion!",
                                       "Ein Verzeichnis " + p.LocalImportDirName() +
                                           "/Nord/<unknown> konnte nicht angelegt werden!",
                                       false)});
}

// The folders are made out of order and listed sorted. A stored name without a folder, or an empty
// one, falls back to the first entry, "a", while the setting keeps its old value.
TEST_F(ImportPage, RescanSelectsTheStoredProjectWithoutWritingIt)
{
    for (const char* name : {"c", "a", "b"})
        QDir().mkpath(data() + "/" + name);
    // A plain file in the import folder must not turn up among the projects.
    touch(data() + "/kein Projekt.txt");
    struct Case {
        const char* stored;
        const char* shown;
    };
    const Case cases[] = {{"b", "b"}, {"gone", "a"}, {"", "a"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        setSetting("CurrentProjectRegion", c.stored);
        QuonImporter& p = makePage();
        // A combo box emits textActivated only when a user picks an entry. A count of 0 therefore
        // shows that the rescan selected by program, and with the unchanged setting that it stored
        // nothing.
        QSignalSpy activated(combo(), &QComboBox::textActivated);
        p.rescanProjectRegion();
        EXPECT_EQ(items(), QStringList({"a", "b", "c"}));
        EXPECT_EQ(p.ProjectName(), c.shown);
        EXPECT_EQ(activated.count(), 0);
        EXPECT_EQ(setting("CurrentProjectRegion").toString(), c.stored);
        window->remove();
        window = Wizt::MainWindowPtr();
    }
}

TEST_F(ImportPage, ChoosingAProjectStoresItAndTakesItsIconsAndStyleSheet)
{
    QDir().mkpath(data() + "/Nord/GK/icons");
    QDir().mkpath(data() + "/Sued");
    touch(data() + "/Nord/GK/QuonTarn.css", "QWidget { color: #123456; }");
    QuonImporter& p = makePage();
    // A marker set after the page was built. It survives the choice of "Sued", which has no style
    // sheet of its own, and is replaced by the one in Nord's coordinate folder.
    window->getWidget()->setStyleSheet("/* before */");
    ASSERT_TRUE(qtarn::chooseInComboBox(combo(), "Sued"));
    EXPECT_EQ(setting("CurrentProjectRegion").toString(), "Sued");
    const QString exeIcons = QString::fromUtf8(Kelbo::getExecutableDir().c_str()) + "/icons";
    // The project's icons come before those beside the executable, so a project can override
    // single icons. The folder is listed even when it does not exist, as for "Sued".
    EXPECT_EQ(QDir::searchPaths("icons"), QStringList({p.LocalImportDirName() + "/Sued/GK/icons", exeIcons}));
    EXPECT_EQ(window->getWidget()->styleSheet(), "/* before */");

    ASSERT_TRUE(qtarn::chooseInComboBox(combo(), "Nord"));
    EXPECT_EQ(setting("CurrentProjectRegion").toString(), "Nord");
    EXPECT_EQ(QDir::searchPaths("icons"), QStringList({p.LocalImportDirName() + "/Nord/GK/icons", exeIcons}));
    EXPECT_EQ(window->getWidget()->styleSheet(), "QWidget { color: #123456; }");
    EXPECT_TRUE(boxes().isEmpty()) << boxes().join('\n').toStdString();

    // Found again by a new page, as after a restart.
    window->remove();
    window = Wizt::MainWindowPtr();
    EXPECT_EQ(makePage().ProjectName(), "Nord");
}

// The import folder exists but is empty, so the project list is hidden. Creating a project shows
// the warning about the missing one, makes the folders, selects the new project and stores both
// its name and its coordinate system.
TEST_F(ImportPage, TheFirstProjectIsCreatedAfterTheNoProjectWarning)
{
    QDir().mkpath(data());
    QuonImporter& p = makePage();
    ASSERT_FALSE(combo()->isVisibleTo(&p));
    // The answer is queued before the click, because the dialog opens and is answered while
    // click() is still running.
    answers.push(qtarn::DialogAnswer::text("Erstes"));
    widget<QPushButton>("Neues Projektgebiet erstellen")->click();
    // The fields are caption, label, preset text, parent and the answer given. The preset is
    // empty, hence the two bars in a row.
    EXPECT_EQ(answers.lines("input"), QStringList{"Neues Projekt|Bezeichnung:||parent|Erstes"});
    EXPECT_EQ(boxes(), QStringList{box("QuonTarn: Kein Projekt!",
                                       QString::fromUtf8("Es wurde noch kein Projekt angelegt!"), false)});
    EXPECT_EQ(p.ProjectName(), "Erstes");
    EXPECT_TRUE(combo()->isVisibleTo(&p));
    EXPECT_EQ(setting("CurrentProjectRegion").toString(), "Erstes");
    // Code 1 belongs to the folder "GK". No radio button was touched, so this is the page's
    // default.
    EXPECT_EQ(setting("Coordinate System for Erstes").toInt(), 1);
    EXPECT_TRUE(QFileInfo(data() + "/Erstes/GK").isDir());
}

TEST_F(ImportPage, NewProjectsTakeTheirCoordinateSystemFromTheRadioButtons)
{
    // With a project already there, creating another one shows no warning, so the check for no
    // boxes holds.
    QDir().mkpath(data() + "/Alt");
    struct Case {
        const char* name;
        const char* checked; // "UTM", "GK" or "" (both buttons gone)
        int code;
        const char* folder;
        const char* display;
    };
    const Case cases[] = {
        {"Gauss", "GK", 1, "GK", "Gauß-Krüger 7-stellig (Bessel Ellipsoid)"},
        {"Utm", "UTM", 5, "UTM", "nicht unterstützte"},
        {"Ohne", "", 0, "none", "Ohne Information"},
    };
    // A new project stores the code of the button that is checked at that moment: 1 for GK, 5 for
    // UTM, 0 when there are no buttons. Clicking the other button afterwards must not change the
    // answers, since the stored code goes before the buttons.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QuonImporter& p = makePage();
        answers.seen.clear();
        auto* utm = widget<QRadioButton>("UTM Koordinaten");
        auto* gk = widget<QRadioButton>(QString::fromUtf8("Gauß-Krüger Koordinaten"));
        if (QString(c.checked) == "UTM")
            utm->click();
        // "GK" needs no click because that button is checked from the start.
        if (!*c.checked) {
            delete utm;
            delete gk;
        }
        ASSERT_TRUE(p.CreateNewProject(c.name));
        EXPECT_TRUE(boxes().isEmpty()) << boxes().join('\n').toStdString();
        EXPECT_EQ(p.ProjectName(), c.name);
        EXPECT_EQ(p.getCoordinateSystem(), c.code);
        // Kept whatever the buttons show later.
        if (*c.checked)
            widget<QRadioButton>(QString(c.checked) == "UTM" ? QString::fromUtf8("Gauß-Krüger Koordinaten")
                                                             : QString("UTM Koordinaten"))
                ->click();
        EXPECT_EQ(p.CoordSystem(), c.folder);
        EXPECT_EQ(p.CoordSystemByName(), QString::fromUtf8(c.display));
        EXPECT_EQ(p.OutputDirectory(), p.LocalImportDirName() + "/" + c.name + "/" + c.folder);
        window->remove();
        window = Wizt::MainWindowPtr();
    }
}

// The names hold a separator of either kind, are one of the dot entries or belong to an existing
// file. Each must be refused with one box and leave the current project selected.
TEST_F(ImportPage, ANameThatIsNoFolderOfTheImportFolderIsRefused)
{
    QDir().mkpath(data() + "/Alt");
    touch(data() + "/Datei");
    QuonImporter& p = makePage();
    const char* names[] = {"a/b", "..\\b", ".", "..", "../Aussen", "Datei"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        answers.seen.clear();
        EXPECT_FALSE(p.CreateNewProject(name));
        EXPECT_EQ(boxes(),
                  QStringList{box("Problem",
                                  QString("Ein Projektverzeichnis ") + name + " konnte nicht erstellt werden!", true)});
        EXPECT_EQ(p.ProjectName(), "Alt");
    }
    EXPECT_EQ(QDir(data()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList({"Alt", "Datei"}));
    // Looks one level higher too, because "../Aussen" would have made its folder beside DATA.
    EXPECT_EQ(QDir(root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList({"DATA"}));
    // A refused name must leave no setting behind either, so the coordinate system is stored only
    // for a project that could be made.
    EXPECT_FALSE(QSettings().contains("Coordinate System for .."));
}

// With no import folder, creating a project first opens a folder dialog. Cancelling it ends the
// creation with a box and stores nothing. Choosing a folder stores that folder, and the creation
// then goes on inside it without a second call.
TEST_F(ImportPage, WithoutTheImportFolderCreatingAProjectAsksForOne)
{
    QuonImporter& p = makePage();
    const QString chosen = tmp.path() + "/Projekte";
    QDir().mkpath(chosen);

    answers.push(qtarn::DialogAnswer::cancel());
    EXPECT_FALSE(p.CreateNewProject("Nord"));
    const QString caption =
        QString::fromUtf8("Verzeichnis für lokale Arbeitsdaten (Unterverzeichnisse sind Projektgebiete)");
    ASSERT_EQ(answers.lines("file").size(), 1);
    EXPECT_TRUE(answers.lines("file")[0].startsWith(caption + "|")) << answers.lines("file")[0].toStdString();
    // The message names the chosen folder, which is empty after a cancel, and so two spaces follow
    // each other in the text.
    EXPECT_EQ(boxes(), QStringList{box("Problem: Verzeichnis nicht verfügbar",
                                       QString::fromUtf8("Das lokale Projektverzeichnis  existiert nicht! "), true)});
    EXPECT_FALSE(QSettings().contains("LocalImportDirectory"));

    answers.seen.clear();
    answers.push(qtarn::DialogAnswer::files({chosen}));
    EXPECT_TRUE(p.CreateNewProject("Nord"));
    EXPECT_EQ(setting("LocalImportDirectory").toString(), chosen);
    // The button is found by the text it should show, so finding it already proves that it took
    // over the new folder.
    EXPECT_EQ(widget<QPushButton>(chosen)->text(), chosen);
    EXPECT_TRUE(QFileInfo(chosen + "/Nord/GK").isDir());
    EXPECT_FALSE(widget<QGroupBox>("Daten Verzeichnisse")->isVisibleTo(&p));
    EXPECT_EQ(p.ProjectName(), "Nord");
}

TEST_F(ImportPage, CancelledDialogsWriteNothing)
{
    QDir().mkpath(data() + "/Nord");
    setSetting("CurrentProjectRegion", "Nord");
    QuonImporter& p = makePage();
    // Compares the raw bytes of the settings file, which shows any change and not just one in a
    // known key. The path follows from the organization, the application and the folder set in
    // SetUp.
    const auto settingsFile = [this]() {
        QFile file(tmp.path() + "/cfg/OQX/QuonTarn.conf");
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray before = settingsFile();
    const QStringList folders = QDir(data()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    answers.push(qtarn::DialogAnswer::cancel());
    p.InputNewProjectArea();
    // An empty name that is confirmed counts the same as a cancelled dialog.
    answers.push(qtarn::DialogAnswer::text(""));
    p.InputNewProjectArea();
    answers.push(qtarn::DialogAnswer::cancel());
    p.SelectNewLocal();
    // The dialogs must really have been shown, as otherwise the unchanged files and folders would
    // prove nothing.
    EXPECT_EQ(answers.lines("input").size(), 2);
    EXPECT_EQ(answers.lines("file").size(), 1);
    EXPECT_TRUE(boxes().isEmpty());
    EXPECT_EQ(settingsFile(), before);
    EXPECT_EQ(QDir(data()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), folders);
}

TEST_F(ImportPage, AnotherImportFolderIsListedAtOnce)
{
    QDir().mkpath(data() + "/Nord");
    const QString other = tmp.path() + "/Andere";
    QDir().mkpath(other + "/West");
    QDir().mkpath(other + "/Ost");
    QuonImporter& p = makePage();
    answers.push(qtarn::DialogAnswer::files({other}));
    // The button carries the import folder's path as its text and is found by it.
    widget<QPushButton>(p.LocalImportDirName())->click();
    ASSERT_EQ(answers.lines("file").size(), 1);
    // The dialog opens where the button points.
    EXPECT_EQ(answers.lines("file")[0].section('|', 1, 1), data());
    EXPECT_EQ(setting("LocalImportDirectory").toString(), other);
    // The list is rebuilt without a rescan by the test. "Ost" sorts first and becomes the current
    // project, as none was stored.
    EXPECT_EQ(items(), QStringList({"Ost", "West"}));
    // A chosen folder is kept without a closing slash, so this path has no doubled separator,
    // unlike that of the default folder.
    EXPECT_EQ(p.LocalProjectDirName(), other + "/Ost/GK");
}

// The requested name is turned into one folder name. Characters that are not fit for it become
// underscores, umlauts and spaces stay, and an existing folder is taken as it is. A name that is
// empty or made of dots is refused, with a box and a notice in the page.
TEST_F(ImportPage, TheInformationProgramsProjectGetsAFolderNameInsideTheImportFolder)
{
    QDir().mkpath(data() + "/Vorhanden");
    struct Case {
        std::string requested;
        const char* project; // "" when refused
    };
    // In the first name the slash, the colon and the escaped backslash %5C each end as one
    // underscore. In the second the four characters >*?| give four underscores in a row.
    const Case cases[] = {
        {"A/B:X%5CY", "A_B_X_Y"},
        {"x<y>*?|z\\w", "x_y____z_w"},
        {"Straße am Bach", "Straße am Bach"},
        {"Vorhanden", "Vorhanden"},
        {"..", ""},
        {".", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        QuonImporter& p = makePage();
        answers.seen.clear();
        p.initialize(1.5, 2.5, 3.5, 4.5, c.requested, 7);
        // The controls for choosing or making a project are hidden in each case, including a
        // refused one, because the project is given from outside.
        EXPECT_FALSE(combo()->isVisibleTo(&p));
        EXPECT_FALSE(widget<QPushButton>("Neues Projektgebiet erstellen")->isVisibleTo(&p));
        EXPECT_FALSE(widget<QRadioButton>("UTM Koordinaten")->isVisibleTo(&p));
        EXPECT_FALSE(widget<QRadioButton>(QString::fromUtf8("Gauß-Krüger Koordinaten"))->isVisibleTo(&p));
        const QString project = QString::fromUtf8(c.project);
        if (!project.isEmpty()) {
            EXPECT_EQ(items(), QStringList{project});
            EXPECT_TRUE(QFileInfo(data() + "/" + project + "/GK").isDir());
            EXPECT_TRUE(p.hasPendingCamera());
            // The first four numbers of the call come back in the same order. They are kept only
            // when the project could be made.
            EXPECT_EQ(std::vector<double>(p.pendingCameraBox(), p.pendingCameraBox() + 4),
                      (std::vector<double>{1.5, 2.5, 3.5, 4.5}));
            EXPECT_TRUE(boxes().isEmpty()) << boxes().join('\n').toStdString();
            // The list is not rebuilt from the folder any more.
            p.rescanProjectRegion();
            // Folders of the earlier cases lie in the import folder by now, so a list read from it
            // would hold more than this one entry.
            EXPECT_EQ(items(), QStringList{project});
        } else {
            EXPECT_EQ(items(), QStringList());
            EXPECT_FALSE(p.hasPendingCamera());
            EXPECT_EQ(boxes(), QStringList{box(
                                   "Quoninfo Problem:",
                                   "Kann kein project " + QString::fromStdString(c.requested) + " erstellen!", false)});
            bool red = false;
            for (QLabel* label : page->findChildren<QLabel*>())
                red |= label->text().startsWith("<FONT COLOR=#C00000><B>\nQuonTarn benötigt ein Projektverzeichnis");
            EXPECT_TRUE(red);
        }
        // The window takes the right half of the screen.
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        const QRect placed = window->getWidget()->geometry();
        // On a screen 1920 wide the half is 960 and the left edge 1920 - 960 + 1 = 961. For an odd
        // width the left half is the larger one: with 1367 the half is 683 and the edge 685.
        EXPECT_EQ(placed.left(), screen.width() - screen.width() / 2 + 1);
        // On a narrow screen the window's minimum width wins over the half.
        EXPECT_EQ(placed.width(), std::max(screen.width() / 2, window->getWidget()->minimumWidth()));
        window->remove();
        window = Wizt::MainWindowPtr();
    }
    // The names made of dots must not have led to a folder outside DATA.
    EXPECT_EQ(QDir(root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"DATA"});
}

TEST_F(ImportPage, FileNamesOfTheProject)
{
    QDir().mkpath(data() + "/Nord");
    QuonImporter& p = makePage();
    const QString d = p.LocalImportDirName() + "/Nord/GK";
    struct Case {
        QString name, expected;
    };
    // Eight digits are a minimum and not a limit: 7 is padded to 00000007, while the nine digits
    // of 123456789 stay whole.
    const Case cases[] = {
        {p.LODFileName(), d + "/LOD.f5"},
        {p.LOD_Intermediate_FileName(7), d + "/LOD_temp00000007.f5"},
        {p.LOD_Intermediate_FileName(123456789), d + "/LOD_temp123456789.f5"},
        {p.PointCloudFileName(), d + "/PointCloud.f5"},
        {p.LIDARFileName(), d + "/LIDAR.f5"},
        {p.MeasuringPointsFileName(), d + "/SurveyPoints.f5"},
        {p.OQX_PointCloudFileName(), d + "/OQXHighResPointCloud.f5"},
        {p.OQX_PointCloudScript(), d + "/OQXHighResPointCloud.vis"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.name, c.expected);
    // Umlauts, the sharp s and spaces must come back unchanged.
    EXPECT_EQ(EncodeFilename(QString::fromUtf8("/tmp/Gelände ß.txt")), "/tmp/Gelände ß.txt");
}

TEST_F(ImportPage, DownloadLocationIsAFolderEvenWhenAFileWasStored)
{
    QuonImporter& p = makePage();
    const QString folder = tmp.path() + "/Downloads";
    QDir().mkpath(folder);
    touch(folder + "/punkte.txt");
    struct Case {
        QString stored, expected;
    };
    // The last file does not exist, so the folder must be found from the path alone, without a
    // file to look at.
    const Case cases[] = {{folder, folder}, {folder + "/punkte.txt", folder}, {folder + "/weg.txt", folder}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        p.setDefaultDownloadLocation(c.stored);
        // The path is stored as it was given. It is reduced to a folder only when it is read.
        EXPECT_EQ(setting("DefaultDownloadDirectory").toString(), c.stored);
        EXPECT_EQ(p.DefaultDownloadLocation(), c.expected);
    }
}

// Goes through the command's states in turn: no key, a command that runs, one whose program does
// not exist, and an empty one. Without a key the start is silently left out, but an empty value
// shows the same box as a failed start.
TEST_F(ImportPage, TheInformationProgramStartsFromItsStoredCommand)
{
    QDir().mkpath(data());
    const QString marker = tmp.path() + "/gestartet";
    const QString script = tmp.path() + "/quoninfo.sh";
    // Writes its first argument into the file named by the second. The script is passed to
    // /bin/sh, so it needs no permission to be executed.
    touch(script, "#!/bin/sh\necho \"$1\" > \"$2\"\n");
    QSettings quonInfo(QSettings::NativeFormat, QSettings::UserScope, "QuonInfo");

    QuonImporter& p = makePage();
    auto* launch = page->findChild<QPushButton*>("QuoninfoLaunch");
    EXPECT_FALSE(QuonImporter::haveQuonInfoInstalled());
    EXPECT_FALSE(launch->isVisibleTo(&p));
    p.execQuonInfo(); // without a command nothing happens
    EXPECT_TRUE(boxes().isEmpty());

    // The quoted part contains a space and must reach the script as one argument, without its
    // quotes.
    quonInfo.setValue("Anwendung", "/bin/sh " + script + " \"mit Leerzeichen\" " + marker);
    // Puts the value into the file at once instead of leaving that to the event loop, which does
    // not run here.
    quonInfo.sync();
    EXPECT_TRUE(QuonImporter::haveQuonInfoInstalled());
    // The button and the status text are brought up to date by the rescan, not by the change of
    // the setting.
    p.rescanProjectRegion();
    EXPECT_TRUE(launch->isVisibleTo(&p));
    bool status = false;
    for (QLabel* label : page->findChildren<QLabel*>())
        status |= label->text().endsWith("</A>\n<P>QuonInfo ist installiert.");
    EXPECT_TRUE(status);
    launch->click();
    QElapsedTimer clock;
    clock.start();
    // The program runs on its own, so the test waits up to 20 seconds. It looks at the size and
    // not at the existence, because the shell creates the file before echo has written to it.
    while (!QFileInfo(marker).size() && clock.elapsed() < 20000)
        QThread::msleep(20);
    QFile written(marker);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // The line break comes from echo. If the argument had been split at the space, only "mit"
    // would stand here, and in another file.
    EXPECT_EQ(written.readAll(), "mit Leerzeichen\n");
    EXPECT_TRUE(boxes().isEmpty());

    for (const QString& command : {QString("/nicht/da/QuonInfo --start"), QString("")}) {
        answers.seen.clear();
        quonInfo.setValue("Anwendung", command);
        quonInfo.sync();
        p.execQuonInfo();
        EXPECT_EQ(boxes(),
                  QStringList{box("Quoninfo Problem", "QuonInfo konnte nicht gestartet werden!<P>" + command, false)});
    }
}

TEST_F(ImportPage, TheLogoTakesThreeTenthsOfTheWidth)
{
    QuonImporter& p = makePage();
    // The event is sent straight to the page, so the test needs no visible window. The new width
    // of 1000 gives a logo of 300, while the old width of 900 would give 270.
    QResizeEvent resize(QSize(1000, 700), QSize(900, 700));
    QCoreApplication::sendEvent(&p, &resize);
    auto* logo = page->findChild<Wizt::URLLabel*>();
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(logo->pixmap(Qt::ReturnByValue).width(), 300);
}

// Combines each stored value with each state of the radio buttons. A stored code from 0 to 34
// decides by itself. With 35, -1 or no key at all the folder and the display name follow the
// buttons, and with no buttons they read "<unknown>".
TEST_F(ImportPage, CoordinateSystemsByStoredCodeAndRadioButtons)
{
    QDir().mkpath(data() + "/Nord");
    struct Stored {
        const char* what;
        QVariant value;     // invalid: no key
        const char* folder; // "" falls back to the radio buttons
        const char* display;
    };
    // The rows lie around the limits: 5 is the last code with a folder name of its own, 34 the
    // last that is taken from the store, 35 the first that is not. Text that is no number reads as
    // 0 and so gives "none".
    const Stored stored[] = {
        {"0", 0, "none", "Ohne Information"},
        {"1", 1, "GK", "Gauß-Krüger 7-stellig (Bessel Ellipsoid)"},
        {"2", 2, "GK_KRASS", "nicht unterstützte"},
        {"3", 3, "BESSEL_LATLONG", "nicht unterstützte"},
        {"4", 4, "KRASS_LATLONG", "nicht unterstützte"},
        {"5", 5, "UTM", "nicht unterstützte"},
        {"6", 6, "unsupported", "nicht unterstützte"},
        {"17", 17, "unsupported", "nicht unterstützte"},
        {"34", 34, "unsupported", "nicht unterstützte"},
        {"35", 35, "", ""},
        {"-1", -1, "", ""},
        {"no key", QVariant(), "", ""},
        {"no number", "Gauss", "none", "Ohne Information"},
    };
    struct Radios {
        const char* checked;
        const char* folder;
        const char* display;
    };
    const Radios radios[] = {
        {"UTM", "UTM", "Universelle Transversale Mercator (UTM)"},
        {"GK", "GK", "Gauß-Krüger"},
        {"", "<unknown>", "<unknown>"},
    };
    for (const Radios& r : radios) {
        QuonImporter& p = makePage();
        if (QString(r.checked) == "UTM")
            widget<QRadioButton>("UTM Koordinaten")->click();
        // An empty name means that both buttons are deleted, which leaves no choice to fall back
        // on.
        if (!*r.checked) {
            delete widget<QRadioButton>("UTM Koordinaten");
            delete widget<QRadioButton>(QString::fromUtf8("Gauß-Krüger Koordinaten"));
        }
        for (const Stored& s : stored) {
            SCOPED_TRACE(std::string(s.what) + " with " + r.checked);
            // Removes the value of the row before, so that the row without a key really has none.
            QSettings().remove("Coordinate System for Nord");
            if (s.value.isValid())
                p.setCoordinateSystem(s.value.toInt(), "Nord");
            // The text is valid too, so the setter above has just stored 0 for it. This line then
            // overwrites that with the text itself.
            if (s.value.type() == QVariant::String)
                setSetting("Coordinate System for Nord", s.value);
            const bool fallsBack = !*s.folder;
            // Codes out of range come back as they were stored, here 35 and -1. Only a missing key
            // answers -3, so a caller can tell the two apart.
            EXPECT_EQ(p.getCoordinateSystem("Nord"), !s.value.isValid()                   ? -3
                                                     : s.value.type() == QVariant::String ? 0
                                                                                          : s.value.toInt());
            EXPECT_EQ(p.CoordSystem(), fallsBack ? r.folder : s.folder);
            EXPECT_EQ(p.CoordSystemByName(), QString::fromUtf8(fallsBack ? r.display : s.display));
        }
        // The current project's own setter, and the empty project's key.
        p.setCoordinateSystem(3);
        EXPECT_EQ(p.getCoordinateSystem("Nord"), 3);
        // An empty project name is looked up like any other and has no key, hence -3 and not the
        // current project's 3.
        EXPECT_EQ(p.getCoordinateSystem(""), -3);
        // Without the project list there is no code: the buttons decide.
        delete combo();
        // The answer -4 stands for a page that cannot name its current project, apart from the -3
        // for a project without a key. The 3 stored for "Nord" no longer counts then.
        EXPECT_EQ(p.getCoordinateSystem(), -4);
        EXPECT_EQ(p.CoordSystem(), r.folder);
        window->remove();
        window = Wizt::MainWindowPtr();
    }
}

TEST_F(ImportPage, WithoutProjectTheTerrainModelIsNotReadyAndDataImportShowsThePage)
{
    QuonImporter& p = makePage();
    Wizt::qVMainWindow* w = window->getWidget();
    EXPECT_EQ(p.objectName(), "QuonImporter");
    EXPECT_GE(w->minimumWidth(), 800);
    EXPECT_GE(w->minimumHeight(), 550);

    Marivolt::DGMConverter* terrain = p.terrainModelBox();
    ASSERT_NE(terrain, nullptr);
    EXPECT_EQ(terrain->title(), "Import DGM File(s)");
    // The spies are connected after the page was built, so they count only the signals of the
    // update that follows: exactly one NotReady and no Ready.
    QSignalSpy ready(terrain, &Wizt::qVConverterBox::Ready);
    QSignalSpy notReady(terrain, &Wizt::qVConverterBox::NotReady);
    p.updateDataReadyness();
    EXPECT_EQ(ready.count(), 0);
    EXPECT_EQ(notReady.count(), 1);
    EXPECT_FALSE(terrain->isReady());
    // The readiness of a page without a project asks nobody anything.
    EXPECT_TRUE(boxes().isEmpty()) << boxes().join('\n').toStdString();

    // Both 3D buttons follow the terrain model.
    const QList<QPushButton*> buttons3D = page->findChildren<QPushButton*>("ProceedToRender");
    ASSERT_EQ(buttons3D.size(), 2);
    // The signals are emitted by hand. No terrain file exists, so the buttons can have followed
    // only the signal.
    emit terrain->Ready();
    for (QPushButton* b : buttons3D)
        EXPECT_TRUE(b->isVisibleTo(&p)) << b->text().toStdString();
    emit terrain->NotReady();
    for (QPushButton* b : buttons3D)
        EXPECT_FALSE(b->isVisibleTo(&p)) << b->text().toStdString();

    // The program's clean-up script beside this executable, as it lies beside the program.
    const QString exeDir = QString::fromUtf8(Kelbo::getExecutableDir().c_str());
    const QString cleanup = exeDir + "/quontarncleanup.vis";
    // QFile::copy does not overwrite, so a script left by an earlier run must go first. The source
    // folder comes from QTARN_STAGE_BIN, which has to be set.
    QFile::remove(cleanup);
    ASSERT_TRUE(QFile::copy(QString::fromUtf8(std::getenv("QTARN_STAGE_BIN")) + "/quontarncleanup.vis", cleanup));

    // A child counts as visible only when its window is shown. The bars are shown as well, so that
    // hiding them is a change the test can see.
    window->show();
    w->statusBar()->show();
    w->menuBar()->show();
    // Index 1 is the welcome page and index 2 the import page, in the order in which makePage
    // added them.
    w->getStack()->setCurrentIndex(1);
    // Must exist before the call below, as it notes the statements that run while it lives.
    Wizt::ScrivelRecorder recorder;
    p.ViewDataImporter();
    EXPECT_EQ(w->getStack()->currentIndex(), 2);
    EXPECT_FALSE(w->statusBar()->isVisible());
    EXPECT_TRUE(w->menuBar()->isVisible());
    for (auto& entry : w->getNamedWidgets())
        EXPECT_FALSE(entry.second->isVisible()) << entry.first;
    EXPECT_FALSE(w->getInspector()->isVisible());
    // The data of the last 3D view are released.
    QStringList statements;
    for (const Wizt::ScrivelRecorder::Entry& e : recorder.entries()) {
        EXPECT_EQ(e.script, cleanup.toStdString());
        statements << QString::fromStdString(e.statement);
    }
    // The objects that show the data go first, so nothing holds a data file any more.
    ASSERT_FALSE(statements.isEmpty());
    EXPECT_TRUE(statements[0].startsWith("#"));
    // The pattern drops comment lines and empty statements. What is left is compared with its
    // order, since the objects that show the data must come before the grids and the data
    // themselves.
    statements = statements.filter(QRegularExpression("^[^#]"));
    EXPECT_EQ(statements, QStringList({"<>Datenexport", QString::fromUtf8("<>Geländemodell"),
                                       "<>Bivectorfield\x1fGridOfDGM", "<>GridOfDGM", "<>LOD_Darstellung",
                                       "<>GridOfLOD", "<>ImportedPointCloudDots\x1fGridOfPointCloud",
                                       "<>GridOfPointCloud", QString::fromUtf8("<>Meßpunkte"), "<>GridOfSurveyPoints",
                                       "<>DGM", "<>LOD", "<>PointCloud", "<>SurveyPoints"}));

    // Without its window the page stays as it is.
    window->remove();
    window = Wizt::MainWindowPtr();
    // The window reference is null here. The call must return without one, and reaching the end of
    // the test is the check.
    QuonImporter orphan(Wizt::MainWindowRef(window), QDir(root()), nullptr);
    orphan.ViewDataImporter();
}

// Finds each widget by its text or title, then compares its cell, spans, alignment, object name
// and shadow with the table. Some cells overlap on purpose of the table: rows 3 to 5 share space
// between boxes, so position and span are checked together.
TEST_F(ImportPage, TheBoxesSitWhereTheGridPutsThem)
{
    QDir().mkpath(data() + "/Nord");
    QuonImporter& p = makePage();
    auto* grid = qobject_cast<QGridLayout*>(p.layout());
    ASSERT_NE(grid, nullptr);
    const int right = grid->columnCount();
    ASSERT_EQ(right, 4);
    // The flags are compared exactly, so the vertical centre stays in the value although the top
    // is set as well.
    const Qt::Alignment top = Qt::AlignHCenter | Qt::AlignVCenter | Qt::AlignTop;
    struct Case {
        const char* what; // a text or title
        int row, column, rowSpan, columnSpan;
        Qt::Alignment alignment;
        const char* name;
        bool shadow;
    };
    const Case cases[] = {
        {"QuonTarn™", 0, 1, 1, 2, top, "QuonImportHeader", true},
        {"Projektgebiet", 1, 1, 1, 2, Qt::AlignCenter, "Dataimport", true},
        {"Import DGM File(s)", 2, 0, 1, 1, top, "Dataimport", true},
        {"Level Of Detail", 2, 1, 1, 1, top, "Dataimport", true},
        {"Punktwolke", 2, 2, 1, 1, top, "Dataimport", true},
        {"Meßpunkte", 2, 3, 1, 1, top, "Dataimport", true},
        {"Hochaufgelöste Punktwolke anfordern", 3, 0, 2, right, Qt::AlignCenter, "Dataimport", false},
        {"Daten Verzeichnisse", 4, 0, 2, right, Qt::AlignCenter, "", false},
        {"Quoninfo Starten ", 4, 0, 1, 1, Qt::AlignCenter, "QuoninfoLaunch", true},
        {"Zur 3D Anzeige", 5, 3, 1, 1, Qt::AlignRight | Qt::AlignBottom, "ProceedToRender", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget* w = widget<QWidget>(QString::fromUtf8(c.what));
        ASSERT_NE(w, nullptr);
        // The index is -1 for a widget that exists but is not placed in this grid, and the
        // assertion stops before such an index is used.
        const int index = grid->indexOf(w);
        ASSERT_GE(index, 0);
        int row = -1, column = -1, rowSpan = -1, columnSpan = -1;
        grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
        EXPECT_EQ(std::vector<int>({row, column, rowSpan, columnSpan}),
                  std::vector<int>({c.row, c.column, c.rowSpan, c.columnSpan}));
        EXPECT_EQ(grid->itemAt(index)->alignment(), c.alignment);
        EXPECT_EQ(w->objectName(), c.name);
        // A widget without an effect gives a null pointer, which the cast passes on, so the same
        // line covers both kinds of widget.
        auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(w->graphicsEffect());
        EXPECT_EQ(shadow != nullptr, c.shadow);
        if (shadow)
            EXPECT_EQ(shadow->blurRadius(), 20);
    }
    // One value for each of the rows 0 to 5; row 1, with the project box, takes the largest share
    // of spare height.
    const int stretch[] = {20, 100, 60, 50, 30, 10};
    for (int row = 0; row < 6; ++row)
        EXPECT_EQ(grid->rowStretch(row), stretch[row]) << row;
}
