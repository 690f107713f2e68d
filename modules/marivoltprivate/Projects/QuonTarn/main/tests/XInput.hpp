#pragma once
// Input as a user gives it: pointer moves, buttons and keys made by the X server's XTest extension
// on the display of the test's own Xvfb (scripts/own-display), so the program's window, its focus,
// the shortcuts and the 3D view's event translation are all on the way. A step of input ends with a
// mark: a client message to the program's main window, which the test pilot reports ("marked") once
// the input before it has been handled (tests/Autopilot.cpp).
#include <QImage>
#include <QPoint>
#include <QRect>

#include <memory>

class XInput {
public:
    // Opens $DISPLAY; check ready() before use.
    XInput();
    ~XInput();
    XInput(const XInput&) = delete;
    XInput& operator=(const XInput&) = delete;

    // Whether the display is open and has the XTest extension.
    bool ready() const;

    // The program's main window (the pilot reports it as "window"): where marks go and what gets the
    // input focus.
    void setWindow(unsigned long window) { window_ = window; }
    // Gives the main window the input focus, as a window manager does when the window is chosen.
    void focus();

    // Root window pixels.
    void moveTo(QPoint at);
    // 1 left, 2 middle, 3 right.
    void press(int button);
    void release(int button);
    // Presses and releases the key of this key symbol name ("1", "l", "Return").
    void type(const char* keysym);

    // What the X server shows of the main window within this rectangle (root window pixels): the
    // frames the program put on the screen, not drawn anew as a grab of a widget would be. A null
    // image when the rectangle is off the window.
    QImage shown(QRect rectangle);

    // Sends the next mark and answers its number; a number given must be higher than the last.
    int mark(int number = 0);

private:
    struct Display;
    std::unique_ptr<Display> display_;
    unsigned long window_ = 0;
    int marks_ = 0;
};
