// The field library of the bundle data model.
#include <Ackra/Ownable.hpp>
