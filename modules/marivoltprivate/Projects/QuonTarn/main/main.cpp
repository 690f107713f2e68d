// QuonTarn: start-up, the event loop of the framework main window, and shutdown.
#include "Identity.hpp"
#include "MyQuonTarn.hpp"
#include "OQXContact.hpp"
#include "QuonImporter.hpp"
#include "ViewerCreation.hpp"
#include "WelQuone.hpp"

#include <Kelbo/Environment.hpp>
#include <Kelbo/StringList.hpp>
#include <Marivolt/DGMConverter.hpp>
#include <Wizt/ModuleLoader.hpp>
#include <Wizt/VActionNotifier.hpp>
#include <Wizt/VMainWindow.hpp>
#include <Wizt/VStream.hpp>
#include <Wizt/qVMainWindow.hpp>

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

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication::setOrganizationName(QuonTarnIdentity::Organisation);
    QCoreApplication::setOrganizationDomain(QuonTarnIdentity::OrganisationDomain);
    QCoreApplication::setApplicationName(QuonTarnIdentity::ApplicationName);
    QCoreApplication::setLibraryPaths(QStringList());

    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QuonTarnIdentity::Organisation,
                       QuonTarnIdentity::ApplicationName);

    QApplication app(argc, argv);
    // After the application object, which takes the user's locale for every category.
    std::setlocale(LC_NUMERIC, "C");

    const std::string exeDirUtf8 = Kelbo::getExecutableDir();
    const QString exeDir = QString::fromUtf8(exeDirUtf8.c_str());

    QTranslator programTranslation;
    if (!programTranslation.load("quontarn.qm", exeDir)) {
        QMessageBox::critical(nullptr, QString::fromUtf8("Übersetzungsfehler"),
                              QString::fromUtf8("Leider keine Übersetzungstabelle vorhanden."), QMessageBox::Ok);
        return 2;
    }
    app.installTranslator(&programTranslation);
    QTranslator qtTranslation;
    if (!qtTranslation.load("qtbase_de", exeDir)) {
        QMessageBox::critical(nullptr, QString::fromUtf8("Übersetzungsfehler"),
                              QString::fromUtf8("Leider keine Übersetzungstabelle in ") + exeDir +
                                  QString::fromUtf8(" vorhanden."),
                              QMessageBox::Ok);
        return 2;
    }
    app.installTranslator(&qtTranslation);

    const std::string program = programPath(argc, argv);
    Kelbo::PathPrefixes.push_front(program);
    Kelbo::PathPrefixes.push_front(exeDirUtf8);
    QDir::setSearchPaths("icons", QStringList{exeDir + "/icons"});

    // The installation root lies two levels above the executable's folder.
    QDir rootDir(QString::fromUtf8(program.c_str()));
    rootDir.cdUp();
    rootDir.cdUp();
    rootDir.cdUp();
    Kelbo::setEnv("TARN_ROOT", rootDir.absolutePath().toUtf8().toStdString(), true);
    const QFileInfo themes(rootDir.absoluteFilePath("themes"));
    if (themes.isDir())
        QDir::addSearchPath("themes", themes.absoluteFilePath());

    // The measuring tools are among these modules: the view scripts create their objects by name.
    {
        Kelbo::Ref<Kelbo::StringList> moduleSets(std::string("Qt5Tarn"), "Marivolt", "QuonTarn");
        Wizt::openModules(exeDirUtf8, Wizt::ModuleFilter(), false, moduleSets);
    }

    Wizt::MainWindowPtr mainWindow;
    {
        const Wizt::VMainWindow::ViewerCreationHook hook = createProgramViewers;
        mainWindow = Wizt::MainWindowPtr(new Wizt::VMainWindow(false, false, false, hook));
    }
    mainWindow->createMetaViewers();
    Wizt::qVMainWindow* widget = mainWindow->getWidget();

    widget->setWindowTitle(QString("QuonTarn ") + QuonTarnIdentity::buildDate() + " by " +
                           QuonTarnIdentity::Organisation + " (based on " + QuonTarnIdentity::InterfaceTag + ")");

    QPointer<OQXContact> contact = new OQXContact(widget);
    QPointer<QuonImporter> importer = new QuonImporter(Wizt::MainWindowRef(mainWindow), rootDir, nullptr);
    QPointer<WelQuone> welcome = new WelQuone(Wizt::MainWindowRef(mainWindow), widget);
    welcome->setInstalledBuild(QuonTarnIdentity::InstalledBuild);

    widget->getHelpMenu()->addAction(QObject::tr("Contact OQX Support"), contact.data(),
                                     &OQXContact::ContactOQXSupport, QKeySequence());
    widget->getHelpMenu()->addAction(QObject::tr("Request more Data"), contact.data(), &OQXContact::RequestOQXData,
                                     QKeySequence());
    widget->getFileMenu()->addAction(QObject::tr("Data Import"), importer.data(), &QuonImporter::ViewDataImporter,
                                     QKeySequence());

    widget->getStack()->addWidget(welcome);
    widget->getStack()->addWidget(importer);

    QObject::connect(welcome, &WelQuone::gotoDataImport, importer, &QuonImporter::ViewDataImporter);
    QObject::connect(welcome, &WelQuone::goto3DView, importer, &QuonImporter::ProceedToRender);
    if (Marivolt::DGMConverter* terrain = importer->terrainModelBox()) {
        QObject::connect(terrain, &Wizt::qVConverterBox::Ready, welcome, &WelQuone::Indicate3DReady);
        QObject::connect(terrain, &Wizt::qVConverterBox::NotReady, welcome, &WelQuone::ShowIntroInfo);
    }

    widget->getStack()->setCurrentIndex(1);
    hideAllButThePages(widget);

    Kelbo::Ref<MyQuonTarn> remote("Remmik", importer, welcome);
    remote->port = controlPort(settings);
    settings.setValue("QuonInfoControlPort", remote->port);
    remote->enableRequestProcessing();
    Wizt::VActionNotifier::VObjectCreation(remote, Kelbo::Intercube(), Wizt::CreatorRef());

    QFile styleSheet(exeDir + "/QuonTarn.css");
    if (styleSheet.open(QIODevice::ReadOnly | QIODevice::Text))
        widget->setStyleSheet(QString::fromUtf8(styleSheet.readAll().constData()));

    if (welcome && importer)
        welcome->setProjectLabel("Projekt: " + importer->ProjectName());
    if (importer)
        importer->updateDataReadyness();

    int exitCode = 0;
    try {
        mainWindow->show();
        mainWindow->enableRequestProcessing();
        exitCode = mainWindow->exec(app);
        mainWindow->remove();
        mainWindow = Wizt::MainWindowPtr();
    } catch (int e) {
        std::fprintf(stderr, "\n\nUNHEALTHY TERMINATE BY INTEGER EXCEPTION %d!\n\n\n", e);
        std::fflush(stderr);
        std::fflush(stdout);
        exitCode = -1;
    } catch (const Wizt::VStream::Error& e) {
        std::fprintf(stderr, "\n\nSTREAM CONNECTION TERMINATE BY EXCEPTION: [%s] (error code %d)\n\n\n",
                     e.message().c_str(), e.code());
        std::fflush(stderr);
        std::fflush(stdout);
        exitCode = -1;
    } catch (const std::bad_alloc& e) {
        std::fprintf(stderr, "\n\nUNHEALTHY TERMINATE BY OUT OF MEMORY!\n%s\n\n", e.what());
        std::fflush(stderr);
        std::fflush(stdout);
        exitCode = -1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "\n\nUNHEALTHY TERMINATE BY STD LIB EXCEPTION: [%s]\n\n\n", e.what());
        std::fflush(stderr);
        std::fflush(stdout);
        exitCode = -1;
    } catch (...) {
        std::fprintf(stderr, "\n\nUNHEALTHY TERMINATE BY EXCEPTION!\n\n\n");
        std::fflush(stderr);
        std::fflush(stdout);
        exitCode = -1;
    }

    remote.reset();
    welcome.clear();
    importer.clear();
    contact.clear();
    mainWindow = Wizt::MainWindowPtr();
    return exitCode;
}
