#pragma once
// How the port component asks the operator for a port without knowing the
// windowing toolkit: a chooser that the program installs (the Qt program
// installs one that shows the port selection dialog). Tests install their
// own answers.

#include <string_view>

#include "errors/convert.h"

namespace vk {

class IPortChooser {
 public:
  virtual ~IPortChooser() = default;
  // Asks the operator for a port: true with `port` set when a port was
  // accepted, false when the operator refused. May raise, e.g. EConvertError
  // when the dialog was accepted with no port in its list.
  virtual bool ChoosePort(int& port) = 0;
};

// The chooser of components that have none of their own; none at start.
// Installing returns the previous one. Not owned; used on the window thread.
IPortChooser* InstalledPortChooser();
IPortChooser* InstallPortChooser(IPortChooser* chooser);

// The port number of a port list item: the item's text from its fourth
// character on ("COM12" gives 12), through StrToInt (errors/convert.h). An
// empty text (no item selected) raises EConvertError "'' is not a valid
// integer value".
int PortNumberOfItem(std::string_view itemText);

}  // namespace vk
