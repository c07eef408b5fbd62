#pragma once

class LevelSender;

// A balance knob on 0..510 over a stereo pair: left of centre (<= 254) lowers channel 1 to
// taper (v), right of centre (>= 256) lowers channel 2 to taper (510 - v), and the channel not
// lowered is put back to full level at once. Centre (255) puts both back. lowersRight keeps
// which side was lowered last, so full level is only resent when the side changes.
namespace StereoBalance
{
void apply (LevelSender& sender, int pair, double v, double (*taper) (double), bool& lowersRight);

// Sends both channels for the balance v at once, as they stand after apply: the channel put
// back to full level first, then the lowered one.
void sendNow (int pair, double v, double (*taper) (double));
}
