// The idle peer on a real X display: it stops its refresh timer once nothing is left to paint,
// paints every repaint as promptly as JUCE's own peer, and keeps VBlankAttachments served.
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <kst/IdlePeer.h>

#include <functional>
#include <memory>

#include "Pump.h"

namespace
{
class PaintCounter : public juce::Component
{
public:
    PaintCounter()
    {
        setOpaque (true);
        setSize (200, 100);
        addToDesktop (0);
        setVisible (true);
    }

    juce::ComponentPeer* createNewPeer (int styleFlags, void* native) override
    {
        return kst::createIdlePeer (*this, styleFlags, native);
    }

    void paint (juce::Graphics& g) override
    {
        ++paints;
        lastPaint = juce::Time::getMillisecondCounter();
        g.fillAll (juce::Colours::darkgrey);
    }

    int paints = 0;
    juce::uint32 lastPaint = 0;
};

class Repeater : public juce::Timer
{
public:
    explicit Repeater (std::function<void()> f)
        : action (std::move (f))
    {
    }
    ~Repeater() override { stopTimer(); }
    void timerCallback() override { action(); }

private:
    std::function<void()> action;
};

class IdlePeerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    static void TearDownTestSuite() { juce.reset(); }

    void SetUp() override
    {
        window = std::make_unique<PaintCounter>();
        ASSERT_NE (window->getPeer(), nullptr);
        ASSERT_NE (window->getPeer()->getNativeHandle(), nullptr) << "no X display";
        ASSERT_TRUE (pumpUntil (5000, [this] { return window->paints > 0; })) << "never painted";
    }

    static bool pumpUntil (int timeoutMs, const std::function<bool()>& done) { return kst::test::pumpUntil (timeoutMs, done); }
    static void pumpFor (int ms) { kst::test::pumpFor (ms); }

    int interval() const { return kst::refreshIntervalMs (*window->getPeer()); }
    bool holdsBuffer() const { return kst::holdsPaintBuffer (*window->getPeer()); }
    // At the display's rate (JUCE falls back to 100 Hz): well under 100 ms.
    bool atDisplayRate() const { return interval() > 0 && interval() < 100; }

    std::unique_ptr<PaintCounter> window;

private:
    static inline std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
};

TEST_F (IdlePeerTest, StopsItsTimerOnceThePaintBufferIsReleased)
{
    // Slower than the display rate at once, then, once JUCE's 3 s buffer time after the last
    // paint is over, the buffer released and the timer stopped. The tick that releases it may
    // come late on a loaded machine, never early: 6 s leaves 3 s for that.
    EXPECT_TRUE (pumpUntil (500, [this] { return ! atDisplayRate(); })) << "interval " << interval();
    EXPECT_TRUE (holdsBuffer());
    EXPECT_TRUE (pumpUntil (6000, [this] { return ! holdsBuffer(); })) << "the paint buffer is kept";
    EXPECT_GE (juce::Time::getMillisecondCounter() - window->lastPaint, 2900u) << "released early";
    EXPECT_EQ (interval(), 0);

    const int paints = window->paints;
    pumpFor (200);
    EXPECT_EQ (window->paints, paints);
    EXPECT_EQ (interval(), 0);
}

TEST_F (IdlePeerTest, ARepaintWakesItAndIsPainted)
{
    // A repaint for the next tick, and one painted at once as Component::addToDesktop and
    // drag-and-drop do. Either way the peer sleeps again afterwards: slower than the display rate
    // at once, stopped once the buffer the paint used is released.
    struct Case
    {
        const char* name;
        bool synchronous;
    };
    for (const Case& c : { Case { "repaint", false }, Case { "repaint and paint at once", true } })
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (pumpUntil (6000, [this] { return interval() == 0; })) << "interval " << interval();
        ASSERT_FALSE (holdsBuffer());
        const int paints = window->paints;
        window->repaint (10, 10, 20, 20);

        if (c.synchronous)
        {
            window->getPeer()->performAnyPendingRepaintsNow();
            EXPECT_EQ (window->paints, paints + 1);
        }
        else
        {
            EXPECT_TRUE (atDisplayRate()) << "interval " << interval();
            EXPECT_TRUE (pumpUntil (500, [&] { return window->paints > paints; }));
        }

        EXPECT_TRUE (holdsBuffer());
        EXPECT_TRUE (pumpUntil (500, [this] { return interval() > 0 && ! atDisplayRate(); }))
            << "interval " << interval();
        EXPECT_TRUE (pumpUntil (6000, [this] { return interval() == 0; })) << "interval " << interval();
        EXPECT_FALSE (holdsBuffer());
    }
}

TEST_F (IdlePeerTest, APaintAtOnceOnASleepingPeerLeavesNoPaintBufferHeld)
{
    // A paint at once (performAnyPendingRepaintsNow, as Component::addToDesktop makes one) on a
    // sleeping peer: its timer stopped, or slowed down to the release of the buffer its last paint
    // used; with something to paint, or with nothing (JUCE then counts the buffer as used again).
    // The paint comes before the call returns, and the buffer goes once its time after this paint
    // is over: a peer that slept on through it would keep the buffer, or drop it too early.
    struct Case
    {
        const char* name;
        bool holdingBuffer;
        bool somethingToPaint;
    };
    for (const Case& c : { Case { "stopped", false, true },
                           Case { "holding its buffer", true, true },
                           Case { "holding its buffer, nothing to paint", true, false } })
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (pumpUntil (6000, [this] { return interval() == 0; })) << "interval " << interval();
        if (c.holdingBuffer)
        {
            const int before = window->paints;
            window->repaint();
            ASSERT_TRUE (pumpUntil (500, [&] { return window->paints > before; }));
            ASSERT_TRUE (pumpUntil (500, [this] { return interval() > 0 && ! atDisplayRate(); })) << "interval " << interval();
            pumpFor (1000); // well into the buffer's time, and asleep
        }
        ASSERT_EQ (holdsBuffer(), c.holdingBuffer);
        ASSERT_FALSE (atDisplayRate()) << "interval " << interval();

        const int paints = window->paints;
        if (c.somethingToPaint)
            window->repaint (10, 10, 20, 20);
        window->getPeer()->performAnyPendingRepaintsNow();
        const auto paintedAt = juce::Time::getMillisecondCounter();
        EXPECT_EQ (window->paints, paints + (c.somethingToPaint ? 1 : 0));
        EXPECT_TRUE (holdsBuffer());

        EXPECT_TRUE (pumpUntil (7000, [this] { return ! holdsBuffer(); })) << "the paint buffer is kept";
        EXPECT_GE (juce::Time::getMillisecondCounter() - paintedAt, 2900u) << "released early";
        EXPECT_TRUE (pumpUntil (500, [this] { return interval() == 0; })) << "interval " << interval();
    }
}

TEST_F (IdlePeerTest, RepaintsFasterThanTheDisplayAreStillPaintedAtItsRate)
{
    // Restarting the timer on every repaint would push its tick back each time and paint nothing.
    Repeater repeater ([this] { window->repaint(); });
    const int paints = window->paints;
    repeater.startTimer (2);
    pumpFor (400);
    repeater.stopTimer();
    EXPECT_GE (window->paints - paints, 10);
}

TEST_F (IdlePeerTest, AVBlankAttachmentKeepsItAtTheDisplayRate)
{
    int calls = 0;
    auto attachment = std::make_unique<juce::VBlankAttachment> (window.get(), [&] { ++calls; });
    window->repaint();
    pumpFor (400);
    EXPECT_GE (calls, 10);
    EXPECT_TRUE (atDisplayRate()) << "interval " << interval();

    attachment.reset();
    EXPECT_TRUE (pumpUntil (500, [this] { return ! atDisplayRate(); })) << "interval " << interval();
}
} // namespace
