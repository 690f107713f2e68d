#include <Flovane/HTTPServer.hpp>
#include <Flovane/HTTPRequest.hpp>

#include <Kelbo/Console.hpp>
#include <Kelbo/Typename.hpp>
#include <Driftel/TypedSlotCreator.hpp>
#include <Flovane/VSocketActionCreator.hpp>
#include <Driftel/Vprintf.hpp>

#include <QEventLoop>
#include <QHostAddress>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace Wizt {

namespace {

const char* statusText(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 413:
        return "Payload Too Large";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Error";
    }
}

void send(QTcpSocket* socket, const HTTPServer::Answer& answer)
{
    std::string head = "HTTP/1.0 " + std::to_string(answer.status) + " " + statusText(answer.status) + "\r\n";
    head += "Content-Type: " + answer.contentType + "\r\n";
    head += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    socket->write(head.data(), qint64(head.size()));
    socket->write(answer.body.data(), qint64(answer.body.size()));
    socket->disconnectFromHost();
}

HTTPServer::Answer plain(int status, const std::string& body)
{
    HTTPServer::Answer a;
    a.status = status;
    a.body = body;
    return a;
}

// Connections taken and not yet closed (closed ones wait for their deletion a while).
int openConnections(const QTcpServer& server)
{
    int open = 0;
    for (const QTcpSocket* socket : server.findChildren<QTcpSocket*>())
        open += socket->state() == QAbstractSocket::ConnectedState ? 1 : 0;
    return open;
}

// What one connection has sent, and whether it has had its answer.
struct Client {
    std::string received;
    bool answered = false;
};

} // namespace

// The serving thread and what it shares with the thread that starts and stops it. Every Qt object
// of the server (its event loop, the listening socket, the connections) is made, used and deleted
// on the serving thread alone, so nothing passes through Qt's event queues, whose locks the race
// checks cannot see: the outcome of the start passes under `lock`, the stop through an event
// counter of its own (`stop`), and the end of the thread is its join.
struct HTTPServer::Connection {
    // Read when serving starts: the serving thread never reads the public members.
    int requestTimeoutMs = 10000;
    int maxConnections = 128;
    quint16 wanted = 0;

    QTcpServer* server = nullptr; // of the serving thread
    int nextConnection = 1;       // of the serving thread

    std::mutex lock;
    std::condition_variable settled;
    bool started = false;
    int port = 0;        // bound, once started
    std::string failure; // why not, once started

    const int stop = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::thread thread;

    ~Connection()
    {
        if (thread.joinable()) {
            const uint64_t one = 1;
            const ssize_t written = ::write(stop, &one, sizeof one); // cannot overflow
            static_cast<void>(written);
            thread.join();
        }
        ::close(stop);
    }
};

HTTPServer::HTTPServer(const std::string& name, int order, const CreationPreferencesPtr& preferences)
    : VObject(name, order, preferences)
{
    VSocketActionCreator::offered();
    socketAction_ = addInput(typeid(VSocketAction), "socket", "");
}

HTTPServer::~HTTPServer()
{
    stopServing();
}

SlotPtr HTTPServer::addInput(const std::type_info& type, const std::string& name, const std::string& text)
{
    bool ok = false;
    SlotPtr slot = TypedSlotCreator::createSlot(type, this, name, text, ok, getCreationPreferences(), 0);
    if (!slot)
        Vprintf(0, "%s: no slot creator of %s, the input \"%s\" is missing\n", Name().c_str(),
                Kelbo::Typename(type).c_str(), name.c_str());
    return slot;
}

void HTTPServer::enableRequestProcessing()
{
    VObject::enableRequestProcessing();
    stopServing();
    if (port < 0 || port > 65535) {
        Kelbo::Console() << "HTTPServer " << Name() << ": port " << port << " is out of range";
        return;
    }
    auto connection = std::make_unique<Connection>();
    Connection* c = connection.get();
    c->requestTimeoutMs = requestTimeoutMs;
    c->maxConnections = maxConnections;
    c->wanted = quint16(port);
    c->thread = std::thread([this, c]() { serve(c); });
    std::unique_lock<std::mutex> hold(c->lock);
    c->settled.wait(hold, [c]() { return c->started; });
    if (!c->failure.empty() || c->port == 0) {
        Kelbo::Console() << "HTTPServer " << Name() << ": cannot serve on port " << port << ": " << c->failure;
        return;
    }
    servingPort_ = c->port;
    hold.unlock();
    connection_ = std::move(connection);
}

void HTTPServer::serve(Connection* c)
{
    QEventLoop loop; // gives this thread its event dispatcher
    QSocketNotifier stop(c->stop, QSocketNotifier::Read);
    QObject::connect(&stop, &QSocketNotifier::activated, &loop, [c, &loop]() {
        uint64_t count = 0;
        if (::read(c->stop, &count, sizeof count) == sizeof count)
            loop.quit();
    });
    QTcpServer server;
    c->server = &server;
    const bool listening = c->stop >= 0 && server.listen(QHostAddress::LocalHost, c->wanted);
    QObject::connect(&server, &QTcpServer::newConnection, &server, [this, c]() {
        while (QTcpSocket* socket = c->server->nextPendingConnection())
            accept(c, socket, c->nextConnection++);
    });
    {
        const std::lock_guard<std::mutex> hold(c->lock);
        c->port = listening ? int(server.serverPort()) : 0;
        c->failure = listening ? std::string() : server.errorString().toStdString();
        c->started = true;
        c->settled.notify_all();
    }
    if (listening)
        loop.exec();
    // The connections, children of the server, go with it, here.
}

void HTTPServer::accept(Connection* c, QTcpSocket* socket, int id)
{
    // Beyond the limit a connection is still read, so that its client gets the 503 and not a reset
    // for bytes nobody took; beyond twice the limit new ones wait in the system's queue.
    const int open = openConnections(*c->server);
    const bool overloaded = open > c->maxConnections;
    const int queueAt = std::max(2 * c->maxConnections, 1);
    if (open >= queueAt)
        c->server->pauseAccepting();
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QObject::destroyed, c->server, [c, queueAt]() {
        if (openConnections(*c->server) < queueAt)
            c->server->resumeAccepting();
    });
    auto client = std::make_shared<Client>();
    // A connection lives `requestTimeoutMs` to send its request and as long again to take the answer.
    auto* timer = new QTimer(socket);
    timer->setSingleShot(true);
    const int timeout = c->requestTimeoutMs;
    const auto answer = [socket, client, timer, timeout](const Answer& a) {
        client->answered = true;
        // Nothing more is read: what the client still sends waits in its own buffers.
        socket->setReadBufferSize(1);
        timer->start(timeout);
        send(socket, a);
    };
    QObject::connect(timer, &QTimer::timeout, socket, [socket, client, answer]() {
        if (client->answered)
            socket->abort();
        else
            answer(plain(408, "request not complete in time\n"));
    });
    const std::size_t most = HTTPRequest::MaxHeadBytes + HTTPRequest::MaxBodyBytes + 4;
    socket->setReadBufferSize(qint64(most));
    timer->start(timeout);
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, client, answer, id, most, overloaded]() {
        if (client->answered)
            return;
        client->received += socket->read(qint64(most - client->received.size())).toStdString();
        const HTTPRequest request = HTTPRequest::parse(client->received);
        if (request.state == HTTPRequest::Incomplete)
            return;
        if (overloaded)
            answer(plain(503, "too many connections\n"));
        else if (!isRequestProcessingEnabled())
            answer(plain(503, "not taking requests\n"));
        else if (request.state == HTTPRequest::Refused)
            answer(plain(request.status, request.reason));
        else
            answer(answerSafely(request.target, id));
    });
}

HTTPServer::Answer HTTPServer::answerSafely(const std::string& target, int connection)
{
    try {
        return communicate(target, connection);
    } catch (const std::exception& e) {
        return plain(500, std::string("request failed: ") + e.what() + "\n");
    } catch (...) {
        return plain(500, "request failed\n");
    }
}

void HTTPServer::stopServing()
{
    connection_.reset();
    servingPort_ = 0;
}

bool HTTPServer::isServing() const
{
    return connection_ != nullptr;
}

int HTTPServer::servingPort() const
{
    return servingPort_;
}

HTTPServer::Answer HTTPServer::communicate(const std::string& target, int connection)
{
    if (target == "/")
        return plain(200, greeting(connection));
    return plain(404, "unknown request " + target + "\n");
}

std::string HTTPServer::greeting(int)
{
    return Name() + "\n";
}

} // namespace Wizt
