/*
 * Turns named choices, flag lists and shared selections into text and back. Each reader builds its
 * result in a local value and hands it over only once the whole text has been accepted, so a
 * rejected text leaves the caller's value alone. Choices go through one brace parser, and the
 * selection reader runs the choice reader on a fresh value before it allocates an object.
 */
#include <Kravo/ChoiceValues.hpp>

#include <algorithm>

namespace Wizt {

namespace {
// "current{a}{b}": false for unbalanced or nested braces and for an empty current choice.
bool readChoice(const std::string& text, Enum& out)
{
    const std::size_t open = text.find('{');
    Enum read;
    // Without a brace, open is npos and substr takes the whole text: "Z" reads as the value "Z"
    // with no choices, and the loop below does not run.
    read.value = text.substr(0, open);
    if (read.value.empty() || read.value.find('}') != std::string::npos)
        return false;
    for (std::size_t at = open; at != std::string::npos && at < text.size();) {
        if (text[at] != '{')
            return false;
        const std::size_t close = text.find('}', at + 1);
        if (close == std::string::npos)
            return false;
        std::string choice = text.substr(at + 1, close - at - 1);
        // The search stops at the first '}', so "{a{b}" yields "a{b" and nesting shows up here as
        // a leftover '{'. An empty pair "{}" passes and adds an empty choice.
        if (choice.find('{') != std::string::npos)
            return false;
        read.choices.push_back(std::move(choice));
        at = close + 1;
    }
    out = std::move(read);
    return true;
}

bool isChoice(const Enum& e, const std::string& value)
{
    return std::find(e.choices.begin(), e.choices.end(), value) != e.choices.end();
}
} // namespace

std::string VValueTrait<Enum>::Text(const Enum& v)
{
    std::string out = v.value;
    for (const std::string& c : v.choices)
        out += '{' + c + '}';
    return out;
}

bool VValueTrait<Enum>::setValueFromText(Enum& v, const std::string& text)
{
    Enum read;
    if (!readChoice(text, read))
        return false;
    if (read.choices.empty()) {
        // The current choice alone: one of those the value has, when it has any.
        if (!v.choices.empty() && !isChoice(v, read.value))
            return false;
        // The list of choices stays: "Y" read into "X{X}{Y}" gives "Y{X}{Y}".
        v.value = read.value;
        return true;
    }
    if (!isChoice(read, read.value))
        return false;
    v = std::move(read);
    return true;
}

bool FlagList::has(const std::string& flag) const
{
    return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

std::string VValueTrait<FlagList>::Text(const FlagList& v)
{
    std::string out;
    for (const std::string& f : v.flags)
        out += " -" + f;
    return out;
}

bool VValueTrait<FlagList>::setValueFromText(FlagList& v, const std::string& text)
{
    FlagList read;
    std::size_t at = 0;
    while (true) {
        at = text.find_first_not_of(" \t", at);
        if (at == std::string::npos)
            break;
        // The last flag has no blank after it; min turns that npos into the text's length. In "
        // -f5", at is 1 and end is 4, which leaves "f5".
        const std::size_t end = std::min(text.find_first_of(" \t", at), text.size());
        if (text[at] != '-' || end - at < 2)
            return false;
        std::string flag = text.substr(at + 1, end - at - 1);
        // A repeated flag keeps its first place: " -a -b -a" reads as " -a -b".
        if (!read.has(flag))
            read.flags.push_back(std::move(flag));
        at = end;
    }
    v = std::move(read);
    return true;
}

StringSelection::StringSelection() : Kelbo::ReferenceBase<StringSelection>(this) {}
StringSelection::StringSelection(const Enum& c) : Kelbo::ReferenceBase<StringSelection>(this), choice(c) {}
StringSelection::~StringSelection() = default;

std::string VValueTrait<StringSelectionPtr>::Text(const StringSelectionPtr& v)
{
    const StringSelection* s = v.rawptr();
    return s ? VValueTrait<Enum>::Text(s->choice) : std::string("(null)");
}

bool VValueTrait<StringSelectionPtr>::setValueFromText(StringSelectionPtr& v, const std::string& text)
{
    if (text.empty() || text == "(null)") {
        v.reset();
        return true;
    }
    // Starts without choices, so a lone name is accepted whatever the old selection offered.
    Enum choice;
    if (!VValueTrait<Enum>::setValueFromText(choice, text))
        return false;
    // Replaces the pointer rather than editing the object, so other holders of the old selection
    // keep their choice.
    v = StringSelectionPtr(new StringSelection(choice));
    return true;
}

} // namespace Wizt
