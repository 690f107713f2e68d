// The import page's data boxes: what each shows of the project's data files, the high-resolution
// hint, the import of building models from shapefiles, and the import of point clouds and survey
// points from column text.
#include "QuonImporter.hpp"

#include "Identity.hpp"
#include "MyProgress.hpp"

#include <Kelbo/StringList.hpp>
#include <Vandrel/DGMConverter.hpp>
#include <Tornwick/ColumnAsciiToPointCloudF5.hpp>
#include <Tornwick/LODtoTIN.hpp>
#include <Umrissa/ShapefileToF5.hpp>
#include <Nerith/qVMainWindow.hpp>
#include <qtarn/BusyCursor.hpp>
#include <qtarn/ReasonText.hpp>

#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QUrl>

#include <algorithm>
#include <climits>

namespace {

const char* const SoftwarePage = "https://oqx.example/quontarn/";

// A bar shows at 100 that its data file is there, at 0 that it is not (a folder of that name is none).
void showAvailability(QProgressBar* bar, const QString& dataFile, const QString& label)
{
    const QFileInfo file(dataFile);
    const bool there = file.isFile() && file.isReadable();
    bar->setRange(0, 100);
    bar->setValue(there ? 100 : 0);
    bar->setFormat(label + (there ? QString::fromUtf8(" verfügbar") : QString(" %p%")));
}

// A failure's fixed text unchanged, then the converter's reason in the user's language: a file it
// could not write is named with the cause in a sentence of the translation file.
QString withReason(const QString& text, const QString& output, const std::string& reason)
{
    // The converters report failures as text, and an empty text means there is nothing to add.
    if (reason.empty())
        return text;
    // The prefix must be built with EncodeFilename, as the converters were given the name in that
    // form. For the reason "cannot write /p/LOD.f5: disk full" and the output /p/LOD.f5, only
    // "disk full" is passed on to reasonText.
    const std::string unwritten = "cannot write " + EncodeFilename(output) + ": ";
    // Both values go into one call of arg, which fills the places in a single pass, so a file name
    // that itself contains "%2" stays intact.
    if (reason.compare(0, unwritten.size(), unwritten) == 0)
        return text + "\n\n" +
               QuonImporter::tr("%1 could not be written: %2")
                   .arg(output, qtarn::reasonText(reason.substr(unwritten.size())));
    return text + "\n\n" + QuonImporter::tr("Reason: %1").arg(qtarn::reasonText(reason));
}

// What an import skipped: how many lines, and where the first of them stand, file by file. Numbers
// are written alike in every locale.
QString skippedLinesText(const Tornwick::SkippedLines& skipped)
{
    // tr chooses the plural form from an int, while the count has 64 bits. For 3,000,000,000 lines
    // the form is chosen with INT_MAX, but the text still shows the full count.
    const int plural = int(std::min<uint64_t>(skipped.count, INT_MAX));
    QString text =
        QuonImporter::tr("%1 line(s) gave no point and were skipped. All other points were imported.", nullptr, plural)
            .arg(skipped.count);
    // The outer loop has no step of its own: the inner loop moves k past the run of entries that
    // share a file, at least one each time. Entries a:3, a:7, b:2 give one line for a with "3, 7"
    // and one for b with "2". Only neighbouring entries are joined, so the text relies on the list
    // being grouped by file.
    for (std::size_t k = 0; k < skipped.first.size();) {
        const std::string& file = skipped.first[k].file;
        QStringList numbers;
        for (; k < skipped.first.size() && skipped.first[k].file == file; ++k)
            numbers << QString::number(skipped.first[k].number);
        // The list can hold fewer entries than were counted. With 12 skipped and 10 listed, the
        // ellipsis ends the last file's numbers.
        if (k == skipped.first.size() && skipped.count > skipped.first.size())
            numbers << QString::fromUtf8("…");
        // The ellipsis counts as an entry here, so a single number followed by it already takes
        // the plural form.
        text += "\n" + QuonImporter::tr("%1: line(s) %2", nullptr, numbers.size())
                           .arg(QFileInfo(QFile::decodeName(file.c_str())).fileName(), numbers.join(", "));
    }
    return text;
}

} // namespace

void QuonImporter::DataImport::updateDataAvailability(const QString& dataFile, const QString& label)
{
    if (bar_)
        showAvailability(bar_, dataFile, label);
}

// Brings the page in line with the current project and the files on disk. The imports call it at
// their end, SelectProjectRegion and rescanProjectRegion after a change of project or folder; it
// reads the disk anew on each call and keeps no state.
void QuonImporter::updateDataReadyness()
{
    // The terrain box is told before the test for a project, so it also learns that there is none.
    if (terrainModel_)
        terrainModel_->updateDataReadyness();
    QProgressBar* surveyBar = surveyPoints_ ? surveyPoints_->bar() : nullptr;
    const QString project = ProjectName();
    // Without a project the bars are hidden rather than set to 0, as there is no file they could
    // speak of. The casts give the list one element type, and a widget that does not exist is
    // skipped as a null pointer.
    for (QWidget* w : {static_cast<QWidget*>(lodBar_.data()), static_cast<QWidget*>(pointCloudBar_.data()),
                       static_cast<QWidget*>(surveyBar)})
        if (w)
            w->setVisible(!project.isEmpty());
    // LocalProjectDirName is empty without a project, and so are the data file names, which leaves
    // nothing to look up below.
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

// Shows one of two widgets: the label if the high-resolution cloud is there, otherwise the button
// for requesting it. Both must exist, or neither is touched.
void QuonImporter::updateOQXDataInfo() const
{
    if (!requestHighRes_ || !highRes_)
        return;
    const QFileInfo cloud(OQX_PointCloudFileName());
    const bool there = cloud.isFile() && cloud.isReadable();
    // The text is set only when the label is about to be shown; a hidden label may keep its old
    // one.
    if (there)
        highRes_->setText(tr("OQX Punktwolke ist verfügbar!"));
    highRes_->setVisible(there);
    requestHighRes_->setVisible(!there);
}

// Yes opens a mail to the data address, Help opens the download folder, and No does nothing. The
// mail link is written with plain spaces in its subject and body, which TolerantMode allows QUrl
// to encode.
void QuonImporter::displayHowToGetOQXData()
{
    const QString text = tr("\nHochaufgelöste Punktwolken sind verfügbar auf Anfrage bei ") +
                         QuonTarnIdentity::Organisation + tr(".<P>\nAnfragen bitte an ") +
                         "<A HREF=\"mailto:" + QuonTarnIdentity::DataAddress + "\">" + QuonTarnIdentity::DataAddress +
                         "</A>" + tr(".\n<P>\nWeitere Informationen sind verfügbar unter ") + "<A HREF=\"" +
                         SoftwarePage + "\">" + SoftwarePage + "</A>" + tr(".\n<P>\nEmail jetzt schicken?\n");
    QMessageBox box(QMessageBox::Information, tr("OQX High Resolution PointCloud"), text,
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Help, this);
    // The text is built with <P> and <A HREF> tags, so it is declared as rich text instead of
    // leaving that to Qt's detection.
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

// Works in two stages: each chosen shapefile becomes a numbered intermediate file in the project
// folder, then all of them together become the project's one LOD file. A shapefile that fails gets
// its own message and does not stop the others.
void QuonImporter::ImportNewLOD()
{
    if (!VerifyLocalProjectDirName())
        return;
    // Fixed before the dialog: a project request carried out while it is open must not move the import.
    const QString folder = LocalProjectDirName();
    // The starting point of the dialog is remembered per project, under a key such as
    // "ImportDirectory LOD for Nord". A project without an entry starts at the location shared by
    // all imports.
    const QString key = "ImportDirectory LOD for " + ProjectName();
    const QString model = LODFileName();
    const QString start = QSettings().value(key, DefaultDownloadLocation()).toString();
    const QStringList files = QFileDialog::getOpenFileNames(this, tr("Import LOD"), start, "Shapefile (*.shp)");
    if (files.isEmpty())
        return;
    // Settings change only after a choice was made, so a cancelled dialog leaves them alone. What
    // is stored is the path of a file; DefaultDownloadLocation reduces it to its folder when
    // reading.
    QSettings().setValue(key, files.last());
    setDefaultDownloadLocation(files.last());

    // Stays in force to the end of the method, including the warnings; warn puts the normal cursor
    // back while its box is open.
    const qtarn::BusyCursor busy;
    // The reporter is kept under its own type beside the interface pointer made from it, because
    // lastMessage is needed later for the reason of a failure.
    const Kelbo::Ref<MyProgress> reporter(QPointer<QProgressBar>(lodBar_), 1);
    const Kelbo::StrongPtr<Kelbo::LoaderProgress, Kelbo::InterfaceBase> progress(reporter);
    const Kelbo::StringListPtr intermediates{Kelbo::Ref<Kelbo::StringList>()};
    bool converted = false;
    for (const QString& file : files) {
        // The number is the size of the list before the append, so the first file gets
        // LOD_temp00000000.f5 and the second LOD_temp00000001.f5.
        const QString intermediate = intermediateFileIn(folder, static_cast<int>(intermediates->size()));
        ConversionArgs args;
        args.inputFile = EncodeFilename(file);
        args.outputFile = EncodeFilename(intermediate);
        args.gridName = "Buildings";
        // Entered before the conversion is tried, so a failed shapefile uses up its number too and
        // the second stage also receives its name.
        intermediates->append(args.outputFile);
        // An earlier import's file of this name would pass for this one's if the conversion failed.
        QFile::remove(intermediate);
        progress->OpenFile(args.inputFile);
        const std::string problem = ShapefileToF5(args, progress);
        // One success is enough for the second stage to run.
        if (problem.empty())
            converted = true;
        else
            warn(this, tr("Problem bei Datenkonvertierung für Gebäudemodell"), qtarn::reasonText(problem));
        // The list already includes the current file, so the first of three is reported as 1 of 3.
        progress->progress("Converted LOD file ", static_cast<int>(intermediates->size()), files.size());
    }

    // Without a single intermediate file the shapefiles' own messages have said it all.
    if (converted) {
        const std::string output = EncodeFilename(model);
        // A terrain problem is not a failure: it is shown only when the conversion returned 0, as
        // the last case of the chain below.
        Tornwick::TerrainProblem terrain = Tornwick::TerrainProblem::None;
        // The LOD1 conversion is tried first; if it fails, the LOD2 conversion gets the same
        // intermediate files and the same output name. The messages below judge the last attempt
        // only.
        int code = Tornwick::convertLOD1toTIN(intermediates, output, progress, "BuildingsLOD", &terrain);
        if (code != 0) {
            // The LOD2 call does not fill this variable, so a value left by the failed LOD1
            // attempt would otherwise bring up a terrain warning after a successful import.
            terrain = Tornwick::TerrainProblem::None;
            code = Tornwick::convertLOD2toTIN(intermediates, output, progress, "BuildingsLOD");
        }
        if (code == 2)
            warn(this, tr("Problems with data conversion"),
                 withReason(tr("Cannot load file"), model, reporter->lastMessage()));
        else if (code != 0)
            warn(this, tr("Problems with data conversion"),
                 withReason(tr("Broken slice iterator"), model, reporter->lastMessage()));
        else if (terrain != Tornwick::TerrainProblem::None)
            warn(
                this, tr("Terrain model not used"),
                (terrain == Tornwick::TerrainProblem::Unreadable
                     ? tr("The terrain model %1 cannot be read: buildings without heights of their own stand at z = 0.")
                     : tr("The terrain model %1 holds no raster of heights: buildings without heights of their own "
                          "stand at z = 0."))
                    .arg(QFile::decodeName(Tornwick::terrainModelBeside(output).c_str())));
    }
    // Reached after failures as well, since the bar has served as progress display and must return
    // to showing whether the file is there.
    updateDataReadyness();
}

void QuonImporter::ImportNewPointCloud()
{
    // QT_TR_NOOP only marks the caption for the translation files; importColumnText translates it
    // when it opens the dialog.
    importColumnText({"ImportDirectory PC for ", QT_TR_NOOP("Import Lidar Point Cloud"),
                      "LASER ASCII (*.txt *.fpl *.lpl);;*.*", &QuonImporter::PointCloudFileName, 0, pointCloudBar_,
                      10000});
}

void QuonImporter::ImportNewMeasuring()
{
    // Without a survey point box the bar is null, and the import runs with an empty QPointer in
    // its place.
    importColumnText({"ImportDirectory Measure Points for ", QT_TR_NOOP("Import Measure Points"), "XYZ ASCII (*.txt)",
                      &QuonImporter::MeasuringPointsFileName, 4, surveyPoints_ ? surveyPoints_->bar() : nullptr, 1});
}

// Shared course of the point cloud and survey point imports, which differ only in the values of
// the struct. Unlike ImportNewLOD it hands all chosen files to one converter call, which writes
// the output directly, without intermediate files.
void QuonImporter::importColumnText(const ColumnTextImport& import)
{
    if (!VerifyLocalProjectDirName())
        return;
    // Fixed before the dialog: a project request carried out while it is open must not move the import.
    const QString key = import.settingsKey + ProjectName();
    // The struct carries a member function instead of a finished name, so the path is asked for
    // only after the project folder has been verified, and possibly created, above.
    const QString output = (this->*import.output)();
    const QString start = QSettings().value(key, DefaultDownloadLocation()).toString();
    const QStringList files = QFileDialog::getOpenFileNames(this, tr(import.caption), start, import.filter);
    if (files.isEmpty())
        return;
    QSettings().setValue(key, files.first());
    setDefaultDownloadLocation(files.first());

    Kelbo::StringListPtr names(new Kelbo::StringList);
    for (const QString& file : files)
        names->append(EncodeFilename(file));
    // Declared outside the block below because its last message is read after the converter is
    // gone.
    const Kelbo::Ref<MyProgress> reporter(QPointer<QProgressBar>(import.bar), import.step);
    int code = 0;
    // Filled inside the block and read after it, as the converter that holds the result ends with
    // the block.
    Tornwick::SkippedLines skipped;
    {
        // The block ends the busy cursor before any of the message boxes appears.
        const qtarn::BusyCursor busy;
        Tornwick::ColumnAsciiToPointCloudF5 converter(true);
        code = converter.convertASCIIToF5(names, EncodeFilename(output), import.argument,
                                          Kelbo::StrongPtr<Kelbo::LoaderProgress, Kelbo::InterfaceBase>(reporter));
        skipped = converter.skippedLines();
    }

    // Stays null for code 0 alone; a code without a case of its own is reported as a file that
    // cannot be opened. The literals are only marked here and translated by tr at the warning.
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
    // The converter's reason goes with the last box of a failure.
    if (problem)
        warn(this, tr("Problems with data conversion"),
             code == 4 ? tr(problem) : withReason(tr(problem), output, reporter->lastMessage()));
    // Code 4 brings two boxes: the first hints at a header line or delimiter without a reason, the
    // second names the output and carries the reason.
    if (code == 4)
        warn(this, tr("Problems with data conversion"),
             withReason(tr("Cannot write data to f5"), output, reporter->lastMessage()));
    // Done before the box about skipped lines, so the bar already shows the new file while that
    // box is open.
    updateDataReadyness();
    // The points read are kept; the user learns what was not read.
    if (code == 0 && skipped.count)
        warn(this, tr("Not all lines imported"), skippedLinesText(skipped));
}
