#pragma once
// Values made from text by type name: every deliverable registers one creator per value type.
//
// The registry holds creators by weak reference only (they live in static storage), keeps a
// second registration of a name made by another deliverable, and forgets a creator's entries when
// the creator goes, so unloading one deliverable leaves the others' creators in place.
#include <objectmodel/Reference.hpp>
#include <Driftel/VValueBase.hpp>
#include <qtarn/Export.hpp>

#include <string>
#include <vector>

namespace Wizt {

class QTARN_API VValueCreator : public Kelbo::ReferenceBase<VValueCreator> {
public:
    VValueCreator();
    ~VValueCreator() override;

    // A new value made from text; ok tells whether the text was accepted. The value has no strong
    // holder yet: the caller takes the first one.
    virtual Kelbo::WeakPtrImpl<VValueBase, VValueBase> create(const std::string& text, bool& ok) = 0;

    // Throws std::invalid_argument for an empty name or a creator that is not alive. Registering
    // the same creator under the same name again changes nothing.
    static void registerCreator(const Kelbo::WeakPtrImpl<VValueCreator, VValueCreator>& creator,
                                const std::string& typeName);

    // The creator that answers for a type name: the earliest registration still alive.
    static Kelbo::WeakPtrImpl<VValueCreator, VValueCreator> findCreator(const std::string& typeName);

    // The registry's calling side: a value of the named type made from text, held strongly.
    // Empty (and ok false) when no creator is registered under the name.
    static Kelbo::StrongPtr<VValueBase, VValueBase> createValue(const std::string& typeName, const std::string& text,
                                                                bool& ok);

    struct Registration {
        std::string typeName;
        const VValueCreator* creator;
    };
    // Every live registration, in the order they were made.
    static std::vector<Registration> registrations();

    // Sees every registration before it is stored and may refuse it by throwing.
    class QTARN_API RegistrationObserver {
    public:
        virtual ~RegistrationObserver();
        virtual void registering(const std::string& typeName, const VValueCreator* creator) = 0;
    };
    // Installs an observer (nullptr removes it); returns the previous one.
    static RegistrationObserver* setRegistrationObserver(RegistrationObserver* observer);
};

} // namespace Wizt
