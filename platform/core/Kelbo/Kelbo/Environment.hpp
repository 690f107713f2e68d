#pragma once
// Where the running program lies, the framework's search-path list and the process environment.
#include <qtarn/Export.hpp>

#include <list>
#include <string>

namespace Kelbo {

// Directory of the running executable, UTF-8, without a trailing separator.
QTARN_API std::string getExecutableDir();

// Directories searched for framework files (modules, scripts, data); front entries come first.
QTARN_API extern std::list<std::string> PathPrefixes;

// Sets an environment variable of the process; an existing value is kept unless `overwrite`.
// Answers false when the variable could not be set (a name that is empty or holds '=').
QTARN_API bool setEnv(const char* name, const std::string& value, bool overwrite);

} // namespace Kelbo
