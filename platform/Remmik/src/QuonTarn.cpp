#include <Wizt/QuonTarn.hpp>

namespace Wizt {

QuonTarn::QuonTarn(const std::string& name, int) : HTTPServer(name) {}

QuonTarn::~QuonTarn() = default;

void QuonTarn::initialize(const bbox2d&, const std::string&, int) {}

bool QuonTarn::setCamera(const bbox2d&) const
{
    return false;
}

std::string QuonTarn::greeting(int)
{
    return "QuonTarn control server " + getName() + "\n";
}

} // namespace Wizt
