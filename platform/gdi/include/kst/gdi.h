// The GDI layer's own calls, next to the Windows ones of wingdi.h.
#pragma once

#include <wingdi.h>

extern "C++" {
// Icons and bitmaps from pixels (32-bit ARGB rows, top row first); null for an empty image.
HICON KstCreateIconFromArgb(int width, int height, const uint32_t* pixels);
HBITMAP KstCreateBitmapFromArgb(int width, int height, const uint32_t* pixels);
}
