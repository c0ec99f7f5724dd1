// Lookups on one reader from several threads at once: the mapped view is each
// lookup's own, so concurrent lookups neither race nor leave locks behind.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "errors/error_text.h"
#include "errors/serial_layer.h"
#include "platform/resources.h"

namespace vk {
namespace {

TEST(StringResourceThreadTest, ConcurrentLookupsGiveTheSameTexts) {
  SerialLayerScope layer;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&wrong] {
      for (int i = 0; i < 500; ++i) {
        if (ErrorText(-2001) != "ie_BadId - Specified comport doesn't exist") ++wrong;
        if (ErrorText(15001 + i % 20).empty()) ++wrong;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(platform::GetResourceUsage(kErrorTable).locks, 0);
}

}  // namespace
}  // namespace vk
