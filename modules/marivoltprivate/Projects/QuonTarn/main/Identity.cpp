/*
 * Returns texts fixed at compile time; the date is that of this file's own last compilation.
 */
#include "Identity.hpp"

namespace QuonTarnIdentity {

const char* downloadFolder()
{
    return QTARN_DOWNLOAD_FOLDER;
}

const char* buildDate()
{
    return __DATE__;
}

} // namespace QuonTarnIdentity
