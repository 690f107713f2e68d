#pragma once
// What the objects of the main window hand each other on the connections the view scripts make: a
// viewer its "state" to the meta viewer that holds it, the meta viewer its "MetaViewerOutput" to the
// window ("TheQtMetaViewer"), and each panel of the window ("ImportanceView", "Network", "Scribe")
// its "DriftelEater", the panel that takes in the network's objects. Each names the object it comes
// from; the kinds keep the three connections apart, so none takes another's output.
#include <objectmodel/ValueRules.hpp>

#include <string>

namespace Wizt {

template <class Kind> struct ViewerLink {
    std::string object;
};

struct ViewerStateKind {};
struct MetaViewerOutputKind {};
struct DriftelEaterKind {};

using ViewerState = ViewerLink<ViewerStateKind>;
using MetaViewerOutput = ViewerLink<MetaViewerOutputKind>;
using DriftelEater = ViewerLink<DriftelEaterKind>;

template <class Kind> struct ValueRules<ViewerLink<Kind>> : PlainCopy<ViewerLink<Kind>>,
                                                            ValueInitial<ViewerLink<Kind>> {
    static bool equal(const ViewerLink<Kind>& a, const ViewerLink<Kind>& b) { return a.object == b.object; }
    static std::string Text(const ViewerLink<Kind>& v) { return v.object; }
    static bool setValueFromText(ViewerLink<Kind>& v, const std::string& text)
    {
        v.object = text;
        return true;
    }
};

} // namespace Wizt
