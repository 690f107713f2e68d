/*
 * Drives a real server over loopback sockets and checks the bytes that come back, and checks the
 * request parser directly on strings. The test thread sets the public members first and then
 * enables serving, which copies them and returns once the serving thread has bound its port or
 * failed. Requests are then handled on that serving thread, so what `Recorder` notes is guarded by
 * a lock. Further tests cover the server's inputs, its place in the network and what it prints
 * when it cannot serve.
 */
#include <qtarn/LoopbackClient.hpp>
#include <qtarn/TestApplication.hpp>
#include <Flovane/HTTPRequest.hpp>
#include <Flovane/HTTPServer.hpp>
#include <Flovane/SocketActionParameter.hpp>
#include <objectmodel/TypedSlot.hpp>
#include <Flovane/VStream.hpp>
#include <Driftel/Vprintf.hpp>

#include <Kelbo/Console.hpp>
#include <objectmodel/Reference.hpp>

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace Wizt;

namespace {

// As the program does: the slot creators of the server's inputs come from the deliverable.
const bool slotCreatorsRegistered = registerSlotCreators<VSocketAction>();

// Tests that open sockets or start a server call this first, because Qt's event loops need an
// application object.
QCoreApplication& app()
{
    return qtarn::testApplication<QCoreApplication>("FlovaneTests");
}

// Records the targets it is asked for (on the serving thread).
struct Recorder : HTTPServer {
    Recorder() : HTTPServer("Recorder", 0, CreationPreferencesPtr()) {}
    // Must stop here and not in the base destructor: the serving thread calls the override below,
    // which uses `lock` and `targets_`, and both are gone by the time the base destructor runs.
    ~Recorder() override { stopServing(); }
    Answer communicate(const std::string& target, int connection) override
    {
        {
            // Held for the note alone, so neither the throw nor the base class's answer happens
            // under the lock.
            const std::lock_guard<std::mutex> hold(lock);
            targets_.push_back(target);
        }
        // The target is already recorded at this point, so a failing request still shows up in
        // `targets()`. The server turns the exception into a 500 whose body carries its what().
        if (target == "/throw")
            throw std::runtime_error("broken");
        return HTTPServer::communicate(target, connection);
    }
    // Returns a copy, which the test thread can compare while the serving thread goes on
    // recording.
    std::vector<std::string> targets()
    {
        const std::lock_guard<std::mutex> hold(lock);
        return targets_;
    }

private:
    std::mutex lock;
    std::vector<std::string> targets_;
};

struct Unsupported {};

// Asks for an input of a type without a slot creator.
struct Greedy : HTTPServer {
    // The base constructor has already added "socket", so a failed "extra" leaves the server with
    // one input.
    Greedy() : HTTPServer("Greedy", 0, CreationPreferencesPtr()) { extra = addInput(typeid(Unsupported), "extra", ""); }
    SlotPtr extra;
};

} // namespace

TEST(HTTPServer, ServesOnLoopbackAndAnswersEachRequest)
{
    app();
    Kelbo::Ref<Recorder> held;
    Recorder& server = *held;
    // Port 0 lets the system choose a free port; servingPort() tells which one was bound.
    server.port = 0;
    server.enableRequestProcessing();
    EXPECT_TRUE(server.isRequestProcessingEnabled());
    ASSERT_TRUE(server.isServing());
    const int port = server.servingPort();
    ASSERT_GT(port, 0);

    struct Case {
        std::string request;
        std::string statusLine;
        std::string body;
    };
    // Three of the six get as far as communicate: "/", the project request, which arrives with its
    // query still attached, and "/throw". The POST, the nonsense line and the overlong target are
    // refused by the parser. The last one has no line end at all, so its size alone must bring the
    // 431.
    const std::vector<Case> cases = {
        {"GET / HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.0 200 OK", "Recorder\n"},
        {"GET /project?name=A HTTP/1.0\r\n\r\n", "HTTP/1.0 404 Not Found", "unknown request /project?name=A\n"},
        {"POST / HTTP/1.0\r\nContent-Length: 0\r\n\r\n", "HTTP/1.0 405 Method Not Allowed", "only GET is served\n"},
        {"nonsense\r\n\r\n", "HTTP/1.0 400 Bad Request", "malformed request\n"},
        {"GET /throw HTTP/1.0\r\n\r\n", "HTTP/1.0 500 Internal Server Error", "request failed: broken\n"},
        {"GET /" + std::string(20000, 'a'), "HTTP/1.0 431", "request too large\n"},
    };
    for (const Case& c : cases) {
        const std::string answer = qtarn::askLoopback(port, c.request);
        // rfind from position 0 is a prefix test: it gives 0 on a match at the start and npos
        // otherwise.
        EXPECT_EQ(answer.rfind(c.statusLine, 0), 0u) << c.request.substr(0, 40) << "\n" << answer;
        const std::size_t bodyAt = answer.find("\r\n\r\n");
        // Stops the test before the substr below, where npos + 4 would wrap round to 3 and compare
        // the wrong bytes.
        ASSERT_NE(bodyAt, std::string::npos) << answer;
        EXPECT_EQ(answer.substr(bodyAt + 4), c.body);
        EXPECT_NE(answer.find("Content-Length: " + std::to_string(c.body.size()) + "\r\n"), std::string::npos);
    }
    EXPECT_EQ(server.targets(), (std::vector<std::string>{"/", "/project?name=A", "/throw"}));

    // Taken out of the network, it answers nothing more.
    server.remove();
    // Removal leaves the socket listening. The request is read in full and gets its 503 before
    // communicate is reached, which is why the count of targets stays at three.
    EXPECT_EQ(qtarn::askLoopback(port, "GET / HTTP/1.0\r\n\r\n").rfind("HTTP/1.0 503 Service Unavailable", 0), 0u);
    EXPECT_EQ(server.targets().size(), 3u);

    // Joins the serving thread, so the state checked next is final.
    server.stopServing();
    EXPECT_FALSE(server.isServing());
    EXPECT_EQ(server.servingPort(), 0);
}

TEST(HTTPRequest, ReadsHeadAndBodyAndRefusesAsSoonAsTheBytesShowAFault)
{
    struct Case {
        const char* name;
        std::string received;
        HTTPRequest::State state;
        int status; // of a refusal
        std::string target;
    };
    // As long as the whole head may be, so anything put before it breaks the limit: "GET /" + big
    // is five bytes over.
    const std::string big(HTTPRequest::MaxHeadBytes, 'a');
    // Incomplete means the server waits for more bytes, Refused that it answers at once. Several
    // refusals therefore come without the blank line that ends a head, such as "nonsense\r\n": the
    // fault must show from the first line. The control byte case gives its length explicitly
    // because a string made from a plain literal would end at the NUL.
    const Case cases[] = {
        {"plain", "GET /a?b=c HTTP/1.1\r\nHost: x\r\n\r\n", HTTPRequest::Complete, 0, "/a?b=c"},
        {"LF alone", "GET /a?b=c HTTP/1.1\nHost: x\n\n", HTTPRequest::Complete, 0, "/a?b=c"},
        {"LF alone, no headers", "GET / HTTP/1.0\n\n", HTTPRequest::Complete, 0, "/"},
        {"LF and CR LF mixed", "GET / HTTP/1.1\nHost: x\r\nA: b\n\r\n", HTTPRequest::Complete, 0, "/"},
        {"LF alone with a body", "GET / HTTP/1.1\nContent-Length: 2\n\nab", HTTPRequest::Complete, 0, "/"},
        {"LF alone, body coming", "GET / HTTP/1.1\nContent-Length: 2\n\na", HTTPRequest::Incomplete, 0, ""},
        {"LF alone, head unended", "GET / HTTP/1.1\nHost: x\n", HTTPRequest::Incomplete, 0, ""},
        {"CR alone is no line end", "GET / HTTP/1.1\rHost: x\r\r\n", HTTPRequest::Refused, 400, ""},
        {"empty request line", "\r\n\r\n", HTTPRequest::Refused, 400, ""},
        {"HTTP/1.0 without headers", "GET / HTTP/1.0\r\n\r\n", HTTPRequest::Complete, 0, "/"},
        {"bytes beyond the request", "GET / HTTP/1.0\r\n\r\nmore", HTTPRequest::Complete, 0, "/"},
        {"half a request line", "GET /pro", HTTPRequest::Incomplete, 0, ""},
        {"head without its end", "GET / HTTP/1.1\r\nHost: x\r\n", HTTPRequest::Incomplete, 0, ""},
        {"body still coming", "GET / HTTP/1.1\r\nContent-Length: 5\r\n\r\nab", HTTPRequest::Incomplete, 0, ""},
        {"body complete", "GET / HTTP/1.1\r\ncontent-length:  5 \r\n\r\nabcde", HTTPRequest::Complete, 0, "/"},
        {"same length twice", "GET / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 1\r\n\r\nx",
         HTTPRequest::Complete, 0, "/"},
        {"one word", "nonsense\r\n", HTTPRequest::Refused, 400, ""},
        {"four words", "GET / x HTTP/1.1\r\n", HTTPRequest::Refused, 400, ""},
        {"double blank", "GET  / HTTP/1.1\r\n", HTTPRequest::Refused, 400, ""},
        {"unknown version", "GET / HTTP/2.0\r\n", HTTPRequest::Refused, 400, ""},
        {"target not a path", "GET project HTTP/1.1\r\n", HTTPRequest::Refused, 400, ""},
        {"absolute target", "GET http://example.org/ HTTP/1.1\r\n", HTTPRequest::Refused, 400, ""},
        {"control byte", std::string("GET /a\0b HTTP/1.1\r\n", 20), HTTPRequest::Refused, 400, ""},
        {"other method", "DELETE / HTTP/1.1\r\n", HTTPRequest::Refused, 405, ""},
        {"header without colon", "GET / HTTP/1.1\r\nHost\r\n\r\n", HTTPRequest::Refused, 400, ""},
        {"header without colon, LF alone", "GET / HTTP/1.1\nHost\n\n", HTTPRequest::Refused, 400, ""},
        {"folded header", "GET / HTTP/1.1\r\nA: b\r\n c\r\n\r\n", HTTPRequest::Refused, 400, ""},
        {"length not a number", "GET / HTTP/1.1\r\nContent-Length: 1e3\r\n\r\n", HTTPRequest::Refused, 400, ""},
        {"negative length", "GET / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", HTTPRequest::Refused, 400, ""},
        {"two lengths", "GET / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n", HTTPRequest::Refused, 400,
         ""},
        {"chunked", "GET / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", HTTPRequest::Refused, 400, ""},
        {"body too large", "GET / HTTP/1.1\r\nContent-Length: 999999999\r\n\r\n", HTTPRequest::Refused, 413, ""},
        {"head too large", "GET / HTTP/1.1\r\nX: " + big + "\r\n\r\n", HTTPRequest::Refused, 431, ""},
        {"endless head", "GET / HTTP/1.1\r\nX: " + big, HTTPRequest::Refused, 431, ""},
        {"endless request line", "GET /" + big, HTTPRequest::Refused, 431, ""},
        {"head too large, LF alone", "GET / HTTP/1.1\nX: " + big + "\n\n", HTTPRequest::Refused, 431, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HTTPRequest r = HTTPRequest::parse(c.received);
        EXPECT_EQ(r.state, c.state);
        EXPECT_EQ(r.status, c.status);
        // A target is expected of complete requests alone; the other rows leave theirs empty and
        // it is not compared.
        if (c.state == HTTPRequest::Complete) {
            EXPECT_EQ(r.method, "GET");
            EXPECT_EQ(r.target, c.target);
        }
        // The server sends the reason as the body of its refusal, so it must say something.
        if (c.state == HTTPRequest::Refused) {
            EXPECT_FALSE(r.reason.empty());
        }
    }
}

TEST(HTTPServer, SlowFaultyAndTooManyConnectionsCostNothing)
{
    app();
    Kelbo::Ref<Recorder> held;
    Recorder& server = *held;
    // Short, so that the two unfinished requests below get their 408 soon. It has to be set before
    // serving starts, which is when the value is copied.
    server.requestTimeoutMs = 300;
    server.enableRequestProcessing();
    const int port = server.servingPort();
    ASSERT_GT(port, 0);

    struct Case {
        std::string request;
        std::string statusLine;
    };
    // The 408 rows lack the end of the head and seven of ten body bytes. The 413 is decided from
    // the announced length, with no body sent. In the last row the 100000 extra bytes must not
    // spoil the answer, although the server stops reading once it has answered.
    const Case cases[] = {
        // Stops sending: answered once its time is up.
        {"GET / HTTP/1.1\r\nHost: x\r\n", "HTTP/1.0 408 Request Timeout"},
        {"GET / HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc", "HTTP/1.0 408 Request Timeout"},
        // A body is taken and left aside.
        {"GET / HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc", "HTTP/1.0 200 OK"},
        {"GET / HTTP/1.1\r\nContent-Length: 100000\r\n\r\n", "HTTP/1.0 413 Payload Too Large"},
        {"GET / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", "HTTP/1.0 400 Bad Request"},
        {"GET / HTTP/1.1\r\nHost: x\r\n\r\n" + std::string(100000, 'x'), "HTTP/1.0 200 OK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request.substr(0, 50));
        const std::string answer = qtarn::askLoopback(port, c.request);
        EXPECT_EQ(answer.rfind(c.statusLine, 0), 0u) << answer;
    }

    // A request with LF alone for line ends is read as one with CR LF.
    EXPECT_TRUE(qtarn::completeAnswer(qtarn::askLoopback(port, "GET / HTTP/1.1\nHost: x\n\n"), "HTTP/1.0 200 OK"));
}

TEST(HTTPServer, BeyondTheConnectionLimitEveryRequestIsReadAndAnswered503)
{
    app();
    Kelbo::Ref<Recorder> held;
    Recorder& server = *held;
    // Long enough that the slow clients are not timed out, which would free their places in the
    // middle of the test.
    server.requestTimeoutMs = 60000;
    // With a limit of 4, the fifth open connection is the first to get a 503, and accepting pauses
    // at 2 * 4 = 8.
    server.maxConnections = 4;
    server.enableRequestProcessing();
    const int port = server.servingPort();
    ASSERT_GT(port, 0);

    // Four slow clients hold the limit, each in the middle of its request.
    std::vector<int> slow;
    // The head is left without its blank line, so the parser keeps waiting and each connection
    // stays open. They count as 1 to 4, none above the limit, so none is marked overloaded.
    for (int i = 0; i < 4; ++i)
        slow.push_back(qtarn::sendLoopback(port, "GET / HTTP/1.1\r\nHost: x\r\n"));
    ASSERT_EQ(std::count(slow.begin(), slow.end(), -1), 0);

    // Further clients get the whole 503 after sending their requests, never a reset; this thread
    // serves nothing meanwhile.
    const std::string requests[] = {"GET / HTTP/1.1\r\nHost: x\r\n\r\n", "GET / HTTP/1.0\n\n",
                                    "GET / HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc"};
    // Asked one after another, each on top of the four held connections: 5 > 4 marks it overloaded
    // on arrival. The 503 is still held back until the request has been read whole.
    for (const std::string& request : requests) {
        SCOPED_TRACE(request);
        const std::string answer = qtarn::askLoopbackBlocking(port, request);
        EXPECT_TRUE(qtarn::completeAnswer(answer, "HTTP/1.0 503 Service Unavailable")) << answer;
        EXPECT_NE(answer.find("too many connections\n"), std::string::npos);
    }

    // At twice the limit new clients wait in the system's queue, and are read and answered once a
    // connection closes.
    std::vector<int> more;
    // These bring the open connections from four to eight, where the server pauses accepting.
    // Being unfinished, they get no answer and stay open.
    for (int i = 0; i < 4; ++i)
        more.push_back(qtarn::sendLoopback(port, "GET / HTTP/1.1\r\n"));
    // Runs on a thread of its own because the call blocks until the answer comes, while this
    // thread has to close the connection that makes room. That close leaves seven, below eight, so
    // accepting resumes; the waiting client becomes the eighth, still above four, and gets a 503.
    auto waiting = std::async(std::launch::async, qtarn::askLoopbackBlocking, port, "GET / HTTP/1.0\r\n\r\n");
    ::close(more.back());
    more.pop_back();
    const std::string late = waiting.get();
    EXPECT_TRUE(qtarn::completeAnswer(late, "HTTP/1.0 503 Service Unavailable")) << late;
    // The held requests were never finished and the others were turned away before communicate, so
    // nothing was recorded.
    EXPECT_TRUE(server.targets().empty());

    // Once the slow clients are gone there is room again.
    for (int fd : slow)
        ::close(fd);
    for (int fd : more)
        ::close(fd);
    std::string answer;
    // The serving thread notices the closed connections in its own time, and until then a new
    // client may still get a 503. Hence the repeated tries, ending at the first 200.
    for (int attempt = 0; attempt < 200 && answer.rfind("HTTP/1.0 200 OK", 0) != 0; ++attempt)
        answer = qtarn::askLoopbackBlocking(port, "GET / HTTP/1.0\r\n\r\n");
    EXPECT_TRUE(qtarn::completeAnswer(answer, "HTTP/1.0 200 OK")) << answer;
}

TEST(HTTPServer, IsANetworkObjectWithItsSocketActionInput)
{
    app();
    ASSERT_TRUE(slotCreatorsRegistered);
    Kelbo::Ref<Recorder> server;
    EXPECT_EQ(server->Name(), "Recorder");
    EXPECT_EQ(VObject::find("Recorder").rawptr(), static_cast<VObject*>(server.rawptr()));
    EXPECT_FALSE(server->isRequestProcessingEnabled());
    EXPECT_FALSE(server->isServing());

    // The constructor adds the input, so it is there before serving was ever enabled.
    const std::vector<SlotPtr> inputs = server->getSlots();
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_EQ(inputs[0], server->getSocketActionSlot());
    EXPECT_EQ(inputs[0]->getSlotName(), "socket");
    EXPECT_EQ(inputs[0]->getOwner().rawptr(), static_cast<VSlotContainer*>(server.rawptr()));
    const auto* parameter = dynamic_cast<const VValueParameter<VSocketAction>*>(inputs[0]->getParameter().rawptr());
    ASSERT_NE(parameter, nullptr);

    // Each server's input has a socket action of its own from the stream layer's creator.
    const auto actionOf = [](const SlotPtr& slot) {
        // Gives null when the slot's value is of another type, which the checks below tell from a
        // real action.
        const auto* value = dynamic_cast<const VValue<VSocketAction>*>(slot->getParameter()->getGlobalValue().rawptr());
        return value ? value->action : nullptr;
    };
    Kelbo::Ref<HTTPServer> other(std::string("Other"), 0, CreationPreferencesPtr());
    EXPECT_NE(actionOf(inputs[0]), nullptr);
    EXPECT_NE(actionOf(other->getSocketActionSlot()), nullptr);
    // The creator makes a new action on each call, so two servers must not share one pointer.
    EXPECT_NE(actionOf(other->getSocketActionSlot()), actionOf(inputs[0]));

    // An input whose type has no slot creator is missing, and said so.
    VprintfCapture capture(0);
    // Made after the capture begins, since the message is printed from the constructor.
    Kelbo::Ref<Greedy> greedy;
    EXPECT_FALSE(greedy->extra);
    EXPECT_EQ(greedy->getSlots().size(), 1u);
    // One line only: "socket" found its creator, and just "extra" is reported.
    ASSERT_EQ(capture.lines.size(), 1u);
    EXPECT_NE(capture.lines[0].second.find("Greedy: no slot creator of "), std::string::npos)
        << capture.lines[0].second;
    EXPECT_NE(capture.lines[0].second.find("the input \"extra\" is missing"), std::string::npos);
}

TEST(HTTPServer, BusyPortIsReportedNotFatal)
{
    app();
    QTcpServer other;
    // Takes a port first, so that the server's own attempt to listen on it must fail.
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost, 0));
    std::vector<std::string> lines;
    // Both messages are written by enableRequestProcessing on this thread, not on the serving
    // thread, so `lines` needs no lock.
    auto previous = Kelbo::Console::setSink([&](const std::string& l) { lines.push_back(l); });

    Kelbo::Ref<HTTPServer> held("Remmik", 0, CreationPreferencesPtr());
    HTTPServer& server = *held;
    server.port = int(other.serverPort());
    server.enableRequestProcessing();
    EXPECT_FALSE(server.isServing());
    // Refused before a thread is started. Without the range check the conversion to quint16 would
    // turn -5 into port 65531.
    server.port = -5;
    server.enableRequestProcessing();
    EXPECT_FALSE(server.isServing());
    // Restored before the first ASSERT that follows, which may leave the test early: the sink
    // refers to the local `lines`.
    Kelbo::Console::setSink(previous);

    ASSERT_EQ(lines.size(), 2u);
    // Compared as a prefix because Qt's own error text follows the port number.
    EXPECT_EQ(lines[0].rfind("HTTPServer Remmik: cannot serve on port " + std::to_string(other.serverPort()), 0), 0u)
        << lines[0];
    EXPECT_EQ(lines[1], "HTTPServer Remmik: port -5 is out of range");
}

TEST(VStreamError, CarriesMessageAndCode)
{
    try {
        throw VStream::Error("connection reset", 104);
    } catch (const VStream::Error& e) {
        // Both values are read from the caught object, so they must survive the throw.
        EXPECT_EQ(e.message(), "connection reset");
        EXPECT_EQ(e.code(), 104);
    }
}
