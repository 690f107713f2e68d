#pragma once
// A small HTTP server of the framework, serving on the loopback interface only.
//
// The owner sets `port` and then enables request processing; requests are read and answered on
// the thread that enabled it, through that thread's Qt event loop.
#include <qtarn/Export.hpp>

#include <memory>
#include <string>

namespace Wizt {

class QTARN_API HTTPServer {
public:
    explicit HTTPServer(const std::string& name);
    virtual ~HTTPServer();
    HTTPServer(const HTTPServer&) = delete;
    HTTPServer& operator=(const HTTPServer&) = delete;

    const std::string& getName() const noexcept { return name_; }

    // Port served once request processing is enabled.
    int port = 0;

    // Starts serving on 127.0.0.1:port. A port that cannot be bound is reported on the console
    // and the server stays silent; false then. Enabling twice restarts on the current port.
    bool enableRequestProcessing();
    void disableRequestProcessing();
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
    // The default greets on "/" and reports every other target as unknown.
    virtual Answer communicate(const std::string& target, int connection);
    // The text sent for "/".
    virtual std::string greeting(int connection);

private:
    struct Connection;
    std::string name_;
    std::unique_ptr<Connection> connection_;
};

} // namespace Wizt
