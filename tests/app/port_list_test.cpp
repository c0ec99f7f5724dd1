// The main window's port list: which texts name a port, and the entries of
// the ports that exist.

#include <gtest/gtest.h>

#include <string>

#include "app/port_list.h"
#include "comport/port_probe.h"
#include "tests/comport/com_port_fixture.h"
#include "tests/support/pty_pair.h"

namespace vk::app {
namespace {

// Checks the port list helpers: PortNumberOfText against a table of texts, and ExistingPortItems
// against COM numbers linked to pseudo-terminals in a temporary ports folder. The pointer only
// makes the serial layer's environment register.
const auto* const kSerialLayer = ::testing::AddGlobalTestEnvironment(new vk::test::SerialLayerEnvironment);

struct TextCase {
  const char* text;
  // Empty when the text must name no port.
  std::optional<int> port;
};

class PortNumberOfTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(PortNumberOfTextTest, NamesAPortOnlyInTheEntryForm) {
  EXPECT_EQ(PortNumberOfText(GetParam().text), GetParam().port);
}

// Only "Com " and a number from 1 to 50 without a leading zero, sign, other case or extra spaces
// names a port.
INSTANTIATE_TEST_SUITE_P(
    Texts, PortNumberOfTextTest,
    ::testing::Values(TextCase{"Com 1", 1}, TextCase{"Com 12", 12}, TextCase{"Com 50", 50},
                      TextCase{"Com 51", std::nullopt}, TextCase{"Com 0", std::nullopt},
                      TextCase{"Com 07", std::nullopt}, TextCase{"Com 100", std::nullopt},
                      TextCase{"Com ", std::nullopt}, TextCase{"Com", std::nullopt}, TextCase{"", std::nullopt},
                      TextCase{"com 3", std::nullopt}, TextCase{"COM3", std::nullopt},
                      TextCase{"Com 3 ", std::nullopt}, TextCase{" Com 3", std::nullopt},
                      TextCase{"Com  3", std::nullopt}, TextCase{"Com -3", std::nullopt},
                      TextCase{"Com +3", std::nullopt}, TextCase{"Com 3a", std::nullopt}),
    [](const ::testing::TestParamInfo<TextCase>& info) {
      std::string name;
      // Characters other than letters and digits become '_', and the index keeps names unique, so
      // "Com 1" first becomes "Text_Com_1_0".
      for (char c : std::string(info.param.text)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return "Text_" + name + "_" + std::to_string(info.index);
    });

TEST(ExistingPortItems, ListsThePortsThatExistInOrderAndSkipsTheGaps) {
  vk::test::PtyPair com1, com3, com12;
  vk::test::PortsDir ports;
  // Links are made in reverse order, yet the entries come out in ascending port order.
  ports.Link(12, com12.slavePath());
  ports.Link(3, com3.slavePath());
  ports.Link(1, com1.slavePath());
  EXPECT_EQ(ExistingPortItems(), (std::vector<std::string>{"Com 1", "Com 3", "Com 12"}));
}

TEST(ExistingPortItems, NoPortNoEntry) {
  vk::test::PortsDir empty;
  EXPECT_TRUE(ExistingPortItems().empty());
}

TEST(ExistingPortItems, EveryEntryNamesItsPortBack) {
  vk::test::PtyPair unit;
  vk::test::PortsDir ports;
  // The highest probed number must give an entry that PortNumberOfText maps back to that same
  // number.
  ports.Link(kLastProbedPort, unit.slavePath());
  const std::vector<std::string> items = ExistingPortItems();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(PortNumberOfText(items[0]), kLastProbedPort);
}

}  // namespace
}  // namespace vk::app
