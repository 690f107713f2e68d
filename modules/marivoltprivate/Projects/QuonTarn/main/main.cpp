// QuonTarn: start-up, the event loop of the framework main window, and shutdown.
#include "Identity.hpp"
#include "MyQuonTarn.hpp"
#include "OQXContact.hpp"
#include "QuonImporter.hpp"
#include "ViewerCreation.hpp"
#include "WelQuone.hpp"

#include <Kelbo/Environment.hpp>
#include <Kelbo/StringList.hpp>
#include <Vandrel/DGMConverter.hpp>
#include <Driftel/ModuleLoader.hpp>
#include <Driftel/VActionNotifier.hpp>
#include <Nerith/VMainWindow.hpp>
#include <Flovane/VStream.hpp>
#include <Nerith/qVMainWindow.hpp>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QSettings>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTranslator>

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <new>
#include <string>

namespace {

// The path the program was started with. A bare name (found through PATH) or a missing argument
// says nothing about where the program lies, so the running executable's own path stands in.
std::string programPath(int argc, char** argv)
{
    if (argc > 0 && argv && argv[0] && std::string(argv[0]).find('/') != std::string::npos)
        return argv[0];
    return QCoreApplication::applicationFilePath().toUtf8().toStdString();
}

// A stored port the control server cannot serve on is replaced by the default.
int controlPort(const QSettings& settings)
{
    bool ok = false;
    const int port = settings.value("QuonInfoControlPort", 8083).toInt(&ok);
    return ok && port > 0 && port <= 65535 ? port : 8083;
}

void hideAllButThePages(Wizt::qVMainWindow* widget)
{
    widget->menuBar()->hide();
    widget->statusBar()->hide();
    for (auto& entry : widget->getNamedWidgets())
        if (entry.second)
            entry.second->hide();
    widget->hideObjectSimpler();
}

// Names under which the settings are kept; Qt looks for plug-ins only where the program says.
void setIdentity()
{
    QCoreApplication::setOrganizationName(QuonTarnIdentity::Organisation);
    QCoreApplication::setOrganizationDomain(QuonTarnIdentity::OrganisationDomain);
    QCoreApplication::setApplicationName(QuonTarnIdentity::ApplicationName);
    QCoreApplication::setLibraryPaths(QStringList());
}

// The program's own translation and Qt's German one, both from the executable's folder. Without
// either the program tells the user and cannot start.
bool installTranslations(QApplication& app, QTranslator& programTranslation, QTranslator& qtTranslation,
                         const QString& exeDir)
{
    if (!programTranslation.load("quontarn.qm", exeDir)) {
        QMessageBox::critical(nullptr, QString::fromUtf8("Übersetzungsfehler"),
                              QString::fromUtf8("Leider keine Übersetzungstabelle vorhanden."), QMessageBox::Ok);
        return false;
    }
    app.installTranslator(&programTranslation);
    if (!qtTranslation.load("qtbase_de", exeDir)) {
        QMessageBox::critical(nullptr, QString::fromUtf8("Übersetzungsfehler"),
                              QString::fromUtf8("Leider keine Übersetzungstabelle in ") + exeDir +
                                  QString::fromUtf8(" vorhanden."),
                              QMessageBox::Ok);
        return false;
    }
    app.installTranslator(&qtTranslation);
    return true;
}

// Where files are looked for: the executable's folder, the program itself, its icons; then the
// installation root (TARN_ROOT) and the themes folder in it. Answers the root.
QDir findInstallation(const std::string& program, const std::string& exeDirUtf8, const QString& exeDir)
{
    Kelbo::PathPrefixes.push_front(program);
    Kelbo::PathPrefixes.push_front(exeDirUtf8);
    QDir::setSearchPaths("icons", QStringList{exeDir + "/icons"});

    // The program's path taken as a folder: the first cdUp() gives the executable's folder
    // (<root>/bin/<arch>), the second bin/, the third the installation root.
    QDir rootDir(QString::fromUtf8(program.c_str()));
    rootDir.cdUp();
    rootDir.cdUp();
    rootDir.cdUp();
    Kelbo::setEnv("TARN_ROOT", rootDir.absolutePath().toUtf8().toStdString(), true);
    const QFileInfo themes(rootDir.absoluteFilePath("themes"));
    if (themes.isDir())
        QDir::addSearchPath("themes", themes.absoluteFilePath());
    return rootDir;
}

// The measuring tools are among these modules: the view scripts create their objects by name.
void openProgramModules(const std::string& exeDirUtf8)
{
    Kelbo::Ref<Kelbo::StringList> moduleSets(std::string("Qt5Tarn"), "Marivolt", "QuonTarn");
    Wizt::openModules(exeDirUtf8, Wizt::ModuleFilter(), false, moduleSets);
}

// The framework main window with the program's viewers, titled with the build and interface.
Wizt::MainWindowPtr createMainWindow()
{
    Wizt::MainWindowPtr mainWindow;
    {
        const Wizt::VMainWindow::ViewerCreationHook hook = createProgramViewers;
        mainWindow = Wizt::MainWindowPtr(new Wizt::VMainWindow(false, false, false, hook));
    }
    mainWindow->createMetaViewers();
    mainWindow->getWidget()->setWindowTitle(QString("QuonTarn ") + QuonTarnIdentity::buildDate() + " by " +
                                            QuonTarnIdentity::Organisation + " (based on " +
                                            QuonTarnIdentity::InterfaceTag + ")");
    return mainWindow;
}

// The program's own pages and the menu entries that lead to them.
struct Pages {
    QPointer<OQXContact> contact;
    QPointer<QuonImporter> importer;
    QPointer<WelQuone> welcome;
};

Pages createPages(const Wizt::MainWindowPtr& mainWindow, const QDir& rootDir)
{
    Wizt::qVMainWindow* widget = mainWindow->getWidget();
    Pages pages;
    pages.contact = new OQXContact(widget);
    pages.importer = new QuonImporter(Wizt::MainWindowRef(mainWindow), rootDir, nullptr);
    pages.welcome = new WelQuone(Wizt::MainWindowRef(mainWindow), widget);
    pages.welcome->setInstalledBuild(QuonTarnIdentity::InstalledBuild);

    widget->getHelpMenu()->addAction(QObject::tr("Contact OQX Support"), pages.contact.data(),
                                     &OQXContact::ContactOQXSupport, QKeySequence());
    widget->getHelpMenu()->addAction(QObject::tr("Request more Data"), pages.contact.data(),
                                     &OQXContact::RequestOQXData, QKeySequence());
    widget->getFileMenu()->addAction(QObject::tr("Data Import"), pages.importer.data(), &QuonImporter::ViewDataImporter,
                                     QKeySequence());

    widget->getStack()->addWidget(pages.welcome);
    widget->getStack()->addWidget(pages.importer);

    QObject::connect(pages.welcome, &WelQuone::gotoDataImport, pages.importer, &QuonImporter::ViewDataImporter);
    QObject::connect(pages.welcome, &WelQuone::goto3DView, pages.importer, &QuonImporter::ProceedToRender);
    if (Marivolt::DGMConverter* terrain = pages.importer->terrainModelBox()) {
        QObject::connect(terrain, &Wizt::qVConverterBox::Ready, pages.welcome, &WelQuone::Indicate3DReady);
        QObject::connect(terrain, &Wizt::qVConverterBox::NotReady, pages.welcome, &WelQuone::ShowIntroInfo);
    }

    widget->getStack()->setCurrentIndex(1);
    hideAllButThePages(widget);
    return pages;
}

// The remote-control object on the stored port (or the default), announced to the network.
Kelbo::Ref<MyQuonTarn> startRemoteControl(const Pages& pages, QSettings& settings)
{
    Kelbo::Ref<MyQuonTarn> remote("Remmik", pages.importer, pages.welcome);
    remote->port = controlPort(settings);
    settings.setValue("QuonInfoControlPort", remote->port);
    remote->enableRequestProcessing();
    Wizt::VActionNotifier::VObjectCreation(remote, Kelbo::Intercube(), Wizt::CreatorRef());
    return remote;
}

// The style sheet next to the executable, the project's name, and whether the 3D view can open.
void showProjectState(Wizt::qVMainWindow* widget, const Pages& pages, const QString& exeDir)
{
    QFile styleSheet(exeDir + "/QuonTarn.css");
    if (styleSheet.open(QIODevice::ReadOnly | QIODevice::Text))
        widget->setStyleSheet(QString::fromUtf8(styleSheet.readAll().constData()));

    if (pages.welcome && pages.importer)
        pages.welcome->setProjectLabel("Projekt: " + pages.importer->ProjectName());
    if (pages.importer)
        pages.importer->updateDataReadyness();
}

// An exception that ended the event loop: said on the error output, and the exit code -1.
__attribute__((format(printf, 1, 2))) int fatalExit(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    std::fflush(stderr);
    std::fflush(stdout);
    return -1;
}

// Shows the window and runs the event loop until the window closes; the window is removed from
// the network afterwards.
int runEventLoop(Wizt::MainWindowPtr& mainWindow, QApplication& app)
{
    try {
        mainWindow->show();
        mainWindow->enableRequestProcessing();
        const int exitCode = mainWindow->exec(app);
        mainWindow->remove();
        mainWindow = Wizt::MainWindowPtr();
        return exitCode;
    } catch (int e) {
        return fatalExit("\n\nUNHEALTHY TERMINATE BY INTEGER EXCEPTION %d!\n\n\n", e);
    } catch (const Wizt::VStream::Error& e) {
        return fatalExit("\n\nSTREAM CONNECTION TERMINATE BY EXCEPTION: [%s] (error code %d)\n\n\n",
                         e.message().c_str(), e.code());
    } catch (const std::bad_alloc& e) {
        return fatalExit("\n\nUNHEALTHY TERMINATE BY OUT OF MEMORY!\n%s\n\n", e.what());
    } catch (const std::exception& e) {
        return fatalExit("\n\nUNHEALTHY TERMINATE BY STD LIB EXCEPTION: [%s]\n\n\n", e.what());
    } catch (...) {
        return fatalExit("\n\nUNHEALTHY TERMINATE BY EXCEPTION!\n\n\n");
    }
}

} // namespace

int main(int argc, char** argv)
{
    setIdentity();
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QuonTarnIdentity::Organisation,
                       QuonTarnIdentity::ApplicationName);

    QApplication app(argc, argv);
    // After the application object, which takes the user's locale for every category.
    std::setlocale(LC_NUMERIC, "C");

    const std::string exeDirUtf8 = Kelbo::getExecutableDir();
    const QString exeDir = QString::fromUtf8(exeDirUtf8.c_str());
    QTranslator programTranslation;
    QTranslator qtTranslation;
    if (!installTranslations(app, programTranslation, qtTranslation, exeDir))
        return 2;

    const QDir rootDir = findInstallation(programPath(argc, argv), exeDirUtf8, exeDir);
    openProgramModules(exeDirUtf8);

    Wizt::MainWindowPtr mainWindow = createMainWindow();
    Pages pages = createPages(mainWindow, rootDir);
    Kelbo::Ref<MyQuonTarn> remote = startRemoteControl(pages, settings);
    showProjectState(mainWindow->getWidget(), pages, exeDir);

    const int exitCode = runEventLoop(mainWindow, app);

    remote.reset();
    pages.welcome.clear();
    pages.importer.clear();
    pages.contact.clear();
    mainWindow = Wizt::MainWindowPtr();
    return exitCode;
}
