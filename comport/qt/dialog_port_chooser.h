#pragma once
// The port chooser the program installs: asks the operator with the port
// selection dialog, shown modally.
//
//   static vk::TDialogPortChooser chooser;
//   vk::InstallPortChooser(&chooser);

#include "comport/port_chooser.h"

namespace vk {

class TDialogPortChooser : public IPortChooser {
 public:
  // True with the selected port after OK; false after Cancel or the close
  // button. OK with an empty list raises EConvertError. The dialog is gone
  // when this returns, whatever happened.
  bool ChoosePort(int& port) override;
};

}  // namespace vk
