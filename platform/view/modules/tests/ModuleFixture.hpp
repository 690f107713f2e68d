#pragma once
// The staged modules opened as the program opens them, a bundle made in memory and offered on
// "spacetime" as the bundle loader's objects offer a loaded file, and view-script statements run
// through the interpreter.
#include "TestArrays.hpp"

#include <objectmodel/Chunk.hpp>

#include <Garbix/BundleValueRules.hpp>
#include <Mescha/CellGrids.hpp>
#include <Driftel/ModuleLoader.hpp>
#include <Scrivel/Scrivel.hpp>
#include <objectmodel/TypedSlot.hpp>
#include <Driftel/VActionNotifier.hpp>
#include <Driftel/VNetwork.hpp>
#include <Driftel/VObject.hpp>
#include <Driftel/Vprintf.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace moduletest {

using Eagle::PhysicalSpace::point;
using namespace Wizt;

const std::vector<std::string> ModuleNames = {"QuonTarnDisplays", "QuonTarnFields", "QuonTarnUtilities"};

// Opens the three modules (and the measuring tools when asked) from the staging folder; closes
// them, and lets go of the network, when it goes.
struct OpenModules {
    explicit OpenModules(bool withTools = false)
    {
        const std::string folder = QTARN_MODULE_FOLDER, tools = QTARN_GAUGEWORK;
        const auto ours = [folder, tools, withTools](const char* file, bool isFolder) {
            const std::string path = file;
            if (isFolder)
                return false;
            if (withTools && path == tools)
                return true;
            return std::any_of(ModuleNames.begin(), ModuleNames.end(),
                               [&](const std::string& m) { return path == folder + "/" + m + ".so"; });
        };
        opened = openModules(folder, ours, false, {"Qt5Tarn", "Marivolt", "QuonTarn"});
    }
    ~OpenModules()
    {
        VNetwork::releaseAll();
        closeModule("MarivoltPrivateGaugework");
        for (const std::string& m : ModuleNames)
            closeModule(m);
    }
    int opened = 0;
};

// Offers a bundle on "spacetime", as a loaded bundle file does.
class BundleSource : public VObject {
public:
    BundleSource(const std::string& name, const Fiber::BundlePtr& bundle)
        : VObject(name, 0, CreationPreferencesPtr()), spacetime(this, "spacetime", bundle, CreationPreferencesPtr())
    {
    }
    VOutput<Fiber::BundlePtr> spacetime;
};

inline void offer(const std::string& name, const Fiber::BundlePtr& bundle)
{
    const VObjectPtr made(static_cast<const Kelbo::ReferenceBase<VManagedObjectBase>*>(new BundleSource(name, bundle)));
    made->enableRequestProcessing();
    VActionNotifier::VObjectCreation(made, Kelbo::Intercube(), CreatorRef());
    VNetwork::keep(made);
}

// Runs the statements (one a line) and answers what the interpreter and the objects reported.
inline std::vector<std::string> run(const std::string& script)
{
    VprintfCapture capture(0);
    ScrivelInterface::execScript(script, "test");
    std::vector<std::string> lines;
    for (const auto& line : capture.lines)
        lines.push_back(line.second);
    return lines;
}

// A grid of points in one or more fragments (unfragmented when one list is given); each fragment
// carries "CellSize" when cellSize is positive.
inline void addPoints(const Fiber::BundlePtr& bundle, const std::string& name,
                      const std::vector<std::vector<point>>& fragments, double cellSize = 0)
{
    using namespace Fiber;
    const Grid::Ref grid = (*bundle)[0.0]->newGrid(name);
    const RepresentationRef r = grid->makeCartesianRepresentation(3, "");
    const Field::Ref positions((*r)[Fiber::FIBER_POSITIONS]);
    const auto spaced = [cellSize](const Fiber::CreatorRef& creator) {
        if (creator && cellSize > 0)
            creator->setAttribute(
                "CellSize", Kelbo::Attributes::chunk_ref_t(new Kelbo::Chunk<double>(Kelbo::ChunkFill, 1, cellSize)));
    };
    if (fragments.size() == 1) {
        positions->setPersistentData(MemBase::ArrayRef(testarrays::makePoints(fragments[0])), FragmentIDRef(),
                                     Kelbo::Cache::MemCache());
        spaced(positions->getCreator(FragmentIDRef()));
        return;
    }
    for (std::size_t f = 0; f < fragments.size(); ++f)
        spaced(positions->createCreator(MemBase::ArrayRef(testarrays::makePoints(fragments[f])), std::to_string(f), 0,
                                        Kelbo::Cache::MemCache()));
}

// A surface of triangles over points, unfragmented.
inline void addSurface(const Fiber::BundlePtr& bundle, const std::string& name, const std::vector<point>& points,
                       const std::vector<std::uint32_t>& corners)
{
    using namespace Fiber;
    auto triangles = testarrays::makeArray<1, TriangleCell>(MultiIndex<1>(corners.size() / 3));
    for (std::size_t t = 0; t < corners.size() / 3; ++t) {
        TriangleCell cell;
        for (int k = 0; k < 3; ++k)
            cell[k] = corners[t * 3 + k];
        (*triangles)[MultiIndex<1>(t)] = cell;
    }
    TriangularSurface((*bundle)[0.0]->newGrid(name), MemBase::ArrayRef(testarrays::makePoints(points)),
                      MemBase::ArrayRef(triangles), MemBase::ArrayRef());
}

// The text of an object's slot or output (global value), or "(none)".
inline std::string textOf(const std::string& object, const std::string& slot)
{
    const VObjectPtr o = VObject::find(object);
    if (!o)
        return "(no object)";
    if (const SlotPtr s = o->getSlot(slot))
        return s->getValueBase(ValuePoolPtr())->Text();
    if (const ParameterPtr p = o->getOutput(slot))
        return p->getGlobalValue() ? p->getGlobalValue()->Text() : "(unset)";
    return "(none)";
}

inline std::size_t countContaining(const std::vector<std::string>& lines, const std::string& part)
{
    return std::size_t(std::count_if(lines.begin(), lines.end(),
                                     [&](const std::string& l) { return l.find(part) != std::string::npos; }));
}

} // namespace moduletest
