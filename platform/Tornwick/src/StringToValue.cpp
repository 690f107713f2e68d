// The text-to-value conversions of the column-text converter, and the report of a bad line.
#include <Tornwick/ColumnAsciiToPointCloudF5.hpp>

#include <Kelbo/Console.hpp>

#include <cctype>
#include <cstdint>
#include <iostream>
#include <limits>
#include <stdexcept>

namespace Tornwick {

namespace {

// The word at the k-th source column; a source column past the words is a rejected word.
const std::string& word(const std::vector<std::string>& words, const std::vector<unsigned int>& sources, std::size_t k)
{
    if (k >= sources.size() || sources[k] >= words.size())
        throw std::out_of_range("source column past the words");
    return words[sources[k]];
}

// std::stol and std::stoul with a long of 32 bits, as the files' writers have it: beyond its range
// a word is out of range on every platform.
long stol32(const std::string& text)
{
    const long long v = std::stoll(text, nullptr, 10);
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        throw std::out_of_range("stol");
    return long(v);
}

unsigned long stoul32(const std::string& text)
{
    const unsigned long long v = std::stoull(text, nullptr, 10);
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    if (i < text.size() && text[i] == '-') {
        // A minus sign negates in the unsigned type: "-1" is the largest value, as long as the
        // number itself fits.
        const unsigned long long magnitude = v == 0 ? 0 : ~v + 1;
        if (magnitude > std::numeric_limits<uint32_t>::max())
            throw std::out_of_range("stoul");
        return static_cast<uint32_t>(0u - static_cast<uint32_t>(magnitude));
    }
    if (v > std::numeric_limits<uint32_t>::max())
        throw std::out_of_range("stoul");
    return static_cast<unsigned long>(v);
}

// Converts with f; a standard exception shows the line and zeroes the value.
template <class T, class F> bool convert(std::vector<std::string>& words, T& value, const T& zero, F&& f)
{
    try {
        f();
        return true;
    } catch (const std::exception&) {
        showBadLine(words);
        value = zero;
        return false;
    }
}

template <class V> V zeroOf()
{
    V v;
    for (int k = 0; k < V::size(); ++k)
        v[k] = 0;
    return v;
}

} // namespace

bool StringToValue(std::vector<std::string>& words, std::vector<unsigned int>& sources, unsigned int& value)
{
    return convert(words, value, 0u, [&] { value = static_cast<unsigned int>(stoul32(word(words, sources, 0))); });
}

bool StringToValue(std::vector<std::string>& words, std::vector<unsigned int>& sources, float& value)
{
    return convert(words, value, 0.0f, [&] { value = std::stof(word(words, sources, 0)); });
}

bool StringToValue(std::vector<std::string>& words, std::vector<unsigned int>& sources, int& value)
{
    return convert(words, value, 0, [&] { value = std::stoi(word(words, sources, 0), nullptr, 10); });
}

bool StringToValue(std::vector<std::string>& words, std::vector<unsigned int>& sources, unsigned char& value)
{
    return convert(words, value, static_cast<unsigned char>(0),
                   [&] { value = static_cast<unsigned char>(std::stoi(word(words, sources, 0), nullptr, 10)); });
}

bool StringToValue(std::vector<std::string>& words, std::vector<unsigned int>& sources, unsigned short& value)
{
    return convert(words, value, static_cast<unsigned short>(0),
                   [&] { value = static_cast<unsigned short>(stol32(word(words, sources, 0))); });
}

bool StringToValue(std::vector<std::string>& words, std::vector<unsigned int>& sources, double& value)
{
    return convert(words, value, 0.0, [&] { value = std::stod(word(words, sources, 0)); });
}

bool StringToValue(std::vector<std::string>& words, std::vector<unsigned int>& sources, rgb& value)
{
    return convert(words, value, zeroOf<rgb>(), [&] {
        for (std::size_t k = 0; k < sources.size() && k < 3; ++k)
            value[int(k)] = static_cast<unsigned char>(stol32(word(words, sources, k)));
    });
}

bool StringToValue(std::vector<std::string>& words, std::vector<unsigned int>& sources,
                   Eagle::FixedArray<double, 3>& value)
{
    return convert(words, value, zeroOf<Eagle::FixedArray<double, 3>>(), [&] {
        for (std::size_t k = 0; k < sources.size() && k < 3; ++k)
            value[int(k)] = std::stod(word(words, sources, k));
    });
}

void showBadLine(std::vector<std::string>& words)
{
    std::cout << "Bad line at: " << std::endl;
    for (const std::string& w : words)
        Kelbo::Console() << "-->" << w;
}

} // namespace Tornwick
