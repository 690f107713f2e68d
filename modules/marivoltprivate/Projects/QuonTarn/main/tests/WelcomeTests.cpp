// The welcome page's update check against the test build's update server, which these tests serve
// themselves, the updater that replaces the staged program, and what the page shows of the staged
// program's import page and control server.
#include <qtarn/LoopbackClient.hpp>
#include <qtarn/TestApplication.hpp>
#include "Identity.hpp"
#include "ProgramRun.hpp"
#include "WelQuone.hpp"

#include <Nerith/ClickableQLabel.hpp>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QSemaphore>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// Without library paths, as the program runs: no bearer plug-ins, whose D-Bus calls can stall the
// welcome page's network request.
QApplication& app()
{
    // QSignalSpy stores the argument of QNetworkAccessManager::finished as a QVariant, so the
    // pointer type has to be known to the meta-type system first.
    qRegisterMetaType<QNetworkReply*>();
    QApplication& application = qtarn::testApplication<QApplication>("QuonTarnWelcomeTests");
    // Emptied only once the application exists, because its constructor still needs the paths to
    // find the platform plug-in.
    QCoreApplication::setLibraryPaths(QStringList());
    return application;
}

// The request check in the first test appends the file name straight to this URL's path, so the
// folder has to end in a slash.
QUrl downloadFolder()
{
    return QUrl(QString::fromUtf8(QuonTarnIdentity::downloadFolder()));
}

// The test build asks http://127.0.0.1:<port>/...; other builds ask a server these tests cannot be.
bool servable()
{
    const QUrl folder = downloadFolder();
    // QUrl::port() is -1 when the URL names none, so an address without an explicit port counts as
    // not servable.
    return folder.scheme() == "http" && folder.host() == "127.0.0.1" && folder.port() > 0;
}
// A macro because GTEST_SKIP returns from the function it stands in: inside a helper it would
// leave only the helper and the test would go on.
#define SKIP_UNLESS_SERVABLE()                                                                                         \
    if (!servable()) {                                                                                                 \
        GTEST_SKIP() << "the update server of this build is " << QuonTarnIdentity::downloadFolder();                   \
    }

// Without the length the client learns the end of the body only from the closed connection; with
// it, ok("20170506") announces 8 bytes.
QByteArray ok(const QByteArray& body, bool withLength = true)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\n" +
           (withLength ? "Content-Length: " + QByteArray::number(body.size()) + "\r\n" : QByteArray()) +
           "Connection: close\r\n\r\n" + body;
}

// The update server at the download folder's port, on a thread of its own, so that it also answers
// while a test waits for the staged program. Every connection gets `answer` and is closed; or gets
// nothing and stays open (Hang); or gets `answer` followed by text without end (Endless).
class UpdateServer : public QThread {
public:
    enum Serve { Answer, Hang, Endless };

    explicit UpdateServer(QByteArray answer, Serve serve = Answer) : answer_(std::move(answer)), serve_(serve)
    {
        start();
        // Blocks until run() has tried to listen, so listening_ has its final value when the
        // constructor returns.
        ready_.acquire();
    }
    ~UpdateServer() override
    {
        // Ends exec() and joins the thread before the members go, since run() and serve() use them
        // to the end.
        quit();
        wait();
    }

    // Needs no lock: it is written once, before ready_ is released.
    bool listening() const { return listening_; }
    QStringList requests() const
    {
        // Hands out a copy made under the lock, because the server thread may append at the same
        // moment.
        QMutexLocker lock(&mutex_);
        return requests_;
    }

protected:
    void run() override
    {
        // Made here and not as a member, so that the server and its sockets belong to this thread
        // and its event loop delivers their signals.
        QTcpServer server;
        listening_ = server.listen(QHostAddress::LocalHost, quint16(downloadFolder().port()));
        QObject::connect(&server, &QTcpServer::newConnection, [this, &server]() {
            // One signal may stand for several waiting connections, so the queue is emptied each
            // time.
            while (QTcpSocket* socket = server.nextPendingConnection())
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket]() { serve(socket); });
        });
        // Released also when listen() failed, or the constructor would wait forever; the test then
        // sees it in listening().
        ready_.release();
        exec();
    }

private:
    void serve(QTcpSocket* socket)
    {
        // A request may arrive in pieces, so they are gathered per socket up to the blank line.
        // The sockets are children of the server and are not deleted before it, so no address
        // comes back as the key of another connection.
        QByteArray& head = heads_[socket];
        head += socket->readAll();
        if (!head.contains("\r\n\r\n") || socket->property("answered").toBool())
            return;
        // Marks the connection so that further bytes on it neither count as a second request nor
        // get a second answer.
        socket->setProperty("answered", true);
        {
            QMutexLocker lock(&mutex_);
            requests_ << QString::fromUtf8(head.left(head.indexOf("\r\n")));
        }
        if (serve_ == Hang)
            return;
        socket->write(answer_);
        if (serve_ == Answer) {
            // Closes only after the pending bytes are written, so a long answer still goes out
            // whole.
            socket->disconnectFromHost();
            return;
        }
        // Adds 64 KiB only while less than that is waiting, so a slow client does not make the
        // buffer grow without end: with 65535 bytes waiting it rises to 131071 and then pauses.
        // Each bytesWritten calls it again, until the client hangs up.
        const auto more = [socket]() {
            if (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 65536)
                socket->write(QByteArray(65536, 'x'));
        };
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, more);
        // The first call sets the chain going; the later ones come from bytesWritten.
        more();
    }

    // Set before start() and const from then on, so the server thread reads it without the lock.
    const QByteArray answer_;
    const Serve serve_;
    QSemaphore ready_;
    bool listening_ = false;
    // Touched by the server thread alone, hence outside the mutex.
    std::map<QTcpSocket*, QByteArray> heads_;
    // Guards requests_; mutable so that the const requests() can lock it.
    mutable QMutex mutex_;
    QStringList requests_;
};

// The line the page puts below the server's text. Its two numbers are the one served in the cases
// and the installed build, so both have to change together with QuonTarnIdentity::InstalledBuild.
// The leading line break stays even when the server sends no text.
const QString newer = QString::fromUtf8("\nNeue Version 20170506 ist verfügbar, installierte Version ist 20170505");
const QString current = QString::fromUtf8("\nAktuellste Version ist installiert.");

} // namespace

// Runs one page against one server per case, waits for the network reply to finish and compares
// label, button and the requests that arrived.
TEST(UpdateCheck, ServerAnswersShowTheirTextAndTheButtonOnlyForANewerBuild)
{
    app();
    SKIP_UNLESS_SERVABLE();
    struct Case {
        const char* name;
        QByteArray answer; // empty: nobody serves the port
        bool shown;
        QString text;
        bool button;
    };
    // Twice the page's limit, so the answer goes over it both with an announced length and without
    // one.
    const QByteArray huge(2 * WelQuone::MaxUpdateInfoBytes, 'x');
    // The first line of an answer is the build number, the rest is the text shown. A number equal
    // to, below or not readable as an int, such as 99999999999 above 2147483647, gives the
    // "current" line without a button. The NUL cases pass their sizes (9+3+1+4 = 17 and 4+1+4+1+4
    // = 14), as a plain C string would end at the NUL. The second literal is split because "\0"
    // followed directly by "05" would be read as the single octal escape \005.
    const Case cases[] = {
        {"newer build", ok("20170506\nBessere Messwerkzeuge"), true, "Bessere Messwerkzeuge" + newer, true},
        {"installed build", ok("20170505\nBessere Messwerkzeuge"), true, "Bessere Messwerkzeuge" + current, false},
        {"older build", ok("20170504\n"), true, current, false},
        {"blanks and CR LF", ok("  20170506 \r\nText\r\n"), true, "Text\r\n" + newer, true},
        {"not a number", ok("abc\nText"), true, "Text" + current, false},
        {"beyond int", ok("99999999999\nText"), true, "Text" + current, false},
        {"only the number", ok("20170506"), true, newer, true},
        {"empty", ok(""), true, current, false},
        {"NUL in the text", ok(QByteArray("20170506\nVor\0Nach", 17)), true, "Vor" + newer, true},
        {"NUL in the number",
         ok(QByteArray("2017\0"
                       "0506\nText",
                       14)),
         true, "Text" + current, false},
        {"UTF-8", ok("20170506\nÄnderungen für Flächen, Maße in m²"), true,
         QString::fromUtf8("Änderungen für Flächen, Maße in m²") + newer, true},
        {"huge with length", ok("20170506\n" + huge), false, "", false},
        {"huge without length", ok("20170506\n" + huge, false), false, "", false},
        {"without end", ok("20170506\n", false), false, "", false},
        {"404", "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nnot found", false, "", false},
        {"redirect away",
         "HTTP/1.1 302 Found\r\nLocation: http://192.0.2.1/QuonTarnVersion.txt\r\nContent-Length: 9\r\n"
         "Connection: close\r\n\r\n20170506\n",
         false, "", false},
        {"not HTTP", "20170506\nText\n", false, "", false},
        {"closed without a word", QByteArray(), false, "", false},
        {"refused", QByteArray(), false, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the page, so it is destroyed after it and serves for the page's whole
        // life.
        std::unique_ptr<UpdateServer> server;
        // Decided by the name, because "closed without a word" has an empty answer too but needs a
        // server that accepts and closes.
        if (QByteArray(c.name) != "refused") {
            const bool endless = QByteArray(c.name) == "without end";
            server = std::make_unique<UpdateServer>(c.answer, endless ? UpdateServer::Endless : UpdateServer::Answer);
            ASSERT_TRUE(server->listening()) << "port " << downloadFolder().port() << " is taken";
        }
        WelQuone page(Wizt::MainWindowRef(), nullptr);
        // Set before the event loop first runs in finished.wait(), so the build is known when the
        // answer is compared with it.
        page.setInstalledBuild(QuonTarnIdentity::InstalledBuild);
        auto* network = page.findChild<QNetworkAccessManager*>();
        ASSERT_NE(network, nullptr);
        QSignalSpy finished(network, &QNetworkAccessManager::finished);
        ASSERT_TRUE(finished.wait(20000));
        // Delivers what is still queued after the finished signal before the widgets are looked
        // at.
        QCoreApplication::processEvents();

        // Label and button share one object name; the type given to findChild tells them apart.
        auto* text = page.findChild<Wizt::ClickableQLabel*>("UpdateQuonTarn");
        auto* button = page.findChild<QPushButton*>("UpdateQuonTarn");
        ASSERT_TRUE(text && button);
        // The page itself is never shown here, so isVisible() would be false for every child;
        // isHidden() tells whether the widget itself is hidden.
        EXPECT_EQ(!text->isHidden(), c.shown);
        if (c.shown) {
            EXPECT_EQ(text->text(), c.text) << text->text().toStdString();
        }
        EXPECT_EQ(!button->isHidden(), c.button);
        // Only the version file is asked for (Qt asks again once when a connection closes unanswered).
        const QStringList requests = server ? server->requests() : QStringList();
        for (const QString& request : requests)
            EXPECT_EQ(request.toStdString(),
                      "GET " + downloadFolder().path().toStdString() + "QuonTarnVersion.txt HTTP/1.1");
        // Each served case must have been asked, so a failing answer is not mistaken for a check
        // that never started.
        EXPECT_EQ(!requests.isEmpty(), bool(server));
    }
}

TEST(UpdateCheck, AServerThatNeverAnswersLeavesThePageWorking)
{
    app();
    SKIP_UNLESS_SERVABLE();
    // Hang takes the request and keeps the connection open, so the check neither succeeds nor
    // fails while the test runs.
    UpdateServer server(QByteArray(), UpdateServer::Hang);
    ASSERT_TRUE(server.listening());
    // Held by pointer so that the page can be destroyed in the middle of the test, before the
    // server.
    auto page = std::make_unique<WelQuone>(Wizt::MainWindowRef(), nullptr);
    page->setInstalledBuild(QuonTarnIdentity::InstalledBuild);
    QSignalSpy finished(page->findChild<QNetworkAccessManager*>(), &QNetworkAccessManager::finished);
    EXPECT_FALSE(finished.wait(1500));
    // Proves that the check did start and is waiting, not that it was left out.
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_TRUE(page->findChild<Wizt::ClickableQLabel*>("UpdateQuonTarn")->isHidden());

    page->show();
    QSignalSpy toImport(page.get(), &WelQuone::gotoDataImport);
    for (auto* b : page->findChildren<QPushButton*>())
        if (b->text() == "Daten Import")
            QTest::mouseClick(b, Qt::LeftButton);
    // Exactly one signal: the button works during the check, and only one button with that text
    // leads to the import.
    EXPECT_EQ(toImport.count(), 1);
    // Gone while the check is still waiting.
    page.reset();
    // Delivers events left over from the aborted check, which must not reach the deleted page.
    QCoreApplication::processEvents();
}

namespace {

// Stands in for the updater: records its process id, the path it was started as, how many arguments
// it got, and the settings on disk at that moment (with the shell's own commands: the test's
// sanitizer runtime is preloaded into whatever the program starts).
const QByteArray recordingUpdater =
    "#!/bin/sh\n"
    "{ echo \"$$\"; echo \"$0\"; echo \"$#\"\n"
    "  while IFS= read -r line; do echo \"$line\"; done < \"$XDG_CONFIG_HOME/OQX/QuonTarn.conf\"\n"
    "} > \"$0.ran\"\n";

} // namespace

// Puts a recording script in the updater's place, lets the pilot trigger the update and then reads
// what the script wrote down.
TEST(Updater, ButtonAndDoubleClickReplaceTheProgramWithSettingsOnDisk)
{
    app();
    SKIP_UNLESS_SERVABLE();
    struct Case {
        const char* name;
        QByteArray newest;
        const char* action;
    };
    // The text is double-clicked also when the installed build is the newest.
    const Case cases[] = {
        {"button", "20170506", "click:UpdateQuonTarn"},
        {"double-click", "20170505", "doubleclick:UpdateQuonTarn"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateServer server(ok(c.newest + "\nNeu"));
        ASSERT_TRUE(server.listening());
        StagedProgram program;
        program.replaceFile("QuonTarnUpdater", recordingUpdater, true);
        // Written in the same step as the update starts: only a sync before the new image keeps it.
        const ProgramResult r =
            program.run(QString("visible:UpdateQuonTarn,setting:Probe/written=yes,") + c.action + ",report,quit");
        // This is the script's exit code, as it has taken over the process the test waits for.
        EXPECT_EQ(r.exitCode, 0) << describe(r);
        // Replaced before it could report or quit.
        EXPECT_TRUE(r.values("title").isEmpty()) << describe(r);
        EXPECT_TRUE(r.values("error").isEmpty()) << describe(r);

        QFile ran(program.exeDir() + "/QuonTarnUpdater.ran");
        ASSERT_TRUE(ran.open(QIODevice::ReadOnly)) << describe(r);
        // The first three lines are the script's $$, $0 and $#; the settings file follows.
        const QStringList lines = QString::fromUtf8(ran.readAll()).split('\n');
        ASSERT_GE(lines.size(), 3);
        // The same process id shows that the updater replaced the program's image and was not
        // started as a child.
        EXPECT_EQ(lines[0], QString::number(program.processId()));
        EXPECT_EQ(lines[1], program.exeDir() + "/QuonTarnUpdater");
        EXPECT_EQ(lines[2], "0");
        EXPECT_TRUE(lines.contains("QuonInfoControlPort=8083")) << lines.join('\n').toStdString();
        // QSettings writes the group Probe as a section heading, so the line holds only the key
        // and its value.
        EXPECT_TRUE(lines.contains("written=yes")) << lines.join('\n').toStdString();
    }
}

// Tries both ways to start the update with nothing there to start; the report afterwards shows
// that the program still runs on the welcome page and still offers the button.
TEST(Updater, WithoutTheUpdaterTheProgramGoesOn)
{
    app();
    SKIP_UNLESS_SERVABLE();
    UpdateServer server(ok("20170506\nNeu"));
    ASSERT_TRUE(server.listening());
    StagedProgram program;
    program.removeFile("QuonTarnUpdater");
    const ProgramResult r =
        program.run("visible:UpdateQuonTarn,click:UpdateQuonTarn,doubleclick:UpdateQuonTarn,report,quit");
    EXPECT_EQ(r.exitCode, 0) << describe(r);
    EXPECT_EQ(r.value("page"), "1") << describe(r);
    EXPECT_TRUE(r.values("button").contains("UpdateQuonTarn:Update")) << describe(r);
    EXPECT_TRUE(r.values("error").isEmpty()) << describe(r);
}

TEST(Updater, OursStartsTheProgramAgainInTheSameProcess)
{
    app();
    SKIP_UNLESS_SERVABLE();
    UpdateServer server(ok("20170506\nNeu"));
    ASSERT_TRUE(server.listening());
    StagedProgram program;
    // The semicolon parts the steps of the first start from those of the second: the click ends
    // the first image, and the one started again reports and quits.
    const ProgramResult r = program.run("visible:UpdateQuonTarn,click:UpdateQuonTarn;report,quit");
    EXPECT_EQ(r.exitCode, 0) << describe(r);
    const QString pid = QString::number(program.processId());
    // Two starts reported under one process id: updater and new program each took over the same
    // process.
    EXPECT_EQ(r.values("started"), (QStringList{pid, pid})) << describe(r);
    EXPECT_EQ(r.value("page"), "1") << describe(r);
    // Each start checks for updates once.
    EXPECT_EQ(server.requests().size(), 2);
}

TEST(WelcomePage, DatenImportLeadsToTheImportPage)
{
    app();
    // Goes without SKIP_UNLESS_SERVABLE, as nothing checked here depends on the answer of an
    // update server.
    StagedProgram program;
    const ProgramResult r = program.run("click:Daten Import,report,quit");
    EXPECT_EQ(r.exitCode, 0) << describe(r);
    EXPECT_EQ(r.value("page"), "2") << describe(r);
    EXPECT_TRUE(r.values("error").isEmpty()) << describe(r);
}

TEST(WelcomePage, ShowsTheProjectTheInformationProgramAskedFor)
{
    app();
    StagedProgram program;
    // With this folder in place the project is made in it without a question; the next test leaves
    // it out and gets a dialog.
    QDir().mkpath(program.root() + "/DATA");
    const int port = freeLoopbackPort();
    {
        QDir().mkpath(QFileInfo(program.settingsFile()).path());
        // The destructor writes the file, so this block has to end before the program starts and
        // reads its port.
        QSettings ini(program.settingsFile(), QSettings::IniFormat);
        ini.setValue("QuonInfoControlPort", port);
    }
    program.start("hold,report,quit");
    // The program is then up and held there, so the requests below meet a running control server.
    ASSERT_TRUE(program.waitForReport("holding"));
    const auto ask = [port](const std::string& name) {
        return qtarn::askLoopbackBlocking(port, "GET /project?x0=1&y0=2&x1=3&y1=4&name=" + name +
                                                    " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    };
    // Decodes to "..", which as a folder name would lead out of DATA.
    const std::string refused = ask("%2E%2E");
    // rfind with position 0 matches only at the start, so this compares the status line's prefix.
    EXPECT_EQ(refused.rfind("HTTP/1.0 400 Bad Request", 0), 0u) << refused;
    // %5C is a backslash. The slash, the colon and the backslash each turn into an underscore,
    // which gives the A_B_X_Y expected below.
    const std::string taken = ask("A/B:X%5CY");
    EXPECT_EQ(taken.rfind("HTTP/1.0 200 OK", 0), 0u) << taken;
    program.releaseHold();
    const ProgramResult r = program.finish();
    EXPECT_EQ(r.exitCode, 0) << describe(r);
    EXPECT_TRUE(r.values("label").contains("Projekt: A_B_X_Y")) << describe(r);
    EXPECT_TRUE(r.values("messagebox").isEmpty()) << describe(r);
    // The complete listing: the refused request must not have left a folder behind.
    EXPECT_EQ(QDir(program.root() + "/DATA").entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{"A_B_X_Y"});
    EXPECT_TRUE(QFileInfo(program.root() + "/DATA/A_B_X_Y/GK").isDir());
}

TEST(WelcomePage, ARemoteRequestWithoutAnImportFolderAsksForOne)
{
    app();
    struct Case {
        const char* what;
        bool chosen; // a folder chosen in the dialog, else the dialog cancelled
    };
    const Case cases[] = {{"cancelled", false}, {"chosen", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StagedProgram program;
        // Made beforehand so that the dialog can choose it; no DATA folder is made, so the program
        // has to ask.
        const QString folder = program.root() + "/Projekte";
        QDir().mkpath(folder);
        const int port = freeLoopbackPort();
        {
            QDir().mkpath(QFileInfo(program.settingsFile()).path());
            QSettings ini(program.settingsFile(), QSettings::IniFormat);
            ini.setValue("QuonInfoControlPort", port);
        }
        // The answer to the dialog is laid down before the hold, since the dialog opens only when
        // the request comes in.
        program.start((c.chosen ? "answer:files:" + folder : QString("answer:cancel")) + ",hold,report,quit");
        ASSERT_TRUE(program.waitForReport("holding"));
        const std::string taken = qtarn::askLoopbackBlocking(
            port, "GET /project?x0=1&y0=2&x1=3&y1=4&name=Nord HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        // The same reply in both cases: it says that the request was taken, not that the project
        // could be made.
        EXPECT_EQ(taken.rfind("HTTP/1.0 200 OK", 0), 0u) << taken;
        // The request is carried out once the pilot answered its last dialog, or once its project is
        // made: the label follows without another dialog, before the pilot reports again.
        if (c.chosen) {
            EXPECT_TRUE(program.waitForReport("file"));
            // The pilot reports the dialog before the project exists, so the folder is polled
            // every 50 ms for up to a minute.
            QElapsedTimer clock;
            clock.start();
            while (!QFileInfo(folder + "/Nord/GK").isDir() && clock.elapsed() < 60000)
                QThread::msleep(50);
        } else {
            EXPECT_TRUE(program.waitForReport("messagebox", 60000, "Quoninfo Problem:"));
        }
        program.releaseHold();
        const ProgramResult r = program.finish();
        EXPECT_EQ(r.exitCode, 0) << describe(r);
        EXPECT_EQ(r.values("file").size(), 1) << describe(r);
        // The label names the requested project even when its folder could not be made.
        EXPECT_TRUE(r.values("label").contains("Projekt: Nord")) << describe(r);
        EXPECT_EQ(QFileInfo(folder + "/Nord/GK").isDir(), c.chosen);
        // Other message boxes may be reported as well, so all are searched for the one about the
        // project.
        bool failed = false;
        for (const QString& box : r.values("messagebox"))
            failed = failed || box.startsWith("Quoninfo Problem:|Kann kein project Nord erstellen!");
        EXPECT_EQ(failed, !c.chosen) << describe(r);
    }
}
