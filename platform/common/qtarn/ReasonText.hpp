#pragma once
// A reason our libraries gave (qtarn/Reasons.hpp) in the user's language: its phrase translated in
// the context "Reason", a path kept as it is, the other parts translated again when they are phrases
// too. A text of no phrase, such as the system's own cause, stays as it is.
//
// A text is taken for a phrase when it begins and ends with the phrase's fixed text and holds the
// fixed texts between the phrase's "%1", "%2" and "%3" in their order; a filled-in part ends where the
// fixed text after it is next found, whichever of them comes first in the phrase.
#include <qtarn/Reasons.hpp>

#include <QCoreApplication>
#include <QFile>
#include <QString>

#include <algorithm>
#include <string>
#include <utility>

namespace qtarn {

inline QString reasonText(const std::string& text)
{
    for (const char* phrase : reason::All) {
        // The phrase's "%1", "%2" and "%3" by their place, and the fixed pieces around them.
        const std::string p = phrase;
        std::pair<std::size_t, int> marks[3];
        std::size_t count = 0;
        for (int n = 1; n <= 3; ++n) {
            const std::size_t at = p.find("%" + std::to_string(n));
            if (at != std::string::npos)
                marks[count++] = {at, n};
        }
        std::sort(marks, marks + count);
        std::string pieces[4];
        std::size_t from = 0;
        for (std::size_t k = 0; k < count; ++k) {
            pieces[k] = p.substr(from, marks[k].first - from);
            from = marks[k].first + 2;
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
        const std::size_t end = text.size() - pieces[count].size();
        // The filled-in parts, by their number.
        QString parts[4];
        std::size_t at = pieces[0].size();
        bool found = true;
        for (std::size_t k = 0; k < count && found; ++k) {
            const std::size_t next = k + 1 < count ? text.find(pieces[k + 1], at) : end;
            found = next != std::string::npos && next <= end;
            if (found) {
                const std::string part = text.substr(at, next - at);
                parts[marks[k].second] = marks[k].second == 1 ? QFile::decodeName(part.c_str()) : reasonText(part);
                at = next + (k + 1 < count ? pieces[k + 1].size() : 0);
            }
        }
        if (!found || at > end)
            continue;
        // The parts in the order of their numbers, as QString::arg() fills them.
        QString given[3];
        std::size_t n = 0;
        for (int k = 1; k <= 3; ++k)
            if (p.find("%" + std::to_string(k)) != std::string::npos)
                given[n++] = parts[k];
        const QString translated = QCoreApplication::translate("Reason", phrase);
        return n == 1   ? translated.arg(given[0])
               : n == 2 ? translated.arg(given[0], given[1])
                        : translated.arg(given[0], given[1], given[2]);
    }
    return QString::fromLocal8Bit(text.c_str());
}

} // namespace qtarn
