#pragma once
// TComSelectForm: the port selection dialog. It lists the serial ports that
// exist ("COM1", "COM3", ...), the first one selected, and ends with
//   mrOk     OK button or Enter (OK is the default button),
//   mrAbort  Cancel button,
//   mrCancel the title bar's close button.
// Escape does nothing. After mrOk, SelectedPort() is the chosen number; with
// an empty list it raises EConvertError "'' is not a valid integer value".

#include <QDialog>

class QComboBox;
class QFrame;
class QLabel;
class QPushButton;

namespace vk {

class TComSelectForm : public QDialog {
  Q_OBJECT

 public:
  enum TModalResult { mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3 };

  // Made and filled at once (FormCreate probes the ports).
  explicit TComSelectForm(QWidget* owner = nullptr);

  // The number of the port selected in PortsComboBox.
  int SelectedPort() const;

  QFrame* Bevel1;
  QLabel* Label1;
  QLabel* Label2;
  QComboBox* PortsComboBox;
  QPushButton* OkBtn;
  QPushButton* AbortBtn;

 public slots:
  // The close button (and anything else that rejects) ends with mrCancel.
  void reject() override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void FormCreate();
};

}  // namespace vk
