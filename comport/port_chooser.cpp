/*
 * Keeps the installed chooser as one process-wide pointer it does not own, and turns a port list
 * item's text into its port number.
 */
#include "comport/port_chooser.h"

namespace vk {

namespace {

IPortChooser* installedChooser = nullptr;

}  // namespace

IPortChooser* InstalledPortChooser() { return installedChooser; }

IPortChooser* InstallPortChooser(IPortChooser* chooser) {
  IPortChooser* previous = installedChooser;
  installedChooser = chooser;
  return previous;
}

int PortNumberOfItem(std::string_view itemText) {
  return StrToInt(itemText.size() > 3 ? itemText.substr(3) : std::string_view());
}

}  // namespace vk
