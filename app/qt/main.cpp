// vomblik7: the bench terminal for the Zev3 unit (app/qt/tester.h).

#include "app/qt/tester.h"

int main(int argc, char** argv) { return vk::app::qt::RunTester(argc, argv); }
