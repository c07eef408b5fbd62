/*
 * Runs a single-axis control with its own range, snapping and skewed mapping. Drags, the wheel, a
 * double-click and an editable Label child all funnel into setValue, which clamps, snaps,
 * refreshes the text box and, on these paths, broadcasts a change. resized computes the track
 * extents that valueToPosition, positionToValue and paint share. The current look supplies
 * colours, font, drawing and shadow.
 */
#include "controls/MixerSlider.h"

#include "controls/MixerSliderLook.h"

#include <cmath>

namespace
{
// X11 reports one wheel notch as 50/256; the slider's steps are sized for 90/256 a notch.
constexpr float wheelNotchScale = 90.0f / 50.0f;
} // namespace

// The value's text box: a Label that reports its editor's three events to the slider.
class MixerSlider::TextBox : public juce::Label
{
public:
    explicit TextBox (MixerSlider& s)
        : juce::Label ("number", "number"),
          owner (s)
    {
    }

protected:
    // Each override lets Label finish its own handling first, then tells the slider.
    void textEditorTextChanged (juce::TextEditor& ed) override
    {
        juce::Label::textEditorTextChanged (ed);
        owner.textBoxTextChanged();
    }

    void textEditorReturnKeyPressed (juce::TextEditor& ed) override
    {
        juce::Label::textEditorReturnKeyPressed (ed);
        owner.textBoxCommitted();
    }

    void textEditorEscapeKeyPressed (juce::TextEditor& ed) override
    {
        juce::Label::textEditorEscapeKeyPressed (ed);
        owner.textBoxAbandoned();
    }

private:
    MixerSlider& owner;
};

MixerSlider::MixerSlider (const juce::String& componentName)
    : juce::Component (componentName)
{
    setWantsKeyboardFocus (true);
    setRepaintsOnMouseActivity (true);
    // lookAndFeelChanged creates the text box, so it must run before rewriteTextBox touches it.
    lookAndFeelChanged();
    rewriteTextBox();
}

MixerSlider::~MixerSlider()
{
    setComponentEffect (nullptr);
    textBox.reset();
}

//==============================================================================
void MixerSlider::setRange (double newMinimum, double newMaximum, double newInterval)
{
    if (newMinimum == minimum && newMaximum == maximum && newInterval == interval)
        return;

    minimum = newMinimum;
    maximum = newMaximum;
    interval = newInterval;

    // Decimal places follow the interval's trailing zeros at seven-digit precision: 0.5 gives
    // 5000000, six zeros, so 1 place; 1 gives 0; 10 gives -1, which is shown as an integer.
    decimalPlaces = 7;
    if (interval != 0.0)
    {
        // 64-bit, and stopping at 0, so that intervals outside 1e-7..214 cannot loop forever.
        auto n = (juce::int64) (std::abs (interval) * 10000000.0);
        while (n != 0 && n % 10 == 0)
        {
            --decimalPlaces;
            n /= 10;
        }
    }

    // Re-clamps the value into the new range without notifying. The rewrite follows because
    // setValue skips it when only the decimal places changed.
    setValue (value, false, false);
    rewriteTextBox();
}

void MixerSlider::setValue (double newValue, bool sendChangeMessage, bool sendSynchronously)
{
    if (newValue <= minimum || maximum <= minimum)
        newValue = minimum;
    else if (newValue >= maximum)
        newValue = maximum;
    else if (interval > 0.0)
        newValue = std::floor ((newValue - minimum) / interval + 0.5) * interval + minimum;

    if (newValue == value)
        return;

    value = newValue;
    rewriteTextBox();
    repaint();

    if (sendChangeMessage)
    {
        // The bool parameter hides the inherited sendChangeMessage, hence the this-> below; that
        // call posts the message to a later turn of the loop.
        if (sendSynchronously)
            sendSynchronousChangeMessage();
        else
            this->sendChangeMessage();
    }
}

void MixerSlider::setTextBoxProportion (float proportion)
{
    textBoxProportion = juce::jlimit (0.0f, 1.0f, proportion);
    resized();
}

//==============================================================================
juce::String MixerSlider::formatValue (double v)
{
    // Without decimal places the value is truncated toward zero: 2.7 shows as 2.
    if (decimalPlaces > 0)
        return juce::String (v, decimalPlaces);

    return juce::String ((juce::int64) v);
}

double MixerSlider::parseValue (const juce::String& text)
{
    // Keeps the leading digits, one point and a minus only in first place: " -3.5 dB" gives -3.5,
    // "1.2.3" gives 1.2, and "-" or "+3" give 0.
    auto t = text.trimStart();
    juce::String number;
    bool seenPoint = false, seenDigit = false;

    for (int i = 0; i < t.length(); ++i)
    {
        const auto c = t[i];

        if (c >= '0' && c <= '9')
            seenDigit = true;
        else if (c == '.' && ! seenPoint)
            seenPoint = true;
        else if (! (c == '-' && i == 0))
            break;

        number += juce::String::charToString (c);
    }

    return seenDigit ? number.getDoubleValue() : 0.0;
}

//==============================================================================
double MixerSlider::valueToPosition (double v) const
{
    const auto start = getTrackStart();
    const auto length = getTrackLength();

    if (! hasRange())
        return start + length * 0.5;
    if (v <= minimum)
        return start;
    if (v >= maximum)
        return start + length;

    // With skew 0.5, a value halfway along the range lands at about 0.707 of the track.
    const auto proportion = std::pow ((v - minimum) / (maximum - minimum), skew);
    return start + length * proportion;
}

double MixerSlider::positionToValue (int position) const
{
    const auto start = getTrackStart();
    const auto length = getTrackLength();

    // These guards leave 0 < r < 1 below, so the log is finite; a track of length 0 or less
    // returns one of its ends.
    if (position <= start)
        return minimum;
    if (position >= start + length)
        return maximum;

    const auto r = (double) (position - start) / (double) length;
    return minimum + (maximum - minimum) * std::exp (std::log (r) / skew);
}

int MixerSlider::axisPosition (const juce::MouseEvent& e) const noexcept { return vertical ? -e.y : e.x; }

//==============================================================================
void MixerSlider::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();

    if (vertical)
    {
        // Where a text box would go on a vertical slider is not settled; the mixer never
        // asks for one, so a vertical slider always hides it.
        textBox->setVisible (false);
        // On the upward axis, with h 200 the track runs from -183 to -23, which is 17 px above the
        // bottom and 23 px below the top.
        verticalTrackStart = 17 - h;
        verticalTrackLength = h - 40;
    }
    else
    {
        // The box gets at least min(64, 60 % of the width): width 200 and proportion 0.3 give a
        // track starting at 64 and 128 px long, and a box 54 wide.
        const auto a = juce::jmin (64, juce::roundToInt (0.6 * w));

        if (textBoxProportion > 0.0f)
        {
            textBox->setVisible (true);
            trackStart = juce::roundToInt (w * juce::jmax ((double) textBoxProportion, w > 0 ? (double) a / w : 0.0));
        }
        else
        {
            textBox->setVisible (false);
            // Without a box the track keeps an 8 px margin at each end.
            trackStart = 8;
        }

        trackLength = w - 8 - trackStart;
        textBox->setBounds (0, 0, trackStart - 10, h);
    }

    juce::Font font (12.0f);
    sliderLook().adjustTextBoxFont (font, *this);
    textBox->setFont (font);
}

void MixerSlider::paint (juce::Graphics& g)
{
    auto& look = sliderLook();

    if (vertical)
    {
        const auto p = valueToPosition (value);
        // Passes the thumb's y as y and the component width as height, as MixerSliderLook expects
        // for vertical sliders.
        look.drawMixerLinearSlider (g, verticalTrackStart, (int) -p, verticalTrackLength, getWidth(), 0.0f, *this);
    }
    else
    {
        look.drawMixerLinearSlider (g, trackStart, 0, trackLength, getHeight(), (float) valueToPosition (value), *this);
    }
}

//==============================================================================
void MixerSlider::mouseDown (const juce::MouseEvent& e)
{
    if (! hasRange())
        return;

    lastDragPosition = axisPosition (e);
    dragValue = value;
    userChangeStarted();
}

void MixerSlider::mouseDrag (const juce::MouseEvent& e)
{
    if (! hasRange())
        return;

    const auto p = axisPosition (e);
    const auto size = getTrackLength();
    const auto range = maximum - minimum;
    // Shift, Ctrl or Alt switch to a relative fine drag, but only when one pixel spans at least
    // one interval.
    const bool relative =
        (e.mods.isShiftDown() || e.mods.isCtrlDown() || e.mods.isAltDown()) && size > 0 && range / size >= interval;

    if (! relative)
    {
        dragValue = positionToValue (p);
        setValue (dragValue, true, false);
        lastDragPosition = p;
        return;
    }

    const auto d = juce::jlimit (-size, size, p - lastDragPosition);
    if (d == 0)
        return;

    // A 1 px move adds only interval/2, and dragValue stays unsnapped, so two such moves make one
    // step; a 3 px move adds 3.5 x range / size² on top of that.
    const auto speed = juce::jmax (0.0, (double) d * d - 2.0) / 2.0;
    auto step = interval * 0.5 + range * speed / ((double) size * size);
    if (p < lastDragPosition)
        step = -step;

    const auto newValue = juce::jlimit (minimum, maximum, dragValue + step);
    setValue (newValue, true, false);
    lastDragPosition = p;
    dragValue = newValue;
}

void MixerSlider::mouseUp (const juce::MouseEvent&)
{
    if (hasRange())
        userChangeEnded();
}

void MixerSlider::mouseDoubleClick (const juce::MouseEvent&)
{
    if (minimum <= 0.0 && 0.0 <= maximum)
    {
        userChangeStarted();
        setValue (doubleClickValue, true, true);
        userChangeEnded();
    }
}

void MixerSlider::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // With a button down, the wheel goes to Component's default handling, which passes it to the
    // parent.
    if (! hasRange() || e.mods.isAnyMouseButtonDown() || isMouseButtonDownAnywhere())
    {
        juce::Component::mouseWheelMove (e, wheel);
        return;
    }

    // One X11 notch of 50/256 becomes 90/256, about 0.35, so a step is about 1.4 % of the range
    // and never less than one interval.
    const auto a = wheel.deltaY * wheelNotchScale;
    const auto step = juce::jmax (std::abs ((double) a) * (maximum - minimum) * 0.04, interval);

    userChangeStarted();
    setValue (a < 0 ? value - step : value + step, true, true);
    userChangeEnded();
}

//==============================================================================
MixerSliderLook& MixerSlider::sliderLook()
{
    // A look that also derives from MixerSliderLook draws the slider; any other look falls back to
    // the shared default.
    if (auto* look = dynamic_cast<MixerSliderLook*> (&getLookAndFeel()))
        return *look;

    return MixerSliderLook::getDefault();
}

void MixerSlider::lookAndFeelChanged()
{
    textBox.reset();
    textBox = std::make_unique<TextBox> (*this);
    addAndMakeVisible (*textBox);
    textBox->setEditable (true);

    auto& look = sliderLook();
    juce::Colour track, thumb, boxBackground, boxText, highlight;
    look.getMixerSliderColours (track, thumb, boxBackground, boxText, highlight);

    textBox->setColour (juce::Label::textColourId, boxText);
    textBox->setColour (juce::Label::backgroundColourId, boxBackground);
    textBox->setColour (juce::Label::textWhenEditingColourId, boxText);
    textBox->setColour (juce::Label::backgroundWhenEditingColourId, boxBackground);
    textBox->setColour (juce::TextEditor::highlightColourId, highlight);
    textBox->setColour (juce::Label::outlineColourId, juce::Colour::greyLevel (0.5f));

    // Only a pointer to the look's effect is kept, so the look must outlive its use here.
    setComponentEffect (look.getMixerSliderEffect());
}

void MixerSlider::rewriteTextBox() { textBox->setText (formatValue (value), juce::dontSendNotification); }

void MixerSlider::applyTextBox()
{
    userChangeStarted();
    setValue (parseValue (textBox->getText()), true, true);
    userChangeEnded();
}

void MixerSlider::textBoxTextChanged()
{
    // While the box or its editor has focus, typing applies nothing; Return applies it.
    if (! textBox->hasKeyboardFocus (true))
        applyTextBox();
}

void MixerSlider::textBoxCommitted()
{
    applyTextBox();
    textBoxEditFinished();
}

void MixerSlider::textBoxAbandoned()
{
    // If focus has already left the box, the text is applied as it stands before the rewrite.
    if (! textBox->hasKeyboardFocus (true))
        applyTextBox();
    textBoxEditFinished();
}

void MixerSlider::textBoxEditFinished()
{
    if (textBox->hasKeyboardFocus (true))
        grabKeyboardFocus();

    // The box always shows the value afterwards, also when the text did not parse to a change.
    rewriteTextBox();
}

juce::Label* MixerSlider::getTextBox() const noexcept { return textBox.get(); }
