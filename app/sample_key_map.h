#pragma once
// The key map the tester brings along: on first start, when the keyboard
// emulator's map file AWKEYBRD.INI does not exist in the configuration folder
// (platform/profile.h), the sample map (terminal/keymaps/AWKEYBRD.INI) is
// written there, so the cursor and function keys send what the unit's
// interactive tests expect. An existing file is never replaced, whatever it
// holds; the operator's own map wins.

#include <string>
#include <string_view>

namespace vk::app {

enum class TKeyMapInstall { Installed, AlreadyThere, Failed };

// Writes `content` as the map `fileName` in the configuration folder unless
// something of that name exists there. The file appears whole or not at all
// (written beside it, then linked into place, which refuses to replace);
// the configuration folder is created when missing.
TKeyMapInstall InstallSampleKeyMap(std::string_view content, std::string_view fileName = "AWKEYBRD.INI");

}  // namespace vk::app
