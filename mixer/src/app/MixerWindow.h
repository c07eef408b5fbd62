// The mixer's main window: a skinned window with the painted background as its content, the
// mixer panel and a minimise button. Closing it ends the program.
#pragma once

#include "app/SkinnedWindow.h"

#include <functional>

class ActionImageButton;
class MixerPanel;

class MixerWindow : public SkinnedWindow
{
public:
    MixerWindow();
    // The same with the panel's state file at the given path.
    explicit MixerWindow (const juce::File& stateFile);
    ~MixerWindow() override;

    // Centres the window at 641 x 448 on the primary display's work area.
    void centreOnWorkArea();

    // Minimises the window, or restores it when its desktop window is minimised.
    void toggleMinimised();

    // The close button's and the minimise button's messages: "minButton" toggles the
    // minimised state, anything else goes to the skinned window (which closes on "close"). A
    // close that comes while the panel shows a dialog waits until the dialog has ended.
    void actionListenerCallback (const juce::String& buttonName) override;

    // Called first thing in the destructor (the application clears its reference there).
    std::function<void()> onDestroyed;

    MixerPanel* panel = nullptr;
    ActionImageButton* minButton = nullptr;

    static constexpr int defaultWidth = 641, defaultHeight = 448;

private:
    // The window's second action listener, on the minimise button.
    struct MinimiseListener : juce::ActionListener
    {
        explicit MinimiseListener (MixerWindow& w)
            : window (w)
        {
        }
        void actionListenerCallback (const juce::String& name) override { window.actionListenerCallback (name); }
        MixerWindow& window;
    };
    MinimiseListener minimiseListener { *this };
    juce::Image minimiseDownImage, minimiseNormalImage, minimiseOverImage;
    bool closeWaiting = false;
};
