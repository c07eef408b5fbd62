// JUCE's juce_gui_basics module, compiled here instead of on its own so that the idle peer can
// derive from the module's Linux peer, which only exists inside this translation unit.
#include <juce_gui_basics/juce_gui_basics.cpp>

#include "kst/IdlePeer.h"

namespace kst
{
namespace
{
using juce::LinuxComponentPeer;

// Reads private members of the Linux peer without changing JUCE: the names in an explicit
// instantiation are not access-checked, and the instantiation defines get() for its tag.
template <auto member, typename Tag>
struct PrivateMember
{
    friend constexpr auto get (Tag) { return member; }
};

struct RepainterTag
{
    friend constexpr auto get (RepainterTag);
};
struct RegionsTag
{
    friend constexpr auto get (RegionsTag);
};
struct ImageTag
{
    friend constexpr auto get (ImageTag);
};
struct LastImageUseTag
{
    friend constexpr auto get (LastImageUseTag);
};
struct VBlankTimerTag
{
    friend constexpr auto get (VBlankTimerTag);
};
struct UpdateVBlankTimerTag
{
    friend constexpr auto get (UpdateVBlankTimerTag);
};

template struct PrivateMember<&LinuxComponentPeer::repainter, RepainterTag>;
template struct PrivateMember<&LinuxComponentPeer::LinuxRepaintManager::regionsNeedingRepaint, RegionsTag>;
template struct PrivateMember<&LinuxComponentPeer::LinuxRepaintManager::image, ImageTag>;
template struct PrivateMember<&LinuxComponentPeer::LinuxRepaintManager::lastTimeImageUsed, LastImageUseTag>;
template struct PrivateMember<&LinuxComponentPeer::vBlankManager, VBlankTimerTag>;
template struct PrivateMember<&LinuxComponentPeer::updateVBlankTimer, UpdateVBlankTimerTag>;

// How long the repaint manager keeps its paint buffer after the last paint.
constexpr juce::uint32 imageKeptMs = 3000;

// Motif function bits (_MOTIF_WM_HINTS).
constexpr unsigned long motifFlagFunctions = 1, motifFunctionAll = 1, motifFunctionResize = 2, motifFunctionMaximise = 16;

void setNormalHintsKeepingFixedSize (::Display*, ::Window, XSizeHints*);

class IdleLinuxPeer final : public LinuxComponentPeer
{
public:
    IdleLinuxPeer (juce::Component& c, int styleFlags, ::Window parent)
        : LinuxComponentPeer (c, styleFlags, parent)
    {
        addVBlankListener (&ticks);
    }

    ~IdleLinuxPeer() override { removeVBlankListener (&ticks); }

    void repaint (const juce::Rectangle<int>& area) override
    {
        LinuxComponentPeer::repaint (area);
        wake();
    }

    void performAnyPendingRepaintsNow() override
    {
        LinuxComponentPeer::performAnyPendingRepaintsNow();
        wake(); // the buffer just used is released on a later tick
    }

    bool hasFixedSize() const noexcept { return fixedSize; }

    void setFixedSize (bool fixed)
    {
        auto* display = juce::XWindowSystem::getInstance()->getDisplay();
        const auto windowH = (::Window) getNativeHandle();
        if (display == nullptr || windowH == 0 || getParentWindow() != 0 || fixed == fixedSize)
            return;

        // JUCE writes the size hints anew, without limits, each time it moves or sizes the
        // window; the limits go into every such write from now on.
        auto* symbols = juce::X11Symbols::getInstance();
        if (symbols->xSetWMNormalHints != setNormalHintsKeepingFixedSize)
        {
            juceSetNormalHints = symbols->xSetWMNormalHints;
            symbols->xSetWMNormalHints = setNormalHintsKeepingFixedSize;
        }

        fixedSize = fixed;
        juce::XWindowSystemUtilities::ScopedXLock xLock;
        const auto physical = juce::Desktop::getInstance().getDisplays().logicalToPhysical (getBounds());
        if (auto hints = juce::makeXFreePtr (symbols->xAllocSizeHints()))
        {
            hints->flags = USSize | USPosition;
            hints->x = physical.getX();
            hints->y = physical.getY();
            hints->width = physical.getWidth();
            hints->height = physical.getHeight();
            symbols->xSetWMNormalHints (display, windowH, hints.get());
        }

        const auto motif = juce::XWindowSystemUtilities::Atoms::getIfExists (display, "_MOTIF_WM_HINTS");
        if (motif == None)
            return;
        if (! motifKept)
        {
            juce::XWindowSystemUtilities::GetXProperty prop (display, windowH, motif, 0, 5, false, motif);
            if (prop.success && prop.actualFormat == 32)
                std::memcpy (motifBefore, prop.data, std::min<size_t> (prop.numItems, 5) * sizeof (long));
            motifKept = true;
        }
        unsigned long motifHints[5];
        std::memcpy (motifHints, motifBefore, sizeof motifHints);
        if (fixed)
        {
            // With the "all" bit, the functions named are the ones taken away.
            auto& functions = motifHints[1];
            if ((motifHints[0] & motifFlagFunctions) == 0)
                functions = motifFunctionAll | motifFunctionResize | motifFunctionMaximise;
            else if ((functions & motifFunctionAll) != 0)
                functions |= motifFunctionResize | motifFunctionMaximise;
            else
                functions &= ~(motifFunctionResize | motifFunctionMaximise);
            motifHints[0] |= motifFlagFunctions;
        }
        symbols->xChangeProperty (display, windowH, motif, motif, 32, PropModeReplace, (const unsigned char*) motifHints, 5);
    }

    static juce::X11Symbols::XSetWMNormalHints juceSetNormalHints;

private:
    struct Ticks final : public ComponentPeer::VBlankListener
    {
        explicit Ticks (IdleLinuxPeer& p)
            : peer (p)
        {
        }
        void onVBlank() override { peer.beforeTick(); }
        IdleLinuxPeer& peer;
    };

    juce::Timer& timer() { return this->*get (VBlankTimerTag {}); }

    // Back to the display rate. Only when asleep: restarting a running timer delays its tick.
    void wake()
    {
        if (asleep)
        {
            asleep = false;
            (this->*get (UpdateVBlankTimerTag {}))();
        }
    }

    // Runs at the start of each tick, before the tick's painting.
    void beforeTick()
    {
        auto* repainter = (this->*get (RepainterTag {})).get();

        if (vBlankListeners.size() > 1 || (repainter != nullptr && ! (repainter->*get (RegionsTag {})).isEmpty()))
        {
            wake();
            return;
        }

        asleep = true;

        // This tick paints nothing. The paint buffer goes on the tick after imageKeptMs.
        const auto now = juce::Time::getMillisecondCounter();
        const auto lastUse = repainter != nullptr ? repainter->*get (LastImageUseTag {}) : 0;

        if (repainter == nullptr || (repainter->*get (ImageTag {})).isNull() || now > lastUse + imageKeptMs)
            timer().stopTimer();
        else
            timer().startTimer ((int) (lastUse + imageKeptMs - now) + 100);
    }

    Ticks ticks { *this };
    bool asleep = false;
    bool fixedSize = false;
    bool motifKept = false;
    unsigned long motifBefore[5] = {};
};

juce::X11Symbols::XSetWMNormalHints IdleLinuxPeer::juceSetNormalHints = nullptr;

// A window of fixed size gets its size as its minimum and maximum too.
void setNormalHintsKeepingFixedSize (::Display* display, ::Window windowH, XSizeHints* hints)
{
    auto* peer = dynamic_cast<IdleLinuxPeer*> (juce::getPeerFor (windowH));
    if (peer == nullptr || ! peer->hasFixedSize() || (hints->flags & USSize) == 0)
        return IdleLinuxPeer::juceSetNormalHints (display, windowH, hints);
    XSizeHints fixed = *hints;
    fixed.flags |= PMinSize | PMaxSize;
    fixed.min_width = fixed.max_width = hints->width;
    fixed.min_height = fixed.max_height = hints->height;
    IdleLinuxPeer::juceSetNormalHints (display, windowH, &fixed);
}
} // namespace

juce::ComponentPeer* createIdlePeer (juce::Component& component, int styleFlags, void* nativeWindowToAttachTo)
{
    return new IdleLinuxPeer (component, styleFlags, (::Window) nativeWindowToAttachTo);
}

void setFixedSize (juce::ComponentPeer& peer, bool fixed)
{
    if (auto* idle = dynamic_cast<IdleLinuxPeer*> (&peer))
        idle->setFixedSize (fixed);
}

int refreshIntervalMs (juce::ComponentPeer& peer)
{
    auto* linuxPeer = dynamic_cast<LinuxComponentPeer*> (&peer);
    return linuxPeer != nullptr ? (linuxPeer->*get (VBlankTimerTag {})).getTimerInterval() : 0;
}

bool holdsPaintBuffer (juce::ComponentPeer& peer)
{
    auto* linuxPeer = dynamic_cast<LinuxComponentPeer*> (&peer);
    auto* repainter = linuxPeer != nullptr ? (linuxPeer->*get (RepainterTag {})).get() : nullptr;
    return repainter != nullptr && ! (repainter->*get (ImageTag {})).isNull();
}
} // namespace kst
