/*
 * Builds the whole mixer at fixed positions, owns the CAvcMixer behind g_AvcMixer, and turns
 * button messages into mute and solo changes. Every toggle and image button reports to
 * actionListenerCallback, which keeps savedMutes, soloActive and muteActive in step and mirrors
 * solos into mutes while any solo is on. State enters through StateControls, which
 * MixerState::applyTo drives for both the state file and mix files, and leaves through
 * collectState. The state file is loaded after build, because loading sets children that must
 * already exist, and it is written in the destructor while every child still exists.
 */
#include "panel/MixerPanel.h"

#include "panel/AboutBox.h"
#include "controls/ActionImageButton.h"
#include "controls/ActionToggleButton.h"
#include "avc/CAvcMixer.h"
#include "panel/ChannelStrip.h"
#include "looks/MasterMuteLook.h"
#include "looks/MasterSoloLook.h"
#include "state/MixFiles.h"
#include "state/MixerPaths.h"
#include "state/MixerPropertyFile.h"
#include "panel/MuteButton.h"
#include "state/NativeMixFileChooser.h"
#include "panel/OutputSection.h"
#include "panel/OutputStrip.h"
#include "panel/PlaybackSelector.h"
#include "looks/SkinImages.h"
#include "panel/SoloButton.h"
#include "panel/StereoPair.h"
#include "avc/UnitFollower.h"
#include "avc/UnitResender.h"

// What a loaded state does to the panel's controls.
class MixerPanel::StateControls : public MixerStateControls
{
public:
    explicit StateControls (MixerPanel& p)
        : panel (p)
    {
    }

    // Each pair setter forwards straight to the StereoPair, so the pair index must be in
    // 0..numPairs-1.
    void setPairLinked (int pair, bool linked) override { panel.getStereoPair (pair).setLinked (linked); }
    void setPairLeftLevel (int pair, double level) override { panel.getStereoPair (pair).setLeftLevel (level); }
    void setPairRightLevel (int pair, double level) override { panel.getStereoPair (pair).setRightLevel (level); }
    void setPairLeftPan (int pair, double pan) override { panel.getStereoPair (pair).setLeftPan (pan); }
    void setPairRightPan (int pair, double pan) override { panel.getStereoPair (pair).setRightPan (pan); }

    // Only the saved copy changes here; the mute buttons follow later, through
    // restoreMutesUnlessSoloActive.
    void setSavedMute (int track, bool muted) override { panel.savedMutes[(size_t) track] = muted; }

    void setSolo (int track, bool soloed) override
    {
        auto& button = panel.getSoloButton (track);
        if (soloed)
            button.solo();
        else
            button.unsolo();
    }

    void setTrackLabel (int track, const juce::String& text) override
    {
        panel.getTrackLabel (track).setText (text, juce::dontSendNotification);
    }

    // While a solo is on, the buttons show solo-driven mutes, so the loaded mutes stay saved and
    // come back when the solo ends.
    void restoreMutesUnlessSoloActive() override
    {
        if (! panel.soloActive)
            panel.restoreMuteStates();
    }

    // The playback strip notifies synchronously on each of these sets.
    void setPlaybackPan (double pan) override { panel.getPlaybackStrip().setPan (pan); }
    void setPlaybackLevel (double level) override { panel.getPlaybackStrip().setLevel (level); }
    void setPlaybackSelection (int index) override { panel.getPlaybackSelector().setSelected (index); }
    void setOutputSelection (int index) override { panel.getOutputSection().setOutputSelection (index); }
    void setPhonesSelection (int index) override { panel.getOutputSection().setPhonesSelection (index); }
    void setOutputBalance (double balance) override { panel.getOutputSection().setOutputBalance (balance); }
    void setOutputLevel (double level) override { panel.getOutputSection().setOutputLevel (level); }

private:
    MixerPanel& panel;
};

namespace
{
// White text on a transparent background, with a black background while editing.
void setTrackLabelColours (juce::Label& label)
{
    label.setColour (juce::Label::textColourId, juce::Colours::white);
    label.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    label.setColour (juce::Label::textWhenEditingColourId, juce::Colours::white);
    label.setColour (juce::Label::backgroundWhenEditingColourId, juce::Colours::black);
    label.setColour (juce::TextEditor::highlightColourId, juce::Colours::blue);
    label.setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
}

// Owns the CAvcMixer behind g_AvcMixer: a later panel's replaces it, and the last one goes at
// the process's exit.
struct AvcMixerOwner
{
    std::unique_ptr<CAvcMixer> mixer;

    // Clears the global only if it still points at this owner's mixer, so a pointer set elsewhere
    // is left alone.
    ~AvcMixerOwner()
    {
        if (g_AvcMixer == mixer.get())
            g_AvcMixer = nullptr;
    }
};
AvcMixerOwner avcMixerOwner;

// Names used when no state file is loaded; there are exactly numTracks of them, in track order.
constexpr const char* defaultTrackNames[MixerState::numTracks] = { "Mic 1",   "Mic 2",   "Line 3",  "Line 4",
                                                                   "Spdif L", "Spdif R", "Software" };
} // namespace

MixerPanel::MixerPanel (int stripWidth)
    : MixerPanel (stripWidth, MixerPaths::stateFile())
{
}

MixerPanel::MixerPanel (int stripWidth, const juce::File& stateFilePath)
    : stateControls (std::make_unique<StateControls> (*this)),
      mixFileChooser (std::make_unique<NativeMixFileChooser>()),
      mixFolder (MixerPaths::mixFolder())
{
    // Units that come and go are followed from before the transport opens, so that no removal
    // of its unit is missed; the changes are handled once the message loop runs.
    // A request that fails from the device start-up on has the whole state sent again later.
    unitResender = std::make_unique<UnitResender> ([this] { sendStateToUnit(); });
    unitFollower = std::make_unique<UnitFollower> ([this] { unitResender->resendNow(); });

    // The device start-up comes first, so its balance commands reach the unit before any
    // command of the children.
    avcMixerOwner.mixer = std::make_unique<CAvcMixer>();
    // The global is pointed at the new mixer as soon as the owner holds it, before any child can
    // send a command.
    g_AvcMixer = avcMixerOwner.mixer.get();

    aboutBox = std::make_unique<AboutBox>();

    logoPlateImage = SkinImages::logoPlateImage();
    loadNormalImage = SkinImages::loadNormalImage();
    loadDownImage = SkinImages::loadDownImage();
    saveNormalImage = SkinImages::saveNormalImage();
    saveDownImage = SkinImages::saveDownImage();

    build (stripWidth);
    // Comes after build, because loadState sets strips, buttons and labels that build creates.
    openStateFile (stateFilePath);
}

void MixerPanel::build (int b)
{
    for (int r = 0; r < numPairs; ++r)
    {
        auto& pair = stereoPairs[(size_t) r];
        pair = std::make_unique<StereoPair> (b, r);
        addAndMakeVisible (*pair);
        // Each pair spans two strip widths: with b = 72, pair 1 sits at x 144 and is 144 wide.
        pair->setBounds (2 * b * r, 0, 2 * b, 260);
    }

    for (int t = 0; t < numTracks; ++t)
    {
        auto& mute = muteButtons[(size_t) t];
        auto& solo = soloButtons[(size_t) t];
        mute = std::make_unique<MuteButton>();
        solo = std::make_unique<SoloButton>();
        addAndMakeVisible (*mute);
        addAndMakeVisible (*solo);

        auto& label = trackLabels[(size_t) t];
        label = std::make_unique<juce::Label> ("TRKLabel", "Input");
        addAndMakeVisible (*label);
        // Track t's label starts at b t + 7, e.g. x 151 for track 2 with b = 72.
        label->setBounds (b * t + 7, 264, 61, 15);
        label->setJustificationType (juce::Justification::centredLeft);
        setTrackLabelColours (*label);

        // Mute sits 30 px right of solo on the same row, y 212.
        mute->setBounds (b * t + 32, 212, mute->getImageWidth(), mute->getImageHeight());
        solo->setBounds (b * t + 2, 212, solo->getImageWidth(), solo->getImageHeight());

        // Solo and mute both post to this panel, which does all the solo and mute logic.
        solo->toggle->addActionListener (this);
        mute->toggle->addActionListener (this);
        mute->setTrack (t);
    }

    // Only the playback track's label is centred; the rest stay left-aligned.
    trackLabels[(size_t) MixerModel::playbackTrack]->setJustificationType (juce::Justification::centred);

    // With seven tracks and b = 72, the playback column starts at 432 and the master column at
    // 504.
    const int playbackX = (numTracks - 1) * b;
    const int masterX = numTracks * b;

    playbackStrip = std::make_unique<ChannelStrip> (MixerModel::playbackPair, 0);
    addAndMakeVisible (*playbackStrip);
    playbackStrip->setBounds (playbackX, 0, b, 210);
    // 255 is the centre of the playback strip's 0..510 balance range, so neither side starts
    // lowered.
    playbackStrip->setPan (255.0);

    playbackSelector = std::make_unique<PlaybackSelector>();
    addAndMakeVisible (*playbackSelector);
    playbackSelector->setBounds (playbackX + 7, 299, 100, 150);

    outputSection = std::make_unique<OutputSection>();
    outputSection->setName ("outswitch");
    addAndMakeVisible (*outputSection);
    outputSection->setBounds (masterX + 7, 0, 120, 440);

    masterSoloButton = std::make_unique<ActionToggleButton> ("MasterSolo");
    addAndMakeVisible (*masterSoloButton);
    masterSoloLook = std::make_unique<MasterSoloLook>();
    masterSoloButton->setBounds (masterX + 5, 212, 38, 30);
    masterSoloButton->setLookAndFeel (masterSoloLook.get());
    // The master buttons fire on mouse down, which is why the MasterMute branch of
    // actionListenerCallback can test isDown().
    masterSoloButton->setTriggeredOnMouseDown (true);
    masterSoloButton->addActionListener (this);

    masterMuteButton = std::make_unique<ActionToggleButton> ("MasterMute");
    addAndMakeVisible (*masterMuteButton);
    masterMuteLook = std::make_unique<MasterMuteLook>();
    masterMuteButton->setBounds (masterX + 34, 212, 38, 30);
    masterMuteButton->setLookAndFeel (masterMuteLook.get());
    masterMuteButton->setTriggeredOnMouseDown (true);
    masterMuteButton->addActionListener (this);

    aboutButton = std::make_unique<ActionImageButton> ("AboutButton");
    addAndMakeVisible (*aboutButton);
    aboutButton->setTopLeftPosition (3, 286);
    aboutButton->setSkinImages (logoPlateImage, 1.0f, {}, 0.95f, {}, 1.0f);
    aboutButton->addActionListener (this);

    loadButton = std::make_unique<ActionImageButton> ("LoadB");
    addAndMakeVisible (*loadButton);
    loadButton->setTopLeftPosition (583, 383);
    loadButton->setSkinImages (loadNormalImage, 1.0f, {}, 0.95f, loadDownImage, 1.0f);
    loadButton->addActionListener (this);

    saveButton = std::make_unique<ActionImageButton> ("SaveB");
    addAndMakeVisible (*saveButton);
    saveButton->setTopLeftPosition (583, 350);
    saveButton->setSkinImages (saveNormalImage, 1.0f, {}, 0.95f, saveDownImage, 1.0f);
    saveButton->addActionListener (this);
}

void MixerPanel::openStateFile (const juce::File& path)
{
    // A file that is not a property file (no "PROP" or "CPRP" at its start) starts the mixer as
    // a missing one does; the first write keeps it aside. A property file lacking keys, also a
    // damaged one, gives the readers' defaults for them.
    stateFile = std::make_unique<MixerPropertyFile> (path);
    if (path.existsAsFile() && stateFile->isPropertyFile())
        loadState (*stateFile);
    else
        setDefaultTrackNames();

    // The output strip starts at full level without a send; the unit may hold any other.
    outputSection->getOutputStrip()->sendLevel();
}

MixerPanel::~MixerPanel()
{
    logoPlateImage = {};
    loadNormalImage = {};
    loadDownImage = {};
    saveNormalImage = {};
    saveDownImage = {};

    // Written first, while every control it reads still exists.
    saveState (*stateFile);

    // The children go before the looks they use; none of them may post to the panel any more.
    for (auto& mute : muteButtons)
        mute->toggle->removeActionListener (this);
    for (auto& solo : soloButtons)
        solo->toggle->removeActionListener (this);
    masterSoloButton->setLookAndFeel (nullptr);
    masterMuteButton->setLookAndFeel (nullptr);
}

//==============================================================================
void MixerPanel::actionListenerCallback (const juce::String& n)
{
    if (n == aboutButton->getName())
    {
        if (! aboutBox->isVisible())
        {
            addAndMakeVisible (*aboutBox);
            aboutBox->toFront (false); // already a child after its first showing
            aboutBox->placeCentred();
            aboutBox->setVisible (true);
        }
    }
    else if (n == loadButton->getName())
    {
        loadMixFile();
    }
    else if (n == saveButton->getName())
    {
        saveMixFile();
    }

    // Taken before soloActive is recomputed, so the mutes stored are those from before the first
    // solo; later changes during the solo never overwrite them.
    if (! soloActive)
    {
        saveMuteStates();
        updateSoloActive();
    }

    if (soloActive)
    {
        // Turning MasterSolo off clears every solo; this is the only path where the master button
        // ends soloing.
        if (n == "MasterSolo")
        {
            if (! masterSoloButton->getToggleState())
                clearAllSolos();
        }
        else if (n == "Solo")
        {
            // Mutes follow solos: soloed tracks are unmuted and all others muted. For example,
            // soloing track 2 mutes every track but 2.
            for (int t = 0; t < numTracks; ++t)
            {
                if (soloButtons[(size_t) t]->isSoloed())
                    muteButtons[(size_t) t]->unmute();
                else
                    muteButtons[(size_t) t]->mute();
            }
        }
        else if (n == "Mute")
        {
            // Solos follow mutes: unmuting a track during a solo solos it, and muting one unsolos
            // it.
            for (int t = 0; t < numTracks; ++t)
            {
                if (muteButtons[(size_t) t]->isMuted())
                    soloButtons[(size_t) t]->unsolo();
                else
                    soloButtons[(size_t) t]->solo();
            }
        }
    }

    // Recomputed after the branches above, which may have cleared every solo.
    updateSoloActive();

    if (soloActive)
    {
        masterSoloButton->setToggleState (true, juce::dontSendNotification);
    }
    else
    {
        masterSoloButton->setToggleState (false, juce::dontSendNotification);
        // Once no track is soloed, the pre-solo mutes return. For example, with track 0 muted,
        // soloing track 2 and then unsoloing it leaves only track 0 muted again.
        restoreMuteStates();
    }

    // updateMuteActive may light MasterMute; it only goes dark here, once no track is muted.
    updateMuteActive();

    if (! muteActive)
        masterMuteButton->setToggleState (false, juce::dontSendNotification);

    // unmuteAll runs only for a MasterMute press that is still held down, with no solo on and the
    // master toggle lit.
    if (n == "MasterMute" && masterMuteButton->isDown() && ! soloActive && masterMuteButton->getToggleState())
        unmuteAll();
}

void MixerPanel::unmuteAll()
{
    for (auto& mute : muteButtons)
        mute->unmute();
}

void MixerPanel::clearAllSolos()
{
    for (auto& solo : soloButtons)
        solo->unsolo();
}

void MixerPanel::updateSoloActive()
{
    // True as soon as any one track is soloed.
    soloActive = std::any_of (soloButtons.begin(), soloButtons.end(), [] (const auto& s) { return s->isSoloed(); });
}

void MixerPanel::updateMuteActive()
{
    // Stops at the first muted track; the master toggle is only turned on here, never off.
    for (auto& mute : muteButtons)
    {
        if (mute->isMuted())
        {
            masterMuteButton->setToggleState (true, juce::dontSendNotification);
            muteActive = true;
            return;
        }
    }
    muteActive = false;
}

void MixerPanel::saveMuteStates()
{
    for (int t = 0; t < numTracks; ++t)
        savedMutes[(size_t) t] = muteButtons[(size_t) t]->isMuted();
}

void MixerPanel::restoreMuteStates()
{
    for (int t = 0; t < numTracks; ++t)
    {
        if (savedMutes[(size_t) t])
            muteButtons[(size_t) t]->mute();
        else
            muteButtons[(size_t) t]->unmute();
    }
}

//==============================================================================
void MixerPanel::setDefaultTrackNames()
{
    for (int t = 0; t < numTracks; ++t)
        trackLabels[(size_t) t]->setText (defaultTrackNames[t], juce::dontSendNotification);
}

// Outside a solo the saved mutes are refreshed from the buttons, so either way the state keeps the
// mutes that are not solo-driven.
MixerState MixerPanel::collectState()
{
    if (! soloActive)
        saveMuteStates();

    MixerState s;
    for (int t = 0; t < numTracks; ++t)
    {
        s.mutes[(size_t) t] = savedMutes[(size_t) t];
        s.solos[(size_t) t] = soloButtons[(size_t) t]->isSoloed();
        s.labels[(size_t) t] = trackLabels[(size_t) t]->getText();
    }

    for (int p = 0; p < numPairs; ++p)
    {
        const auto& pair = *stereoPairs[(size_t) p];
        auto& stored = s.pairs[(size_t) p];
        stored.leftLevel = pair.getLeftLevel();
        stored.rightLevel = pair.getRightLevel();
        stored.leftPan = pair.getLeftPan();
        stored.rightPan = pair.getRightPan();
        stored.linked = pair.isLinked();
    }

    s.playbackLevel = playbackStrip->getLevel();
    s.playbackPan = playbackStrip->getPan();
    s.playbackSelection = playbackSelector->getSelected();
    s.outputSelection = outputSection->getOutputSelection();
    s.phonesSelection = outputSection->getPhonesSelection();
    s.outputLevel = outputSection->getOutputLevel();
    s.outputBalance = outputSection->getOutputBalance();
    return s;
}

// The result of the write is ignored; a failed write changes nothing in the panel.
void MixerPanel::saveState (MixerPropertyFile& file) { (void) collectState().writeTo (file); }

// Missing keys come back as the reader's defaults, and applyTo pushes every value through
// StateControls.
void MixerPanel::loadState (const MixerPropertyFile& file) { MixerState::readFrom (file).applyTo (*stateControls); }

// Counts a dialog as open for as long as it lives.
class MixerPanel::OpenDialog
{
public:
    explicit OpenDialog (MixerPanel& p)
        : panel (p)
    {
        ++panel.openDialogs;
    }

    // Handed on through a timer rather than posted from here: from the handler that ran the
    // dialog's loop, a window closed by the next posted message left JUCE's Linux run loop
    // with its quit request undelivered now and then (the program never ended).
    ~OpenDialog()
    {
        // onDialogsEnded fires only when the last of any nested dialogs ends, and then after a 1
        // ms timer, not from inside this destructor.
        if (--panel.openDialogs == 0 && panel.onDialogsEnded)
            juce::Timer::callAfterDelay (1, panel.onDialogsEnded);
    }

private:
    MixerPanel& panel;
};

void MixerPanel::loadMixFile()
{
    const OpenDialog dialog (*this);
    (void) MixFiles::loadMix (*mixFileChooser, mixFolder, *stateControls);
}

void MixerPanel::saveMixFile()
{
    const OpenDialog dialog (*this);
    (void) MixFiles::saveMix (*mixFileChooser, mixFolder, [this] { return collectState(); });
}

// Replaces the chooser for every later Load and Save; the old one is destroyed here.
void MixerPanel::setMixFileChooser (std::unique_ptr<MixFileChooser> chooser) { mixFileChooser = std::move (chooser); }
