#pragma once
// Reading one HTTP/1.x request from the bytes a connection has sent so far.
//
// The head is the request line and the header lines, each ended by CR LF or by LF alone, up to an
// empty line. Only
// what the server needs is read of it: the method, the target and the length of a body. A request is
// refused (with the status and a text for the answer) as soon as the bytes show it is malformed or
// too large, so a client never makes the server hold more than `MaxHeadBytes + MaxBodyBytes`.
#include <qtarn/Export.hpp>

#include <cstddef>
#include <string>

namespace Wizt {

struct QTARN_API HTTPRequest {
    static constexpr std::size_t MaxHeadBytes = 16 * 1024;
    static constexpr std::size_t MaxBodyBytes = 16 * 1024;

    enum State { Incomplete, Complete, Refused };
    State state = Incomplete;
    // For a refused request: the answer's status and text.
    int status = 0;
    std::string reason;

    std::string method;
    std::string target; // path and query, as sent
    // Bytes of the head (with its empty line) and of the body that follows it.
    std::size_t headBytes = 0;
    std::size_t bodyBytes = 0;

    // Reads `received` (everything the connection sent so far). Complete once the head and the whole
    // body are there; bytes beyond them are not looked at.
    static HTTPRequest parse(const std::string& received);

    // Helpers of request reading, also for what reads the targets: the text without blanks and tabs
    // around it; whether it holds a byte below 0x20 or DEL.
    static std::string trimmed(const std::string& s);
    static bool hasControlBytes(const std::string& s);
};

} // namespace Wizt
