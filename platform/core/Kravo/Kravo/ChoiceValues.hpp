#pragma once
// The choice values of the view scripts: a choice among named ones ("Z{X}{Y}{Z}"), a list of flags
// (" -f5 -laz -txt"), and a counted selection of texts that slots hold by reference.
#include <objectmodel/Reference.hpp>
#include <objectmodel/ValueRules.hpp>
#include <qtarn/Export.hpp>

#include <string>
#include <vector>

namespace Wizt {

// The current choice and every choice there is.
struct QTARN_API Enum {
    std::string value;
    std::vector<std::string> choices;

    bool operator==(const Enum& other) const { return value == other.value && choices == other.choices; }
};

// "current{first}{second}...": the current choice, then every choice in braces. Reading the
// current choice alone picks one of the choices the value has; a current choice that is not among
// the choices, an empty one and unbalanced braces are rejected.
template <> struct QTARN_API VValueTrait<Enum> {
    static std::string Text(const Enum& v);
    static bool setValueFromText(Enum& v, const std::string& text);
};

// Flags that are set, each named once, in the order given.
struct QTARN_API FlagList {
    std::vector<std::string> flags;

    bool operator==(const FlagList& other) const { return flags == other.flags; }
    bool has(const std::string& flag) const;
};

// " -first -second": every flag after a blank and a dash; the empty text is no flag. A word
// without its dash, or a dash without a name, is rejected.
template <> struct QTARN_API VValueTrait<FlagList> {
    static std::string Text(const FlagList& v);
    static bool setValueFromText(FlagList& v, const std::string& text);
};

// A selection among texts, shared by reference between the slots that hold it.
class QTARN_API StringSelection : public Kelbo::ReferenceBase<StringSelection> {
public:
    StringSelection();
    explicit StringSelection(const Enum& choice);
    ~StringSelection() override;

    Enum choice;
};

using StringSelectionPtr = Kelbo::StrongPtr<StringSelection, StringSelection>;

// The text of the selection's choice (as Enum); "" and "(null)" read as no selection, any other
// text makes a new selection.
template <> struct QTARN_API VValueTrait<StringSelectionPtr> {
    static std::string Text(const StringSelectionPtr& v);
    static bool setValueFromText(StringSelectionPtr& v, const std::string& text);
};

template <> struct ValueRules<Enum> : TraitText<Enum>, PlainCopy<Enum>, ValueInitial<Enum> {
    static bool equal(const Enum& a, const Enum& b) { return a == b; }
};

template <> struct ValueRules<FlagList> : TraitText<FlagList>, PlainCopy<FlagList>, ValueInitial<FlagList> {
    static bool equal(const FlagList& a, const FlagList& b) { return a == b; }
};

template <> struct ValueRules<StringSelectionPtr> : SharedReferenceRules<StringSelection, StringSelection> {
};

} // namespace Wizt
