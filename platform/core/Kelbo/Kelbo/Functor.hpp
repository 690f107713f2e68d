#pragma once
// Base of the framework's small function objects.
#include <qtarn/Export.hpp>

namespace Kelbo {

class QTARN_API Functor {
public:
    Functor() noexcept = default;
    Functor(const Functor&) noexcept = default;
    Functor& operator=(const Functor&) noexcept = default;
    virtual ~Functor();
};

} // namespace Kelbo
