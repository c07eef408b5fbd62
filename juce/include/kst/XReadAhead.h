// X events that Xlib reads ahead, handed to JUCE's event handler without delay.
//
// JUCE's Linux event loop handles X events when the X connection's socket is readable. Every
// Xlib call that waits for a reply or looks for one kind of event (a round trip, JUCE's check
// for finished shared-memory paints on each refresh tick) reads whatever else waits on the socket
// into Xlib's queue. Made outside JUCE's handler, such a call leaves those events in the queue
// with the socket quiet, and the loop sleeps over them until some later event arrives: a close
// request or a key could wait for ever.
//
// Once watched, Xlib reports each event it queues to the event loop, which then runs JUCE's
// handler for the connection if events are still queued. Nothing runs while no event arrives.
// The report comes from Xlib's converters of wire events: an extension that Xlib sets up only
// later puts in its own converter, and that extension's events do not wake the loop; the core
// events (input, client messages, exposure, window changes) always do.
#pragma once

namespace kst
{
// Starts watching JUCE's X connection; call it on the message thread once JUCE has opened its
// display (XWindowSystem::getInstance). Later calls do nothing. False when there is no display.
bool watchReadAheadXEvents();
} // namespace kst
