// The import page's projects: their folders and data file names, the import folder, creating and
// choosing projects, the information program's projects, and coordinate systems.
#include "QuonImporter.hpp"

#include <Kelbo/Environment.hpp>
#include <Nerith/qVMainWindow.hpp>
#include <qtarn/BusyCursor.hpp>

#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>

namespace {

// Followed by the project's name to form the settings key, as in "Coordinate System for Nord".
// Reading and writing both use this constant, so a stored code is found again.
const QString CoordinateKey = QStringLiteral("Coordinate System for ");

// A project is one folder inside the import folder: a name that is empty, names a parent or
// the folder itself, or leads into another folder is none.
bool isProjectFolderName(const QString& name)
{
    // Both separators are refused on every platform. "Nord" passes; "..", "a/b" and "a\b" do not,
    // so appending an accepted name to the import folder cannot lead out of it or deeper than one
    // level.
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') && !name.contains('\\');
}

// The information program's project names may hold anything; these characters become "_".
QString sanitisedProjectName(const std::string& requested)
{
    // Replaces characters only: "A%5CB:1" becomes "A_B_1", while an empty name or ".." comes out
    // unchanged. For that reason initialize still asks isProjectFolderName about the result.
    QString name = QString::fromUtf8(requested.c_str(), int(requested.size()));
    name.replace("%5C", "_");
    for (const QChar c : {':', '/', '\\', '<', '>', '*', '?', '|'})
        name.replace(c, '_');
    return name;
}

} // namespace

void QuonImporter::warn(QWidget* parent, const QString& title, const QString& text)
{
    // A caller such as ImportNewLOD may hold a busy cursor while it warns; this shows the normal
    // one until the user has answered.
    const qtarn::NormalCursor answering;
    QMessageBox::warning(parent, title, text, QMessageBox::Ok);
}

QString QuonImporter::OutputDirectory() const
{
    // More than a query: the check can open message boxes and create the coordinate folder. The
    // result is empty if it fails.
    return VerifyLocalProjectDirName() ? LocalProjectDirName() : QString();
}

QString QuonImporter::LocalImportDirName() const
{
    QSettings settings;
    // The default ends in a slash and LocalProjectDirName adds another, giving paths like
    // /q/DATA//Nord/UTM; the file system reads the doubled slash as one.
    return settings.value("LocalImportDirectory", root_.absolutePath() + "/DATA/").toString();
}

QString QuonImporter::LocalProjectDirName() const
{
    // The coordinate system is the last part of the path, so a project has a separate set of data
    // files for each system, and changing the stored code changes where the files are looked for.
    const QString project = ProjectName();
    if (project.isEmpty())
        return QString();
    return LocalImportDirName() + "/" + project + "/" + CoordSystem();
}

QString QuonImporter::projectFile(const char* name) const
{
    // Passing the empty result on keeps a missing project from turning into a path such as /LOD.f5
    // at the root of the file system.
    const QString dir = LocalProjectDirName();
    return dir.isEmpty() ? QString() : dir + "/" + name;
}

QString QuonImporter::LODFileName() const
{
    return projectFile("LOD.f5");
}

QString QuonImporter::LOD_Intermediate_FileName(int n) const
{
    return intermediateFileIn(LocalProjectDirName(), n);
}

// Takes the folder as a parameter so that ImportNewLOD can stay with the one it fixed before its
// dialog. The number is padded to eight digits: 12 gives LOD_temp00000012.f5.
QString QuonImporter::intermediateFileIn(const QString& folder, int n)
{
    return folder.isEmpty() ? QString() : folder + "/LOD_temp" + QString("%1").arg(n, 8, 10, QChar('0')) + ".f5";
}

QString QuonImporter::PointCloudFileName() const
{
    return projectFile("PointCloud.f5");
}

QString QuonImporter::LIDARFileName() const
{
    return projectFile("LIDAR.f5");
}

QString QuonImporter::MeasuringPointsFileName() const
{
    return projectFile("SurveyPoints.f5");
}

QString QuonImporter::OQX_PointCloudFileName() const
{
    return projectFile("OQXHighResPointCloud.f5");
}

QString QuonImporter::OQX_PointCloudScript() const
{
    return projectFile("OQXHighResPointCloud.vis");
}

// Checks from the outside in: project name, import folder, project folder, coordinate folder. The
// first that fails is reported and ends the check, so one call shows at most one box. Only the
// coordinate folder is created here; the others must exist.
bool QuonImporter::VerifyLocalProjectDirName() const
{
    const QString project = ProjectName();
    if (project.isEmpty()) {
        warn(nullptr, tr("QuonTarn: Kein Projekt!"), tr("Es wurde noch kein Projekt angelegt!"));
        return false;
    }
    const QString importDir = LocalImportDirName();
    if (!QFileInfo(importDir).isDir()) {
        warn(nullptr, tr("Kein Importverzeichnis für Projektdaten!"), tr("Es wurde noch kein Importverzeichnis."));
        return false;
    }
    // The name is tested as well as the folder, because ".." would pass as an existing directory.
    if (!isProjectFolderName(project) || !QFileInfo(importDir + "/" + project).isDir()) {
        warn(nullptr, tr("Kein Importverzeichnis für Projektregion!"),
             tr("Es existiert kein Verzeichnis für die Region ") + "\"" + project + "\"");
        return false;
    }
    // Without a stored code and without a chosen system there is no folder to make.
    const QString coordinates = CoordSystem();
    if (!QFileInfo(importDir + "/" + project + "/" + coordinates).isDir()) {
        // The result of mkdir is not used: the test after it decides, and it also covers the case
        // in which nothing was created.
        if (coordinates != "<unknown>")
            QDir(importDir + "/" + project).mkdir(coordinates);
        if (!QFileInfo(LocalProjectDirName()).isDir()) {
            warn(nullptr, tr("Fehler beim Erstellen der Koordinatenregion!"),
                 tr("Ein Verzeichnis ") + LocalProjectDirName() + tr(" konnte nicht angelegt werden!"));
            return false;
        }
    }
    return true;
}

// Counterpart of setDefaultDownloadLocation, which the imports call with the path of a chosen
// file. A stored /d/in/a.shp is therefore returned as /d/in, while an existing folder or an empty
// entry is returned unchanged. The desktop serves until something has been stored.
QString QuonImporter::DefaultDownloadLocation() const
{
    QSettings settings;
    const QString desktop = QStandardPaths::standardLocations(QStandardPaths::DesktopLocation).value(0);
    const QString stored = settings.value("DefaultDownloadDirectory", desktop).toString();
    if (stored.isEmpty() || QFileInfo(stored).isDir())
        return stored;
    return QFileInfo(stored).path();
}

void QuonImporter::setDefaultDownloadLocation(const QString& path) const
{
    QSettings settings;
    settings.setValue("DefaultDownloadDirectory", path);
}

// Rebuilds the page from the settings and the import folder: first the folder widgets, then the
// project list, last the data boxes. SelectNewLocal and CreateNewProject end with it, after they
// have written the settings it reads.
void QuonImporter::rescanProjectRegion()
{
    const QString current = QSettings().value("CurrentProjectRegion", QString()).toString();
    const QString importDir = LocalImportDirName();
    const QDir dir(importDir);
    // With an import folder the widgets for choosing one are hidden and its path is shown as a
    // link; without one they come back.
    if (QFileInfo(importDir).isDir()) {
        if (directories_)
            directories_->hide();
        const bool quonInfo = haveQuonInfoInstalled();
        const QString status = quonInfo ? tr("QuonInfo ist installiert.") : QString();
        if (quonInfo_)
            quonInfo_->setVisible(quonInfo);
        // The link target is percent-encoded so that blanks and umlauts in the path give a valid
        // URL, while the visible text keeps the path as it is.
        if (currentDir_)
            currentDir_->setText(tr("Aktuelles Projektverzeichnis ist ") + "<A HREF=\"" +
                                 QString::fromUtf8(QUrl::fromLocalFile(importDir).toEncoded()) + "\">" + importDir +
                                 "</A>\n<P>" + status);
    } else {
        if (directories_)
            directories_->show();
        if (quonInfo_)
            quonInfo_->hide();
    }

    // After initialize the list holds only the requested project and must not be refilled from the
    // disk.
    if (!remoteProject_ && projects_) {
        // Every readable subfolder of the import folder counts as a project, listed by name.
        const QStringList names = dir.entryList(QDir::Dirs | QDir::Readable | QDir::NoDotAndDotDot, QDir::Name);
        // Filling the list selects items without the user: no activation, no setting written.
        projects_->clear();
        if (names.isEmpty()) {
            projects_->hide();
        } else {
            projects_->addItems(names);
            // If the stored project has no folder here, findText gives -1 and the list stays on
            // its first entry, which Qt selects when items are added to an empty combo box.
            const int stored = projects_->findText(current);
            if (stored >= 0)
                projects_->setCurrentIndex(stored);
            projects_->show();
        }
    }
    updateDataReadyness();
}

// Makes the named project the current one. The setting is written first; the icon paths, the style
// sheet and the data boxes follow from the project's folder.
void QuonImporter::SelectProjectRegion(const QString& name)
{
    {
        QSettings settings;
        settings.setValue("CurrentProjectRegion", name);
    }
    const QString projectDir = LocalProjectDirName();
    // Replaces the whole search list for the "icons:" prefix, so icons of the project shown before
    // are no longer found. The project's own folder comes first and can override the icons beside
    // the executable.
    QDir::setSearchPaths(
        "icons", QStringList{projectDir + "/icons", QString::fromUtf8(Kelbo::getExecutableDir().c_str()) + "/icons"});
    // The style sheet is optional: if it cannot be opened, the window's style is not touched. The
    // test for an empty folder keeps a missing project from loading a file from the root.
    QFile styleSheet(projectDir + "/QuonTarn.css");
    if (!projectDir.isEmpty() && styleSheet.open(QIODevice::ReadOnly | QIODevice::Text))
        if (Wizt::qVMainWindow* window = windowWidget())
            window->setStyleSheet(QString::fromUtf8(styleSheet.readAll()));
    updateDataReadyness();
}

void QuonImporter::InputNewProjectArea()
{
    const QString name =
        QInputDialog::getText(this, tr("Neues Projekt"), tr("Bezeichnung:"), QLineEdit::Normal, QString());
    // A cancelled dialog and an empty input both give an empty string and create nothing.
    if (!name.isEmpty())
        CreateNewProject(name);
}

// Creates the folder if needed, stores the coordinate system, then selects the project and
// refreshes the page. A folder that already exists is accepted, so initialize can call this for a
// known project too.
bool QuonImporter::CreateNewProject(const QString& name)
{
    if (!QFileInfo(LocalImportDirName()).isDir()) {
        SelectNewLocal();
        // Asked again because the user may have cancelled the choice of a folder.
        if (!QFileInfo(LocalImportDirName()).isDir()) {
            warn(this, tr("Problem: Verzeichnis nicht verfügbar"),
                 tr("Das lokale Projektverzeichnis ") + LocalProjectDirName() + tr(" existiert nicht! "));
            return false;
        }
    }
    // Read only now, since SelectNewLocal may have changed the setting.
    const QString importDir = LocalImportDirName();
    if (isProjectFolderName(name) && !QFileInfo(importDir + "/" + name).isDir())
        QDir(importDir).mkdir(name);
    // Covers both a refused name, for which nothing was created, and a folder that could not be
    // made.
    if (!isProjectFolderName(name) || !QFileInfo(importDir + "/" + name).isDir()) {
        warn(this, tr("Problem"), tr("Ein Projektverzeichnis ") + name + tr(" konnte nicht erstellt werden!"));
        return false;
    }
    // The codes are indexes into the folder table of CoordSystem: 1 is "GK", 5 is "UTM", and 0,
    // when neither button is checked, is "none".
    int code = 0;
    if (gaussKrueger_ && gaussKrueger_->isChecked())
        code = 1;
    else if (utm_ && utm_->isChecked())
        code = 5;
    // The project shown until now gets its coordinate folder first, if it lacks one.
    VerifyLocalProjectDirName();
    // Must come before SelectProjectRegion, which builds the project's folder from the stored
    // code. The name is passed explicitly because the project is not selected yet.
    setCoordinateSystem(code, name);
    SelectProjectRegion(name);
    rescanProjectRegion();
    return true;
}

void QuonImporter::SelectNewLocal()
{
    const QString start = localDir_ ? localDir_->text() : LocalImportDirName();
    const QString chosen = QFileDialog::getExistingDirectory(
        this, tr("Verzeichnis für lokale Arbeitsdaten (Unterverzeichnisse sind Projektgebiete)"), start,
        QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    // A cancelled dialog returns a null string and keeps the present folder.
    if (chosen.isNull())
        return;
    {
        // Stored before the rescan, which reads the folder back through LocalImportDirName.
        QSettings settings;
        settings.setValue("LocalImportDirectory", chosen);
    }
    if (localDir_)
        localDir_->setText(LocalImportDirName());
    rescanProjectRegion();
}

void QuonImporter::SelectNewServerDir() {}

// Takes over a project requested by the information program: places the window, removes the
// project choices from the page, creates or reopens the project and notes the requested box for
// the camera. If the project cannot be made, the box is not stored and the page says that a
// project folder is needed.
void QuonImporter::initialize(double x0, double y0, double x1, double y1, const std::string& name, int)
{
    if (Wizt::qVMainWindow* window = windowWidget()) {
        // The program takes the right half of the screen, beside the information program.
        const int decoration = std::max(10, window->frameGeometry().height() - window->geometry().height());
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        const int width = available.width();
        // Leaves a maximised or full-screen state, in which the new geometry would not take
        // effect.
        window->showNormal();
        // Both corner points belong to the rectangle: a width of 1920 gives x from 961 to 1920,
        // which is 960 pixels.
        window->setGeometry(QRect(QPoint(width - width / 2 + 1, decoration), QPoint(width, available.bottom())));
        window->move(window->frameGeometry().topLeft());
    }
    // Set before CreateNewProject, whose rescan would otherwise fill the list with all projects
    // again.
    remoteProject_ = true;

    const QString project = sanitisedProjectName(name);
    // Hiding the coordinate buttons does not uncheck them; CreateNewProject still reads which one
    // is checked.
    for (QWidget* w : {static_cast<QWidget*>(projects_.data()), static_cast<QWidget*>(newProject_.data()),
                       static_cast<QWidget*>(utm_.data()), static_cast<QWidget*>(gaussKrueger_.data())})
        if (w)
            w->hide();
    if (projects_) {
        projects_->clear();
        // A name that would leave the import folder never becomes the current project.
        if (isProjectFolderName(project))
            projects_->addItem(project);
    }

    // The flag is raised after the four values are in place, and only for a project that exists.
    if (isProjectFolderName(project) && CreateNewProject(project)) {
        cameraBox_[0] = x0;
        cameraBox_[1] = y0;
        cameraBox_[2] = x1;
        cameraBox_[3] = y1;
        pendingCamera_ = true;
        return;
    }
    // Quotes the name as it was requested, not the one with replaced characters, so the user
    // recognises it.
    warn(nullptr, tr("Quoninfo Problem:"),
         tr("Kann kein project ") + QString::fromUtf8(name.c_str(), int(name.size())) + tr(" erstellen!"));
    if (projectInfo_)
        projectInfo_->setText(
            tr("<FONT COLOR=#C00000><B>\nQuonTarn benötigt ein Projektverzeichnis um intern Daten zu "
               "verwalten.<P>\nDerzeit ist kein Projektverzeichnis erstellt worden, Datenkonversion\nund "
               "3D Darstellung daher nicht möglich.\n</B></FONT>\n"));
}

bool QuonImporter::haveQuonInfoInstalled()
{
    // Reads the information program's own user settings, stored under the organisation name
    // "QuonInfo". Only the presence of the entry counts; whether the program can start shows in
    // execQuonInfo.
    const QSettings quonInfo(QSettings::NativeFormat, QSettings::UserScope, "QuonInfo");
    return quonInfo.contains("Anwendung");
}

void QuonImporter::execQuonInfo()
{
    const QSettings quonInfo(QSettings::NativeFormat, QSettings::UserScope, "QuonInfo");
    if (!quonInfo.contains("Anwendung"))
        return;
    const QString command = quonInfo.value("Anwendung").toString();
    // splitCommand respects double quotes, so a quoted program path with blanks stays in one piece
    // and the rest become its arguments.
    QStringList arguments = QProcess::splitCommand(command);
    const QString program = arguments.isEmpty() ? QString() : arguments.takeFirst();
    // Started detached, the information program keeps running when this one ends. An empty entry
    // is reported like a failed start.
    if (program.isEmpty() || !QProcess::startDetached(program, arguments))
        warn(nullptr, tr("Quoninfo Problem"), tr("QuonInfo konnte nicht gestartet werden!<P>") + command);
}

// Gives the stored code, or -3 if the project has none. An entry that is not a number counts as 0,
// so it leads to the folder "none" and not to the radio buttons.
int QuonImporter::getCoordinateSystem(const QString& project) const
{
    QSettings settings;
    const QString key = CoordinateKey + project;
    if (!settings.contains(key))
        return -3;
    bool number = false;
    const int code = settings.value(key).toInt(&number);
    return number ? code : 0;
}

int QuonImporter::getCoordinateSystem() const
{
    // Like -3, the value -4 lies outside the known codes, so CoordSystem falls back to the radio
    // buttons.
    return projects_ ? getCoordinateSystem(ProjectName()) : -4;
}

void QuonImporter::setCoordinateSystem(int code, const QString& project) const
{
    QSettings settings;
    settings.setValue(CoordinateKey + project, code);
}

void QuonImporter::setCoordinateSystem(int code) const
{
    setCoordinateSystem(code, ProjectName());
}

// Gives the folder name for the current project's coordinate system. A stored code takes
// precedence; the radio buttons decide only when there is none, as for a project not yet given a
// system.
QString QuonImporter::CoordSystem() const
{
    static const char* const folders[] = {"none", "GK", "GK_KRASS", "BESSEL_LATLONG", "KRASS_LATLONG", "UTM"};
    const int code = getCoordinateSystem();
    // The bound is the last index of the table, so both must change together.
    if (code >= 0 && code <= 5)
        return folders[code];
    if (code >= 6 && code <= 34)
        return "unsupported";
    if (utm_ && utm_->isChecked())
        return "UTM";
    if (gaussKrueger_ && gaussKrueger_->isChecked())
        return "GK";
    // VerifyLocalProjectDirName compares with exactly this text to avoid creating a folder of that
    // name.
    return "<unknown>";
}

// Wording for the user, in contrast to CoordSystem: most of it passes through tr and varies with
// the language, so it must not be used in paths.
QString QuonImporter::CoordSystemByName() const
{
    const int code = getCoordinateSystem();
    if (code == 0)
        return tr("Ohne Information");
    if (code == 1)
        return tr("Gauß-Krüger 7-stellig (Bessel Ellipsoid)");
    if (code >= 2 && code <= 34)
        return tr("nicht unterstützte");
    if (utm_ && utm_->isChecked())
        return tr("Universelle Transversale Mercator (UTM)");
    if (gaussKrueger_ && gaussKrueger_->isChecked())
        return tr("Gauß-Krüger");
    return "<unknown>";
}
