#pragma once
// The application object: a QApplication whose event delivery is the
// toolkit's default handler of the Part, so an exception that leaves any
// event handler (a widget's, a timer's) is shown to the operator and the
// program goes on, instead of unwinding through Qt.

#include <QApplication>

namespace vk::app::qt {

class TApplication : public QApplication {
 public:
  TApplication(int& argc, char** argv) : QApplication(argc, argv) {}
  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace vk::app::qt
