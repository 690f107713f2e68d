#pragma once
// Tests of servers: a client on another thread, as another program on this machine would be, while
// the test's own thread serves through its event loop.
#include <QCoreApplication>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>

namespace qtarn {

// Sends `request` over a new connection to 127.0.0.1:port and reads until the server closes it
// (at most 20 s of silence). Blocking: call it from a thread that does not serve.
inline std::string askLoopbackBlocking(int port, const std::string& request)
{
    std::string answer;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return answer;
    timeval wait{20, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
        char buffer[4096];
        ssize_t n;
        while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
            answer.append(buffer, std::size_t(n));
    }
    ::close(fd);
    return answer;
}

// Serves this thread's events until the work on other threads is done, and hands on its result.
template <class T> T serveUntil(std::future<T>& work)
{
    while (work.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return work.get();
}

// Serves this thread's events for a while (lets work the server scheduled run).
inline void serveFor(int ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// One request from another thread, served meanwhile by this one.
inline std::string askLoopback(int port, const std::string& request)
{
    auto work = std::async(std::launch::async, askLoopbackBlocking, port, request);
    return serveUntil(work);
}

} // namespace qtarn
