// The information program's project requests over the real control server, into the import page and
// the welcome page.
#include "ImportPageFixture.hpp"
#include "MyQuonTarn.hpp"
#include "WelQuone.hpp"

#include <qtarn/LoopbackClient.hpp>

#include <QFileInfo>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <vector>

using namespace importpage;

namespace {

// As the program runs (see ProgramTests.cpp): no bearer plug-ins for the welcome pages made here.
void withoutLibraryPaths()
{
    QCoreApplication::setLibraryPaths(QStringList());
}

// The name goes in as it is, so callers write their own percent-encoding and can send malformed
// ones on purpose. The box is fixed at 1.5, 2.5, 3.5, 4.5.
std::string projectRequest(const std::string& name)
{
    return "GET /project?x0=1.5&y0=2.5&x1=3.5&y1=4.5&name=" + name + "&n=7 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

// The real remote-control object, counting the project requests that reach it by their first number.
struct CountingRemote : MyQuonTarn {
    using MyQuonTarn::MyQuonTarn;
    // Requests with the same first number share an entry, so a test that counts must give each
    // request its own x0.
    std::map<double, int> applied;
    void initialize(const bbox2d& box, const std::string& name, int value) override
    {
        // A new key starts at zero, so one request leaves 1 here. Counting comes before the real
        // work, which then runs unchanged.
        ++applied[box[0]];
        MyQuonTarn::initialize(box, name, value);
    }
};

} // namespace

TEST_F(ImportPage, ARemoteProjectRequestMakesTheProjectAndNamesItOnTheWelcomePage)
{
    withoutLibraryPaths();
    // The import folder has to exist beforehand; without it a request brings up a folder dialog,
    // as the next test shows.
    QDir().mkpath(data());
    QuonImporter& p = makePage();
    auto* welcome = new WelQuone(Wizt::MainWindowRef(window), window->getWidget());
    welcome->setProjectLabel("Projekt: ");
    // The pages are handed over as QPointers, which turn null when a page is deleted. The last
    // part of this test relies on that.
    Kelbo::Ref<MyQuonTarn> remote("Remmik", QPointer<QuonImporter>(&p), QPointer<WelQuone>(welcome));
    // Port 0 lets the system choose a free one, so this must be set before serving begins;
    // servingPort then tells which it was.
    remote->port = 0;
    remote->enableRequestProcessing();
    const int port = remote->servingPort();
    EXPECT_EQ(p.cameraSetter(), static_cast<const QuonImporter::CameraSetter*>(remote.rawptr()));

    // Refused before the import page sees it: nothing is made, no box waits.
    for (const char* name : {"..", "%2E%2E", "+.+", ""}) {
        // Percent-decoded, "%2E%2E" is the same as "..", and "+.+" is a dot between two spaces.
        SCOPED_TRACE(name);
        // rfind with position 0 tries the start of the answer only, so a result of 0 means that
        // the answer begins with this status line.
        EXPECT_EQ(qtarn::askLoopback(port, projectRequest(name)).rfind("HTTP/1.0 400 Bad Request", 0), 0u);
    }
    // Lets this thread handle events, so that work wrongly queued by a refused request would show
    // in the checks below.
    qtarn::serveFor(50);
    EXPECT_FALSE(p.hasPendingCamera());
    EXPECT_EQ(welcome->projectLabel(), "Projekt: ");
    EXPECT_EQ(QDir(data()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());

    // The name decodes to A/B:X\Y. Slash, colon and backslash each become an underscore, which
    // makes one folder, A_B_X_Y, instead of nested ones.
    EXPECT_EQ(qtarn::askLoopback(port, projectRequest("A/B:X%5CY")).rfind("HTTP/1.0 200 OK", 0), 0u);
    qtarn::serveFor(50);
    EXPECT_EQ(welcome->projectLabel(), "Projekt: A_B_X_Y");
    EXPECT_TRUE(QFileInfo(data() + "/A_B_X_Y/GK").isDir());
    EXPECT_EQ(QDir(root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"DATA"});
    // Fatal, because the box is read through a pointer next. It holds four numbers in the order
    // x0, y0, x1, y1.
    ASSERT_TRUE(p.hasPendingCamera());
    EXPECT_EQ(std::vector<double>(p.pendingCameraBox(), p.pendingCameraBox() + 4),
              (std::vector<double>{1.5, 2.5, 3.5, 4.5}));
    // Remote mode: the project is the information program's, not to be chosen.
    EXPECT_FALSE(combo()->isVisibleTo(&p));
    EXPECT_TRUE(boxes().isEmpty()) << boxes().join('\n').toStdString();

    // While this thread, the GUI thread, is busy (as with an import) a request is answered at once,
    // and carried out when the thread is free.
    auto asked = std::async(std::launch::async, qtarn::askLoopbackBlocking, port, projectRequest("Nebenher"));
    // (A bound against hanging, not a measure.)
    ASSERT_EQ(asked.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const std::string answer = asked.get();
    EXPECT_TRUE(qtarn::completeAnswer(answer, "HTTP/1.0 200 OK")) << answer;
    // The answer is here but this thread has handled no events since, so the folder cannot exist
    // yet. This shows that 200 means accepted, not carried out.
    EXPECT_FALSE(QFileInfo(data() + "/Nebenher").exists());
    qtarn::serveFor(50);
    EXPECT_TRUE(QFileInfo(data() + "/Nebenher/GK").isDir());
    EXPECT_EQ(welcome->projectLabel(), "Projekt: Nebenher");

    // The import page gone: the request is taken and changes nothing.
    delete page.data();
    // The answer is still 200, as it does not wait for the outcome. The label keeps the old name
    // because a request without an import page does not reach the welcome page either.
    EXPECT_EQ(qtarn::askLoopback(port, projectRequest("Danach")).rfind("HTTP/1.0 200 OK", 0), 0u);
    qtarn::serveFor(50);
    EXPECT_EQ(welcome->projectLabel(), "Projekt: Nebenher");
    EXPECT_FALSE(QFileInfo(data() + "/Danach").exists());
}

TEST_F(ImportPage, WithoutAnImportFolderARemoteRequestAsksForOneAndSaysWhatFailed)
{
    withoutLibraryPaths();
    // Unlike in the other tests, no import folder is made first, which is what leads to the
    // dialog.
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
    // Fatal, since both messages are read by index below.
    ASSERT_EQ(failed.size(), 2) << failed.join('\n').toStdString();
    EXPECT_TRUE(failed[0].startsWith(QString::fromUtf8("Problem: Verzeichnis nicht verfügbar|")))
        << failed[0].toStdString();
    EXPECT_EQ(failed[1], box("Quoninfo Problem:", "Kann kein project Nord erstellen!", false));
    EXPECT_EQ(welcome->projectLabel(), "Projekt: Nord");
    // The box of a project that could not be made is not kept.
    EXPECT_FALSE(p.hasPendingCamera());

    // A folder chosen: the project is made there.
    const QString chosen = tmp.path() + "/Projekte";
    QDir().mkpath(chosen);
    // Forgets the dialogs of the cancelled attempt, so the checks below judge the second request
    // alone.
    answers.seen.clear();
    answers.push(qtarn::DialogAnswer::files({chosen}));
    EXPECT_EQ(qtarn::askLoopback(port, projectRequest("Nord")).rfind("HTTP/1.0 200 OK", 0), 0u);
    qtarn::serveFor(50);
    // (The import page may still say that the project shown before had no folder.)
    for (const QString& shown : boxes())
        EXPECT_FALSE(shown.startsWith("Quoninfo Problem:")) << shown.toStdString();
    // The folder picked in the dialog now serves as import folder, and the same request that
    // failed before succeeds.
    EXPECT_TRUE(QFileInfo(chosen + "/Nord/GK").isDir());
    EXPECT_EQ(welcome->projectLabel(), "Projekt: Nord");
    EXPECT_TRUE(p.hasPendingCamera());
}

TEST_F(ImportPage, NoRemoteRequestMakesAFolderOutsideTheImportFolder)
{
    withoutLibraryPaths();
    QDir().mkpath(data());
    QuonImporter& p = makePage();
    auto* welcome = new WelQuone(Wizt::MainWindowRef(window), window->getWidget());
    Kelbo::Ref<MyQuonTarn> remote("Remmik", QPointer<QuonImporter>(&p), QPointer<WelQuone>(welcome));
    remote->port = 0;
    // Keeps the two incomplete requests in the table short: each gets its 408 only after this time
    // has run out.
    remote->requestTimeoutMs = 300;
    remote->enableRequestProcessing();
    const int port = remote->servingPort();

    struct Case {
        const char* what;
        std::string request;
        const char* statusLine;
        QString folder; // made in the import folder, if any
    };
    // Takes the whole target, for cases that need another path or box than projectRequest writes.
    const auto get = [](const std::string& target) { return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"; };
    const std::string box = "x0=1&y0=2&x1=3&y1=4";
    // A name that is only dots is refused, while in a longer one the separators are replaced and
    // the dots stay: "..%2FOben" becomes the single folder ".._Oben". "C:%5CLaufwerk" has two
    // characters to replace and so gets two underscores. An empty folder means that the request
    // must make nothing.
    const Case cases[] = {
        {"dot dot", projectRequest(".."), "HTTP/1.0 400 Bad Request", ""},
        {"dot dot encoded", projectRequest("%2E%2e"), "HTTP/1.0 400 Bad Request", ""},
        {"dot", projectRequest("%2E"), "HTTP/1.0 400 Bad Request", ""},
        {"up and over", projectRequest("..%2FOben"), "HTTP/1.0 200 OK", ".._Oben"},
        {"two up, plain slashes", projectRequest("../../Oben"), "HTTP/1.0 200 OK", ".._.._Oben"},
        {"up by backslashes", projectRequest("..%5C..%5CRueck"), "HTTP/1.0 200 OK", ".._.._Rueck"},
        {"absolute", projectRequest("%2Ftmp%2FAbsolut"), "HTTP/1.0 200 OK", "_tmp_Absolut"},
        {"absolute, plain slash", projectRequest("/Absolut"), "HTTP/1.0 200 OK", "_Absolut"},
        {"drive letter", projectRequest("C:%5CLaufwerk"), "HTTP/1.0 200 OK", "C__Laufwerk"},
        {"escaping path", get("/../project?" + box + "&name=Pfad"), "HTTP/1.0 404 Not Found", ""},
        {"escaping path encoded", get("/project%2F..%2F..?" + box + "&name=Pfad"), "HTTP/1.0 404 Not Found", ""},
        {"decimal comma", get("/project?x0=1,5&y0=2&x1=3&y1=4&name=Komma"), "HTTP/1.0 400 Bad Request", ""},
        {"not finite", get("/project?x0=1&y0=nan&x1=3&y1=4&name=Nan"), "HTTP/1.0 400 Bad Request", ""},
        {"bad percent-encoding", projectRequest("Halb%G0"), "HTTP/1.0 400 Bad Request", ""},
        {"oversized", projectRequest(std::string(20000, 'a')), "HTTP/1.0 431 Request Header Fields Too Large", ""},
        {"truncated", "GET /project?" + box + "&name=Kurz", "HTTP/1.0 408 Request Timeout", ""},
        {"stops sending", "GET /project?" + box + "&name=Halb HTTP/1.1\r\nHost: 12", "HTTP/1.0 408 Request Timeout",
         ""},
    };
    QStringList made;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string answer = qtarn::askLoopback(port, c.request);
        EXPECT_EQ(answer.rfind(c.statusLine, 0), 0u) << answer;
        // The folder is made on this thread after the answer, so events must be handled before
        // looking for it.
        qtarn::serveFor(20);
        if (!c.folder.isEmpty()) {
            made << c.folder;
            EXPECT_TRUE(QFileInfo(data() + "/" + c.folder + "/GK").isDir());
            EXPECT_EQ(welcome->projectLabel(), "Projekt: " + c.folder);
        }
    }
    // (Folders beginning with a dot are listed too.)
    QStringList inData = QDir(data()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    // Both lists are sorted by the same rule, so neither the order of requests nor that of the
    // directory listing matters.
    inData.sort();
    made.sort();
    EXPECT_EQ(inData, made);
    EXPECT_EQ(QDir(root()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"DATA"});
    // The import folder lies two levels below this one, so a name such as "../../Oben" taken
    // literally would leave its folder here.
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
              (QStringList{"cfg", "root"}));
    for (const QString& outside : {QString("/Absolut"), QDir::tempPath() + "/Absolut", tmp.path() + "/Oben"})
        EXPECT_FALSE(QFileInfo::exists(outside)) << outside.toStdString();
    EXPECT_TRUE(boxes().isEmpty()) << boxes().join('\n').toStdString();

    // Still serving; with the welcome page gone a request still makes its project and keeps its box.
    EXPECT_EQ(qtarn::askLoopback(port, get("/")).rfind("HTTP/1.0 200 OK", 0), 0u);
    // The remote object's QPointer turns null with this, so the next request runs without a label
    // to set.
    delete welcome;
    // The plus sign decodes to a space, hence the folder "Ohne Seite".
    EXPECT_EQ(qtarn::askLoopback(port, get("/project?x0=5&y0=6&x1=7&y1=8&name=Ohne+Seite")).rfind("HTTP/1.0 200 OK", 0),
              0u);
    qtarn::serveFor(50);
    EXPECT_TRUE(QFileInfo(data() + "/Ohne Seite/GK").isDir());
    ASSERT_TRUE(p.hasPendingCamera());
    EXPECT_EQ(std::vector<double>(p.pendingCameraBox(), p.pendingCameraBox() + 4), (std::vector<double>{5, 6, 7, 8}));
}

TEST_F(ImportPage, UnderLoadEachRemoteProjectIsMadeOnceAndTheLastBoxWaits)
{
    withoutLibraryPaths();
    QDir().mkpath(data());
    QuonImporter& p = makePage();
    auto* welcome = new WelQuone(Wizt::MainWindowRef(window), window->getWidget());
    Kelbo::Ref<CountingRemote> remote("Remmik", QPointer<QuonImporter>(&p), QPointer<WelQuone>(welcome));
    remote->port = 0;
    remote->enableRequestProcessing();
    const int port = remote->servingPort();

    // Greetings, project requests for a handful of names and refused ones from parallel clients.
    constexpr int Clients = 4, RequestsEach = 150;
    // Atomic because the clients run in parallel and each adds to it.
    std::atomic<int> projectsSent{0};
    const int wrong = qtarn::askFromClients(Clients, RequestsEach, [&](int c, int i) {
        // Unique over all clients, from 0 to 599: client 2 with request 4 gives 2 * 150 + 4 = 304.
        // It is sent as x0, the number CountingRemote counts by.
        const int id = c * RequestsEach + i;
        std::string request = "GET / HTTP/1.0\r\n\r\n", status = "HTTP/1.0 200 OK";
        // Every third request is a greeting, a project or a refused name, which makes 50 projects
        // for each client and 200 in all. Number 304 is a project request, and 304 % 4 = 0 names
        // it "Gebiet 0".
        if (i % 3 == 1) {
            request = "GET /project?x0=" + std::to_string(id) + "&y0=0&x1=1&y1=1&name=Gebiet+" +
                      std::to_string(id % 4) + " HTTP/1.1\r\n\r\n";
            ++projectsSent;
        } else if (i % 3 == 2) {
            request = "GET /project?x0=" + std::to_string(id) + "&y0=0&x1=1&y1=1&name=%2E%2E HTTP/1.1\r\n\r\n";
            status = "HTTP/1.0 400 Bad Request";
        }
        // False for an incomplete answer or another status; the number of such answers must come
        // out as zero.
        return qtarn::completeAnswer(qtarn::askLoopbackBlocking(port, request), status);
    });
    EXPECT_EQ(wrong, 0);
    // Sent after all clients are done, so its name and box must be the ones that remain. Its x0 of
    // -1 cannot coincide with a client's number.
    ASSERT_EQ(qtarn::askLoopback(port, "GET /project?x0=-1&y0=-2&x1=-3&y1=-4&name=Zuletzt HTTP/1.0\r\n\r\n")
                  .rfind("HTTP/1.0 200 OK", 0),
              0u);
    qtarn::serveFor(50);

    // Every project request taken was carried out once, the refused ones never.
    EXPECT_EQ(int(remote->applied.size()), projectsSent.load() + 1);
    for (const auto& [first, times] : remote->applied)
        EXPECT_EQ(times, 1) << first;
    // Repeated names reuse their folder, so 201 requests leave only five.
    EXPECT_EQ(QDir(data()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name),
              (QStringList{"Gebiet 0", "Gebiet 1", "Gebiet 2", "Gebiet 3", "Zuletzt"}));
    EXPECT_EQ(welcome->projectLabel(), "Projekt: Zuletzt");
    ASSERT_TRUE(p.hasPendingCamera());
    // Earlier boxes are replaced rather than queued, so only that of the last request is waiting.
    EXPECT_EQ(std::vector<double>(p.pendingCameraBox(), p.pendingCameraBox() + 4),
              (std::vector<double>{-1, -2, -3, -4}));
    EXPECT_TRUE(boxes().isEmpty()) << boxes().join('\n').toStdString();
}
