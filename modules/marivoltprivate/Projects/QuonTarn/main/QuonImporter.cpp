/*
 * Builds the import page on a grid and switches between it and the 3D view. The constructor
 * creates the widgets through three build helpers, connects their signals and then lists the
 * projects. ProceedToRender checks the project's data, shows the 3D window and runs the view
 * scripts in a fixed order; resource and project scripts both end in ExecScript, while the startup
 * file goes through VLoader. ViewDataImporter is the way back and loads the cleanup file. The page
 * holds its widgets in QPointers, which read null once a widget is deleted.
 */
#include "QuonImporter.hpp"

#include "Identity.hpp"

#include <Kelbo/Environment.hpp>
#include <Kelbo/RegularFile.hpp>
#include <Vandrel/DGMConverter.hpp>
#include <Nerith/ClickableQLabel.hpp>
#include <Scrivel/Scrivel.hpp>
#include <objectmodel/TypedSlot.hpp>
#include <Driftel/VLoader.hpp>
#include <objectmodel/VValue.hpp>
#include <Driftel/Vprintf.hpp>
#include <Nerith/qVMainWindow.hpp>
#include <qtarn/BusyCursor.hpp>

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QResource>
#include <QStackedWidget>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

namespace {
// The initializer makes the registrations during static initialization. The && skips the value
// creators when the slot creators answer false.
const bool creatorsRegistered = Wizt::registerSlotCreators<bool>() && Wizt::registerValueCreators<double, bool>();

constexpr Qt::Alignment TopCentre = Qt::AlignHCenter | Qt::AlignVCenter | Qt::AlignTop;

const char* const TestDataLink = "<A HREF=\"https://opendata.example/gelaende/\">opendata.example/gelaende</A>";

// A graphics effect serves one widget at a time: installing it on a second takes it from the
// first. Each widget therefore gets a shadow of its own.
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

// The title arrives untranslated, marked by the callers with QT_TRANSLATE_NOOP in the context
// "QuonImporter". It has to be looked up through QuonImporter::tr, because this class has no
// Q_OBJECT and a plain tr would search the context of its Qt base.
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

// The build helpers must run before the connections, which use the widgets they create: show3D_,
// for example, comes from buildProjectBox. The camera setter stays null until somebody calls
// setCameraSetter.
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

    // Shares of the spare height for rows 0 to 5. They add up to 270, so row 1 with the project
    // box gets about 100/270, or 37 percent, of it.
    const int stretch[] = {20, 100, 60, 50, 30, 10};
    for (int row = 0; row < 6; ++row)
        grid->setRowStretch(row, stretch[row]);

    // textActivated reports the user's choices only. Code that fills the combo box or changes its
    // index does not start SelectProjectRegion through this connection.
    connect(projects_, &QComboBox::textActivated, this, &QuonImporter::SelectProjectRegion);
    connect(newProject_, &QPushButton::clicked, this, &QuonImporter::InputNewProjectArea);
    connect(show3D_, &QPushButton::clicked, this, &QuonImporter::ProceedToRender);
    connect(proceed3D_, &QPushButton::clicked, this, &QuonImporter::ProceedToRender);
    connect(terrainModel_, &Wizt::qVConverterBox::haveNewData, this, &QuonImporter::updateDataReadyness);
    // Both 3D buttons follow the terrain model's readiness, so a third one would only have to join
    // this list.
    for (QPushButton* button : {show3D_.data(), proceed3D_.data()}) {
        connect(terrainModel_, &Wizt::qVConverterBox::Ready, button, &QWidget::show);
        connect(terrainModel_, &Wizt::qVConverterBox::NotReady, button, &QWidget::hide);
    }
    connect(quonInfo_, &QPushButton::clicked, this, &QuonImporter::execQuonInfo);
    connect(localDir_, &QPushButton::clicked, this, &QuonImporter::SelectNewLocal);

    // Comes last, when the widgets exist and their signals have receivers.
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
    // Radio buttons with the same parent exclude each other, so checking this one clears UTM. A
    // new project is in Gauß-Krüger coordinates unless the user chooses otherwise.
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
    // Hidden until the terrain model reports Ready. The button proceed3D_ starts visible instead,
    // which is one reason why ProceedToRender checks the readiness itself.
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
    connect(buildings->button(), &QPushButton::clicked, this, &QuonImporter::ImportNewLOD);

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
    // The button takes the same cells as the note highRes_, so only one of the two should be
    // visible at a time; updateOQXDataInfo chooses which.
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
    // The button's text is the folder as it is at this moment. A later change of the folder has to
    // set the text again.
    localDir_ = new QPushButton(LocalImportDirName(), directories_);
    layout->addWidget(localDir_);
    grid->addWidget(directories_, 4, 0, 2, 0, Qt::AlignCenter);

    currentDir_ = new QLabel(this);
    currentDir_->setOpenExternalLinks(true);
    addShadow(currentDir_);
    // Shares its cells with the group directories_, so showing both would draw one over the other.
    grid->addWidget(currentDir_, 4, 0, 2, 0, Qt::AlignCenter);

    quonInfo_ = new QPushButton(tr("Quoninfo Starten "), this);
    quonInfo_->setObjectName("QuoninfoLaunch");
    // "icons:" is a Qt search path prefix that must be registered before the page is built.
    // Otherwise the pixmap is null and the button carries its text alone.
    const QPixmap icon("icons:/Quoninfo.png");
    quonInfo_->setIcon(QIcon(icon));
    quonInfo_->setIconSize(icon.size());
    addShadow(quonInfo_);
    grid->addWidget(quonInfo_, 4, 0, Qt::AlignCenter);
}

// The page does not own the object behind cameraSetter_. MyQuonTarn, which registers itself there,
// withdraws the pointer in its own destructor.
QuonImporter::~QuonImporter() = default;

// Null when there is no window behind the reference. Callers test the answer, so the page can also
// be built without a main window.
Wizt::qVMainWindow* QuonImporter::windowWidget() const
{
    Wizt::MainWindowPtr window(mainWindow_);
    return window ? window->getWidget() : nullptr;
}

QString QuonImporter::ProjectName() const
{
    return projects_ ? projects_->currentText() : QString();
}

void QuonImporter::adjustEmbeddedImageWidths(int width) const
{
    // Scales from the untouched logo_ and not from the label's current pixmap; otherwise the
    // losses of repeated resizing would add up.
    if (logoLabel_ && !logo_.isNull())
        logoLabel_->setPixmap(logo_.scaledToWidth(width, Qt::FastTransformation));
}

void QuonImporter::resizeEvent(QResizeEvent* event)
{
    // The logo takes 30 percent of the page's width. Multiplying first keeps the integer division
    // exact enough: a width of 850 gives 255, while 850 / 100 * 30 would give 240.
    adjustEmbeddedImageWidths(event->size().width() * 30 / 100);
}

Marivolt::DGMConverter* QuonImporter::terrainModelBox() const
{
    return terrainModel_;
}

namespace {
// One test for three cases: no project (the file names are then empty), no such file, and no
// permission to read it.
bool readable(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isReadable();
}

// Common opening of the two warnings about the high-resolution script; the caller's rest tells
// whether it was not found or could not be read.
QString highResScriptProblem(const QString& script, const QString& rest)
{
    return QuonImporter::tr("Die zur Darstellung notwendige Datei <P><B><I>") + script + rest;
}

// Opens a project's script as the script loader takes one: a regular file within the scripts'
// bound. A FIFO would hold the hand-off for ever, a link to a device fill memory. False, with the
// reason on the console, when it is refused or cannot be opened.
bool openProjectScript(const QString& path, Kelbo::RegularFile& regular, QFile& file)
{
    // fitsIn must pass first, and QFile then opens the descriptor that was checked. Opening the
    // path anew could reach a different file. DontCloseHandle leaves the descriptor to regular, so
    // the caller has to keep regular alive until it has finished reading.
    if (regular.fitsIn(Wizt::ScrivelInterface::maxScriptBytes) &&
        file.open(regular.descriptor(), QIODevice::ReadOnly | QIODevice::Text, QFileDevice::DontCloseHandle))
        return true;
    // An empty regular.error() means that the refusal came from QFile, whose own text then gives
    // the reason.
    const std::string why = regular.error().empty() ? file.errorString().toStdString() : regular.error();
    Wizt::Vprintf(0, "QuonTarn: %s: %s\n", path.toUtf8().constData(), why.c_str());
    return false;
}
} // namespace

// Runs in three stages: checks that end in a warning, the change of the window, then the scripts.
// A return from the checks leaves the window as it was, though the current directory may already
// have moved.
void QuonImporter::ProceedToRender()
{
    const QString dir = LocalProjectDirName();
    const QString ending = tr(" importiert werden.\n\nBitte verwenden Sie die Import-Funktion. \n\nHinweis: Das "
                              "Projektverzeichnis kann mit dem Installer konfiguriert werden.");
    // setCurrent applies to the whole process: from here on relative paths, also those in scripts,
    // resolve in the project folder. Without a project dir is empty and the page warns at once.
    if (dir.isEmpty() || !QDir::setCurrent(dir)) {
        warn(this, tr("QuonTarn Problem: Projektverzeichnis nicht verfügbar"),
             tr("Es ist noch kein Projektverzeichnis vorhanden, es müssen zumindest DGM-Daten in das "
                "Projektverzeichnis ") +
                 dir + ending);
        return;
    }
    if (!terrainModel_ || !terrainModel_->isReady()) {
        warn(this, tr("QuonTarn Problem: Kein Geländemodell"),
             tr("Es ist noch kein Geländemodell vorhanden, es müssen zumindest DGM-Daten in das Projektverzeichnis ") +
                 dir + ending);
        return;
    }
    const QString highRes = OQX_PointCloudFileName();
    const QString highResScript = OQX_PointCloudScript();
    const bool withHighRes = readable(highRes);
    // High-resolution data without their script stop the whole display, while the window is still
    // unchanged. Without the data the script is not asked for, and the 3D view opens without that
    // layer.
    if (withHighRes && !readable(highResScript)) {
        warn(this, tr("Problem: Kein OQX Script verfügbar"),
             highResScriptProblem(highResScript,
                                  tr("</I><B><P> wurde nicht gefunden. Eine Darstellung der Punktwolke ist "
                                     "nicht möglich.<P>Bitte wenden Sie sich an Ihren OQX-Kontakt.")));
        return;
    }

    // The data are read and drawn after the scripts, when the window next paints; the 3D view keeps
    // the busy cursor until its first frame is drawn.
    const qtarn::BusyCursor busy;
    Wizt::qVMainWindow* widget = windowWidget();
    if (widget) {
        widget->statusBar()->show();
        widget->menuBar()->show();
        // Index 0 brings the 3D side of the stack to the front; ViewDataImporter goes back with
        // index 2.
        widget->getStack()->setCurrentIndex(0);
        if (QPointer<QToolBar> buttons = widget->getToolBar("Buttons"))
            buttons->show();
    }

    // The flag is static, so it is raised for the whole program during this load. It is lowered
    // again before the scripts below, which run as ordinary ones.
    Wizt::ScrivelInterface::isOnStartup = true;
    Wizt::VLoader::LoadSuccess success;
    Wizt::VLoader::Load(success, Kelbo::getExecutableDir() + "/quontarnstartup.vis", std::string());
    Wizt::ScrivelInterface::isOnStartup = false;

    // Order matters here: tools and terrain first, then a layer for each data file that is
    // readable, and launch.vis last, after the project's additions. The answers are not used, so a
    // missing resource script brings its warning but the others still run.
    ExecResourceScript(":/Tools.vis");
    ExecResourceScript(":/DGM_only.vis");
    if (readable(LODFileName()))
        ExecResourceScript(":/LOD_only.vis");
    if (readable(PointCloudFileName()))
        ExecResourceScript(":/PointCloud_only.vis");
    if (readable(MeasuringPointsFileName()))
        ExecResourceScript(":/SurveyPoints_only.vis");
    if (withHighRes) {
        // Declared before script and therefore destroyed after it, which keeps the descriptor
        // valid for as long as QFile uses it.
        Kelbo::RegularFile regular(QFile::encodeName(highResScript).toStdString());
        QFile script;
        if (!openProjectScript(highResScript, regular, script)) {
            warn(this, tr("Problem: Kein OQX Script verfügbar"),
                 highResScriptProblem(highResScript,
                                      tr("</I><B><P> kann nicht gelesen werden. Eine Darstellung der Punktwolke "
                                         "ist nicht möglich.<P>Bitte wenden Sie sich an Ihren OQX-Kontakt.")));
            // This return skips the end of the method, so the closing call is made here as well.
            // Addons.vis, launch.vis and the camera move are left out.
            if (widget)
                widget->inspectSlot(nullptr);
            return;
        }
        // The limit on the read holds even if the file has grown since fitsIn measured it.
        ExecScript(script.read(qint64(Wizt::ScrivelInterface::maxScriptBytes)).toStdString(),
                   highResScript.toStdString());
    }
    // Optional for a project: without the file nothing happens, and a refused one leaves a line on
    // the console. launch.vis runs in both cases.
    ExecProjectScript("Addons.vis");
    ExecResourceScript(":/launch.vis");
    if (widget)
        widget->inspectSlot(nullptr);

    // Waits for the scripts, so that none of them can move the camera away afterwards. The pending
    // flag stays set here, and the next call moves to the same box again unless it has changed.
    if (pendingCamera_ && cameraSetter_)
        cameraSetter_->setTarnCamera(cameraBox_[0], cameraBox_[1], cameraBox_[2], cameraBox_[3]);
}

bool QuonImporter::ExecScript(const std::string& text, const std::string& name) const
{
    Wizt::qVMainWindow* widget = windowWidget();
    if (widget)
        widget->statusBar()->show();
    // The try encloses the whole loop. If statement 3 of 5 throws, 4 and 5 do not run, and the
    // effects of 1 and 2 remain.
    try {
        std::string sharedText;
        const std::map<std::string, std::string> sharedMap;
        for (const auto& statement : Wizt::ScrivelInterface::statements(text)) {
            if (widget)
                widget->statusBar()->showMessage(QString::fromStdString(statement.text));
            // Each statement gets a parser of its own, released at the end of its round or when
            // exec throws.
            const Kelbo::StrongPtr<Wizt::ScrivelParser, Kelbo::InterfaceBase> parser(
                new Wizt::ScrivelParser(name, statement.text, statement.number, sharedText, sharedMap));
            parser->exec();
        }
    } catch (...) {
        // ProceedToRender holds the busy cursor while its scripts run; this object stands against
        // it until the user has answered the box. The box has no parent because a const method
        // cannot pass this as one.
        const qtarn::NormalCursor answering;
        QMessageBox::warning(nullptr, tr("Internal Problem"), tr("Exception durig execution of Tarn Script!"),
                             QMessageBox::Ok);
    }
    return true;
}

bool QuonImporter::ExecResourceScript(const char* path)
{
    const QResource resource(QString::fromUtf8(path));
    QByteArray bytes;
    if (resource.size() > 0 && resource.data()) {
        bytes = QByteArray(reinterpret_cast<const char*>(resource.data()), int(resource.size()));
        // For a compressed resource, data() and size() describe the packed bytes, in the form
        // qUncompress expects. Damaged data unpack to an empty array, which the check below
        // catches.
        if (resource.compressionAlgorithm() == QResource::ZlibCompression)
            bytes = qUncompress(bytes);
    }
    // Judged after unpacking, so a script that unpacks to nothing is told as well.
    if (bytes.isEmpty()) {
        const qtarn::NormalCursor answering;
        QMessageBox::warning(this, tr("Internal Problem"), tr("No Tarn Script available for data visualization!"),
                             QMessageBox::Ok);
        return false;
    }
    // ExecScript answers true even after an exception, so false from this method means that there
    // was no script, not that one failed.
    return ExecScript(bytes.toStdString(), path);
}

bool QuonImporter::ExecProjectScript(const QString& fileName) const
{
    const QString path = LocalProjectDirName() + "/" + fileName;
    // A project need not have the script, so its absence counts as success. False is left for a
    // file that passes this test and is then refused, such as a FIFO.
    if (!QFileInfo(path).isReadable())
        return true;
    Kelbo::RegularFile regular(QFile::encodeName(path).toStdString());
    QFile file;
    if (!openProjectScript(path, regular, file))
        return false;
    ExecScript(file.read(qint64(Wizt::ScrivelInterface::maxScriptBytes)).toStdString(), path.toStdString());
    return true;
}

void QuonImporter::ViewDataImporter()
{
    Wizt::qVMainWindow* widget = windowWidget();
    if (!widget)
        return;
    widget->getStack()->setCurrentIndex(2);
    widget->statusBar()->hide();
    // Entries can be null and are passed over. ProceedToRender brings back only the tool bar
    // "Buttons" by itself.
    for (auto& entry : widget->getNamedWidgets())
        if (entry.second)
            entry.second->hide();
    if (QWidget* inspector = widget->getInspector())
        inspector->hide();
    // Releases the data of the last 3D view, so an import can replace their files.
    Wizt::VLoader::LoadSuccess success;
    // The outcome in success is not examined: the import page is already in front by now, whatever
    // the load reports.
    Wizt::VLoader::Load(success, Kelbo::getExecutableDir() + "/quontarncleanup.vis", std::string());
}
