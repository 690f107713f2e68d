#pragma once
// Text conversion of value types. Each library specialises the trait for the types it owns;
// a type without a specialisation has no text form and cannot be made into a value.
#include <qtarn/Export.hpp>

#include <string>

namespace Wizt {

template <class T> struct VValueTrait;

// Numbers in decimal or exponent form; the text must hold one number and nothing else.
template <> struct QTARN_API VValueTrait<double> {
    static std::string Text(const double& v);
    static bool setValueFromText(double& v, const std::string& text);
};

template <> struct QTARN_API VValueTrait<int> {
    static std::string Text(const int& v);
    static bool setValueFromText(int& v, const std::string& text);
};

// A text is its own text form; every text is accepted.
template <> struct QTARN_API VValueTrait<std::string> {
    static std::string Text(const std::string& v);
    static bool setValueFromText(std::string& v, const std::string& text);
};

} // namespace Wizt
