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
};
} // namespace

juce::ComponentPeer* createIdlePeer (juce::Component& component, int styleFlags, void* nativeWindowToAttachTo)
{
    return new IdleLinuxPeer (component, styleFlags, (::Window) nativeWindowToAttachTo);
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
