/*
 * Turns the bytes received so far into a request that is incomplete, complete or refused. No state
 * is kept between calls: parse starts again from the first byte each time, so the caller passes
 * the whole accumulated text. The head is split into lines, the first line is judged as soon as it
 * has ended, and the header lines are read once the empty line has come. The body is only counted,
 * by comparing the received size with the announced length.
 */
#include <Flovane/HTTPRequest.hpp>

#include <algorithm>
#include <cctype>
#include <vector>

namespace Wizt {

namespace {

HTTPRequest refused(int status, const char* reason)
{
    HTTPRequest r;
    r.state = HTTPRequest::Refused;
    r.status = status;
    r.reason = reason;
    return r;
}

// The lines of the head as far as it has come: each ended by LF, a CR before it dropped, up to and
// without the empty line that ends the head. `headBytes` is the size with that line, 0 while it
// has not come; a line still unended is left out.
std::vector<std::string> headLines(const std::string& received, std::size_t& headBytes)
{
    std::vector<std::string> lines;
    headBytes = 0;
    for (std::size_t at = 0;;) {
        const std::size_t end = received.find('\n', at);
        if (end == std::string::npos)
            return lines;
        std::string line = received.substr(at, end - at);
        // Only one CR is dropped. A second one stays in the line, where the control byte check of
        // the request line refuses it.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        at = end + 1;
        // An empty line ends the head only after another line. An empty first line is stored
        // instead, and readRequestLine then refuses it with 400.
        if (line.empty() && !lines.empty()) {
            headBytes = at;
            return lines;
        }
        lines.push_back(std::move(line));
    }
}

std::string lowered(std::string s)
{
    // The unsigned parameter matters: std::tolower is undefined for negative values, which a
    // signed char gives for bytes from 0x80.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// The request line: method, target, version. Refused when it is not three words of a known version
// with a target that is a path.
HTTPRequest readRequestLine(const std::string& line)
{
    HTTPRequest r;
    const std::size_t first = line.find(' ');
    // A missing first space is carried over into `second`, so one comparison below covers both. A
    // third space is refused too, as in "GET /a b HTTP/1.1".
    const std::size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
    if (second == std::string::npos || line.find(' ', second + 1) != std::string::npos ||
        HTTPRequest::hasControlBytes(line))
        return refused(400, "malformed request\n");
    r.method = line.substr(0, first);
    r.target = line.substr(first + 1, second - first - 1);
    const std::string version = line.substr(second + 1);
    if (r.method.empty() || r.target.empty() || r.target[0] != '/' || (version != "HTTP/1.0" && version != "HTTP/1.1"))
        return refused(400, "malformed request\n");
    // Checked last, so a malformed line gets 400 whatever its method and only a well-formed one
    // gets 405. The comparison is case-sensitive: "get" is refused.
    if (r.method != "GET")
        return refused(405, "only GET is served\n");
    // The state is still Incomplete here; anything but Refused means the line is acceptable, and
    // parse settles the rest.
    return r;
}

} // namespace

bool HTTPRequest::hasControlBytes(const std::string& s)
{
    return std::any_of(s.begin(), s.end(), [](char c) {
        // Where char is signed, bytes from 0x80 would be negative and count as below 0x20 without
        // this cast.
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7f;
    });
}

std::string HTTPRequest::trimmed(const std::string& s)
{
    const std::size_t first = s.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::string();
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

HTTPRequest HTTPRequest::parse(const std::string& received)
{
    std::size_t headBytes = 0;
    // One byte more than the limit is examined, so a head of exactly 16384 bytes passes and one of
    // 16385 is seen to be too long. The cut also keeps a long body from being split into lines.
    const std::vector<std::string> lines = headLines(received.substr(0, MaxHeadBytes + 1), headBytes);
    if (!lines.empty()) {
        // Done before the head is complete, so a bad request line is answered without waiting for
        // the headers.
        const HTTPRequest line = readRequestLine(lines[0]);
        if (line.state == Refused)
            return line;
    }
    // A size of 0 means the empty line was not found. If more than the limit has arrived by then,
    // the head cannot fit any more; otherwise the default, Incomplete, asks for more bytes.
    if (headBytes == 0 || headBytes > MaxHeadBytes) {
        if (received.size() > MaxHeadBytes)
            return refused(431, "request too large\n");
        return HTTPRequest();
    }

    // There is a first line here, because headLines sets a size only after storing one.
    HTTPRequest r = readRequestLine(lines[0]);
    r.headBytes = headBytes;
    bool haveLength = false;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0 || line[0] == ' ' || line[0] == '\t' ||
            HTTPRequest::hasControlBytes(line.substr(0, colon)))
            return refused(400, "malformed request\n");
        const std::string name = lowered(line.substr(0, colon));
        const std::string value = HTTPRequest::trimmed(line.substr(colon + 1));
        if (name == "transfer-encoding")
            return refused(400, "a body needs a Content-Length\n");
        if (name != "content-length")
            continue;
        // Nine digits at most keep the number below 10^9, so std::stoul cannot overflow even with
        // a 32-bit long. The digit check shuts out signs, which std::stoul would accept.
        if (value.empty() || value.size() > 9 ||
            !std::all_of(value.begin(), value.end(), [](unsigned char c) { return std::isdigit(c); }))
            return refused(400, "malformed request\n");
        const std::size_t length = std::stoul(value);
        // Repeated lengths must agree. The flag is needed because 0 is also the initial value:
        // without it, a length of 0 followed by 5 would pass.
        if (haveLength && length != r.bodyBytes)
            return refused(400, "malformed request\n");
        haveLength = true;
        r.bodyBytes = length;
    }
    // Judged from the announced length, so the refusal does not wait for the body to arrive.
    if (r.bodyBytes > MaxBodyBytes)
        return refused(413, "request body too large\n");
    // With a head of 40 bytes and a body of 10 the request is complete from 50 bytes on. Both
    // sizes are limited by now, so the sum cannot overflow.
    r.state = received.size() >= r.headBytes + r.bodyBytes ? Complete : Incomplete;
    return r;
}

} // namespace Wizt
