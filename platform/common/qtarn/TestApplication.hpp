#pragma once
// The one Qt application object of a test executable, made on first use and kept for the process:
// Qt allows only one, and tests of several suites share it. A modal dialog nobody answers fails the
// running test with its title and text and is rejected (qtarn/UnansweredDialogs.hpp).
#include <qtarn/UnansweredDialogs.hpp>

#include <gtest/gtest.h>

namespace qtarn {

template <class App> App& testApplication(const char* name)
{
    static int argc = 1;
    static char* argv[] = {const_cast<char*>(name), nullptr};
    static App* app = [] {
        App* made = new App(argc, argv);
        UnansweredDialogs::install([](const QString& title, const QString& text) {
            ADD_FAILURE() << "a modal dialog nobody answered: \"" << title.toStdString()
                          << "\": " << text.toStdString();
        });
        return made;
    }();
    return *app;
}

} // namespace qtarn
