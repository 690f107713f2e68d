#pragma once
// The value rules of bundle references and grid selectors, for typed values and slots of them.
#include <Garbix/Bundle.hpp>
#include <Garbix/GridSelector.hpp>
#include <objectmodel/ValueRules.hpp>

#include <string>

namespace Wizt {

// Bundles have no text form to read; the text shows the bundle's serial number.
template <> struct ValueRules<Fiber::BundlePtr> : PlainCopy<Fiber::BundlePtr>, ValueInitial<Fiber::BundlePtr> {
    static bool equal(const Fiber::BundlePtr& a, const Fiber::BundlePtr& b) noexcept
    {
        return a.getReferer() == b.getReferer();
    }
    static std::string Text(const Fiber::BundlePtr& v)
    {
        const Fiber::Bundle* bundle = v.rawptr();
        if (!bundle)
            return "(null)";
        return "<Bundle>" + VValueTrait<int>::Text(bundle->getObjectCountID()) + "</Bundle>";
    }
    static bool setValueFromText(Fiber::BundlePtr&, const std::string&) noexcept { return false; }
};

// The text of a grid selector is its grid name; every text is a name.
template <> struct ValueRules<Fiber::GridSelector> : PlainCopy<Fiber::GridSelector>, ValueInitial<Fiber::GridSelector> {
    static bool equal(const Fiber::GridSelector& a, const Fiber::GridSelector& b) noexcept
    {
        return a.bundle.getReferer() == b.bundle.getReferer() && a.gridname == b.gridname;
    }
    static std::string Text(const Fiber::GridSelector& v) { return v.gridname; }
    static bool setValueFromText(Fiber::GridSelector& v, const std::string& text)
    {
        v.gridname = text;
        return true;
    }
};

} // namespace Wizt
