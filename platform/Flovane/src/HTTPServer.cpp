#include <Wizt/HTTPServer.hpp>

#include <Kelbo/Console.hpp>
#include <Kelbo/Typename.hpp>
#include <Wizt/TypedSlotCreator.hpp>
#include <Wizt/VSocketAction.hpp>
#include <Wizt/Vprintf.hpp>

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <exception>

namespace Wizt {

namespace {

// A request head larger than this is refused; the control protocol needs a few hundred bytes.
constexpr int MaxHeadBytes = 16 * 1024;

const char* statusText(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Error";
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

} // namespace

struct HTTPServer::Connection {
    QTcpServer server;
    int nextConnection = 1;
};

HTTPServer::HTTPServer(const std::string& name, int order, const CreationPreferencesPtr& preferences)
    : VObject(name, order, preferences)
{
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
    stopServing();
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
    Connection* c = connection.get();
    QObject::connect(&c->server, &QTcpServer::newConnection, &c->server, [this, c]() {
        while (QTcpSocket* socket = c->server.nextPendingConnection()) {
            const int id = c->nextConnection++;
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, id]() {
                if (socket->property("qtarnAnswered").toBool())
                    return;
                QByteArray head = socket->property("qtarnHead").toByteArray() + socket->readAll();
                const int end = head.indexOf("\r\n\r\n");
                if (end < 0) {
                    if (head.size() > MaxHeadBytes) {
                        socket->setProperty("qtarnAnswered", true);
                        send(socket, plain(431, "request too large\n"));
                    } else {
                        socket->setProperty("qtarnHead", head);
                    }
                    return;
                }
                socket->setProperty("qtarnAnswered", true);
                if (!isRequestProcessingEnabled()) {
                    send(socket, plain(503, "not taking requests\n"));
                    return;
                }
                const QList<QByteArray> words = head.left(head.indexOf("\r\n")).split(' ');
                if (words.size() != 3 || !words[2].startsWith("HTTP/")) {
                    send(socket, plain(400, "malformed request\n"));
                    return;
                }
                if (words[0] != "GET") {
                    send(socket, plain(405, "only GET is served\n"));
                    return;
                }
                Answer answer;
                try {
                    answer = communicate(words[1].toStdString(), id);
                } catch (const std::exception& e) {
                    answer = plain(500, std::string("request failed: ") + e.what() + "\n");
                } catch (...) {
                    answer = plain(500, "request failed\n");
                }
                send(socket, answer);
            });
        }
    });
    connection_ = std::move(connection);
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
