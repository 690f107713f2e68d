/*
 * Serves HTTP on the loopback interface through Qt's sockets. enableRequestProcessing() makes a
 * Connection whose QTcpServer passes each new socket to accept(), which sets up its timer and its
 * reading. Arriving bytes gather in a Client until HTTPRequest::parse() finds them complete or
 * refuses them; answerSafely() then asks communicate() for the answer, and send() writes it and
 * closes the connection. All this happens in Qt signal handlers, so the thread that enabled the
 * server needs a running event loop.
 */
#include <Wizt/HTTPServer.hpp>
#include <Wizt/HTTPRequest.hpp>

#include <Kelbo/Console.hpp>
#include <Kelbo/Typename.hpp>
#include <Wizt/TypedSlotCreator.hpp>
#include <Wizt/VSocketActionCreator.hpp>
#include <Wizt/Vprintf.hpp>

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <exception>
#include <memory>

namespace Wizt {

namespace {

const char* statusText(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 413:
        return "Payload Too Large";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Error";
    }
}

void send(QTcpSocket* socket, const HTTPServer::Answer& answer)
{
    // The head announces the exact body size and the end of the connection, so one connection
    // carries one answer.
    std::string head = "HTTP/1.0 " + std::to_string(answer.status) + " " + statusText(answer.status) + "\r\n";
    head += "Content-Type: " + answer.contentType + "\r\n";
    head += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    socket->write(head.data(), qint64(head.size()));
    socket->write(answer.body.data(), qint64(answer.body.size()));
    // Qt closes the connection only after the bytes written above have gone out, so the answer is
    // not cut off.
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
    // The sockets a QTcpServer hands out are its children, including those still waiting to be
    // taken.
    int open = 0;
    for (const QTcpSocket* socket : server.findChildren<QTcpSocket*>())
        open += socket->state() == QAbstractSocket::ConnectedState ? 1 : 0;
    return open;
}

// What one connection has sent, and whether it has had its answer.
struct Client {
    // Shared by the handlers of one socket, which hold it through a shared_ptr until the socket is
    // deleted.
    std::string received;
    bool answered = false;
};

} // namespace

struct HTTPServer::Connection {
    QTcpServer server;
    int nextConnection = 1;
};

HTTPServer::HTTPServer(const std::string& name, int order, const CreationPreferencesPtr& preferences)
    : VObject(name, order, preferences)
{
    VSocketActionCreator::offered();
    socketAction_ = addInput(typeid(VSocketAction), "socket", "");
}

HTTPServer::~HTTPServer() = default;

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
    // Drops a running server first, so enabling again takes up a changed port. If the new port
    // fails, nothing is served.
    stopServing();
    // Without this check the conversion to 16 bits would wrap: port 70000 would become 4464.
    if (port < 0 || port > 65535) {
        Kelbo::Console() << "HTTPServer " << Name() << ": port " << port << " is out of range";
        return;
    }
    auto connection = std::make_unique<Connection>();
    if (!connection->server.listen(QHostAddress::LocalHost, quint16(port))) {
        Kelbo::Console() << "HTTPServer " << Name() << ": cannot serve on port " << port << ": "
                         << connection->server.errorString().toStdString();
        return;
    }
    // The handler keeps the plain pointer, which stays right when the unique_ptr is moved into
    // connection_ below.
    Connection* c = connection.get();
    QObject::connect(&c->server, &QTcpServer::newConnection, &c->server, [this, c]() {
        // One signal can stand for several waiting connections, so all are taken. The new socket
        // is already counted as open, hence the comparison with > and not >=.
        while (QTcpSocket* socket = c->server.nextPendingConnection())
            accept(socket, c->nextConnection++, openConnections(c->server) > maxConnections);
    });
    connection_ = std::move(connection);
}

void HTTPServer::accept(QTcpSocket* socket, int id, bool overloaded)
{
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    auto client = std::make_shared<Client>();
    // A connection lives `requestTimeoutMs` to send its request and as long again to take the answer.
    auto* timer = new QTimer(socket);
    timer->setSingleShot(true);
    const auto answer = [socket, client, timer, this](const Answer& a) {
        client->answered = true;
        // Nothing more is read: what the client still sends waits in its own buffers.
        socket->setReadBufferSize(1);
        timer->start(requestTimeoutMs);
        send(socket, a);
    };
    // The same timer serves both phases. When it runs out before an answer, the client gets a 408
    // and the timer starts again; when it runs out after one, the socket is cut off.
    QObject::connect(timer, &QTimer::timeout, socket, [socket, client, answer]() {
        if (client->answered)
            socket->abort();
        else
            answer(plain(408, "request not complete in time\n"));
    });
    // A refused connection still gets its answer and the timer, but no reading handler.
    if (overloaded) {
        answer(plain(503, "too many connections\n"));
        return;
    }
    const std::size_t most = HTTPRequest::MaxHeadBytes + HTTPRequest::MaxBodyBytes + 4;
    socket->setReadBufferSize(qint64(most));
    timer->start(requestTimeoutMs);
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, client, answer, id, most]() {
        if (client->answered)
            return;
        // A request may come in pieces, so each piece is appended and the whole text parsed again.
        // The amount read is limited to what remains of the largest request accepted.
        client->received += socket->read(qint64(most - client->received.size())).toStdString();
        const HTTPRequest request = HTTPRequest::parse(client->received);
        if (request.state == HTTPRequest::Incomplete)
            return;
        if (!isRequestProcessingEnabled())
            answer(plain(503, "not taking requests\n"));
        else if (request.state == HTTPRequest::Refused)
            answer(plain(request.status, request.reason));
        else
            answer(answerSafely(request.target, id));
    });
}

HTTPServer::Answer HTTPServer::answerSafely(const std::string& target, int connection)
{
    // An exception must not pass through Qt's event loop, so a failing communicate() becomes a 500
    // answer and the server goes on.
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
}

bool HTTPServer::isServing() const
{
    return connection_ && connection_->server.isListening();
}

int HTTPServer::servingPort() const
{
    return isServing() ? int(connection_->server.serverPort()) : 0;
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
