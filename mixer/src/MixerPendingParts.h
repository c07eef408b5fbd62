#pragma once

// Whether the slider looks (BluePillLook, OutputLook) and the output strip (OutputStrip) are part
// of the tree. Until they are, the playback and output selectors draw with the toolkit's default
// look and the output section holds an empty component where the strip goes.
//
// Set to 1 once they are merged. A plain setting rather than __has_include: a header that
// appears later is not a dependency of objects built before, so neither ninja nor ccache would
// rebuild them; an edit of this file rebuilds every user. The check below stops a build that has
// the parts but not the setting; the word __TIME__ in this comment keeps ccache from answering
// its users from the direct-mode cache, so the check runs whenever they are compiled.
#define KST_SLIDER_PARTS_MERGED 1

#if ! KST_SLIDER_PARTS_MERGED && defined(__has_include)
 #if __has_include("OutputStrip.h") && __has_include("OutputLook.h") && __has_include("BluePillLook.h")
  #error "OutputStrip, OutputLook and BluePillLook are in the tree: set KST_SLIDER_PARTS_MERGED to 1"
 #endif
#endif
