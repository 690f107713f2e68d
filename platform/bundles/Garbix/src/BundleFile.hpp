#pragma once
// Reading and writing bundle files (layout: docs/bundle-format.md).
#include <Garbix/Bundle.hpp>

#include <map>
#include <memory>
#include <string>

namespace Fiber::bundlefile {

// What a file holds, read and checked completely before anything of it reaches a bundle.
struct Contents;

// Reads a file's structure, and with lazy false also all its data. Throws std::exception with the
// reason when the file cannot be read or is not a bundle file.
std::shared_ptr<Contents> read(const std::string& file, bool lazy);

// Puts what was read into the bundle (see Bundle::load for the merge). Only allocation can fail.
void apply(const Contents& contents, Bundle& bundle);

// Writes the slices to the file by way of a new file beside it (and of each external file),
// renamed over the target only when everything is written. Throws with the reason on failure,
// leaving every target as it was.
void write(const std::map<double, SliceRef>& slices, const std::string& file, const StorageTransformations* storage,
           const ProgressRef& progress);

// Calls f(field) for every field of the slices.
template <class F> void forEachField(const std::map<double, SliceRef>& slices, F&& f)
{
    for (const auto& s : slices)
        if (s.second)
            for (const auto& g : s.second->getGrids())
                if (g.second)
                    for (const auto& sk : g.second->getSkeletons())
                        for (const auto& r : sk.second->getRepresentations())
                            for (const auto& field : r.second->getFields())
                                if (field.second)
                                    f(*field.second);
}

// Calls f(creator) for every creator of every field: the fragments' and the unfragmented data's.
template <class F> void forEachCreator(const std::map<double, SliceRef>& slices, F&& f)
{
    forEachField(slices, [&f](const Field& field) {
        for (const auto& id : field.getFragmentIDs())
            if (const CreatorRef c = field.getCreator(id))
                f(c);
        if (const CreatorRef c = field.getUnfragmentedCreator())
            f(c);
    });
}

} // namespace Fiber::bundlefile
