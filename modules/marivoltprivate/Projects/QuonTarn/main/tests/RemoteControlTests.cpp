// The information program's project requests over the real control server, into the import page and
// the welcome page.
#include "ImportPageFixture.hpp"
#include "MyQuonTarn.hpp"
#include "WelQuone.hpp"

#include <qtarn/LoopbackClient.hpp>

#include <QFileInfo>

using namespace importpage;

namespace {

// As the program runs (see ProgramTests.cpp): no bearer plug-ins for the welcome pages made here.
void withoutLibraryPaths()
{
    QCoreApplication::setLibraryPaths(QStringList());
}

std::string projectRequest(const std::string& name)
{
    return "GET /project?x0=1.5&y0=2.5&x1=3.5&y1=4.5&name=" + name + "&n=7 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

} // namespace

TEST_F(ImportPage, ARemoteProjectRequestMakesTheProjectAndNamesItOnTheWelcomePage)
{
    withoutLibraryPaths();
    QDir().mkpath(data());
    QuonImporter& p = makePage();
    auto* welcome = new WelQuone(Wizt::MainWindowRef(window), window->getWidget());
    welcome->setProjectLabel("Projekt: ");
    Kelbo::Ref<MyQuonTarn> remote("Remmik", QPointer<QuonImporter>(&p), QPointer<WelQuone>(welcome));
    remote->port = 0;
    remote->enableRequestProcessing();
    const int port = remote->servingPort();
    EXPECT_EQ(p.cameraSetter(), static_cast<const QuonImporter::CameraSetter*>(remote.rawptr()));

    // Refused before the import page sees it: nothing is made, no box waits.
    for (const char* name : {"..", "%2E%2E", "+.+", ""}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(qtarn::askLoopback(port, projectRequest(name)).rfind("HTTP/1.0 400 Bad Request", 0), 0u);
    }
    qtarn::serveFor(50);
    EXPECT_FALSE(p.hasPendingCamera());
    EXPECT_EQ(welcome->projectLabel(), "Projekt: ");
    EXPECT_EQ(QDir(data()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());

    EXPECT_EQ(qtarn::askLoopback(port, projectRequest("A/B:X%5CY")).rfind("HTTP/1.0 200 OK", 0), 0u);
    qtarn::serveFor(50);
    EXPECT_EQ(welcome->projectLabel(), "Projekt: A_B_X_Y");
    EXPECT_TRUE(QFileInfo(data() + "/A_B_X_Y/GK").isDir());
    EXPECT_EQ(QDir(root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"DATA"});
    ASSERT_TRUE(p.hasPendingCamera());
    EXPECT_EQ(std::vector<double>(p.pendingCameraBox(), p.pendingCameraBox() + 4),
              (std::vector<double>{1.5, 2.5, 3.5, 4.5}));
    // Remote mode: the project is the information program's, not to be chosen.
    EXPECT_FALSE(combo()->isVisibleTo(&p));
    EXPECT_TRUE(boxes().isEmpty()) << boxes().join('\n').toStdString();

    // The import page gone: the request is taken and changes nothing.
    delete page.data();
    EXPECT_EQ(qtarn::askLoopback(port, projectRequest("Danach")).rfind("HTTP/1.0 200 OK", 0), 0u);
    qtarn::serveFor(50);
    EXPECT_EQ(welcome->projectLabel(), "Projekt: A_B_X_Y");
    EXPECT_FALSE(QFileInfo(data() + "/Danach").exists());
}

TEST_F(ImportPage, WithoutAnImportFolderARemoteRequestAsksForOneAndSaysWhatFailed)
{
    withoutLibraryPaths();
    QuonImporter& p = makePage();
    auto* welcome = new WelQuone(Wizt::MainWindowRef(window), window->getWidget());
    Kelbo::Ref<MyQuonTarn> remote("Remmik", QPointer<QuonImporter>(&p), QPointer<WelQuone>(welcome));
    remote->port = 0;
    remote->enableRequestProcessing();
    const int port = remote->servingPort();

    // The folder dialog cancelled: the import page says so twice, the label shows no project.
    answers.push(qtarn::DialogAnswer::cancel());
    EXPECT_EQ(qtarn::askLoopback(port, projectRequest("Nord")).rfind("HTTP/1.0 200 OK", 0), 0u);
    qtarn::serveFor(50);
    EXPECT_EQ(answers.lines("file").size(), 1);
    const QStringList failed = boxes();
    ASSERT_EQ(failed.size(), 2) << failed.join('\n').toStdString();
    EXPECT_TRUE(failed[0].startsWith(QString::fromUtf8("Problem: Verzeichnis nicht verfügbar|")))
        << failed[0].toStdString();
    EXPECT_EQ(failed[1], box("Quoninfo Problem:", "Kann kein project Nord erstellen!", false));
    EXPECT_EQ(welcome->projectLabel(), "Projekt: Nord");
    EXPECT_FALSE(p.hasPendingCamera());

    // A folder chosen: the project is made there.
    const QString chosen = tmp.path() + "/Projekte";
    QDir().mkpath(chosen);
    answers.seen.clear();
    answers.push(qtarn::DialogAnswer::files({chosen}));
    EXPECT_EQ(qtarn::askLoopback(port, projectRequest("Nord")).rfind("HTTP/1.0 200 OK", 0), 0u);
    qtarn::serveFor(50);
    // (The import page may still say that the project shown before had no folder.)
    for (const QString& shown : boxes())
        EXPECT_FALSE(shown.startsWith("Quoninfo Problem:")) << shown.toStdString();
    EXPECT_TRUE(QFileInfo(chosen + "/Nord/GK").isDir());
    EXPECT_EQ(welcome->projectLabel(), "Projekt: Nord");
    EXPECT_TRUE(p.hasPendingCamera());
}
