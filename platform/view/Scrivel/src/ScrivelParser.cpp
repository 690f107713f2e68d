// The statement forms (Q is a double quote, which the statement holds literally):
//   # comment                      and empty lines: nothing
//   <>name                         removes the object of that name if there is one
//   QnameQ@QfileQ                  loads the file (relative to the current directory) as `name`
//   Category/Type name             creates an object with that creator
//   obj.slot=QtextQ                sets the slot's value (=>obj.slot=QtextQ: the same, globally)
//   obj.slot{viewer}=QtextQ        sets the value local to the viewer
//   obj.slot(QtypeQ)=QtextQ        sets the slot's value, making a slot of the type if there is none
//   obj.slot.type(property)=QtextQ sets a typed property of the slot
//   obj.slot.property(QtypeQ)=QtextQ  the same
//   obj.property(type)=QtextQ      sets a typed property of the object
//   obj.input=>obj.output          connects an input to an output (or to another input)
//   obj.input=>obj                 connects an input to the object's output of the input's type
//   obj.parameter name             makes the parameter an object of its own
//   name()                         sets the object up
//   <name>                         an explicit request on the object
//   !obj.slot                      triggers the action slot
// Names in object position write a blank as two 0x10 bytes; slot names may hold blanks and dots.
// Everything else passes unchanged, the separators 0x1E and 0x1F of derived names included.
#include "Recorder.hpp"

#include <Scrivel/Scrivel.hpp>

#include <Driftel/TypeNames.hpp>
#include <Driftel/TypedSlotCreator.hpp>
#include <Driftel/VCreatorBase.hpp>
#include <Driftel/VLoader.hpp>
#include <Driftel/VNetwork.hpp>
#include <Driftel/VValueCreator.hpp>
#include <Driftel/Vprintf.hpp>

#include <exception>
#include <string_view>

namespace Wizt {

namespace {

// Turns each pair of 0x10 bytes into one blank, reading from the left; a single 0x10 stays as it
// is. Three in a row therefore give a blank followed by one 0x10.
std::string objectName(std::string_view raw)
{
    std::string name;
    name.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\x10' && i + 1 < raw.size() && raw[i + 1] == '\x10') {
            name += ' ';
            ++i;
        } else {
            name += raw[i];
        }
    }
    return name;
}

bool startsWith(std::string_view s, std::string_view prefix)
{
    return s.substr(0, prefix.size()) == prefix;
}

// The size is compared first because the subtraction would wrap around for a suffix longer than s.
bool endsWith(std::string_view s, std::string_view suffix)
{
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// The result is a view into the same characters, so it is valid only as long as the text behind s.
std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// What a statement could not do; reported by the caller with the statement.
struct Failure {
    // Not derived from std::exception, so exec() can report this text as it stands, while other
    // exceptions get "failed: " in front.
    std::string what;
};

// Never returns, so callers use what they have just checked without a further branch, and
// carryOut() can end in a call to it.
[[noreturn]] void fail(std::string what)
{
    throw Failure{std::move(what)};
}

VObjectPtr needObject(const std::string& name)
{
    VObjectPtr object = VObject::find(name);
    if (!object)
        fail("no object \"" + name + "\"");
    return object;
}

// "obj.rest": the object (up to the first dot) and the rest.
std::pair<VObjectPtr, std::string_view> objectAndRest(std::string_view text)
{
    // Splits at the first dot, so "A.b.c" gives object "A" and rest "b.c": slot names may hold
    // dots, object names in this position may not. The rest is a view into the caller's text. A
    // missing or leading dot is refused before any object is looked up.
    const std::size_t dot = text.find('.');
    if (dot == std::string_view::npos || dot == 0)
        fail("expected object.slot");
    return {needObject(objectName(text.substr(0, dot))), text.substr(dot + 1)};
}

// Looks among the slots only; setValue() and connect() also consider outputs, so they do their own
// search.
SlotPtr needSlot(const VObjectPtr& object, const std::string& slot)
{
    SlotPtr found = object->getSlot(slot);
    if (!found)
        fail("\"" + object->Name() + "\" has no slot \"" + slot + "\"");
    return found;
}

// Null when there is no parameter or it holds no global value, so callers must test before
// comparing. The pointer may outlive the value, since type_info objects last as long as the
// program.
const std::type_info* valueTypeOf(const ParameterPtr& parameter)
{
    const ValueBasePtr& value = parameter ? parameter->getGlobalValue() : ValueBasePtr();
    return value ? &value->getType() : nullptr;
}

// A null value means that the type name is unknown, while ok tells whether the text could be read;
// the null test comes first so that an unknown type is reported as such. Callers convert the text
// here before they change anything.
ValueBasePtr typedValue(const std::string& type, const std::string& text)
{
    bool ok = false;
    ValueBasePtr value = VValueCreator::createValue(type, text, ok);
    if (!value)
        fail("no value type \"" + type + "\"");
    if (!ok)
        fail("a value of type \"" + type + "\" cannot be read from \"" + text + "\"");
    return value;
}

void setProperty(const SlotPtr& slot, const std::string& property, const std::string& type, const std::string& text)
{
    const ValueBasePtr value = typedValue(type, text);
    slot->getParameter()->setProperty(property, value, ValueNotifierRef(), nullptr,
                                      Kelbo::WeakPtrImpl<ValuePool, ValuePool>());
}

// A slot takes precedence over an output of the same name. The pool selects whose value is set:
// assign() passes an empty one for the plain form and the viewer's for the {viewer} form.
void setValue(const VObjectPtr& object, const std::string& slotName, const std::string& text, const ValuePoolPtr& pool)
{
    ParameterPtr parameter;
    if (SlotPtr slot = object->getSlot(slotName))
        parameter = slot->getParameter();
    else
        parameter = object->getOutput(slotName);
    if (!parameter)
        fail("\"" + object->Name() + "\" has no slot \"" + slotName + "\"");
    if (!VNetwork::setParameterValue(parameter, text, pool))
        fail("slot \"" + slotName + "\" cannot read \"" + text + "\"");
}

// The parenthesised part at the end of `left` ("(...)"), with where it begins; npos when none.
std::size_t openingOfFinalParens(std::string_view left)
{
    // For a quoted type the last (" is searched, so parentheses inside the quotes do not matter:
    // a("f(x)") opens at 1. The bound keeps the opening and the closing part from sharing one
    // quote: in a(") open + 2 is 3 and size - 2 is 2, so there is no match. With a("") both are 3,
    // and assign() then refuses the empty type.
    if (!endsWith(left, ")"))
        return std::string_view::npos;
    if (endsWith(left, "\")")) {
        const std::size_t open = left.rfind("(\"");
        return open == std::string_view::npos || open + 2 > left.size() - 2 ? std::string_view::npos : open;
    }
    return left.rfind('(');
}

// Cuts the statement into the part left of =" and the text, then reads the left part by its
// ending: final parentheses first, then a final {viewer}, else a plain slot name. Each branch
// returns or fails, so exactly one of the forms is carried out.
void assign(std::string_view rest, bool globally)
{
    auto [object, tail] = objectAndRest(rest);
    // The assignment is the first `="` outside a quoted type in parentheses.
    std::size_t at = std::string_view::npos;
    // In a("T")="x="y" the type opens at 1 and closes at 4, so i moves to 5 and the search goes on
    // at 6, which is the assignment. The text is then x="y: later quotes and equals signs belong
    // to it, up to the final quote.
    for (std::size_t i = 0; i + 1 < tail.size(); ++i) {
        if (tail[i] == '(' && tail[i + 1] == '"') {
            const std::size_t close = tail.find("\")", i + 2);
            if (close == std::string_view::npos)
                break;
            i = close + 1;
            continue;
        }
        if (tail[i] == '=' && tail[i + 1] == '"') {
            at = i;
            break;
        }
    }
    // The size test keeps the opening quote from counting as the closing one: a=" is refused (3 >
    // 2), while a="" passes (3 > 3 is false) and gives an empty text. The last character is tested
    // here because the => form arrives without that check.
    if (at == std::string_view::npos || at + 2 > tail.size() - 1 || tail.back() != '"')
        fail("expected =\"text\"");
    const std::string_view left = tail.substr(0, at);
    const std::string text(tail.substr(at + 2, tail.size() - at - 3));
    if (left.empty())
        fail("no slot named");

    if (const std::size_t open = openingOfFinalParens(left); open != std::string_view::npos) {
        const std::string_view prefix = left.substr(0, open);
        const bool quoted = left[open + 1] == '"';
        // The lengths drop the delimiters on both sides: a("T") has size 6 and open 1, so one
        // character is taken from 3; p(T) has size 4, so one is taken from 2.
        const std::string inside(quoted ? left.substr(open + 2, left.size() - open - 4)
                                        : left.substr(open + 1, left.size() - open - 2));
        if (prefix.empty() || inside.empty())
            fail("expected a name before and inside the parentheses");
        if (quoted) {
            const std::string slotName(prefix);
            // The whole prefix is tried as a slot name before it is split, because slot names may
            // hold dots. For a.b("T") an existing slot "a.b" wins; otherwise "b" is a property of
            // slot "a". Only a prefix without a dot can lead to a new slot.
            if (SlotPtr slot = object->getSlot(slotName)) {
                // obj.slot("type")="text"
                const std::type_info* type = valueTypeOf(slot->getParameter());
                // An existing slot keeps its type: another type name is refused rather than
                // replacing the slot, and so is a slot without a global value.
                if (!type || !typeIsNamed(*type, inside))
                    fail("slot \"" + slotName + "\" is not of type \"" + inside + "\"");
                if (!VNetwork::setSlotValue(slot, text))
                    fail("slot \"" + slotName + "\" cannot read \"" + text + "\"");
                return;
            }
            const std::size_t dot = prefix.rfind('.');
            if (dot != std::string_view::npos) {
                // obj.slot.property("type")="text"
                setProperty(needSlot(object, std::string(prefix.substr(0, dot))), std::string(prefix.substr(dot + 1)),
                            inside, text);
                return;
            }
            // Two outcomes are told apart: a null result means the type is unknown, while a slot
            // with ok false is already on the object and has to be taken off again.
            bool ok = false;
            const SlotPtr made =
                TypedSlotCreator::createSlot(inside, object.rawptr(), slotName, text, ok, CreationPreferencesPtr(), 0);
            if (!made)
                fail("no slots of type \"" + inside + "\"");
            if (!ok) {
                // A text the new slot cannot read makes no slot.
                object->removeSlot(slotName);
                fail("a slot of type \"" + inside + "\" cannot read \"" + text + "\"");
            }
            return;
        }
        // Here the order is the reverse of the quoted form: s.T(p) and s.p("T") both set property
        // p of type T on slot s. As the last dot separates the type, a type name with a dot needs
        // the quoted form. Without a dot, the parentheses hold the type and the property goes to
        // the object itself.
        const std::size_t dot = prefix.rfind('.');
        if (dot != std::string_view::npos) {
            // obj.slot.type(property)="text"
            setProperty(needSlot(object, std::string(prefix.substr(0, dot))), inside,
                        std::string(prefix.substr(dot + 1)), text);
            return;
        }
        // obj.property(type)="text"
        VNetwork::setObjectProperty(*object, std::string(prefix), typedValue(inside, text));
        return;
    }

    // Both names must be non-empty: s{v} has open + 2 = 3 and size - 1 = 3 and passes, s{} has 3
    // against 2 and fails. The viewer is an object name, so its 0x10 pairs are decoded; the slot
    // name is taken as written.
    if (endsWith(left, "}")) {
        const std::size_t open = left.rfind('{');
        if (open == std::string_view::npos || open == 0 || open + 2 > left.size() - 1)
            fail("expected slot{viewer}");
        if (globally)
            fail("a global value has no viewer");
        setValue(object, std::string(left.substr(0, open)), text,
                 VNetwork::viewerPool(objectName(left.substr(open + 1, left.size() - open - 2))));
        return;
    }
    setValue(object, std::string(left), text, ValuePoolPtr());
}

// The input side must name a slot. The source side is split at its first dot; without one, npos
// makes substr take the whole text as the object's name.
void connect(std::string_view left, std::string_view right)
{
    auto [object, inputName] = objectAndRest(left);
    const SlotPtr input = needSlot(object, std::string(inputName));
    const std::size_t dot = right.find('.');
    const VObjectPtr source = needObject(objectName(right.substr(0, dot)));
    ParameterPtr output;
    if (dot != std::string_view::npos) {
        const std::string outputName(right.substr(dot + 1));
        output = source->getOutput(outputName);
        if (!output)
            if (SlotPtr other = source->getSlot(outputName))
                output = other->getParameter();
        if (!output)
            fail("\"" + source->Name() + "\" has no output \"" + outputName + "\"");
    } else {
        // Only an exact type match counts, and the first in the order of getOutputNames() wins. An
        // input without a value matches nothing, and outputs without one are passed over.
        const std::type_info* wanted = valueTypeOf(input->getParameter());
        for (const std::string& name : source->getOutputNames()) {
            ParameterPtr candidate = source->getOutput(name);
            const std::type_info* type = valueTypeOf(candidate);
            if (wanted && type && *type == *wanted) {
                output = candidate;
                break;
            }
        }
        if (!output)
            fail("\"" + source->Name() + "\" has no output of the input's type");
    }
    if (!input->connect(output))
        fail("the output's type does not match the input's");
}

// All checks come before the creator runs, so a refused statement leaves nothing behind. A name in
// use is never replaced: when a script runs again while its objects exist, its create lines are
// reported and the objects stay.
void create(std::string_view creatorName, std::string_view rawName)
{
    const std::string key(creatorName);
    const std::string name = objectName(rawName);
    if (name.empty())
        fail("no name for the new object");
    if (VObject::find(name))
        fail("an object \"" + name + "\" exists already; it is kept");
    if (!VCreatorBase::find(key))
        fail("no creator \"" + key + "\"");
    const VObjectPtr made = VCreatorBase::createObject(key, name);
    if (!made)
        fail("creator \"" + key + "\" made no object");
    // The local pointer ends with this function, so the network is given the object to hold.
    VNetwork::keep(made);
}

void load(std::string_view statement)
{
    // "name"@"file"
    const std::size_t nameEnd = statement.find('"', 1);
    // For "n"@"f" nameEnd is 2, the three characters from there are "@" with its quotes, and the
    // file is the 7 - 2 - 4 = 1 character at 5. The size test refuses "n"@" (5 < 6), whose last
    // quote is the opening one, and keeps the length below from wrapping around.
    if (nameEnd == std::string_view::npos || statement.substr(nameEnd, 3) != "\"@\"" ||
        statement.size() < nameEnd + 4 || statement.back() != '"')
        fail("expected \"name\"@\"file\"");
    const std::string name = objectName(statement.substr(1, nameEnd - 1));
    const std::string file(statement.substr(nameEnd + 3, statement.size() - nameEnd - 4));
    if (name.empty() || file.empty())
        fail("expected a name and a file");
    if (VObject::find(name))
        fail("an object \"" + name + "\" exists already; it is kept");
    VLoader::LoadSuccess success;
    // For a ".vis" file this runs the whole inner script before returning, so the statements after
    // this one can use the objects it made.
    const VObjectPtr loaded = VLoader::Load(success, file, name);
    // A script that ran makes no object of its own.
    if (!loaded && success.success)
        return;
    if (!loaded)
        fail("nothing loaded from \"" + file + "\"" + (success.reason.empty() ? "" : ": " + success.reason));
    VNetwork::keep(loaded);
}

void trigger(std::string_view rest)
{
    auto [object, slotName] = objectAndRest(rest);
    const SlotPtr slot = needSlot(object, std::string(slotName));
    // The type is checked first because writing "1" to a slot of another type, a number for
    // instance, would change its value instead of triggering anything.
    const std::type_info* type = valueTypeOf(slot->getParameter());
    if (!type || !typeIsNamed(*type, "[Action]"))
        fail("slot \"" + std::string(slotName) + "\" is no action");
    // A new action in the slot is the trigger.
    VNetwork::setSlotValue(slot, "1");
}

} // namespace

bool ScrivelInterface::isOnStartup = false;

// The statement is copied, and the string views used while it is carried out point into that copy.
// The shared text and map are kept as references only.
ScrivelParser::ScrivelParser(const std::string& scriptName, const std::string& statement, std::uint64_t number,
                             std::string& sharedText, const std::map<std::string, std::string>& sharedMap)
    : scriptName_(scriptName), statement_(statement), number_(number), sharedText_(sharedText), sharedMap_(sharedMap)
{
}

ScrivelParser::~ScrivelParser() = default;

void ScrivelParser::report(const std::string& what) const
{
    // Gives, for example, Scrivel: a.vis:3: no object "B": B.text="x". The number is cast because
    // %llu needs exactly that type, which std::uint64_t is not on every platform.
    Vprintf(0, "Scrivel: %s:%llu: %s: %s\n", scriptName_.c_str(), static_cast<unsigned long long>(number_),
            what.c_str(), statement_.c_str());
}

bool ScrivelParser::exec()
{
    // Stands outside the try block on purpose of its contract: what the recorder throws leaves
    // exec() and ends the script, whereas exceptions from carryOut() become a report and false. It
    // gets the statement untrimmed, comment lines included, so throwAt() must match the text with
    // its outer blanks.
    if (ScrivelRecorder* recorder = currentRecorder())
        recorder->record({scriptName_, number_, statement_, ScrivelInterface::isOnStartup});
    try {
        return carryOut();
    } catch (const Failure& f) {
        report(f.what);
    } catch (const std::exception& e) {
        report(std::string("failed: ") + e.what());
    } catch (...) {
        report("failed");
    }
    return false;
}

// Tells the forms apart by their first and last characters, and the order of the tests is part of
// the grammar. A new form has to be placed so that no earlier test claims it.
bool ScrivelParser::carryOut()
{
    const std::string_view s = trimmed(statement_);
    if (s.empty() || s.front() == '#')
        return true;
    // Tested before the single '<', which would take <>A for a request without its closing
    // bracket. Removing a name that has no object also counts as success.
    if (startsWith(s, "<>")) {
        VNetwork::removeObject(objectName(s.substr(2)));
        return true;
    }
    if (s.front() == '<') {
        if (s.size() < 3 || s.back() != '>')
            fail("expected <name>");
        VNetwork::request(needObject(objectName(s.substr(1, s.size() - 2))));
        return true;
    }
    if (s.front() == '!') {
        trigger(s.substr(1));
        return true;
    }
    // Must come before the search for an arrow further down, which would find this one at 0 and
    // take the statement for a connection.
    if (startsWith(s, "=>")) {
        assign(s.substr(2), true);
        return true;
    }
    // A load also ends in a quote, so it has to be recognised by its first character before the
    // assignment test.
    if (s.front() == '"') {
        load(s);
        return true;
    }
    // Comes before the arrow search so that a text may hold an arrow: A.text="x=>y" is an
    // assignment.
    if (s.back() == '"') {
        assign(s, false);
        return true;
    }
    // Splits at the first arrow without trimming, so blanks beside it become part of the names:
    // "A.in => B" looks for a slot named "in ".
    if (const std::size_t arrow = s.find("=>"); arrow != std::string_view::npos) {
        connect(s.substr(0, arrow), s.substr(arrow + 2));
        return true;
    }
    if (endsWith(s, "()")) {
        VNetwork::setup(needObject(objectName(s.substr(0, s.size() - 2))));
        return true;
    }
    // The first blank ends the first word; the rest, trimmed, is the name and may hold more
    // blanks. A slot name with a blank therefore cannot be used in the parameter form.
    if (const std::size_t blank = s.find(' '); blank != std::string_view::npos) {
        const std::string_view first = s.substr(0, blank);
        const std::string_view name = trimmed(s.substr(blank + 1));
        // The dot is tested before the slash, so A.x/y n means slot "x/y" of object "A", and a
        // creator name with a dot is never reached here.
        if (first.find('.') != std::string_view::npos) {
            auto [object, slot] = objectAndRest(first);
            const std::string newName = objectName(name);
            if (newName.empty())
                fail("no name for the parameter's object");
            if (VObject::find(newName))
                fail("an object \"" + newName + "\" exists already; it is kept");
            if (!VNetwork::extractParameter(object, std::string(slot), newName))
                fail("\"" + object->Name() + "\" has no slot \"" + std::string(slot) + "\"");
            return true;
        }
        if (first.find('/') != std::string_view::npos) {
            create(first, name);
            return true;
        }
    }
    // Also reached when the first word has neither a dot nor a slash.
    fail("not a statement");
}

} // namespace Wizt
