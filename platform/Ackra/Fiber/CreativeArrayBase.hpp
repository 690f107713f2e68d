#pragma once
// Creators of arrays: the objects that produce the arrays of a field on demand.
#include <Kelbo/Cacheable.hpp>
#include <qtarn/Export.hpp>

namespace Fiber {

class QTARN_API CreativeArrayBase : public Kelbo::Creature {
public:
    CreativeArrayBase();
    ~CreativeArrayBase() override;
};

// How an array names the creator it belongs to; empty for arrays of no creator.
using CreatorLink = Kelbo::WeakPtrImpl<CreativeArrayBase, Kelbo::Creature>;

} // namespace Fiber
