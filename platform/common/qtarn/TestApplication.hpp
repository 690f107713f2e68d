#pragma once
// The one Qt application object of a test executable, made on first use and kept for the process:
// Qt allows only one, and tests of several suites share it.

namespace qtarn {

template <class App> App& testApplication(const char* name)
{
    static int argc = 1;
    static char* argv[] = {const_cast<char*>(name), nullptr};
    static App* app = new App(argc, argv);
    return *app;
}

} // namespace qtarn
