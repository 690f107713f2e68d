/*
 * Sets up the string list's reference base and its default destructor.
 */
#include <Kelbo/StringList.hpp>

namespace Kelbo {

StringList::StringList() : ReferenceBase<StringList>(this) {}
StringList::~StringList() = default;

} // namespace Kelbo
