// The pointer and the keyboard held for a popup menu while it is up, as a menu loop holds them:
// the menu works whether or not a window of the program is shown or active, and a press
// anywhere outside the menu reaches it (and dismisses it) instead of the window under the
// pointer. Kept apart from the Windows headers: it speaks to the X server under JUCE.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace kst::user {

class MenuCapture {
public:
    // menu: the popup's window, on the desktop and shown.
    explicit MenuCapture(juce::Component& menu);
    // Lets go of the pointer and keyboard and gives the focus back to the window of the program
    // that had it before. A button still down for JUCE keeps the pointer held until its release
    // has come, 5 s at most; then JUCE is given the release.
    ~MenuCapture();
    MenuCapture(const MenuCapture&) = delete;
    MenuCapture& operator=(const MenuCapture&) = delete;

private:
    std::unique_ptr<juce::Component> catcher_;
    juce::Component::SafePointer<juce::Component> focusedBefore_;
    bool pointer_ = false;
    bool keyboard_ = false;
};

}  // namespace kst::user
