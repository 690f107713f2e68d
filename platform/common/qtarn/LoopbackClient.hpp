#pragma once
// Tests of servers: a client on another thread, as another program on this machine would be, while
// the test's own thread serves through its event loop.
#include <QCoreApplication>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace qtarn {

// A new connection to 127.0.0.1:port that has sent `bytes`, reading with at most 20 s of silence;
// -1 when it cannot connect or send. The caller closes it.
inline int sendLoopback(int port, const std::string& bytes)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    timeval wait{20, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) != ssize_t(bytes.size())) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends `request` over a new connection to 127.0.0.1:port and reads until the server closes it
// (at most 20 s of silence). Blocking: call it from a thread that does not serve.
inline std::string askLoopbackBlocking(int port, const std::string& request)
{
    std::string answer;
    const int fd = sendLoopback(port, request);
    if (fd < 0)
        return answer;
    char buffer[4096];
    ssize_t n;
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
        answer.append(buffer, std::size_t(n));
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

// Whether an answer begins with the status line and has a head whose Content-Length is the size of
// the body that follows it.
inline bool completeAnswer(const std::string& answer, const std::string& statusLine)
{
    const std::size_t bodyAt = answer.find("\r\n\r\n");
    const std::size_t lengthAt = answer.find("Content-Length: ");
    if (answer.rfind(statusLine, 0) != 0 || bodyAt == std::string::npos || lengthAt == std::string::npos)
        return false;
    return std::stoul(answer.substr(lengthAt + 16)) == answer.size() - bodyAt - 4;
}

// Many clients at once, each on a thread of its own, while this thread serves: client c asks its
// requests i = 0 .. each - 1 one after another by ask(c, i), which sends one (blocking) and says
// whether the answer was right. Answers how many were not.
template <class Ask> int askFromClients(int clients, int each, const Ask& ask)
{
    std::atomic<int> wrong{0};
    auto work = std::async(std::launch::async, [&]() {
        std::vector<std::thread> threads;
        for (int c = 0; c < clients; ++c)
            threads.emplace_back([&, c]() {
                for (int i = 0; i < each; ++i)
                    if (!ask(c, i))
                        ++wrong;
            });
        for (std::thread& t : threads)
            t.join();
        return 0;
    });
    serveUntil(work);
    return wrong.load();
}

} // namespace qtarn
