/*
 * Turns the query string of a project request into a ProjectRequest that is either accepted or
 * refused with a reason. parse splits the query at '&', decodes key and value of a pair separately
 * and collects them in a map, so their order does not matter. Numbers and name are checked after
 * that, on the decoded text: "%2E%2e" is refused just as ".." is. The first failing check ends the
 * parse.
 */
#include <Flovane/HTTPRequest.hpp>
#include <Remmik/ProjectRequest.hpp>

#include <QString>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>

namespace Wizt {

namespace {

// Leaves accepted untouched; parse sets it only once the last check has passed.
ProjectRequest refused(const std::string& reason)
{
    ProjectRequest r;
    r.reason = reason;
    return r;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// from_chars itself reads "inf" and "nan", hence isfinite; comparing ptr with end refuses trailing
// text such as "1m".
bool readNumber(const std::string& text, double& out)
{
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, out);
    return !text.empty() && result.ec == std::errc() && result.ptr == end && std::isfinite(out);
}

// "1.5" stops at the dot and fails the end check; 99999999999 fails as out of range for int.
bool readInteger(const std::string& text, int& out)
{
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, out);
    return !text.empty() && result.ec == std::errc() && result.ptr == end;
}

// Decoding replaces malformed bytes, so only valid UTF-8 comes back unchanged from the round trip.
bool isUtf8(const std::string& s)
{
    return QString::fromUtf8(s.data(), int(s.size())).toUtf8() == QByteArray(s.data(), int(s.size()));
}

} // namespace

// On false, decoded may hold the part read so far.
bool percentDecode(const std::string& encoded, std::string& decoded)
{
    decoded.clear();
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        const char c = encoded[i];
        if (c == '+') {
            decoded += ' ';
        } else if (c != '%') {
            decoded += c;
        } else {
            // Both digits must exist: in "a%4" the '%' is at 1 and 1 + 2 reaches the size 3.
            if (i + 2 >= encoded.size())
                return false;
            const int high = hexDigit(encoded[i + 1]);
            const int low = hexDigit(encoded[i + 2]);
            if (high < 0 || low < 0)
                return false;
            // "%5C" gives 5 * 16 + 12 = 92, a backslash.
            decoded += char(high * 16 + low);
            i += 2;
        }
    }
    return true;
}

ProjectRequest ProjectRequest::parse(const std::string& query)
{
    static const char* const keys[] = {"x0", "y0", "x1", "y1", "name", "n"};
    std::map<std::string, std::string> values;
    std::size_t at = 0;
    // The last pair sets at to size + 1, which ends the loop.
    while (at <= query.size()) {
        std::size_t end = query.find('&', at);
        if (end == std::string::npos)
            end = query.size();
        const std::string pair = query.substr(at, end - at);
        at = end + 1;
        if (pair.empty())
            continue;
        // Split before decoding, so an encoded '&' or '=' stays part of the value.
        const std::size_t eq = pair.find('=');
        std::string key, value;
        if (eq == std::string::npos || !percentDecode(pair.substr(0, eq), key) ||
            !percentDecode(pair.substr(eq + 1), value))
            return refused("malformed parameter \"" + pair.substr(0, 40) + "\"");
        if (std::find(std::begin(keys), std::end(keys), key) == std::end(keys))
            return refused("unknown parameter \"" + key.substr(0, 40) + "\"");
        if (!values.emplace(key, value).second)
            return refused("parameter " + key + " given twice");
    }

    ProjectRequest r;
    // The first four keys stand in the order of the box: x0, y0, x1, y1.
    for (int i = 0; i < 4; ++i) {
        const auto found = values.find(keys[i]);
        if (found == values.end())
            return refused(std::string("missing parameter ") + keys[i]);
        if (!readNumber(found->second, r.box[std::size_t(i)]))
            return refused(std::string("parameter ") + keys[i] + " is not a finite number");
    }
    const auto n = values.find("n");
    if (n != values.end() && !readInteger(n->second, r.value))
        return refused("parameter n is not an integer");
    const auto name = values.find("name");
    if (name == values.end())
        return refused("missing parameter name");
    r.name = HTTPRequest::trimmed(name->second);
    if (r.name.empty() || r.name == "." || r.name == "..")
        return refused("no project can be named \"" + r.name + "\"");
    // Counted in bytes after trimming, so "ä" counts as two.
    if (r.name.size() > MaxNameBytes)
        return refused("the project name is longer than " + std::to_string(MaxNameBytes) + " bytes");
    if (HTTPRequest::hasControlBytes(r.name))
        return refused("the project name holds a control character");
    if (!isUtf8(r.name))
        return refused("the project name is not UTF-8");
    r.accepted = true;
    return r;
}

} // namespace Wizt
