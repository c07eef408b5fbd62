/*
 * Drives MixerSlider through real mouse, wheel, keyboard and paint calls inside a host window. It
 * covers range snapping and clamping, decimal places and formatting, text parsing, change
 * notification timing, track layout, look changes, and the fader's skewed and the knob's linear
 * drag mappings. RecordingLook captures each drawMixerLinearSlider call and hands out distinct
 * colours, so the text box's colours can be traced back to the look. FaderFixture and KnobFixture
 * build the two slider shapes and attach a ChangeCounter last, so setup changes are not counted.
 * pumpFor and pumpUntil run the message loop, which separates posted notifications from
 * synchronous ones.
 */
#include "ControlTestSupport.h"
#include "controls/MixerSlider.h"
#include "controls/MixerSliderLook.h"

#include <gtest/gtest.h>

using namespace controltest;

namespace
{
// A look that records the slider's drawing calls.
struct RecordingLook : public juce::LookAndFeel_V4, public MixerSliderLook
{
    struct Call
    {
        int x, y, width, height;
        float position;
    };
    std::vector<Call> calls;

    void drawMixerLinearSlider (juce::Graphics&, int x, int y, int w, int h, float pos, MixerSlider&) override
    {
        // Only geometry and position are kept; the tests compare them with the slider's track
        // layout.
        calls.push_back ({ x, y, w, h, pos });
    }

    void getMixerSliderColours (juce::Colour& a, juce::Colour& b, juce::Colour& c, juce::Colour& d,
                                juce::Colour& e) override
    {
        // Each out-parameter gets a different value, so every text box colour checked later shows
        // which parameter it came from.
        a = juce::Colour (0x01010101);
        b = juce::Colour (0xff020202);
        c = juce::Colour (0xff030303);
        d = juce::Colour (0xff040404);
        e = juce::Colour (0xff050505);
    }
};

// A channel fader as the strips build it: 22 x 170, 0..255, skew 5.5.
struct FaderFixture : public ::testing::Test
{
    HostWindow host;
    Pointer mouse { host };
    MixerSlider fader { "slider" };
    ChangeCounter changes;

    FaderFixture()
    {
        host.addAndMakeVisible (fader);
        // The range is set before the value so 200 lands on the 0..255 grid. setValue with false
        // sends nothing, and the listener is added last, so the count starts at 0.
        fader.setRange (0, 255, 1);
        fader.setTextBoxProportion (0);
        fader.setVertical (true);
        fader.setDoubleClickValue (255);
        // 22 x 170 gives the vertical track starting at -153 and 130 long, as LaysOutItsTracks
        // shows.
        fader.setBounds (25, 21, 22, 170);
        fader.setSkew (5.5);
        fader.setValue (200, false);
        changes.read = [this] { return fader.getValue(); };
        fader.addChangeListener (&changes);
    }
};

// A pan knob's slider: 65 x 22, track from x 8, 49 long.
struct KnobFixture : public ::testing::Test
{
    HostWindow host;
    Pointer mouse { host };
    MixerSlider knob { "Panner" };
    ChangeCounter changes;

    KnobFixture()
    {
        host.addAndMakeVisible (knob);
        // 65 x 22 with no text box gives the track from x 8, 49 long, that the drag cases map onto
        // 0..255.
        knob.setBounds (5, 5, 65, 22);
        knob.setTextBoxProportion (0);
        knob.setRange (0, 255, 1);
        knob.setDoubleClickValue (127);
        changes.read = [this] { return knob.getValue(); };
        knob.addChangeListener (&changes);
    }
};
} // namespace

//==============================================================================
TEST (MixerSlider, StartsWithItsDocumentedState)
{
    MixerSlider s ("slider");
    EXPECT_EQ (s.getName(), "slider");
    EXPECT_EQ (s.getValue(), 0.0);
    EXPECT_EQ (s.getMinimum(), 0.0);
    // A new slider's range is 0..10 with no interval, which gives seven decimal places and the
    // text 0.0000000.
    EXPECT_EQ (s.getMaximum(), 10.0);
    EXPECT_EQ (s.getInterval(), 0.0);
    EXPECT_EQ (s.getNumDecimalPlaces(), 7);
    EXPECT_EQ (s.getSkew(), 1.0);
    EXPECT_FLOAT_EQ (s.getTextBoxProportion(), 0.3f);
    EXPECT_FALSE (s.isVertical());
    EXPECT_TRUE (s.getWantsKeyboardFocus());
    ASSERT_NE (s.getTextBox(), nullptr);
    EXPECT_EQ (s.getTextBox()->getName(), "number");
    EXPECT_EQ (s.getTextBox()->getText(), "0.0000000");
    EXPECT_TRUE (s.getTextBox()->isEditableOnSingleClick());
}

TEST (MixerSlider, SnapsClampsAndPinsEmptyRanges)
{
    struct Case
    {
        double min, max, interval, candidate, expected;
    };
    // Values snap to the nearest step counted from min, halves rounding up. So 10..20 step 4 turns
    // 15.9 into 10 + 4·1 = 14 and 16.0 into 10 + 4·2 = 18, and -3.3 on step 0.5 becomes -3.5.
    // Interval 0 keeps the candidate, and max at or below min pins every value to min.
    const Case cases[] = {
        { 0, 255, 1, -5, 0 },      { 0, 255, 1, 300, 255 },     { 0, 255, 1, 12.5, 13 }, { 0, 255, 1, 12.49, 12 },
        { 0, 255, 1, 254.6, 255 }, { 0, 255, 0, 12.25, 12.25 }, { 10, 20, 4, 15.9, 14 }, { 10, 20, 4, 16.0, 18 },
        { 5, 5, 1, 3, 5 },         { 5, 2, 1, 4, 5 },           { 5, 2, 1, 100, 5 },     { -10, 10, 0.5, -3.3, -3.5 },
    };

    for (const auto& c : cases)
    {
        MixerSlider s ("slider");
        s.setRange (c.min, c.max, c.interval);
        s.setValue (c.candidate, false);
        EXPECT_DOUBLE_EQ (s.getValue(), c.expected)
            << c.min << ".." << c.max << " step " << c.interval << " candidate " << c.candidate;
    }
}

TEST (MixerSlider, DerivesDecimalPlacesFromTheInterval)
{
    struct Case
    {
        double interval;
        int places;
    };
    // Places follow the interval's decimal exponent: 0.25 and 0.01 give 2, 10 gives -1 and 1000
    // gives -3. The sign is ignored (-0.5 gives 1), interval 0 gives the default 7, and 1e-8 is
    // held at 7.
    const Case cases[] = { { 1, 0 }, { 0.5, 1 },   { 0.25, 2 }, { 0.01, 2 }, { 10, -1 },
                           { 0, 7 }, { 0.001, 3 }, { -0.5, 1 }, { 1e-8, 7 }, { 1000, 7 - 10 } };

    for (const auto& c : cases)
    {
        MixerSlider s ("slider");
        // The wide range holds every interval, so only the interval varies between cases.
        s.setRange (-100000, 100000, c.interval);
        EXPECT_EQ (s.getNumDecimalPlaces(), c.places) << "interval " << c.interval;
    }
}

TEST (MixerSlider, FormatsValues)
{
    MixerSlider s ("slider");
    s.setRange (-100, 100, 1);
    // With whole steps the value is cut toward zero, not rounded: -13.5 gives -13, and -0.9 gives
    // 0 with no minus sign.
    EXPECT_EQ (s.formatValue (-13.5), "-13");
    EXPECT_EQ (s.formatValue (0.9), "0");
    EXPECT_EQ (s.formatValue (-0.9), "0");
    EXPECT_EQ (s.formatValue (42), "42");

    s.setRange (-100, 100, 0.5);
    EXPECT_EQ (s.formatValue (-13.5), "-13.5");

    s.setRange (-100, 100, 0.01);
    // Two places from 0.01 pad 2.5 to 2.50.
    EXPECT_EQ (s.formatValue (2.5), "2.50");

    s.setRange (-100, 100, 10);
    // The negative place count from interval 10 still prints the whole number cut toward zero, not
    // rounded to tens.
    EXPECT_EQ (s.formatValue (-13.5), "-13");
}

TEST (MixerSlider, ParsesTheLeadingNumberOfATest)
{
    struct Case
    {
        const char* text;
        double expected;
    };
    // Only an optional minus, digits and one point are taken, and anything unparseable becomes 0.
    // So "+5" gives 0, ".5" and "-.25x" read a fraction with no leading digit, "1.2.3" stops at
    // the second point, and "..5" stops at once.
    const Case cases[] = {
        { " 12.5abc", 12.5 },     { "abc", 0 },    { "-3-4", -3 }, { "1.2.3", 1.2 }, { "+5", 0 },
        { "\t -7.25 db", -7.25 }, { ".5", 0.5 },   { "-", 0 },     { "", 0 },        { "-.25x", -0.25 },
        { "228", 228 },           { "12 34", 12 }, { "4-", 4 },    { "..5", 0 },
    };

    MixerSlider s ("slider");
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (s.parseValue (c.text), c.expected) << '"' << c.text << '"';
}

TEST (MixerSlider, SetRangeResnapsSilentlyAndIgnoresTheSameRange)
{
    MixerSlider s ("slider");
    ChangeCounter changes;
    s.addChangeListener (&changes);

    s.setRange (0, 255, 0);
    s.setValue (100.3, false);
    // Repeating the same range does nothing, so the unsnapped 100.3 survives.
    s.setRange (0, 255, 0);
    EXPECT_DOUBLE_EQ (s.getValue(), 100.3);

    // A new interval resnaps the held value and rewrites the text box; a lower maximum then clamps
    // it to 50.
    s.setRange (0, 255, 1);
    EXPECT_DOUBLE_EQ (s.getValue(), 100);
    EXPECT_EQ (s.getTextBox()->getText(), "100");

    s.setRange (0, 50, 1);
    EXPECT_DOUBLE_EQ (s.getValue(), 50);
    EXPECT_EQ (s.getTextBox()->getText(), "50");

    // Neither resnap sends a change message, even after pumping.
    pumpFor (20);
    EXPECT_EQ (changes.count, 0);
    s.removeChangeListener (&changes);
}

TEST (MixerSlider, SetValueNotifiesOnlyOnChangeAndAsRequested)
{
    MixerSlider s ("slider");
    s.setRange (0, 255, 1);
    ChangeCounter changes;
    changes.read = [&s] { return s.getValue(); };
    s.addChangeListener (&changes);

    // The arguments are value, notify and synchronous; a synchronous notify is delivered before
    // setValue returns.
    s.setValue (10, true, true);
    EXPECT_EQ (changes.count, 1);
    EXPECT_EQ (s.getTextBox()->getText(), "10");

    // 10.2 snaps to the current 10, so no message is sent, and setting 10 again likewise sends
    // none.
    s.setValue (10.2, true, true); // snaps to the current value: nothing
    s.setValue (10, true, false);
    pumpFor (10);
    EXPECT_EQ (changes.count, 1);

    // An asynchronous notify only posts a message. A second change before delivery joins it, so
    // one delivery reports the latest value, 12.
    s.setValue (11, true, false);
    EXPECT_EQ (changes.count, 1); // posted
    s.setValue (12, true, false);
    ASSERT_TRUE (pumpUntil ([&] { return changes.count > 1; }));
    pumpFor (10);
    EXPECT_EQ (changes.count, 2); // the waiting message absorbed the second change
    EXPECT_EQ (changes.lastValue, 12);

    // Without notify the text box still follows the value.
    s.setValue (13, false, true);
    pumpFor (10);
    EXPECT_EQ (changes.count, 2);
    EXPECT_EQ (s.getTextBox()->getText(), "13");
    s.removeChangeListener (&changes);
}

TEST (MixerSlider, LaysOutItsTracks)
{
    MixerSlider s ("slider");
    s.setRange (0, 255, 1);

    // The text box width is the larger of 0.3·W and min (64, 0.6·W); for W 200 that is 64 over 60.
    // So the track starts at 64 and runs 200 − 64 − 8 = 128.
    s.setBounds (0, 0, 200, 20); // text-box proportion 0.3, but at least min (64, 0.6 W)
    EXPECT_EQ (s.getTrackStart(), 64);
    EXPECT_EQ (s.getTrackLength(), 128);
    EXPECT_TRUE (s.getTextBox()->isVisible());
    EXPECT_EQ (s.getTextBox()->getBounds(), juce::Rectangle<int> (0, 0, 54, 20));

    // Now 0.5·200 = 100 wins, giving a length of 200 − 100 − 8 = 92.
    s.setTextBoxProportion (0.5f);
    EXPECT_EQ (s.getTrackStart(), 100);
    EXPECT_EQ (s.getTrackLength(), 92);

    // Proportions are clamped to 0..1. At 0 the box is hidden and the track keeps 8 pixels at each
    // end: 200 − 16 = 184.
    s.setTextBoxProportion (-1.0f);
    EXPECT_EQ (s.getTextBoxProportion(), 0.0f);
    EXPECT_FALSE (s.getTextBox()->isVisible());
    EXPECT_EQ (s.getTrackStart(), 8);
    EXPECT_EQ (s.getTrackLength(), 184);

    s.setTextBoxProportion (3.0f);
    EXPECT_EQ (s.getTextBoxProportion(), 1.0f);

    s.setTextBoxProportion (0);
    // 65 wide gives 65 − 16 = 49, the geometry KnobFixture and the paint test rely on.
    s.setBounds (0, 0, 65, 22);
    EXPECT_EQ (s.getTrackStart(), 8);
    EXPECT_EQ (s.getTrackLength(), 49);
    EXPECT_FLOAT_EQ (s.getTextBox()->getFont().getHeight(), 15.0f);
    EXPECT_FLOAT_EQ (s.getTextBox()->getFont().getHorizontalScale(), 0.82f);

    // A vertical slider hides its text box; this start and length are what the fader's draw call
    // gets as x and width.
    s.setVertical (true);
    s.setBounds (0, 0, 22, 170);
    EXPECT_EQ (s.getTrackStart(), -153);
    EXPECT_EQ (s.getTrackLength(), 130);
    EXPECT_FALSE (s.getTextBox()->isVisible());

    s.setBounds (0, 0, 22, 10);
    // A short slider shrinks the text font: 10 px high gives 8.5 instead of 15.
    EXPECT_FLOAT_EQ (s.getTextBox()->getFont().getHeight(), 8.5f);
}

TEST (MixerSlider, LookChangeRebuildsTheTextBoxWithTheLooksColoursAndEffect)
{
    MixerSlider s ("slider");
    s.setRange (0, 255, 1);
    s.setValue (5, false);
    ASSERT_EQ (s.getTextBox()->getText(), "5");
    // Even without a look of its own the slider carries an effect.
    EXPECT_NE (s.getComponentEffect(), nullptr); // the default shadow

    RecordingLook look;
    // Setting a look replaces the text box with a new one named "number", still the only child.
    // Its colours come from getMixerSliderColours: text from the fourth, background from the third
    // and highlight from the fifth, with a fixed grey outline.
    s.setLookAndFeel (&look);
    auto* box = s.getTextBox();
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getName(), "number");
    EXPECT_EQ (box->getText(), "number"); // a new box, rewritten at the next value change
    EXPECT_EQ (s.getNumChildComponents(), 1);
    EXPECT_EQ (box->findColour (juce::Label::textColourId), juce::Colour (0xff040404));
    EXPECT_EQ (box->findColour (juce::Label::backgroundColourId), juce::Colour (0xff030303));
    EXPECT_EQ (box->findColour (juce::Label::textWhenEditingColourId), juce::Colour (0xff040404));
    EXPECT_EQ (box->findColour (juce::Label::backgroundWhenEditingColourId), juce::Colour (0xff030303));
    EXPECT_EQ (box->findColour (juce::TextEditor::highlightColourId), juce::Colour (0xff050505));
    EXPECT_EQ (box->findColour (juce::Label::outlineColourId), juce::Colour::greyLevel (0.5f));
    EXPECT_EQ (s.getComponentEffect(), look.getMixerSliderEffect());

    s.setValue (3);
    // The next value change writes the new box's text.
    EXPECT_EQ (box->getText(), "3");
    // The look is a local, so it is detached before it goes out of scope.
    s.setLookAndFeel (nullptr);
}

TEST (MixerSlider, FollowsALookChangeOfItsParent)
{
    RecordingLook look;
    juce::Component parent;
    MixerSlider s ("Panner");
    parent.addAndMakeVisible (s);
    s.setRange (0, 255, 1);
    s.setValue (9, false);

    // A look set on the parent reaches the child, which rebuilds its box and effect in the same
    // way.
    parent.setLookAndFeel (&look);
    EXPECT_EQ (s.getTextBox()->getText(), "number");
    EXPECT_EQ (s.getTextBox()->findColour (juce::Label::textColourId), juce::Colour (0xff040404));
    EXPECT_EQ (s.getComponentEffect(), look.getMixerSliderEffect());
    parent.setLookAndFeel (nullptr);
}

TEST (MixerSlider, PaintsThroughItsLook)
{
    RecordingLook look;
    MixerSlider s ("Panner");
    s.setLookAndFeel (&look);
    s.setTextBoxProportion (0);
    s.setRange (0, 255, 1);
    s.setBounds (0, 0, 65, 22);
    s.setValue (255, false);

    juce::Image image (juce::Image::ARGB, 65, 22, true);
    juce::Graphics g (image);
    s.paint (g);
    ASSERT_EQ (look.calls.size(), 1u);
    // The look gets the track start and length as x and width, plus the full height. Position is
    // in pixels, so 255 lands at 8 + 49 = 57.
    EXPECT_EQ (look.calls[0].x, 8);
    EXPECT_EQ (look.calls[0].y, 0);
    EXPECT_EQ (look.calls[0].width, 49);
    EXPECT_EQ (look.calls[0].height, 22);
    EXPECT_FLOAT_EQ (look.calls[0].position, 57.0f);

    s.setValue (127, false);
    s.paint (g);
    EXPECT_FLOAT_EQ (look.calls[1].position, (float) (8 + 49 * 127.0 / 255.0));

    // With min equal to max there is no proportion to take, so the thumb goes to the track's
    // middle, 8 + 24.5.
    s.setRange (3, 3, 1); // empty: the middle of the track
    s.paint (g);
    EXPECT_FLOAT_EQ (look.calls[2].position, 8 + 49 * 0.5f);
    s.setLookAndFeel (nullptr);
}

//==============================================================================
TEST_F (FaderFixture, ThumbHeightsFollowTheSkewedMapping)
{
    RecordingLook look;
    fader.setLookAndFeel (&look);
    juce::Image image (juce::Image::ARGB, 22, 170, true);
    juce::Graphics g (image);

    struct Case
    {
        double value;
        int y;
    };
    // Vertically the thumb travels in y with position 0. Through skew 5.5, 228 lands at y 82,
    // while 255 and 0 mark the track's ends at 23 and 153, 130 pixels apart.
    for (const auto& c : { Case { 228, 82 }, Case { 255, 23 }, Case { 0, 153 } })
    {
        fader.setValue (c.value, false);
        look.calls.clear();
        fader.paint (g);
        ASSERT_EQ (look.calls.size(), 1u);
        EXPECT_EQ (look.calls[0].y, c.y) << "value " << c.value;
        EXPECT_EQ (look.calls[0].x, -153);
        EXPECT_EQ (look.calls[0].width, 130);
        EXPECT_EQ (look.calls[0].height, 22);
        EXPECT_EQ (look.calls[0].position, 0.0f);
    }
    fader.setLookAndFeel (nullptr);
}

TEST_F (FaderFixture, AbsoluteDragJumpsToThePointerAndNotifiesLater)
{
    mouse.press (fader, { 11, 140 });
    // A press with no movement leaves the value alone.
    EXPECT_EQ (fader.getValue(), 200); // a press alone changes nothing

    // A plain drag maps y through the skewed track, giving 217. The change is only posted, so the
    // counter sees it after pumping.
    mouse.dragTo (fader, { 11, 100 });
    EXPECT_EQ (fader.getValue(), 217);
    EXPECT_EQ (changes.count, 0); // posted, not yet delivered
    ASSERT_TRUE (pumpUntil ([&] { return changes.count == 1; }));
    EXPECT_EQ (changes.lastValue, 217);

    mouse.dragTo (fader, { 11, 60 });
    EXPECT_EQ (fader.getValue(), 240);
    // Positions past either end clamp to the range: 255 at the top, 0 below the foot.
    mouse.dragTo (fader, { 11, 5 }); // beyond the top of the track
    EXPECT_EQ (fader.getValue(), 255);
    mouse.dragTo (fader, { 11, 160 }); // below its foot
    EXPECT_EQ (fader.getValue(), 0);
    mouse.release (fader, { 11, 160 });
    ASSERT_TRUE (pumpUntil ([&] { return changes.count >= 2; }));
    EXPECT_EQ (changes.lastValue, 0);
}

TEST_F (FaderFixture, ModifierDragMovesRelativelyAgainstTheTrack)
{
    // With shift (or ctrl, below) the drag is relative: pixel motion moves the value from where it
    // is, and fractional progress carries between events.
    mouse.mods = juce::ModifierKeys::shiftModifier;
    mouse.press (fader, { 11, 100 });
    mouse.dragTo (fader, { 11, 97 }); // 3 px up: 0.5 + 255 * 3.5 / 130^2
    EXPECT_EQ (fader.getValue(), 201);
    mouse.dragTo (fader, { 11, 77 }); // 20 px up: 0.5 + 255 * 199 / 130^2 more
    EXPECT_EQ (fader.getValue(), 204);
    mouse.dragTo (fader, { 11, 78 }); // 1 px down: half a step back, 203.56
    EXPECT_EQ (fader.getValue(), 204);

    mouse.mods = juce::ModifierKeys::ctrlModifier;
    mouse.dragTo (fader, { 11, 79 }); // and another half: 203.06
    EXPECT_EQ (fader.getValue(), 203);

    mouse.mods = {}; // key released: the same drag turns absolute
    // With no modifier the same drag is absolute again, so y 100 gives 217 as in the plain drag.
    mouse.dragTo (fader, { 11, 100 });
    EXPECT_EQ (fader.getValue(), 217);
    mouse.release (fader, { 11, 100 });
}

TEST_F (FaderFixture, WheelNotchMovesFourAndHasNotifiedOnReturn)
{
    const float notch = 50.0f / 256.0f; // what X11 reports for one notch
    // One notch moves the fader 4 steps and notifies synchronously, so the count is already 1 on
    // return.
    mouse.wheel (fader, { 11, 50 }, notch);
    EXPECT_EQ (fader.getValue(), 204);
    EXPECT_EQ (changes.count, 1);
    EXPECT_EQ (changes.lastValue, 204);

    mouse.wheel (fader, { 11, 50 }, -notch);
    mouse.wheel (fader, { 11, 50 }, -notch);
    EXPECT_EQ (fader.getValue(), 196);
    EXPECT_EQ (changes.count, 3);

    fader.setValue (254, false);
    // 254 + 4 clamps to 255, and a further notch changes nothing and sends nothing.
    mouse.wheel (fader, { 11, 50 }, notch);
    EXPECT_EQ (fader.getValue(), 255);
    mouse.wheel (fader, { 11, 50 }, notch); // already at the top: no message
    EXPECT_EQ (changes.count, 4);

    // The wheel is ignored while a button is held.
    mouse.press (fader, { 11, 50 }); // ignored while a button is held
    const auto held = fader.getValue();
    mouse.wheel (fader, { 11, 50 }, -notch);
    EXPECT_EQ (fader.getValue(), held);
    mouse.release (fader, { 11, 50 });
}

TEST_F (FaderFixture, DoubleClickSetsTheDoubleClickValueSynchronously)
{
    // A double-click sets the double-click value and notifies synchronously, with no pumping.
    mouse.doubleClick (fader, { 11, 120 });
    EXPECT_EQ (fader.getValue(), 255);
    EXPECT_EQ (changes.count, 1);
}

TEST_F (KnobFixture, WheelStepOnABalanceScaleIsSeven)
{
    knob.setRange (0, 510, 1);
    knob.setValue (255, false);
    // On a 0..510 range one notch moves 7 steps, not the fader's 4.
    mouse.wheel (knob, { 30, 10 }, 50.0f / 256.0f);
    EXPECT_EQ (knob.getValue(), 262);
    mouse.wheel (knob, { 30, 10 }, -50.0f / 256.0f);
    EXPECT_EQ (knob.getValue(), 255);
    EXPECT_EQ (changes.count, 2);
}

TEST_F (KnobFixture, AbsoluteDragMapsTheTrackEnds)
{
    knob.setValue (100, false);
    mouse.press (knob, { 30, 10 });
    struct Case
    {
        int x;
        double value;
    };
    // x maps linearly over the track from 8 to 57. So x 9 gives 255/49 ≈ 5.2, snapped to 5, and x
    // 32 gives 24·255/49 ≈ 124.9, snapped to 125; outside positions clamp.
    for (const auto& c :
         { Case { 8, 0 }, Case { -4, 0 }, Case { 57, 255 }, Case { 64, 255 }, Case { 9, 5 }, Case { 32, 125 } })
    {
        mouse.dragTo (knob, { c.x, 10 });
        EXPECT_EQ (knob.getValue(), c.value) << "x " << c.x;
    }
    mouse.release (knob, { 32, 10 });
}

TEST_F (KnobFixture, ShiftDragOnePixelAnEventStepsEverySecondEvent)
{
    knob.setValue (100, false);
    mouse.mods = juce::ModifierKeys::shiftModifier;
    mouse.press (knob, { 30, 10 });
    std::vector<double> seen;
    // Each one-pixel shift-drag adds about half a step, so the snapped value rises on every second
    // event.
    for (int x = 31; x <= 36; ++x)
    {
        mouse.dragTo (knob, { x, 10 });
        seen.push_back (knob.getValue());
    }
    EXPECT_EQ (seen, (std::vector<double> { 101, 101, 102, 102, 103, 103 }));

    mouse.dragTo (knob, { 36, 10 }); // no movement: nothing
    EXPECT_EQ (knob.getValue(), 103);
    mouse.release (knob, { 36, 10 });
}

TEST_F (KnobFixture, DoubleClickSetsCentreOnlyWhenItChanges)
{
    knob.setValue (126, false);
    mouse.doubleClick (knob, { 30, 10 });
    EXPECT_EQ (knob.getValue(), 127);
    EXPECT_EQ (changes.count, 1);

    // The value is already 127, so the second double-click sends no message, synchronous or
    // posted.
    mouse.doubleClick (knob, { 30, 10 });
    EXPECT_EQ (changes.count, 1);
    pumpFor (10);
    EXPECT_EQ (changes.count, 1);
}

TEST_F (KnobFixture, DoubleClickNeedsZeroInTheRange)
{
    // setRange silently resnaps the held 0 to 10. A double-click value applies only when 0 lies
    // within min..max, which 10..20 does not.
    knob.setRange (10, 20, 1);
    knob.setDoubleClickValue (15);
    mouse.doubleClick (knob, { 30, 10 });
    EXPECT_EQ (knob.getValue(), 10);
    EXPECT_EQ (changes.count, 0);

    knob.setRange (-5, -5, 1); // empty, but holds 0? no: min -5 <= 0 <= -5 fails
    mouse.doubleClick (knob, { 30, 10 });
    EXPECT_EQ (changes.count, 0);
}

TEST_F (KnobFixture, EmptyRangeIgnoresPressDragAndWheel)
{
    // With min equal to max, press, drag and wheel neither move the value nor send anything.
    knob.setRange (0, 0, 1);
    knob.setDoubleClickValue (7);
    mouse.press (knob, { 30, 10 });
    mouse.dragTo (knob, { 50, 10 });
    mouse.release (knob, { 50, 10 });
    mouse.separate();
    mouse.wheel (knob, { 30, 10 }, 1.0f);
    EXPECT_EQ (knob.getValue(), 0);
    pumpFor (10);
    EXPECT_EQ (changes.count, 0);

    mouse.doubleClick (knob, { 30, 10 }); // 0 <= 0 <= 0: applies, pinned to the minimum
    EXPECT_EQ (knob.getValue(), 0);
}

//==============================================================================
TEST (MixerSliderTextBox, CommitAppliesTheTextSynchronouslyAndEscapeRestores)
{
    HostWindow host;
    MixerSlider s ("slider");
    host.addAndMakeVisible (s);
    s.setRange (0, 255, 1);
    s.setBounds (0, 0, 200, 20);
    s.setValue (10, false);
    ChangeCounter changes;
    changes.read = [&s] { return s.getValue(); };
    s.addChangeListener (&changes);

    auto* box = s.getTextBox();
    // showEditor opens the box's editor, and the return key commits its text.
    box->showEditor();
    auto* editor = box->getCurrentTextEditor();
    ASSERT_NE (editor, nullptr);
    editor->setText ("42.4 db", true);
    editor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (pumpUntil ([&] { return box->getCurrentTextEditor() == nullptr; }));
    // The committed text is parsed by its leading number and snapped, so "42.4 db" gives 42. It is
    // applied synchronously with one message, and the box is rewritten.
    EXPECT_EQ (s.getValue(), 42);
    EXPECT_EQ (changes.count, 1);
    EXPECT_EQ (box->getText(), "42");

    box->showEditor();
    editor = box->getCurrentTextEditor();
    ASSERT_NE (editor, nullptr);
    editor->setText ("99", true);
    // Escape drops the edit, leaving value, text and count unchanged.
    editor->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    ASSERT_TRUE (pumpUntil ([&] { return box->getCurrentTextEditor() == nullptr; }));
    EXPECT_EQ (s.getValue(), 42);
    EXPECT_EQ (box->getText(), "42");
    EXPECT_EQ (changes.count, 1);

    box->showEditor();
    editor = box->getCurrentTextEditor();
    ASSERT_NE (editor, nullptr);
    editor->setText ("rubbish", true);
    editor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (pumpUntil ([&] { return box->getCurrentTextEditor() == nullptr; }));
    // Text with no leading number parses as 0, which is committed like any other value.
    EXPECT_EQ (s.getValue(), 0);
    EXPECT_EQ (box->getText(), "0");
    s.removeChangeListener (&changes);
}
