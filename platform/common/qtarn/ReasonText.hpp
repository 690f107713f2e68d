#pragma once
// A reason our libraries gave (qtarn/Reasons.hpp) in the user's language: its phrase translated in
// the context "Reason", a path kept as it is, the cause translated again when it is a phrase too. A
// text of no phrase, such as the system's own cause, stays as it is.
//
// A text is taken for a phrase when it begins and ends with the phrase's fixed text and holds the
// fixed text between "%1" and "%2" in between; a filled-in part ends where that fixed text is next
// found, whichever of "%1" and "%2" comes first in the phrase.
#include <qtarn/Reasons.hpp>

#include <QCoreApplication>
#include <QFile>
#include <QString>

#include <string>

namespace qtarn {

inline QString reasonText(const std::string& text)
{
    for (const char* phrase : reason::All) {
        // The phrase's fixed pieces around its "%1" and "%2", in order, and which of them comes first.
        const std::string p = phrase;
        std::size_t one = p.find("%1"), two = p.find("%2");
        const bool twoFirst = two < one;
        if (twoFirst)
            std::swap(one, two);
        std::string pieces[3];
        std::size_t count = 0, from = 0;
        for (std::size_t at : {one, two})
            if (at != std::string::npos) {
                pieces[count++] = p.substr(from, at - from);
                from = at + 2;
            }
        pieces[count] = p.substr(from);
        if (count == 0) {
            if (text == p)
                return QCoreApplication::translate("Reason", phrase);
            continue;
        }
        if (text.size() < pieces[0].size() + pieces[count].size() ||
            text.compare(0, pieces[0].size(), pieces[0]) != 0 ||
            text.compare(text.size() - pieces[count].size(), std::string::npos, pieces[count]) != 0)
            continue;
        const std::size_t start = pieces[0].size(), end = text.size() - pieces[count].size();
        const auto path = [](const std::string& part) { return QFile::decodeName(part.c_str()); };
        if (count == 1) {
            const std::string part = text.substr(start, end - start);
            return QCoreApplication::translate("Reason", phrase).arg(twoFirst ? reasonText(part) : path(part));
        }
        const std::size_t middle = text.find(pieces[1], start);
        if (middle == std::string::npos || middle > end)
            continue;
        const std::string first = text.substr(start, middle - start),
                          second = text.substr(middle + pieces[1].size(), end - middle - pieces[1].size());
        return QCoreApplication::translate("Reason", phrase)
            .arg(twoFirst ? path(second) : path(first), twoFirst ? reasonText(first) : reasonText(second));
    }
    return QString::fromLocal8Bit(text.c_str());
}

} // namespace qtarn
