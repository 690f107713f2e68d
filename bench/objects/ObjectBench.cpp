// The cost per object of a view script that makes N objects of one network ("Bench/Object oK"),
// sets a slot of each (which finds it by name) and deletes each ("<>oK"), for N from 1e3 to 1e5:
// the same at every N when nothing is quadratic. The peer does the same work on a plain
// std::unordered_map of names to objects (the check for a taken name, the object made with the
// same slot values, found and set, then erased): a floor for what a name lookup costs, not a
// framework. The sides take turns (bench/common/Pairs.hpp); each side's time is the CPU time of its
// thread in the three phases only: every answer is checked after each phase, outside that time.
#include "../common/Pairs.hpp"

#include <Scrivel/Scrivel.hpp>
#include <objectmodel/TypedSlot.hpp>
#include <objectmodel/VCreator.hpp>
#include <Driftel/VNetwork.hpp>
#include <Driftel/Vprintf.hpp>

#include <benchmark/benchmark.h>

#include <charconv>
#include <ctime>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using namespace Wizt;

class Object : public VObject {
public:
    Object(const std::string& name, int order, const CreationPreferencesPtr& preferences)
        : VObject(name, order, preferences), number(this, "number", 1.0, 0), out(this, "out", 2.0, preferences)
    {
    }

    TypedSlot<double> number;
    VOutput<double> out;
};

void setUpOnce()
{
    static const bool done = [] {
        setVprintfSink([](int, const std::string& line) { std::fputs(line.c_str(), stderr); });
        static VCreatorHolder creator =
            VCreatorHolder::make<Object>(VCreatorProperties(VCreatorCategory("Bench"), VCreatorName("Object")), 0);
        registerSlotCreators<double>();
        registerValueCreators<double>();
        return true;
    }();
    (void)done;
}

// One statement per object: "<prefix>oK<suffix>".
std::string script(std::size_t n, const char* prefix, const char* suffix)
{
    std::string text;
    for (std::size_t k = 0; k < n; ++k)
        text.append(prefix).append("o").append(std::to_string(k)).append(suffix).append("\n");
    return text;
}

double numberOf(const VObjectPtr& object)
{
    const SlotPtr slot = object->getSlot("number");
    const auto* value =
        slot ? dynamic_cast<const VValue<double>*>(slot->getParameter()->getGlobalValue().rawptr()) : nullptr;
    return value ? value->value : -1;
}

// Seconds of each phase; the counters are per object, in nanoseconds.
struct Phases {
    double create = 0, find = 0, erase = 0;

    void report(benchmark::State& state, std::size_t n) const
    {
        const double each = 1e9 / double(n) / double(state.iterations());
        state.counters["create_ns"] = create * each;
        state.counters["find_ns"] = find * each;
        state.counters["delete_ns"] = erase * each;
        state.counters["object_ns"] = (create + find + erase) * each;
    }
};

// CPU time of this thread, in seconds: on a loaded machine the wall time also holds the waits for a
// core.
double cpuNow()
{
    timespec t;
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

double since(double start)
{
    return cpuNow() - start;
}

void BM_Network(benchmark::State& state)
{
    setUpOnce();
    const std::size_t n = std::size_t(state.range(0));
    const std::string create = script(n, "Bench/Object ", ""), set = script(n, "", ".number=\"2\""),
                      erase = script(n, "<>", "");
    Phases phases;
    for (auto _ : state) {
        double t = cpuNow();
        ScrivelInterface::execScript(create, "create.vis");
        double made = since(t);
        const std::size_t objects = VObject::getObjects().size();
        if (objects != n) {
            state.SkipWithError(("made " + std::to_string(objects) + " objects").c_str());
            break;
        }

        t = cpuNow();
        ScrivelInterface::execScript(set, "set.vis");
        const double found = since(t);
        bool set = true;
        for (const VObjectPtr& object : VObject::getObjects())
            set = set && numberOf(object) == 2;
        if (!set) {
            state.SkipWithError("an object was not found and set");
            break;
        }

        t = cpuNow();
        ScrivelInterface::execScript(erase, "delete.vis");
        const double erased = since(t);
        const bool gone = VObject::getObjects().empty() && VNetwork::keptObjects().empty();
        if (!gone) {
            state.SkipWithError("an object was not deleted");
            break;
        }
        state.SetIterationTime(made + found + erased);
        phases.create += made, phases.find += found, phases.erase += erased;
    }
    phases.report(state, n);
}

// The peer's object: the same slot values, nothing of the network.
struct PlainObject {
    std::string name;
    double number = 1.0;
    double out = 2.0;
};

// Names as the statements name them, cut from the same texts.
std::vector<std::string> namesIn(const std::string& text, std::size_t skip, std::size_t drop)
{
    std::vector<std::string> names;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        names.push_back(text.substr(at + skip, end - at - skip - drop));
        at = end + 1;
    }
    return names;
}

void BM_HashMap(benchmark::State& state)
{
    const std::size_t n = std::size_t(state.range(0));
    const std::string create = script(n, "Bench/Object ", ""), set = script(n, "", ".number=\"2\""),
                      erase = script(n, "<>", "");
    Phases phases;
    for (auto _ : state) {
        std::unordered_map<std::string, std::unique_ptr<PlainObject>> objects;
        double t = cpuNow();
        for (std::string& name : namesIn(create, 13, 0))
            if (objects.find(name) == objects.end())
                objects.emplace(name, std::make_unique<PlainObject>(PlainObject{name}));
        double made = since(t);
        if (objects.size() != n) {
            state.SkipWithError("not every object was made");
            break;
        }

        t = cpuNow();
        const std::string text = "2";
        for (const std::string& name : namesIn(set, 0, 11)) {
            const auto it = objects.find(name);
            double value = 0;
            if (it != objects.end() && std::from_chars(text.data(), text.data() + text.size(), value).ec == std::errc())
                it->second->number = value;
        }
        const double found = since(t);
        bool set = true;
        for (const auto& object : objects)
            set = set && object.second->number == 2;
        if (!set) {
            state.SkipWithError("an object was not found and set");
            break;
        }

        t = cpuNow();
        for (const std::string& name : namesIn(erase, 2, 0))
            objects.erase(name);
        const double erased = since(t);
        if (!objects.empty()) {
            state.SkipWithError("an object was not deleted");
            break;
        }
        state.SetIterationTime(made + found + erased);
        phases.create += made, phases.find += found, phases.erase += erased;
    }
    phases.report(state, n);
}

} // namespace

int main(int argc, char** argv)
{
    bench::initialize(argc, argv);
    bench::pairs("Objects", {{"network", BM_Network}, {"unordered_map", BM_HashMap}}, {1000, 10000, 100000},
                 [](benchmark::internal::Benchmark* b) { b->UseManualTime()->Unit(benchmark::kMillisecond); });
    return bench::run();
}
