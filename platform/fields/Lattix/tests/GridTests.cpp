// Grids: skeletons, charts, representations and the field lookup by name.
#include <Lattix/Grid.hpp>

#include <gtest/gtest.h>

using namespace Fiber;

namespace {

// Walks one name through its states in order: unknown, identifier only, field made. The order
// matters, because the lookups further down make the field that the earlier expectations need to
// be absent.
TEST(Representation, LookupByNameMakesAFieldOnceAndFindsItAfterwards)
{
    Grid::Ref grid(new Grid("g"));
    RepresentationRef rep = grid->makeCartesianRepresentation(3, "");
    EXPECT_FALSE(rep->findFieldID("Positions"));
    EXPECT_FALSE(rep->Positions());
    // Addresses are compared, so a missing field has to come back as a reference to the one shared
    // null field, not to some equal temporary.
    EXPECT_EQ(&rep->Positions(), &Field::NullPtrField());

    FieldIDRef id = rep->createFieldID("Positions");
    ASSERT_TRUE(id);
    EXPECT_EQ(id->name(), "Positions");
    EXPECT_EQ(rep->getNumberOfFields(), 0u); // an identifier alone makes no field

    // Three routes to one field: the static lookup, the subscript on the representation and the
    // subscript on its reference. Each result is copied into a local because the proxy is a
    // temporary that ends with the statement.
    const Field::Ref first(static_cast<const Field::Ref&>(Representation::lookup(rep, "Positions")));
    const Field::Ref again(static_cast<const Field::Ref&>((*rep)["Positions"]));
    const Field::Ref throughReference(static_cast<const Field::Ref&>(rep["Positions"]));
    EXPECT_EQ(first.getPtrValue(), throughReference.getPtrValue());
    ASSERT_TRUE(first);
    EXPECT_EQ(first.getPtrValue(), again.getPtrValue());
    EXPECT_EQ(first->name(), "Positions");
    // Three lookups by one name leave a count of one, so the later two found what the first had
    // made.
    EXPECT_EQ(rep->getNumberOfFields(), 1u);
    EXPECT_EQ(rep->Positions().getPtrValue(), first.getPtrValue());
    // Creating an identifier for a name that has one gives back the existing object, not a second
    // one.
    EXPECT_EQ(rep->findFieldID("Positions").getPtrValue(), rep->createFieldID("Positions").getPtrValue());
    // The field shares the grid's fragment identifiers.
    EXPECT_EQ(first->getFragmentIDCollection().getPtrValue(), grid->getFragmentIDCollection().getPtrValue());
}

TEST(Representation, LookupOnAMissingOrDeadRepresentationGivesTheEmptyProxy)
{
    FieldProxy none = Representation::lookup(RepresentationRef(), "Positions");
    EXPECT_TRUE(!none);
    EXPECT_TRUE(!RepresentationRef()["Positions"]);
    EXPECT_EQ(&static_cast<const Field::Ref&>(none), &Field::NullPtrField());

    // Declared outside the block so that it outlives the representation. No grid holds this
    // representation, so it ends with `rep`, and the lookup below starts from a reference made out
    // of an expired weak one.
    Kelbo::WeakPtrImpl<Representation, Ownable<Field>::Container> weak;
    {
        RepresentationRef rep(new Representation("Chart:Cartesian", FragmentIDCollectionRef()));
        weak = rep;
    }
    FieldProxy dead = Representation::lookup(RepresentationRef(weak), "Positions");
    EXPECT_TRUE(!dead);
}

TEST(Representation, FieldsIterateInTheOrderTheyWereMade)
{
    RepresentationRef rep(new Representation("Chart:Cartesian", FragmentIDCollectionRef()));
    // The subscript is used for its side effect of making the field, so the order of this list is
    // the order of creation. Sorted by name, Classification would come first, which is how the
    // test tells the two orders apart.
    for (const char* n : {"Positions", "Classification", "Intensity"})
        (*rep)[n];
    struct Names : FieldIterator {
        std::vector<std::string> seen;
        bool apply(const FieldID& id, const Field& f) override
        {
            EXPECT_EQ(id.name(), f.name());
            seen.push_back(id.name());
            // True after the first field and false after the second, which asks the iteration to
            // stop. Intensity must therefore never reach `seen`, and iterate must hand the false
            // on to its caller.
            return seen.size() < 2;
        }
    } names;
    EXPECT_FALSE(rep->iterate(names));
    EXPECT_EQ(names.seen, (std::vector<std::string>{"Positions", "Classification"}));
}

TEST(Grid, FindsSkeletonsChartsRepresentationsAndPositions)
{
    Grid::Ref grid(new Grid("raster"));
    EXPECT_FALSE(grid->findVertices(-1));
    EXPECT_FALSE(grid->getCartesianRepresentation(""));
    // The finer skeleton is made first on purpose: findVertices(-1) must give the one with the
    // lower second number, 2, whatever the order of creation.
    SkeletonRef fine = grid->makeSkeleton(SkeletonID(0, 5));
    SkeletonRef coarse = grid->makeSkeleton(SkeletonID(0, 2));
    SkeletonRef cells = grid->makeSkeleton(SkeletonID(3, 2));
    EXPECT_EQ(grid->findVertices(-1).getPtrValue(), coarse.getPtrValue());
    EXPECT_EQ(grid->findVertices(5).getPtrValue(), fine.getPtrValue());
    EXPECT_FALSE(grid->findVertices(3));
    // A limit of 256 admits both 5 and 2 and the higher wins; a limit of 4 rules out 5 and leaves
    // 2; a limit of 1 leaves nothing.
    EXPECT_EQ(grid->findHighestHomogenousVertexRefinement(256).getPtrValue(), fine.getPtrValue());
    EXPECT_EQ(grid->findHighestHomogenousVertexRefinement(4).getPtrValue(), coarse.getPtrValue());
    EXPECT_FALSE(grid->findHighestHomogenousVertexRefinement(1));
    EXPECT_EQ(cells->getName(), "Skeleton_3_2");

    RepresentationRef rep = grid->makeCartesianRepresentation(3, "");
    ChartRef chart = grid->findChart<CartesianChart3D>("");
    ASSERT_TRUE(chart);
    EXPECT_EQ(chart->getName(), "Cartesian");
    EXPECT_EQ(grid->findCartesianChart("Cartesian").getPtrValue(), chart.getPtrValue());
    // The representation was asked of the grid, not of a skeleton, and has to land on the vertex
    // skeleton that findVertices(-1) gives.
    EXPECT_EQ((*coarse)(*chart).getPtrValue(), rep.getPtrValue());
    EXPECT_EQ(grid->getCartesianRepresentation("").getPtrValue(), rep.getPtrValue());
    // A representation alone gives no positions; the field exists only after the subscript on the
    // next line.
    EXPECT_FALSE(grid->CartesianPositions());
    (*rep)[FIBER_POSITIONS];
    ASSERT_TRUE(grid->CartesianPositions());
    EXPECT_EQ(grid->getPositions(chart->getChartID(), coarse).getPtrValue(), grid->CartesianPositions().getPtrValue());
    // Positions belong to a pair of chart and skeleton, so those made on `coarse` must not show up
    // for `fine` in the same chart.
    EXPECT_FALSE(grid->getPositions(chart->getChartID(), fine));

    // A skeleton represented over another: cells over vertices.
    RepresentationRef layout = cells->makeRepresentation(*coarse);
    EXPECT_EQ((*cells)(*coarse).getPtrValue(), layout.getPtrValue());
    EXPECT_FALSE((*cells)(*chart));
}

TEST(Grid, FieldsOfARegularlyLaidOutSkeletonAreRegularlyFragmented)
{
    Grid::Ref grid(new Grid("raster"));
    SkeletonRef vertices = grid->makeSkeleton(SkeletonID(0, 2));
    // Set before the field is made, since an object's class is fixed at its construction and the
    // cast below checks that class.
    vertices->setRegularLayoutRank(3);
    RepresentationRef rep = vertices->makeRepresentation(*grid->makeCartesianChart(""));
    const Field::Ref f(static_cast<const Field::Ref&>((*rep)["Height"]));
    EXPECT_NE(dynamic_cast<RegularlyFragmentedField<3>*>(f.getPtrValue()), nullptr);
    // The counterpart: same kind of chart and same field name, but on a skeleton whose layout rank
    // is not set.
    RepresentationRef plain = grid->makeSkeleton(SkeletonID(0, 0))->makeRepresentation(*grid->makeCartesianChart(""));
    const Field::Ref g(static_cast<const Field::Ref&>((*plain)["Height"]));
    EXPECT_EQ(dynamic_cast<RegularlyFragmentedField<3>*>(g.getPtrValue()), nullptr);
}

} // namespace
