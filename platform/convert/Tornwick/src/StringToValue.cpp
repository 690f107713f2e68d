// The text-to-value conversions of the column-text converter, and the report of a bad line.
#include <Tornwick/ColumnAsciiToPointCloudF5.hpp>
#include <Tornwick/ColumnText.hpp>

#include <Kelbo/Console.hpp>

#include <algorithm>
#include <iostream>
#include <type_traits>

namespace Tornwick {

namespace {

void showBadWord(std::string_view word)
{
    // Built once at its size: a word may be as long as the file.
    std::string line;
    line.reserve(3 + word.size());
    line += "-->";
    line += word;
    Kelbo::Console::writeLine(line);
}

void showBadLineStart()
{
    std::cout << "Bad line at: " << std::endl;
}

// The words at the first `components` source columns into value[0], value[1], ...; a word that is
// no value, or a source column past the words, shows the line.
template <class T> bool convert(std::vector<std::string>& words, const std::vector<unsigned int>& sources,
                                std::size_t components, T* value)
{
    for (std::size_t k = 0; k < components; ++k)
        if (k >= sources.size() || sources[k] >= words.size() || !columntext::wordValue(words[sources[k]], value[k])) {
            showBadLine(words);
            return false;
        }
    return true;
}

template <class T> bool convertScalar(std::vector<std::string>& words, std::vector<unsigned int>& sources, T& value)
{
    const bool ok = convert(words, sources, 1, &value);
    if (!ok)
        value = T(0);
    return ok;
}

// A point, vector or colour takes at most three words; with no source column it stays as it is.
template <class V> bool convertComponents(std::vector<std::string>& words, std::vector<unsigned int>& sources, V& value)
{
    using Component = std::remove_reference_t<decltype(value[0])>;
    Component c[3] = {value[0], value[1], value[2]};
    const bool ok = convert(words, sources, std::min<std::size_t>(sources.size(), 3), c);
    if (!ok)
        c[0] = c[1] = c[2] = Component(0);
    for (int k = 0; k < 3; ++k)
        value[k] = c[k];
    return ok;
}

} // namespace

bool StringToValue(std::vector<std::string>& words, std::vector<unsigned int>& sources, unsigned int& value)
{
    return convertScalar(words, sources, value);
}

bool StringToValue(std::vector<std::string>& words, std::vector<unsigned int>& sources, float& value)
{
    return convertScalar(words, sources, value);
}

bool StringToValue(std::vector<std::string>& words, std::vector<unsigned int>& sources, int& value)
{
    return convertScalar(words, sources, value);
}

bool StringToValue(std::vector<std::string>& words, std::vector<unsigned int>& sources, unsigned char& value)
{
    return convertScalar(words, sources, value);
}

bool StringToValue(std::vector<std::string>& words, std::vector<unsigned int>& sources, unsigned short& value)
{
    return convertScalar(words, sources, value);
}

bool StringToValue(std::vector<std::string>& words, std::vector<unsigned int>& sources, double& value)
{
    return convertScalar(words, sources, value);
}

bool StringToValue(std::vector<std::string>& words, std::vector<unsigned int>& sources, rgb& value)
{
    return convertComponents(words, sources, value);
}

bool StringToValue(std::vector<std::string>& words, std::vector<unsigned int>& sources,
                   Eagle::FixedArray<double, 3>& value)
{
    return convertComponents(words, sources, value);
}

void showBadLine(std::vector<std::string>& words)
{
    showBadLineStart();
    for (const std::string& w : words)
        showBadWord(w);
}

void columntext::showBadLine(std::string_view line, char delimiter)
{
    showBadLineStart();
    forEachWord(line, delimiter, [](std::string_view w) {
        showBadWord(w);
        return true;
    });
}

} // namespace Tornwick
