#pragma once
// The main window's port list: "Com n" for every port that exists, and the
// port number an entry's text names.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vk::app {

// The text of the list entry of port n: "Com " and n in decimal ("Com 3").
std::string PortItemText(int n);

// The entries of the ports that exist (probed 1 to 50, ascending).
std::vector<std::string> ExistingPortItems();

// n when `text` is "Com " and a number n from 1 to 50 in decimal without
// leading zeros; nothing for any other text ("Com 07", "com 3", "Com 3 ").
std::optional<int> PortNumberOfText(std::string_view text);

}  // namespace vk::app
