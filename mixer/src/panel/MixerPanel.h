// The mixer panel: every strip, selector and button of the mixer at its fixed place, the AV/C
// command object, the solo and mute logic and the state file.
//
// Layout with the strip pitch b (72 in the window): input pairs at 2b r, tracks at b t, the
// playback column at 6b and the master column at 7b. Solo exists only here: the panel turns
// the seven solo toggles and the two master toggles into track mutes, which the mute buttons
// send to the unit. The state file is read when the panel is built and written when it is
// destroyed; "LoadB" and "SaveB" load and save mix files.
#pragma once

#include "state/MixerState.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

class AboutBox;
class ActionImageButton;
class ActionToggleButton;
class ChannelStrip;
class MasterMuteLook;
class MasterSoloLook;
class MixFileChooser;
class MixerPropertyFile;
class MuteButton;
class OutputSection;
class PlaybackSelector;
class SoloButton;
class StereoPair;
class UnitFollower;
class UnitResender;

class MixerPanel : public juce::Component, public juce::ActionListener
{
public:
    static constexpr int numTracks = MixerState::numTracks;
    static constexpr int numPairs = MixerState::numPairs;

    // The state file beside the executable ("<executable>.poo").
    explicit MixerPanel (int stripWidth);
    // The same with the state file at the given path.
    MixerPanel (int stripWidth, const juce::File& stateFilePath);
    // Writes the state file.
    ~MixerPanel() override;

    // Solo, mute and master buttons; the three image buttons.
    void actionListenerCallback (const juce::String& buttonName) override;

    void setSoloActive (bool flag) { soloActive = flag; }
    void setMuteActive (bool flag) { muteActive = flag; }
    void unmuteAll();
    void clearAllSolos();
    void updateSoloActive();
    void updateMuteActive();
    void saveMuteStates();
    void restoreMuteStates();
    bool isSoloActive() const { return soloActive; }
    bool isMuteActive() const { return muteActive; }
    bool getSavedMute (int track) const { return savedMutes[(size_t) track]; }

    // State and mix files.
    void setDefaultTrackNames();
    void saveState (MixerPropertyFile& file);
    void loadState (const MixerPropertyFile& file);
    void loadMixFile();
    void saveMixFile();

    // The controls' current state, as a save stores it (the saved mutes refreshed first unless
    // solo is active).
    MixerState collectState();

    // Whether a Load or Save dialog, or the message after one, is open: the message loop then
    // runs inside it, and the panel must outlive it.
    bool isShowingDialog() const { return openDialogs > 0; }
    // Called on a later turn of the message loop once the last open dialog has ended.
    std::function<void()> onDialogsEnded;

    // The dialogs and the folder of the mix files (the system's dialogs and
    // MixerPaths::mixFolder() unless replaced).
    void setMixFileChooser (std::unique_ptr<MixFileChooser> chooser);
    void setMixFolder (const juce::File& folder) { mixFolder = folder; }

    MixerPropertyFile& getStateFile() const { return *stateFile; }

    // Sends every control's current value to the unit, as a start with this state leaves it;
    // called when the transport was opened on a unit afresh, and again after a request to the
    // unit failed (UnitResender).
    void sendStateToUnit();
    UnitResender& getUnitResender() const { return *unitResender; }

    // Children, for the window and the tests.
    ChannelStrip& getPlaybackStrip() const { return *playbackStrip; }
    StereoPair& getStereoPair (int pair) const { return *stereoPairs[(size_t) pair]; }
    juce::Label& getTrackLabel (int track) const { return *trackLabels[(size_t) track]; }
    MuteButton& getMuteButton (int track) const { return *muteButtons[(size_t) track]; }
    SoloButton& getSoloButton (int track) const { return *soloButtons[(size_t) track]; }
    PlaybackSelector& getPlaybackSelector() const { return *playbackSelector; }
    OutputSection& getOutputSection() const { return *outputSection; }
    ActionToggleButton& getMasterSoloButton() const { return *masterSoloButton; }
    ActionToggleButton& getMasterMuteButton() const { return *masterMuteButton; }
    ActionImageButton& getAboutButton() const { return *aboutButton; }
    ActionImageButton& getLoadButton() const { return *loadButton; }
    ActionImageButton& getSaveButton() const { return *saveButton; }
    AboutBox& getAboutBox() const { return *aboutBox; }

private:
    class StateControls;
    class OpenDialog;

    void build (int b);
    void openStateFile (const juce::File& path);

    std::array<bool, numTracks> savedMutes {};
    std::unique_ptr<AboutBox> aboutBox;
    std::array<std::unique_ptr<StereoPair>, numPairs> stereoPairs;
    std::array<std::unique_ptr<MuteButton>, numTracks> muteButtons;
    std::array<std::unique_ptr<SoloButton>, numTracks> soloButtons;
    std::array<std::unique_ptr<juce::Label>, numTracks> trackLabels;
    std::unique_ptr<ChannelStrip> playbackStrip;
    std::unique_ptr<PlaybackSelector> playbackSelector;
    std::unique_ptr<OutputSection> outputSection;
    std::unique_ptr<MasterSoloLook> masterSoloLook;
    std::unique_ptr<MasterMuteLook> masterMuteLook;
    std::unique_ptr<ActionToggleButton> masterSoloButton;
    std::unique_ptr<ActionToggleButton> masterMuteButton;
    std::unique_ptr<MixerPropertyFile> stateFile;
    juce::Image logoPlateImage;
    juce::Image loadNormalImage, loadDownImage;
    juce::Image saveNormalImage, saveDownImage;
    std::unique_ptr<ActionImageButton> loadButton;
    std::unique_ptr<ActionImageButton> saveButton;
    std::unique_ptr<ActionImageButton> aboutButton;
    std::unique_ptr<StateControls> stateControls;
    std::unique_ptr<MixFileChooser> mixFileChooser;
    juce::File mixFolder;
    int openDialogs = 0;
    bool soloActive = false;
    bool muteActive = false;
    // Last: they stop before the controls they read go.
    std::unique_ptr<UnitResender> unitResender;
    std::unique_ptr<UnitFollower> unitFollower;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MixerPanel)
};
