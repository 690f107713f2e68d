/*
 * Turns ASCII grid files into the project's "DGM.f5" and keeps the box's progress bar in step with
 * whether that file can be read. importData and importFiles both obtain the project folder first
 * and then go through importInto, which runs the conversion, announces new data or shows the
 * reason for a failure, and has the readiness checked again. The Ready and NotReady signals,
 * connected in the constructor, lead to showReadiness, which takes the bar back from the
 * conversion's progress display.
 */
#include <VandrelGrid/AsciiGrid.hpp>
#include <Vandrel/DGMConverter.hpp>

#include <Kelbo/LoaderProgress.hpp>
#include <Nerith/qVProjectManager.hpp>
#include <qtarn/BusyCursor.hpp>
#include <qtarn/ReasonText.hpp>

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QSettings>

namespace Marivolt {

namespace {

// The conversion's progress on the box's bar, while the bar exists.
class BarProgress : public Kelbo::LoaderProgress {
public:
    explicit BarProgress(QProgressBar* bar) : bar_(bar) {}

    bool OpenFile(const std::string& name) override
    {
        if (bar_)
            bar_->setFormat(QString("Opening file ") + QString::fromUtf8(name.c_str()));
        return true;
    }

    bool progress(const std::string& text, int current, int total) override
    {
        if (!bar_)
            return true;
        if (!text.empty())
            bar_->setFormat(QString::fromUtf8(text.c_str()) + " at %v of %m");
        // The range goes first, since QProgressBar ignores a value outside its range. A total of 0
        // makes it a busy indicator.
        bar_->setRange(0, total);
        bar_->setValue(current);
        return true;
    }

private:
    // Becomes null by itself when Qt deletes the bar; the callbacks then do nothing but return
    // true.
    QPointer<QProgressBar> bar_;
};

QString settingsKey(const Wizt::qVProjectManager& manager)
{
    return "ImportDirectory DGM for " + manager.ProjectName();
}

} // namespace

DGMConverter::DGMConverter(Wizt::qVProjectManager* manager, const QString& title, const QString& text)
    : Wizt::qVConverterBox(manager, title, text)
{
    connect(this, &Wizt::qVConverterBox::Ready, this, [this]() { showReadiness(true); });
    connect(this, &Wizt::qVConverterBox::NotReady, this, [this]() { showReadiness(false); });
}

void DGMConverter::showReadiness(bool ready)
{
    if (QProgressBar* bar = getProgressBar()) {
        // The conversion leaves its own range and format on the bar, so both are set again.
        bar->setRange(0, 100);
        bar->setValue(ready ? 100 : 0);
        bar->setFormat(ready ? QString::fromUtf8("DGM verfügbar") : QString("DGM %p%"));
    }
}

DGMConverter::~DGMConverter() = default;

bool DGMConverter::isReady() const
{
    const Wizt::qVProjectManager* manager = getProjectManager();
    if (!manager || manager->ProjectName().isEmpty())
        return false;
    const QString dir = manager->OutputDirectory();
    if (dir.isEmpty())
        return false;
    const QFileInfo dgm(dir + "/DGM.f5");
    // isFile also turns down a folder of that name.
    return dgm.isFile() && dgm.isReadable();
}

void DGMConverter::importData()
{
    Wizt::qVProjectManager* manager = getProjectManager();
    // The project folder first: without a project, the manager says so and nothing is asked. Folder
    // and key are fixed now: a project request carried out while the dialog is open must not move
    // the import.
    const QString dir = manager ? manager->OutputDirectory() : QString();
    if (dir.isEmpty())
        return;
    QSettings settings;
    const QString key = settingsKey(*manager);
    const QStringList files =
        QFileDialog::getOpenFileNames(this, title(), settings.value(key).toString(), "ASCII Grid (*.grd *.asc);;*.*");
    if (files.isEmpty())
        return;
    // Stored before the import runs, so the folder is remembered even when the conversion fails.
    settings.setValue(key, QFileInfo(files.first()).absolutePath());
    importInto(files, dir);
}

bool DGMConverter::importFiles(const QStringList& files)
{
    Wizt::qVProjectManager* manager = getProjectManager();
    const QString dir = manager ? manager->OutputDirectory() : QString();
    return !dir.isEmpty() && importInto(files, dir);
}

bool DGMConverter::importInto(const QStringList& files, const QString& dir)
{
    std::vector<std::string> names;
    for (const QString& f : files)
        names.push_back(QFile::encodeName(f).toStdString());
    std::string reason;
    {
        // The block ends the busy cursor before the warning box can open.
        const qtarn::BusyCursor busy;
        const Kelbo::StrongPtr<Kelbo::LoaderProgress, Kelbo::InterfaceBase> progress(new BarProgress(getProgressBar()));
        reason = convertAsciiGridsToDGM(names, QFile::encodeName(dir + "/DGM.f5").toStdString(), progress);
    }
    if (reason.empty())
        emit haveNewData();
    else
        QMessageBox::warning(this, tr("Problems with data conversion"), qtarn::reasonText(reason));
    updateDataReadyness();
    return reason.empty();
}

} // namespace Marivolt
