// The field library of the bundle data model.
#include <Fiber/Ownable.hpp>
