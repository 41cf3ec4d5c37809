#pragma once
// What the host and its browser helper process say to each other: one JSON object per
// line, UTF-8, over a socket pair. The helper gets its end as file descriptor 3.
//
// Host to helper, member "op":
//   "initScript" {script}  run at the start of every later document, in order added
//   "navigate"   {url}     a URL, or an absolute file path
//   "eval"       {id, script}  run in the current document once the page is ready
//   "size"       {width, height}
//   "visible"    {visible}
//   "scale"      {scale}   page zoom, above 0
//   "title"      {title}
// Helper to host, member "ev":
//   "ready"      {window}  the browser exists in the parent window, as this X11 window
//   "message"    {text}    the page called window.external.invoke(text)
//   "result"     {id, json}  completion value of eval id as JSON text
//   "failed"     {id}      eval id threw or could not run
// Either side ends the session by closing its end.

namespace webhost::helperprotocol {

inline constexpr const char* kOp = "op";
inline constexpr const char* kEvent = "ev";

inline constexpr const char* kInitScript = "initScript";
inline constexpr const char* kNavigate = "navigate";
inline constexpr const char* kEval = "eval";
inline constexpr const char* kSize = "size";
inline constexpr const char* kVisible = "visible";
inline constexpr const char* kScale = "scale";
inline constexpr const char* kTitle = "title";

inline constexpr const char* kReady = "ready";
inline constexpr const char* kMessage = "message";
inline constexpr const char* kResult = "result";
inline constexpr const char* kFailed = "failed";

// The helper's end of the socket pair in the helper process.
inline constexpr int kChannelFd = 3;

// The helper executable beside the module in the bundle.
inline constexpr const char* kHelperName = "KorvaneVX-browser";

}  // namespace webhost::helperprotocol
