#pragma once
// "ui-size.txt" in the per-user folder: the editor size of the editor that closed
// last, which every controller that starts later begins with. One line of text:
// "auto" or "fixed", the scale in per cent, the logical width and the height,
// separated by single blanks. Written and read the same in every locale.

#include <string>
#include <string_view>

#include "plugin/userdata/UiSizeSettings.h"

namespace KorvaneVX {

// The per-user folder followed by "ui-size.txt"; empty when there is no such folder,
// and then nothing is read or written.
std::string uiSizeFilePath();

// The file's size, or the defaults {auto, 1.0, 1180, 660} when there is no folder or
// the file is missing, empty, unreadable or damaged. Only the first line counts.
UiSizeSettings readUiSizeFile();

// Creates the missing folders and replaces the file with the settings' line.
// Failures are silent: the size is then simply not carried over.
void writeUiSizeFile(const UiSizeSettings& settings);

// Tokens are separated by runs of blanks, tabs, CRs and LFs; the first four count:
// "auto" or "fixed" exactly, then three decimal integers in 1..100000 (strtol's
// form: leading white space, an optional sign, digits, nothing after). The values
// are clamped to the size limits. On false out is left as it was.
bool parseUiSizeLine(std::string_view line, UiSizeSettings& out);

// The sanitised settings as the file's line, ending in "\n".
std::string formatUiSizeLine(const UiSizeSettings& settings);

}  // namespace KorvaneVX
