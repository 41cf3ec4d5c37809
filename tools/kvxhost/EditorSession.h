#pragma once
// kvxhost edit: the plug-in's own editor in an X11 window of this program, driven by
// a run loop of its own that the editor finds on its plug frame, as in a DAW. Edits
// made in the editor go to the processor in the blocks processed meanwhile.

#include <string>

namespace kvxhost {

struct EditOptions {
    std::string bundle;
    double seconds = 0;           // 0: until the window is closed
    std::string screenshot;       // a PPM of the window at the end, when set
    std::string input = "silence"; // "silence", "hits" (a decaying hit every 375 ms) or "none" (no audio processed)
};

int runEditor(const EditOptions& options);

}  // namespace kvxhost
