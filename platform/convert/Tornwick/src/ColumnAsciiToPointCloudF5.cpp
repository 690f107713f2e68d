// The converter's set-up: its type table and columns.
#include <Tornwick/ColumnAsciiToPointCloudF5.hpp>

#include <algorithm>
#include <array>
#include <utility>

namespace Tornwick {

namespace {

template <std::size_t I> void appendColumn(ColumnAsciiToPointCloudF5::Columns& columns, const std::string& name,
                                           const std::vector<unsigned int>& sources)
{
    // The list is picked by position, not by value type, so two column types sharing a value type
    // would still be kept apart.
    auto& list = std::get<I>(columns);
    list.emplace_back();
    list.back().name = name;
    list.back().sourceColumns = sources;
}

using Append = void (*)(ColumnAsciiToPointCloudF5::Columns&, const std::string&, const std::vector<unsigned int>&);

// Turns the indices into a table of functions: 0, 1, 2 give appendColumn<0>, <1>, <2>, so a
// run-time number can select a tuple position fixed at compile time.
template <std::size_t... I> constexpr auto appenders(std::index_sequence<I...>)
{
    return std::array<Append, sizeof...(I)>{&appendColumn<I>...};
}

} // namespace

ColumnAsciiToPointCloudF5::ColumnAsciiToPointCloudF5(bool defaultColumn)
    : types_{{"point", Point}, {"tvector", TVector}, {"double", Double}, {"float", Float}, {"int", Int},
             {"uint8", UInt8}, {"uint16", UInt16},   {"uint32", UInt32}, {"rgb", RGB}}
{
    // The conversion fails without a point column named "positions"; when this flag is false, the
    // caller must add one.
    if (defaultColumn) {
        // The default column does not raise the highest source column.
        appendColumn<Point>(columns_, "positions", {0, 1, 2});
        delimiter_ = ' ';
    }
}

ColumnAsciiToPointCloudF5::~ColumnAsciiToPointCloudF5() = default;

std::string ColumnAsciiToPointCloudF5::addColumn(std::string& type, std::string& name,
                                                 std::vector<unsigned int>& sourceColumns)
{
    const auto t = types_.find(type);
    if (t == types_.end())
        return "type not supported: " + type;
    static constexpr auto append = appenders(std::make_index_sequence<std::tuple_size<Columns>::value>());
    // The type's enumerator doubles as its position in the Columns tuple, so both must keep the
    // same order.
    append.at(std::size_t(t->second))(columns_, name, sourceColumns);
    // Sources {9, 10, 11} raise a highest source of 8 to 11; an empty list leaves it as it was.
    for (const unsigned int s : sourceColumns)
        highestSource_ = std::max(highestSource_, s);
    // Empty means success; a repeated name passes here and fails once the conversion sets up its
    // fields.
    return std::string();
}

} // namespace Tornwick
