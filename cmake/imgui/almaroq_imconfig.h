// Dear ImGui settings of the launcher, for every build of it (Linux and Windows):
// pass this file as IMGUI_USER_CONFIG to every translation unit that includes
// imgui.h, the library's own included.
#pragma once

// The symbols the screens show lie above U+FFFF ("📂", "🔄", "🌐"); 16-bit
// characters would draw them as "?".
#define IMGUI_USE_WCHAR32

// Nothing of the library's own demonstration or deprecated interfaces is used.
#define IMGUI_DISABLE_DEMO_WINDOWS
#define IMGUI_DISABLE_OBSOLETE_FUNCTIONS
