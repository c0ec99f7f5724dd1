// Start-up and shut-down of the serial layer: the order of the readers and
// of the registry step, and a missing or damaged table stopping start-up with
// the reader's message while undoing what was done.

#include "errors/serial_layer.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "errors/string_resource.h"
#include "string_table_fixture.h"

namespace vk {
namespace {

// What was open when a step ran, as "M" (reader messages), "E" (errors), "P" (protocol).
std::string OpenReaders() {
  // The letters are always in M, E, P order, whatever order the readers were opened in, so the log
  // shows which readers were open rather than their order.
  std::string open;
  if (ReaderMessageStrings() != nullptr) open += 'M';
  if (ErrorStrings() != nullptr) open += 'E';
  if (ProtocolStrings() != nullptr) open += 'P';
  return open;
}

class SerialLayerTest : public ::testing::Test {
 protected:
  // Stops the layer even when a test fails midway. Tests that already stopped it call this again,
  // so stopping a stopped layer must be harmless.
  void TearDown() override { StopSerialLayer(); }

  // Each registry step logs which readers were open when it ran, which pins the step's place in
  // start-up and shut-down.
  SerialLayerSteps RecordingSteps() {
    return {.createRegistry = [this] { log_.push_back("create with " + OpenReaders()); },
            .destroyRegistry = [this] { log_.push_back("destroy with " + OpenReaders()); }};
  }

  // Only the reader's error is turned into text. Any other exception escapes to the test, and a
  // start that succeeds returns the marker.
  std::string StartFailure(SerialLayerSteps steps = {}) {
    try {
      StartSerialLayer(std::move(steps));
    } catch (const ETpsStringResourceError& e) {
      return e.Message();
    }
    return "(started)";
  }

  std::vector<std::string> log_;
};

// The registry is created after M and E and before P, and destroyed once P is closed but while M
// and E are open. Zero loads afterwards show that every table was released.
TEST_F(SerialLayerTest, StartsAndStopsInOrder) {
  StartSerialLayer(RecordingSteps());
  EXPECT_TRUE(SerialLayerStarted());
  EXPECT_EQ(OpenReaders(), "MEP");
  EXPECT_EQ(ReaderMessageStrings()->TableName(), "ADSRMGR_STRINGS");
  EXPECT_EQ(ErrorStrings()->TableName(), "VODE_ERROR_STRINGS_ENGLISH");
  EXPECT_EQ(ProtocolStrings()->TableName(), "VODE_PROTOCOL_STRINGS_ENGLISH");
  StopSerialLayer();
  EXPECT_FALSE(SerialLayerStarted());
  EXPECT_EQ(OpenReaders(), "");
  EXPECT_EQ(log_, (std::vector<std::string>{"create with ME", "destroy with ME"}));
  for (const char* table : {kReaderMessagesTable, kErrorTable, kProtocolTable}) {
    EXPECT_EQ(platform::GetResourceUsage(table).loads, 0) << table;
  }
}

// The protocol table's ids run from 0 to 23, and 24 is already outside it.
TEST_F(SerialLayerTest, ProtocolTableHoldsItsEndTexts) {
  StartSerialLayer();
  EXPECT_EQ(ProtocolStrings()->TextOf(0), "OK");
  EXPECT_EQ(ProtocolStrings()->TextOf(1), "Protocol handshaking in progress");
  EXPECT_EQ(ProtocolStrings()->TextOf(23), "B+ host is resuming");
  EXPECT_EQ(ProtocolStrings()->TextOf(24), "");
}

// A second start must throw and leave the first start running.
TEST_F(SerialLayerTest, StartingTwiceIsRefused) {
  StartSerialLayer();
  EXPECT_THROW(StartSerialLayer(), std::logic_error);
  EXPECT_TRUE(SerialLayerStarted());
}

TEST_F(SerialLayerTest, ScopeStartsAndStops) {
  {
    SerialLayerScope scope;
    EXPECT_TRUE(SerialLayerStarted());
  }
  EXPECT_FALSE(SerialLayerStarted());
}

// Changing byte 3 damages the table's magic, so the error table fails to open. That happens before
// the registry step, which never logs, and the reader-messages table opened first is released
// again.
TEST_F(SerialLayerTest, DamagedErrorTableStopsStartUpWithTheReadersMessage) {
  auto bytes = test::MakeTable({{0, u"OK"}});
  bytes[3] = '1';  // "STR1"
  test::ScopedResource damaged(kErrorTable, bytes);
  EXPECT_EQ(StartFailure(RecordingSteps()), "Invalid TPString resource");
  EXPECT_FALSE(SerialLayerStarted());
  EXPECT_EQ(OpenReaders(), "");
  EXPECT_TRUE(log_.empty());  // the registry step never ran
  EXPECT_EQ(platform::GetResourceUsage(kReaderMessagesTable).loads, 0);
}

// The table is registered again before any check, so later tests still find it. Its failure comes
// after the registry step, so the registry is created and then destroyed, both times with M and E
// open.
TEST_F(SerialLayerTest, MissingProtocolTableUndoesTheEarlierSteps) {
  const auto original = platform::FindResource(kProtocolTable);
  ASSERT_TRUE(original.has_value());
  platform::UnregisterResource(kProtocolTable);
  const std::string failure = StartFailure(RecordingSteps());
  platform::RegisterResource(kProtocolTable, *original);
  EXPECT_EQ(failure, "String resource not found: VODE_PROTOCOL_STRINGS_ENGLISH");
  EXPECT_FALSE(SerialLayerStarted());
  EXPECT_EQ(log_, (std::vector<std::string>{"create with ME", "destroy with ME"}));
}

// Even when the layer's own message table cannot load, the failure is still reported in words
// naming that table.
TEST_F(SerialLayerTest, MissingOwnTableIsStillReportedInWords) {
  test::ScopedResource unloadable(kReaderMessagesTable, test::MakeTable({}), {.loadFails = true});
  EXPECT_EQ(StartFailure(), "Unable to open string resource: ADSRMGR_STRINGS");
}

// A throwing registry step leaves the tables closed. Its runtime_error passes through unchanged,
// and destroyRegistry is not called for a registry that was never created.
TEST_F(SerialLayerTest, FailingRegistryStepUndoesTheTables) {
  SerialLayerSteps steps{.createRegistry = [] { throw std::runtime_error("no registry"); },
                         .destroyRegistry = [this] { log_.push_back("destroyed"); }};
  EXPECT_THROW(StartSerialLayer(std::move(steps)), std::runtime_error);
  EXPECT_FALSE(SerialLayerStarted());
  EXPECT_EQ(OpenReaders(), "");
  EXPECT_TRUE(log_.empty());  // nothing to destroy: it was never created
}

}  // namespace
}  // namespace vk
