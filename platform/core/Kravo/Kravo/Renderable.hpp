#pragma once
// What a render object offers its scene on its "renderable": its name. The scene object has an input
// for each object that offers one, the camera objects' included.
#include <objectmodel/ValueRules.hpp>

#include <string>

namespace Wizt {

struct Renderable {
    std::string object;
};

template <> struct ValueRules<Renderable> : PlainCopy<Renderable>, ValueInitial<Renderable> {
    static bool equal(const Renderable& a, const Renderable& b) { return a.object == b.object; }
    static std::string Text(const Renderable& v) { return v.object; }
    static bool setValueFromText(Renderable& v, const std::string& text)
    {
        v.object = text;
        return true;
    }
};

} // namespace Wizt
