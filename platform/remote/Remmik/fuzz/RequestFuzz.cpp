// Arbitrary bytes as what a client sent the control server: no crash, no leak, and whatever is taken
// as a request is a GET of a path within the limits, and as a project request has a finite box and a
// trimmed name without control characters that can be a folder.
#include <Flovane/HTTPRequest.hpp>
#include <Remmik/ProjectRequest.hpp>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string received(reinterpret_cast<const char*>(data), size);
    const Wizt::HTTPRequest request = Wizt::HTTPRequest::parse(received);
    if (request.state == Wizt::HTTPRequest::Refused && (request.status < 400 || request.reason.empty()))
        std::abort();
    if (request.state != Wizt::HTTPRequest::Complete)
        return 0;
    if (request.headBytes + request.bodyBytes > size || request.bodyBytes > Wizt::HTTPRequest::MaxBodyBytes ||
        request.headBytes > Wizt::HTTPRequest::MaxHeadBytes || request.method != "GET" || request.target.empty() ||
        request.target[0] != '/')
        std::abort();
    const std::size_t question = request.target.find('?');
    if (question == std::string::npos)
        return 0;
    const Wizt::ProjectRequest project = Wizt::ProjectRequest::parse(request.target.substr(question + 1));
    if (!project.accepted)
        return 0;
    for (const double v : project.box)
        if (!std::isfinite(v))
            std::abort();
    if (project.name.empty() || project.name == "." || project.name == ".." ||
        project.name.size() > Wizt::ProjectRequest::MaxNameBytes || Wizt::HTTPRequest::hasControlBytes(project.name) ||
        Wizt::HTTPRequest::trimmed(project.name) != project.name)
        std::abort();
    return 0;
}
