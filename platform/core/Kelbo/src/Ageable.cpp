#include <Kelbo/Ageable.hpp>

namespace Kelbo {

// Starts above the oldest age, so nothing made at run time looks as old as Ooooold.
std::atomic<Ageable::age_t> Ageable::GlobalTime{1};
const Ageable Ageable::Ooooold{0};

} // namespace Kelbo
