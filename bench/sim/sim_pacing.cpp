// How fast zev3sim sends without --fast: characters per second of a long RAM
// listing, measured at the tester's end, against the line rate of 9600 baud
// 8N2 (11 bits a character: 872.7 characters a second).
//
// Usage: bench_sim_pacing [RANGE]   (default 0000-03FF: 64 lines, about 4 s)
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tests/sim/sim_harness.h"

using namespace vk::sim::harness;

int main(int argc, char** argv) {
  const std::string range = argc > 1 ? argv[1] : "0000-03FF";
  constexpr double kLineRate = 9600.0 / 11;

  vk::test::TempDir temp;
  SimProcess sim({"--ports-dir", temp / "ports"});
  if (sim.Device().empty()) {
    std::fprintf(stderr, "bench_sim_pacing: the simulator did not start\n");
    return 1;
  }
  TesterPort port(temp / "ports/COM1");
  port.Send("D");
  port.ReadUntil("ESC = zrusit: ");
  port.Send(range + "\r");

  // Time every arrival and fit a line through (time, characters so far): its
  // slope is the rate, and one late wake-up of either side barely moves it.
  const std::string end = "Vysledek: ";
  std::string text;
  std::vector<std::pair<double, double>> arrivals;  // seconds from the first piece, characters so far
  const auto start = SteadyClock::now();
  SteadyClock::time_point first{};
  const auto deadline = start + std::chrono::minutes(5);
  while (text.find(end) == std::string::npos && SteadyClock::now() < deadline) {
    const std::string piece = port.ReadBytes(1, std::chrono::seconds(5));
    if (piece.empty()) break;
    const auto now = SteadyClock::now();
    if (text.empty()) first = now;
    text += piece;
    arrivals.emplace_back(std::chrono::duration<double>(now - first).count(), static_cast<double>(text.size()));
  }
  if (text.find(end) == std::string::npos || arrivals.size() < 3) {
    std::fprintf(stderr, "bench_sim_pacing: the listing did not arrive\n");
    return 1;
  }
  double meanT = 0, meanN = 0;
  for (const auto& [t, n] : arrivals) {
    meanT += t;
    meanN += n;
  }
  meanT /= static_cast<double>(arrivals.size());
  meanN /= static_cast<double>(arrivals.size());
  double covariance = 0, variance = 0;
  for (const auto& [t, n] : arrivals) {
    covariance += (t - meanT) * (n - meanN);
    variance += (t - meanT) * (t - meanT);
  }
  const double rate = covariance / variance;
  std::printf("zev3sim paced output: %zu characters in %.3f s (%zu reads), fitted rate %.1f characters/s "
              "(9600 8N2 line rate %.1f/s, %+.2f %%)\n",
              text.size(), arrivals.back().first, arrivals.size(), rate, kLineRate,
              100.0 * (rate - kLineRate) / kLineRate);
  return 0;
}
