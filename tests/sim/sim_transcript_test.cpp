// The transcript's line format.
#include "sim/transcript.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/support/pty_pair.h"

namespace vk::sim {
namespace {

using namespace std::chrono_literals;

// start is a default-constructed time point, and stamps are printed relative to it as seconds with
// six microsecond digits: 1500 ms gives 1.500000, and 2 s + 7 us gives 2.000007. An empty record
// writes no line. The braces destroy the transcript before the file is read back, so everything
// written is in the file.
TEST(Transcript, WritesOneStampedLinePerRecord) {
  test::TempDir temp;
  const std::filesystem::path file = temp / "t.txt";
  const Clock::time_point start{};
  {
    Transcript transcript(file, start);
    const std::uint8_t sent[] = {0x0d, 0x0a, 0x1b, 0xff};
    const std::uint8_t got[] = {'T'};
    transcript.Record(Transcript::Direction::kTx, sent, start + 1500ms);
    transcript.Record(Transcript::Direction::kRx, got, start + 2s + 7us);
    transcript.Record(Transcript::Direction::kRx, {}, start + 3s);  // nothing: no line
    transcript.Note("port closed", start + 61s);
  }
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(),
            "# zev3sim transcript: <seconds.micro> <rx|tx> <hex bytes>, or <seconds.micro> # <event>\n"
            "1.500000 tx 0d 0a 1b ff\n"
            "2.000007 rx 54\n"
            "61.000000 # port closed\n");
}

// The constructor throws std::system_error when the file's folder does not exist.
TEST(Transcript, ReportsAFileItCannotWrite) {
  test::TempDir temp;
  EXPECT_THROW(Transcript(temp / "missing/t.txt", Clock::now()), std::system_error);
}

}  // namespace
}  // namespace vk::sim
