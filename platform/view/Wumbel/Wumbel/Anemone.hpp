#pragma once
// Render-state containers: an Anemone holds tentacles (programs, flags, parameters, vertex
// attributes, painters, text) and draws them when it is waved. Containers are made and held by
// creators over the seagrass of a render basin, so a render object keeps its GPU state per GL
// context and frame after frame.
#include <Kelbo/Cacheable.hpp>
#include <Kelbo/Creator.hpp>
#include <Kelbo/Interface.hpp>
#include <objectmodel/Reference.hpp>
#include <qtarn/Export.hpp>

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Wizt {

class VRenderContext;
class RenderBasin;
class Anemone;

using AnemonePtr = Kelbo::StrongPtr<Anemone, Kelbo::Cacheable>;
// What an Anemone creator is made over: the render basin (GL context) its containers draw in.
using Seagrass = Kelbo::WeakPtrImpl<RenderBasin, RenderBasin>;

class QTARN_API Anemone : public Kelbo::Cacheable {
public:
    // One piece of render state or drawing. `kind` is the number it is inserted under, `mask` the
    // wave masks it answers to.
    class QTARN_API Tentacle : public Kelbo::ReferenceBase<Tentacle> {
    public:
        Tentacle(int kind, uint32_t mask);
        ~Tentacle() override;

        int kind() const { return kind_; }
        uint32_t mask() const { return mask_; }

        virtual void updateValue(VRenderContext& context);
        // Sets the state or draws; the answer says whether that was done.
        virtual bool activate(const Anemone& anemone) = 0;
        // Undoes what activate set.
        virtual bool deactivate(const Anemone& anemone) = 0;
        virtual uint64_t memsize() const;
        virtual unsigned long NumberOfElements() const;
        virtual int getTextureUnit() const;
        virtual int getSamplerType() const;

        // State-setting tentacles (programs, flags, parameters, attributes) are applied before the
        // drawing ones. A state tentacle with a name replaces one of its kind and name when
        // inserted; drawing tentacles are never replaced.
        virtual bool isStateSetting() const;
        virtual std::string getName() const;

    private:
        const int kind_;
        const uint32_t mask_;
    };
    using TentaclePtr = Kelbo::StrongPtr<Tentacle, Tentacle>;

    // A tentacle whose kind number is fixed by its class.
    template <int Kind> class SpecializedTentacle : public Tentacle {
    public:
        static constexpr int KindNumber = Kind;
        explicit SpecializedTentacle(uint32_t mask = ~uint32_t(0)) : Tentacle(Kind, mask) {}
    };

    Anemone();
    // `creature` is the creator the container belongs to (held weakly).
    explicit Anemone(const Kelbo::WeakPtrImpl<Kelbo::Creature, Kelbo::Creature>& creature);
    ~Anemone() override;

    const std::string& getName() const { return name_; }
    void setName(const std::string& name) { name_ = name; }
    Kelbo::WeakPtrImpl<Kelbo::Creature, Kelbo::Creature> getCreature() const { return creature_; }

    // Drops every tentacle.
    void clear();
    // Takes a live tentacle under its kind number; false for an empty or dead one. A named state
    // tentacle replaces the earlier one of the same kind and name where that one stood.
    bool insertTentacle(int kind, const TentaclePtr& tentacle);
    // Typed insertion: a weak reference to the inserted tentacle, empty when the reference is
    // empty or dead or the container refused it. Instantiated by the code that uses it.
    template <class T> Kelbo::WeakPtrImpl<T, Tentacle> insert(const Kelbo::WeakPtrImpl<T, Tentacle>& tentacle);

    // Applies the state tentacles answering `mask`, then activates the drawing ones, each group in
    // insertion order, and undoes everything in reverse. Tentacles may change the container while
    // it waves; the wave goes on with the list it began with.
    void wave(uint32_t mask = ~uint32_t(0)) const;

    // The live tentacle of a kind and name, or an empty reference.
    TentaclePtr find(int kind, const std::string& name) const;
    std::size_t size() const;
    std::vector<std::pair<int, TentaclePtr>> tentacles() const;

private:
    mutable std::mutex mutex_;
    std::string name_;
    Kelbo::WeakPtrImpl<Kelbo::Creature, Kelbo::Creature> creature_;
    std::vector<std::pair<int, TentaclePtr>> tentacles_;
};

// The creator class of containers: a creature of the core library with an interface container.
class QTARN_API AnemoneCreatorBase : public Kelbo::CreatorBase<Anemone>, public Kelbo::Intercube {
public:
    AnemoneCreatorBase();
    ~AnemoneCreatorBase() override;
};

// Holds one container, given at construction (possibly empty), for a render basin.
class QTARN_API AnemoneBasicCreator : public Kelbo::AlzheimerCreator<Anemone, AnemoneCreatorBase> {
public:
    AnemoneBasicCreator(const Seagrass& seagrass, const AnemonePtr& first);
    ~AnemoneBasicCreator() override;

    // Answers the held container; nothing new is made here.
    data_ref_t produce() override;
    const Seagrass& getSeagrass() const { return seagrass_; }

protected:
    using Kelbo::Creator<Anemone, AnemoneCreatorBase>::hold;

private:
    Seagrass seagrass_;
};

// How a creator prepares a container it has just made: not at all.
struct DefaultAnemoneInitializer {
    static void initialize(Anemone&) {}
};

// Makes one container on demand and holds it (its code comes with the render objects that use it).
template <class Initializer> class AnemoneCreator;

} // namespace Wizt
