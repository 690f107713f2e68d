/*
 * Keeps the message and code a thrown stream error carries.
 */
#include <Flovane/VStream.hpp>

namespace Wizt {

VStream::Error::Error(const std::string& message, int code) : message_(message), code_(code) {}
VStream::Error::~Error() = default;

} // namespace Wizt
