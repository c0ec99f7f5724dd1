#include "comport/qt/dialog_port_chooser.h"

#include "comport/qt/com_select_form.h"

namespace vk {

bool TDialogPortChooser::ChoosePort(int& port) {
  TComSelectForm form;  // owned by the application, not by a window
  if (form.exec() != TComSelectForm::mrOk) return false;
  port = form.SelectedPort();
  return true;
}

}  // namespace vk
