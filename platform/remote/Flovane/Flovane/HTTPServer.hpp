#pragma once
// A small HTTP server of the framework as an object of the network, serving on the loopback
// interface only.
//
// The owner sets `port`, `requestTimeoutMs` and `maxConnections` and then enables request
// processing; requests are read, checked and answered on a thread of the server's own, so an answer
// never waits for the thread that enabled it (the GUI thread may be busy for a long time). One
// request per connection, GET only (HTTPRequest says what is refused); a connection that is too slow
// is answered 408 and closed, and beyond `maxConnections` new ones are answered 503 once their
// request is read. An object taken out of the network (VObject::remove) answers no request any more.
#include <Driftel/VObject.hpp>
#include <qtarn/Export.hpp>

#include <memory>
#include <string>
#include <typeinfo>

class QTcpSocket;

namespace Wizt {

class QTARN_API HTTPServer : public VObject {
public:
    HTTPServer(const std::string& name, int order, const CreationPreferencesPtr& preferences);
    ~HTTPServer() override;

    // Port served once request processing is enabled. These three are read when serving starts.
    int port = 0;
    // A connection that has not sent its whole request by then gets 408; one that has not taken its
    // answer by then again is closed.
    int requestTimeoutMs = 10000;
    // Connections open at once beyond this many are answered 503 when they have sent their request;
    // at twice as many, new ones wait in the system's queue until one closes.
    int maxConnections = 128;

    // Takes requests of the network and starts serving on 127.0.0.1:port. A port that cannot be
    // bound is reported on the console and the server stays silent. Enabling again restarts on
    // the current port.
    void enableRequestProcessing() override;
    // Stops serving and waits for the serving thread to end; the object still takes requests of the
    // network. A class that overrides communicate or greeting calls it in its destructor.
    void stopServing();
    bool isServing() const;
    // The port actually bound (the chosen one when `port` was 0), or 0 while not serving.
    int servingPort() const;

    // One answer to one request.
    struct Answer {
        int status = 200;
        std::string contentType = "text/plain; charset=utf-8";
        std::string body;
    };

    // Answers a GET request for `target` (path and query, as sent) on connection `connection`.
    // Called on the serving thread, one request at a time: it reads and checks, and hands what must
    // happen on another thread to that thread's event loop. The default greets on "/" and reports
    // every other target as unknown.
    virtual Answer communicate(const std::string& target, int connection);
    // The text sent for "/".
    virtual std::string greeting(int connection);

    // The input of the socket actions that reach the server ("socket").
    const SlotPtr& getSocketActionSlot() const { return socketAction_; }

protected:
    // An input of the given value type made by the slot creator registered for it, set from the
    // text. Without such a creator the input is missing (reported) and the result is empty.
    SlotPtr addInput(const std::type_info& type, const std::string& name, const std::string& text);

private:
    struct Connection;
    void serve(Connection* c);
    void accept(Connection* c, QTcpSocket* socket, int id);
    Answer answerSafely(const std::string& target, int connection);

    SlotPtr socketAction_;
    std::unique_ptr<Connection> connection_;
    int servingPort_ = 0;
};

} // namespace Wizt
