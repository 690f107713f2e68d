#pragma once
// A reason our libraries gave (qtarn/Reasons.hpp) in the user's language: its phrase translated in
// the context "Reason", a path kept as it is, the cause translated again when it is a phrase too. A
// text of no phrase, such as the system's own cause, stays as it is.
#include <qtarn/Reasons.hpp>

#include <QCoreApplication>
#include <QFile>
#include <QString>

#include <string>

namespace qtarn {

inline QString reasonText(const std::string& text)
{
    for (const char* phrase : reason::All) {
        // The phrase's fixed pieces around its "%1" and "%2", in order.
        const std::string p = phrase;
        const std::size_t one = p.find("%1"), two = p.find("%2");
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
        if (count == 1)
            return QCoreApplication::translate("Reason", phrase)
                .arg(QFile::decodeName(text.substr(start, end - start).c_str()));
        const std::size_t middle = text.find(pieces[1], start);
        if (middle == std::string::npos || middle > end)
            continue;
        return QCoreApplication::translate("Reason", phrase)
            .arg(QFile::decodeName(text.substr(start, middle - start).c_str()),
                 reasonText(text.substr(middle + pieces[1].size(), end - middle - pieces[1].size())));
    }
    return QString::fromLocal8Bit(text.c_str());
}

} // namespace qtarn
