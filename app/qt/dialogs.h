#pragma once
// The toolkit's boxes and the save dialog as the main window uses them.

#include <QString>

#include "app/main_form.h"
#include "errors/exception_display.h"

class QWidget;

namespace vk::app::qt {

// The default exception box: captioned with the application title, the error
// icon, the message as shown (app/operator_errors.h); modal, OK.
void ShowExceptionBox(const ExceptionDisplay& shown);

// A modal box with the text and an OK button, captioned with the application
// title.
void ShowMessageBox(QWidget* parent, const QString& text);

// SaveDialog1 shown modally, the program's own file dialog: the title, the
// initial folder, the proposed name, the filters by their descriptions with
// the first one selected, no default extension, no question before
// overwriting. True when a file was chosen; dialog.FileName is then its path.
bool ExecuteSaveDialog(QWidget* parent, TSaveDialog& dialog);

}  // namespace vk::app::qt
