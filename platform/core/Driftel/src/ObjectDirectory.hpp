#pragma once
// What the network's bookkeeping asks of the directory of objects (VObject.cpp).
#include <Driftel/VObject.hpp>

#include <string>
#include <vector>

namespace Wizt {

// The objects alive under that name, in the network or not, the latest made first. Only addresses:
// an object some other holder keeps alive can be told by them.
std::vector<const VObject*> objectsNamed(const std::string& name);

} // namespace Wizt
