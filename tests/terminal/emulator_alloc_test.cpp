// The emulator runs once per received character and must not allocate: this
// program counts every operator new while sequences of all kinds go through
// the hook.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "terminal/emulator.h"

namespace {
std::atomic<long> g_allocations{0};
}  // namespace

// g++ cannot see that operator new below is the one these deletes pair with.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace vk {
namespace {

TEST(EmulatorAllocationTest, HookAllocatesNothingPerCharacter) {
  const std::string input =
      "plain text\r\n\t\f\x1b[1;31mred\x1b[0m\x1b[5;10H\x1b[2J\x1b[K\x1b[?25h\x1b[1;2;3;4;5;6m"
      "\x1b(B\x1b)0\x1b" "7\x1b" "8\x1b[300C\x1b[123456D\x1b" "E\x1bZ\x1b[0c\x1b[r\x1b\x1b[H\xe9";
  for (TEmulatorType type : {etANSI, etVT52, etVT100, etANSIBBS}) {
    TApdEmulator emulator;
    emulator.BeginLoading();
    emulator.SetEmulatorType(type);
    emulator.EndLoading();
    ASSERT_NE(emulator.Machine(), nullptr);
    TEmuCommand cmd{};
    void* data = static_cast<TApdCustomEmulator*>(&emulator);

    const long before = g_allocations.load();
    for (int round = 0; round < 100; ++round)
      for (char ch : input) EmulatorHook(data, ch, cmd);
    EXPECT_EQ(g_allocations.load() - before, 0) << "dialect " << static_cast<int>(type);
  }
}

TEST(EmulatorAllocationTest, CounterSeesAllocations) {
  // Guards the test above against a counter that never counts.
  const long before = g_allocations.load();
  auto* probe = new int(7);
  delete probe;
  EXPECT_EQ(g_allocations.load() - before, 1);
}

}  // namespace
}  // namespace vk
