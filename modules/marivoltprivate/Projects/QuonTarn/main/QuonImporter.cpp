#include "QuonImporter.hpp"

#include "Identity.hpp"
#include "MyProgress.hpp"

#include <Kelbo/Environment.hpp>
#include <Kelbo/StringList.hpp>
#include <Marivolt/DGMConverter.hpp>
#include <Tornwick/ColumnAsciiToPointCloudF5.hpp>
#include <Wizt/ClickableQLabel.hpp>
#include <Wizt/TypedSlot.hpp>
#include <Wizt/VLoader.hpp>
#include <Wizt/VValue.hpp>
#include <Wizt/qVMainWindow.hpp>

#include <QComboBox>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScreen>
#include <QSettings>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QStatusBar>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace {
const bool creatorsRegistered = Wizt::registerSlotCreators<bool>() && Wizt::registerValueCreators<double, bool>();

constexpr Qt::Alignment TopCentre = Qt::AlignHCenter | Qt::AlignVCenter | Qt::AlignTop;

const char* const TestDataLink = "<A HREF=\"https://opendata.example/gelaende/\">opendata.example/gelaende</A>";

const char* const SoftwarePage = "https://oqx.example/quontarn/";

const QString CoordinateKey = QStringLiteral("Coordinate System for ");

// Page-wide warnings have no parent: they also come from checks run while another window is in front.
void warn(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox::warning(parent, title, text, QMessageBox::Ok);
}

// A project is one folder inside the import folder: a name that is empty, names a parent or
// the folder itself, or leads into another folder is none.
bool isProjectFolderName(const QString& name)
{
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') && !name.contains('\\');
}

// The information program's project names may hold anything; these characters become "_".
QString sanitisedProjectName(const std::string& requested)
{
    QString name = QString::fromUtf8(requested.c_str(), int(requested.size()));
    name.replace("%5C", "_");
    for (const QChar c : {':', '/', '\\', '<', '>', '*', '?', '|'})
        name.replace(c, '_');
    return name;
}

// A bar shows at 100 that its data file is there, at 0 that it is not (a folder of that name is none).
void showAvailability(QProgressBar* bar, const QString& dataFile, const QString& label)
{
    const QFileInfo file(dataFile);
    const bool there = file.isFile() && file.isReadable();
    bar->setRange(0, 100);
    bar->setValue(there ? 100 : 0);
    bar->setFormat(label + (there ? QString::fromUtf8(" verfügbar") : QString(" %p%")));
}

void addShadow(QWidget* widget)
{
    widget->setGraphicsEffect(newShadow());
}

} // namespace

std::string EncodeFilename(const QString& name)
{
    return name.toLocal8Bit().toStdString();
}

QGraphicsDropShadowEffect* newShadow()
{
    auto* shadow = new QGraphicsDropShadowEffect;
    shadow->setBlurRadius(20);
    return shadow;
}

QProgressBar* newQProgressBar(QWidget* parent)
{
    auto* bar = new QProgressBar(parent);
    bar->setObjectName("Dataimport");
    bar->setAlignment(Qt::AlignCenter);
    bar->setRange(0, 100);
    bar->setValue(0);
    return bar;
}

QuonImporter::DataImport::DataImport(const char* title, QWidget* parent) : QGroupBox(QuonImporter::tr(title), parent)
{
    setObjectName("Dataimport");
    setFixedHeight(280);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    addShadow(this);
    auto* layout = new QVBoxLayout(this);
    label_ = new QLabel(this);
    label_->setWordWrap(true);
    layout->addWidget(label_);
    button_ = new QPushButton(QuonImporter::tr("Datenimport"), this);
    layout->addWidget(button_);
    bar_ = newQProgressBar(this);
    layout->addWidget(bar_);
}

QLabel* QuonImporter::DataImport::label() const
{
    return label_;
}

QPushButton* QuonImporter::DataImport::button() const
{
    return button_;
}

QProgressBar* QuonImporter::DataImport::bar() const
{
    return bar_;
}

void QuonImporter::DataImport::updateDataAvailability(const QString& dataFile, const QString& label)
{
    if (bar_)
        showAvailability(bar_, dataFile, label);
}

QuonImporter::QuonImporter(const Wizt::MainWindowRef& mainWindow, const QDir& root, QWidget* parent)
    : Wizt::qVProjectManager(parent), mainWindow_(mainWindow), root_(root), logo_(":/Logo.png")
{
    setObjectName("QuonImporter");
    if (Wizt::qVMainWindow* window = windowWidget()) {
        window->setMinimumHeight(550);
        window->setMinimumWidth(800);
    }
    auto* grid = new QGridLayout(this);

    auto* header = new QLabel(QString::fromUtf8("QuonTarn™"), this);
    header->setObjectName("QuonImportHeader");
    header->setAlignment(Qt::AlignHCenter);
    addShadow(header);
    grid->addWidget(header, 0, 1, 1, 2, TopCentre);

    logoLabel_ = new Wizt::URLLabel(this, ":/Logo.png", QUrl(QuonTarnIdentity::downloadFolder()), 256);
    addShadow(logoLabel_);
    grid->addWidget(logoLabel_, 1, 0, Qt::AlignCenter);

    buildProjectBox(grid);
    buildImportBoxes(grid);
    buildDirectoryRow(grid);

    proceed3D_ = new QPushButton(tr("Zur 3D Anzeige"), this);
    proceed3D_->setObjectName("ProceedToRender");
    addShadow(proceed3D_);
    grid->addWidget(proceed3D_, 5, 3, Qt::AlignRight | Qt::AlignBottom);
    proceed3D_->show();

    const int stretch[] = {20, 100, 60, 50, 30, 10};
    for (int row = 0; row < 6; ++row)
        grid->setRowStretch(row, stretch[row]);

    connect(projects_, &QComboBox::textActivated, this, &QuonImporter::SelectProjectRegion);
    connect(newProject_, &QPushButton::clicked, this, &QuonImporter::InputNewProjectArea);
    connect(show3D_, &QPushButton::clicked, this, &QuonImporter::ProceedToRender);
    connect(proceed3D_, &QPushButton::clicked, this, &QuonImporter::ProceedToRender);
    connect(terrainModel_, &Wizt::qVConverterBox::haveNewData, this, &QuonImporter::updateDataReadyness);
    for (QPushButton* button : {show3D_.data(), proceed3D_.data()}) {
        connect(terrainModel_, &Wizt::qVConverterBox::Ready, button, &QWidget::show);
        connect(terrainModel_, &Wizt::qVConverterBox::NotReady, button, &QWidget::hide);
    }
    connect(quonInfo_, &QPushButton::clicked, this, &QuonImporter::execQuonInfo);
    connect(localDir_, &QPushButton::clicked, this, &QuonImporter::SelectNewLocal);

    rescanProjectRegion();
}

// The group "Projektgebiet": the projects, a new one, the coordinate system for new ones.
void QuonImporter::buildProjectBox(QGridLayout* grid)
{
    auto* box = new QGroupBox(tr("Projektgebiet"), this);
    box->setObjectName("Dataimport");
    box->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    addShadow(box);
    auto* layout = new QVBoxLayout(box);

    projects_ = new QComboBox(box);
    projects_->setObjectName("QuonImporter");
    layout->addWidget(projects_);
    newProject_ = new QPushButton(tr("Neues Projektgebiet erstellen"), box);
    layout->addWidget(newProject_);
    utm_ = new QRadioButton(tr("UTM Koordinaten"), box);
    layout->addWidget(utm_);
    gaussKrueger_ = new QRadioButton(tr("Gauß-Krüger Koordinaten"), box);
    gaussKrueger_->setChecked(true);
    layout->addWidget(gaussKrueger_);

    projectInfo_ = new QLabel(tr("\nTestdaten verfügbar unter: <P>\n") + TestDataLink + "\n", box);
    projectInfo_->setWordWrap(true);
    projectInfo_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse |
                                          Qt::LinksAccessibleByKeyboard);
    projectInfo_->setOpenExternalLinks(true);
    layout->addWidget(projectInfo_);

    show3D_ = new QPushButton(tr("3D Anzeige"), box);
    show3D_->setObjectName("ProceedToRender");
    show3D_->hide();
    layout->addWidget(show3D_);

    grid->addWidget(box, 1, 1, 1, 2, Qt::AlignCenter);
}

// The terrain model, building models, point cloud and survey points, and the high-resolution hint.
void QuonImporter::buildImportBoxes(QGridLayout* grid)
{
    terrainModel_ =
        new Marivolt::DGMConverter(this, tr("Import DGM File(s)"),
                                   tr("Digitales Geländemodell basierend auf ASCII Grid Daten (.grd Dateiformat)"));
    terrainModel_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    addShadow(terrainModel_);
    grid->addWidget(terrainModel_, 2, 0, TopCentre);

    // The building-model and point-cloud boxes look like the survey-point box; the page keeps their bars.
    auto* buildings = new DataImport(QT_TRANSLATE_NOOP("QuonImporter", "Level Of Detail"), this);
    buildings->label()->setText(tr("Gebäudemodelle (LOD1 und LOD2) aus Shapefiles (.shp Dateiformat)"));
    lodBar_ = buildings->bar();
    grid->addWidget(buildings, 2, 1, TopCentre);

    auto* pointCloud = new DataImport(QT_TRANSLATE_NOOP("QuonImporter", "Punktwolke"), this);
    pointCloud->label()->setText(tr("Punktwolke aus ASCII Textdateien, je Zeile x y z (Leerzeichen getrennt)"));
    pointCloudBar_ = pointCloud->bar();
    grid->addWidget(pointCloud, 2, 2, TopCentre);
    connect(pointCloud->button(), &QPushButton::clicked, this, &QuonImporter::ImportNewPointCloud);

    surveyPoints_ = new DataImport(QT_TRANSLATE_NOOP("QuonImporter", "Meßpunkte"), this);
    surveyPoints_->label()->setText(tr("Meßpunkte aus ASCII Textdateien, je Zeile x y z (Leerzeichen getrennt)"));
    grid->addWidget(surveyPoints_, 2, 3, TopCentre);
    connect(surveyPoints_->button(), &QPushButton::clicked, this, &QuonImporter::ImportNewMeasuring);

    highRes_ = new QLabel(this);
    highRes_->setObjectName("Dataimport");
    grid->addWidget(highRes_, 3, 0, 2, 0, Qt::AlignCenter);
    requestHighRes_ = new QPushButton(tr("Hochaufgelöste Punktwolke anfordern"), this);
    requestHighRes_->setObjectName("Dataimport");
    grid->addWidget(requestHighRes_, 3, 0, 2, 0, Qt::AlignCenter);
    connect(requestHighRes_, &QPushButton::clicked, this, &QuonImporter::displayHowToGetOQXData);
}

// The local import folder (shown while it is missing), the current folder and the information program.
void QuonImporter::buildDirectoryRow(QGridLayout* grid)
{
    directories_ = new QGroupBox(tr("Daten Verzeichnisse"), this);
    directories_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    auto* layout = new QHBoxLayout(directories_);
    auto* local = new QLabel(tr("Ausgabedaten (Local):"), directories_);
    local->setWordWrap(true);
    local->setToolTip(tr("Projektgebiete sind Unterverzeichnisse in diesem Verzeichnis.<P>"));
    layout->addWidget(local);
    localDir_ = new QPushButton(LocalImportDirName(), directories_);
    layout->addWidget(localDir_);
    grid->addWidget(directories_, 4, 0, 2, 0, Qt::AlignCenter);

    currentDir_ = new QLabel(this);
    currentDir_->setOpenExternalLinks(true);
    addShadow(currentDir_);
    grid->addWidget(currentDir_, 4, 0, 2, 0, Qt::AlignCenter);

    quonInfo_ = new QPushButton(tr("Quoninfo Starten "), this);
    quonInfo_->setObjectName("QuoninfoLaunch");
    const QPixmap icon("icons:/Quoninfo.png");
    quonInfo_->setIcon(QIcon(icon));
    quonInfo_->setIconSize(icon.size());
    addShadow(quonInfo_);
    grid->addWidget(quonInfo_, 4, 0, Qt::AlignCenter);
}

QuonImporter::~QuonImporter() = default;

Wizt::qVMainWindow* QuonImporter::windowWidget() const
{
    Wizt::MainWindowPtr window(mainWindow_);
    return window ? window->getWidget() : nullptr;
}

QString QuonImporter::ProjectName() const
{
    return projects_ ? projects_->currentText() : QString();
}

QString QuonImporter::OutputDirectory() const
{
    return VerifyLocalProjectDirName() ? LocalProjectDirName() : QString();
}

QString QuonImporter::LocalImportDirName() const
{
    QSettings settings;
    return settings.value("LocalImportDirectory", root_.absolutePath() + "/DATA/").toString();
}

QString QuonImporter::LocalProjectDirName() const
{
    const QString project = ProjectName();
    if (project.isEmpty())
        return QString();
    return LocalImportDirName() + "/" + project + "/" + CoordSystem();
}

QString QuonImporter::projectFile(const char* name) const
{
    const QString dir = LocalProjectDirName();
    return dir.isEmpty() ? QString() : dir + "/" + name;
}

QString QuonImporter::LODFileName() const
{
    return projectFile("LOD.f5");
}

QString QuonImporter::LOD_Intermediate_FileName(int n) const
{
    const QString dir = LocalProjectDirName();
    return dir.isEmpty() ? QString() : dir + "/LOD_temp" + QString("%1").arg(n, 8, 10, QChar('0')) + ".f5";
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
    if (!isProjectFolderName(project) || !QFileInfo(importDir + "/" + project).isDir()) {
        warn(nullptr, tr("Kein Importverzeichnis für Projektregion!"),
             tr("Es existiert kein Verzeichnis für die Region ") + "\"" + project + "\"");
        return false;
    }
    // Without a stored code and without a chosen system there is no folder to make.
    const QString coordinates = CoordSystem();
    if (!QFileInfo(importDir + "/" + project + "/" + coordinates).isDir()) {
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

void QuonImporter::rescanProjectRegion()
{
    const QString current = QSettings().value("CurrentProjectRegion", QString()).toString();
    const QString importDir = LocalImportDirName();
    const QDir dir(importDir);
    if (QFileInfo(importDir).isDir()) {
        if (directories_)
            directories_->hide();
        const bool quonInfo = haveQuonInfoInstalled();
        const QString status = quonInfo ? tr("QuonInfo ist installiert.") : QString();
        if (quonInfo_)
            quonInfo_->setVisible(quonInfo);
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

    if (!remoteProject_ && projects_) {
        const QStringList names = dir.entryList(QDir::Dirs | QDir::Readable | QDir::NoDotAndDotDot, QDir::Name);
        // Filling the list selects items without the user: no activation, no setting written.
        projects_->clear();
        if (names.isEmpty()) {
            projects_->hide();
        } else {
            projects_->addItems(names);
            const int stored = projects_->findText(current);
            if (stored >= 0)
                projects_->setCurrentIndex(stored);
            projects_->show();
        }
    }
    updateDataReadyness();
}

void QuonImporter::SelectProjectRegion(const QString& name)
{
    {
        QSettings settings;
        settings.setValue("CurrentProjectRegion", name);
    }
    const QString projectDir = LocalProjectDirName();
    QDir::setSearchPaths(
        "icons", QStringList{projectDir + "/icons", QString::fromUtf8(Kelbo::getExecutableDir().c_str()) + "/icons"});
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
    if (!name.isEmpty())
        CreateNewProject(name);
}

bool QuonImporter::CreateNewProject(const QString& name)
{
    if (!QFileInfo(LocalImportDirName()).isDir()) {
        SelectNewLocal();
        if (!QFileInfo(LocalImportDirName()).isDir()) {
            warn(this, tr("Problem: Verzeichnis nicht verfügbar"),
                 tr("Das lokale Projektverzeichnis ") + LocalProjectDirName() + tr(" existiert nicht! "));
            return false;
        }
    }
    const QString importDir = LocalImportDirName();
    if (isProjectFolderName(name) && !QFileInfo(importDir + "/" + name).isDir())
        QDir(importDir).mkdir(name);
    if (!isProjectFolderName(name) || !QFileInfo(importDir + "/" + name).isDir()) {
        warn(this, tr("Problem"), tr("Ein Projektverzeichnis ") + name + tr(" konnte nicht erstellt werden!"));
        return false;
    }
    int code = 0;
    if (gaussKrueger_ && gaussKrueger_->isChecked())
        code = 1;
    else if (utm_ && utm_->isChecked())
        code = 5;
    // The project shown until now gets its coordinate folder first, if it lacks one.
    VerifyLocalProjectDirName();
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
    if (chosen.isNull())
        return;
    {
        QSettings settings;
        settings.setValue("LocalImportDirectory", chosen);
    }
    if (localDir_)
        localDir_->setText(LocalImportDirName());
    rescanProjectRegion();
}

void QuonImporter::SelectNewServerDir() {}

void QuonImporter::initialize(double x0, double y0, double x1, double y1, const std::string& name, int)
{
    if (Wizt::qVMainWindow* window = windowWidget()) {
        // The program takes the right half of the screen, beside the information program.
        const int decoration = std::max(10, window->frameGeometry().height() - window->geometry().height());
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        const int width = available.width();
        window->showNormal();
        window->setGeometry(QRect(QPoint(width - width / 2 + 1, decoration), QPoint(width, available.bottom())));
        window->move(window->frameGeometry().topLeft());
    }
    remoteProject_ = true;

    const QString project = sanitisedProjectName(name);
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

    if (isProjectFolderName(project) && CreateNewProject(project)) {
        cameraBox_[0] = x0;
        cameraBox_[1] = y0;
        cameraBox_[2] = x1;
        cameraBox_[3] = y1;
        pendingCamera_ = true;
        return;
    }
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
    const QSettings quonInfo(QSettings::NativeFormat, QSettings::UserScope, "QuonInfo");
    return quonInfo.contains("Anwendung");
}

void QuonImporter::execQuonInfo()
{
    const QSettings quonInfo(QSettings::NativeFormat, QSettings::UserScope, "QuonInfo");
    if (!quonInfo.contains("Anwendung"))
        return;
    const QString command = quonInfo.value("Anwendung").toString();
    QStringList arguments = QProcess::splitCommand(command);
    const QString program = arguments.isEmpty() ? QString() : arguments.takeFirst();
    if (program.isEmpty() || !QProcess::startDetached(program, arguments))
        warn(nullptr, tr("Quoninfo Problem"), tr("QuonInfo konnte nicht gestartet werden!<P>") + command);
}

void QuonImporter::adjustEmbeddedImageWidths(int width) const
{
    if (logoLabel_ && !logo_.isNull())
        logoLabel_->setPixmap(logo_.scaledToWidth(width, Qt::FastTransformation));
}

void QuonImporter::resizeEvent(QResizeEvent* event)
{
    adjustEmbeddedImageWidths(event->size().width() * 30 / 100);
}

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

QString QuonImporter::CoordSystem() const
{
    static const char* const folders[] = {"none", "GK", "GK_KRASS", "BESSEL_LATLONG", "KRASS_LATLONG", "UTM"};
    const int code = getCoordinateSystem();
    if (code >= 0 && code <= 5)
        return folders[code];
    if (code >= 6 && code <= 34)
        return "unsupported";
    if (utm_ && utm_->isChecked())
        return "UTM";
    if (gaussKrueger_ && gaussKrueger_->isChecked())
        return "GK";
    return "<unknown>";
}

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

Marivolt::DGMConverter* QuonImporter::terrainModelBox() const
{
    return terrainModel_;
}

void QuonImporter::updateDataReadyness()
{
    if (terrainModel_)
        terrainModel_->updateDataReadyness();
    QProgressBar* surveyBar = surveyPoints_ ? surveyPoints_->bar() : nullptr;
    const QString project = ProjectName();
    for (QWidget* w : {static_cast<QWidget*>(lodBar_.data()), static_cast<QWidget*>(pointCloudBar_.data()),
                       static_cast<QWidget*>(surveyBar)})
        if (w)
            w->setVisible(!project.isEmpty());
    if (project.isEmpty()) {
        if (requestHighRes_)
            requestHighRes_->hide();
        if (highRes_)
            highRes_->hide();
        return;
    }
    updateOQXDataInfo();
    if (Wizt::qVMainWindow* window = windowWidget())
        window->setWindowTitle(project + " - QuonTarn by " + QuonTarnIdentity::Organisation +
                               " May  5 2017, based on " + QuonTarnIdentity::InterfaceTag);
    if (lodBar_)
        showAvailability(lodBar_, LODFileName(), "LOD");
    if (pointCloudBar_)
        showAvailability(pointCloudBar_, PointCloudFileName(), "Point Cloud");
    if (surveyPoints_)
        surveyPoints_->updateDataAvailability(MeasuringPointsFileName(), QString::fromUtf8("Meßpunkte"));
}

void QuonImporter::updateOQXDataInfo() const
{
    if (!requestHighRes_ || !highRes_)
        return;
    const QFileInfo cloud(OQX_PointCloudFileName());
    const bool there = cloud.isFile() && cloud.isReadable();
    if (there)
        highRes_->setText(tr("OQX Punktwolke ist verfügbar!"));
    highRes_->setVisible(there);
    requestHighRes_->setVisible(!there);
}

void QuonImporter::displayHowToGetOQXData()
{
    const QString text = tr("\nHochaufgelöste Punktwolken sind verfügbar auf Anfrage bei ") +
                         QuonTarnIdentity::Organisation + tr(".<P>\nAnfragen bitte an ") +
                         "<A HREF=\"mailto:" + QuonTarnIdentity::DataAddress + "\">" + QuonTarnIdentity::DataAddress +
                         "</A>" + tr(".\n<P>\nWeitere Informationen sind verfügbar unter ") + "<A HREF=\"" +
                         SoftwarePage + "\">" + SoftwarePage + "</A>" + tr(".\n<P>\nEmail jetzt schicken?\n");
    QMessageBox box(QMessageBox::Information, tr("OQX High Resolution PointCloud"), text,
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Help, this);
    box.setTextFormat(Qt::RichText);
    box.setDefaultButton(QMessageBox::Yes);
    box.exec();
    const QMessageBox::StandardButton answer = box.standardButton(box.clickedButton());
    // A failed opening is not reported: there is nothing the user could do about it here.
    if (answer == QMessageBox::Yes)
        QDesktopServices::openUrl(
            QUrl(QString("mailto:") + QuonTarnIdentity::DataAddress +
                     "?subject=QuonTarn Data&body=Bitte um Information bzgl. Daten fuer QuonTarn.",
                 QUrl::TolerantMode));
    else if (answer == QMessageBox::Help)
        QDesktopServices::openUrl(QUrl(QuonTarnIdentity::downloadFolder()));
}

void QuonImporter::ImportNewPointCloud()
{
    importColumnText({"ImportDirectory PC for ", QT_TR_NOOP("Import Lidar Point Cloud"),
                      "LASER ASCII (*.txt *.fpl *.lpl);;*.*", &QuonImporter::PointCloudFileName, 0, pointCloudBar_,
                      10000});
}

void QuonImporter::ImportNewMeasuring()
{
    importColumnText({"ImportDirectory Measure Points for ", QT_TR_NOOP("Import Measure Points"), "XYZ ASCII (*.txt)",
                      &QuonImporter::MeasuringPointsFileName, 4, surveyPoints_ ? surveyPoints_->bar() : nullptr, 1});
}

void QuonImporter::importColumnText(const ColumnTextImport& import)
{
    if (!VerifyLocalProjectDirName())
        return;
    const QString key = import.settingsKey + ProjectName();
    const QString start = QSettings().value(key, DefaultDownloadLocation()).toString();
    const QStringList files = QFileDialog::getOpenFileNames(this, tr(import.caption), start, import.filter);
    if (files.isEmpty())
        return;
    QSettings().setValue(key, files.first());
    setDefaultDownloadLocation(files.first());

    Kelbo::StringListPtr names(new Kelbo::StringList);
    for (const QString& file : files)
        names->append(EncodeFilename(file));
    Tornwick::ColumnAsciiToPointCloudF5 converter(true);
    const Kelbo::StrongPtr<Kelbo::LoaderProgress, Kelbo::InterfaceBase> progress(
        Kelbo::Ref<MyProgress>(QPointer<QProgressBar>(import.bar), import.step));
    const int code =
        converter.convertASCIIToF5(names, EncodeFilename((this->*import.output)()), import.argument, progress);

    const char* problem = nullptr;
    switch (code) {
    case 0:
        break;
    case 2:
        problem = QT_TR_NOOP("Cannot open file (progress bar)");
        break;
    case 3:
        problem = QT_TR_NOOP("Cannot write data)");
        break;
    case 4:
        problem = QT_TR_NOOP("Cannot write data. (Maybe header line?, delimiter?))");
        break;
    case 5:
        problem = QT_TR_NOOP("Cannot write data to f5");
        break;
    default:
        problem = QT_TR_NOOP("Cannot open file");
    }
    if (problem)
        warn(this, tr("Problems with data conversion"), tr(problem));
    if (code == 4)
        warn(this, tr("Problems with data conversion"), tr("Cannot write data to f5"));
    updateDataReadyness();
}

void QuonImporter::ProceedToRender() {}

void QuonImporter::ViewDataImporter()
{
    Wizt::qVMainWindow* widget = windowWidget();
    if (!widget)
        return;
    widget->getStack()->setCurrentIndex(2);
    widget->statusBar()->hide();
    for (auto& entry : widget->getNamedWidgets())
        if (entry.second)
            entry.second->hide();
    if (QWidget* inspector = widget->getInspector())
        inspector->hide();
    // Releases the data of the last 3D view, so an import can replace their files.
    Wizt::VLoader::LoadSuccess success;
    Wizt::VLoader::Load(success, Kelbo::getExecutableDir() + "/quontarncleanup.vis", std::string());
}
