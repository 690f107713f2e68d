#pragma once
// Element types of the registration tests alone: the library never registers them, so the tests
// can refuse or fail their registration and leave the library's own untouched.
namespace registration_probe {

struct RefusedElement {
    int value;
};

struct FailingElement {
    int value;
};

} // namespace registration_probe
