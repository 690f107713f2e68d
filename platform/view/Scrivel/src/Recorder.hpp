#pragma once
#include <Scrivel/Scrivel.hpp>

namespace Wizt {
// The recorder that sees the statements now, or null.
ScrivelRecorder* currentRecorder();
} // namespace Wizt
