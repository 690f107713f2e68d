/*
 * Makes pointer, button and key input on an X display, sends numbered marks after it and reads
 * back the pixels of one window. All methods share the single connection opened by the
 * constructor, and each step ends with XSync, so the server has processed it before the next one
 * and a mark cannot overtake the input it follows. The methods do not check the connection
 * themselves: ready() has to be true first, and focus(), mark() and shown() also need setWindow().
 */
#include "XInput.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

// What the test pilot takes for a mark (tests/Autopilot.cpp).
constexpr long InputMark = 0x5154524b;

// Inside this struct the plain name means the struct itself, hence ::Display for Xlib's type.
struct XInput::Display {
    ::Display* x = nullptr;
    bool xtest = false;
};

XInput::XInput() : display_(new Display)
{
    display_->x = XOpenDisplay(nullptr);
    int event = 0, error = 0, major = 0, minor = 0;
    // Stays false when the display did not open, so ready() covers both conditions.
    display_->xtest = display_->x && XTestQueryExtension(display_->x, &event, &error, &major, &minor);
}

XInput::~XInput()
{
    if (display_->x)
        XCloseDisplay(display_->x);
}

bool XInput::ready() const
{
    return display_->xtest;
}

void XInput::focus()
{
    // X answers with an error if the window is not viewable, so it has to be mapped by now.
    XSetInputFocus(display_->x, window_, RevertToParent, CurrentTime);
    XSync(display_->x, False);
}

void XInput::moveTo(QPoint at)
{
    // Screen -1 is the one the pointer is on. The last argument is a delay, and CurrentTime is 0,
    // so the event happens at once.
    XTestFakeMotionEvent(display_->x, -1, at.x(), at.y(), CurrentTime);
    XSync(display_->x, False);
}

void XInput::press(int button)
{
    XTestFakeButtonEvent(display_->x, unsigned(button), True, CurrentTime);
    XSync(display_->x, False);
}

void XInput::release(int button)
{
    XTestFakeButtonEvent(display_->x, unsigned(button), False, CurrentTime);
    XSync(display_->x, False);
}

void XInput::type(const char* keysym)
{
    // Finds the key only, without modifiers: "A" presses the same key as "a", with no Shift.
    const KeyCode code = XKeysymToKeycode(display_->x, XStringToKeysym(keysym));
    XTestFakeKeyEvent(display_->x, code, True, CurrentTime);
    XTestFakeKeyEvent(display_->x, code, False, CurrentTime);
    XSync(display_->x, False);
}

int XInput::mark(int number)
{
    // Keeps the numbers rising: after mark 3, mark() gives 4 and mark(10) gives 10.
    marks_ = number > marks_ ? number : marks_ + 1;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window_;
    event.xclient.message_type = XInternAtom(display_->x, "_QTARN_INPUT_MARK", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = InputMark;
    event.xclient.data.l[1] = marks_;
    // With an empty event mask the event goes to the client that created the window, whatever it
    // has selected.
    XSendEvent(display_->x, window_, False, NoEventMask, &event);
    XSync(display_->x, False);
    return marks_;
}

QImage XInput::shown(QRect rectangle)
{
    int x = 0, y = 0;
    ::Window child = 0;
    // Turns root pixels into window pixels: with the window at (100, 50), root (120, 80) becomes
    // (20, 30).
    if (!XTranslateCoordinates(display_->x, DefaultRootWindow(display_->x), window_, rectangle.x(), rectangle.y(), &x,
                               &y, &child))
        return QImage();
    // Xlib's default handler would end the test on a rectangle the window does not hold.
    XWindowAttributes window{};
    if (!XGetWindowAttributes(display_->x, window_, &window) || window.map_state != IsViewable ||
        !QRect(0, 0, window.width, window.height).contains(QRect(QPoint(x, y), rectangle.size())))
        return QImage();
    XImage* image = XGetImage(display_->x, window_, x, y, unsigned(rectangle.width()), unsigned(rectangle.height()),
                              AllPlanes, ZPixmap);
    if (!image)
        return QImage();
    QImage out(rectangle.size(), QImage::Format_RGB32);
    for (int row = 0; row < rectangle.height(); ++row)
        for (int column = 0; column < rectangle.width(); ++column) {
            const unsigned long p = XGetPixel(image, column, row);
            // Moves the mask down to bit 0 and stretches the value to 0..255. With mask 0xF800 the
            // shift is 11 and the mask 31, so a full 31 gives 255; with 0xFF00 the pixel 0x123456
            // gives 0x34. An empty mask gives 0.
            const auto channel = [p](unsigned long mask) {
                int shift = 0;
                while (mask && !(mask & 1)) {
                    mask >>= 1;
                    ++shift;
                }
                return int(mask ? ((p >> shift) & mask) * 255 / mask : 0);
            };
            out.setPixel(column, row,
                         qRgb(channel(image->red_mask), channel(image->green_mask), channel(image->blue_mask)));
        }
    XDestroyImage(image);
    return out;
}
