// What the X server and the window manager have of a window, for the tests (x11_clients.cpp):
// free of the platform's headers, whose Windows names clash with Xlib's.
#pragma once

#include <string>

namespace kst::test {

// The size of a managed window as the X server has it, and the limits its size hints give (0
// where they give none).
struct ManagedSize {
    int w = 0, h = 0, minW = 0, minH = 0, maxW = 0, maxH = 0;
};
// That of the managed window with this title; false when there is none.
bool managedWindowSize(const std::string& name, ManagedSize* out);

}  // namespace kst::test
