// errno into the system error numbering, the texts, the last-error value.

#include "platform/syserror.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

namespace vk::platform {
namespace {

// One row of the table: an errno value, the system error number it must become, and the name gtest
// appends to the test's name.
struct ErrnoCase {
  const char* name;
  int err;
  std::uint32_t code;
};

class ErrnoMappingTest : public ::testing::TestWithParam<ErrnoCase> {};

// Checks the mapping first, then that the mapped number has a text: at least three characters
// ending in "\r\n", so a bare line break alone fails.
TEST_P(ErrnoMappingTest, MapsToTheNumberOfTheSameMeaningWithText) {
  const ErrnoCase& c = GetParam();
  EXPECT_EQ(SystemErrorFromErrno(c.err), c.code);
  const std::string text = SystemMessageText(c.code);
  ASSERT_GE(text.size(), 3u);
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
}

// The mapping is many-to-one: EMFILE and ENFILE both give 4, ENXIO and ENODEV give 1167, EAGAIN
// and EWOULDBLOCK give 1237. Errno 0 gives 0, and 0 must have a text of its own like every other
// row.
INSTANTIATE_TEST_SUITE_P(
    Errnos, ErrnoMappingTest,
    ::testing::Values(ErrnoCase{"none", 0, 0},
                      ErrnoCase{"ENOENT", ENOENT, 2},
                      ErrnoCase{"ENOTDIR", ENOTDIR, 3},
                      ErrnoCase{"EMFILE", EMFILE, 4},
                      ErrnoCase{"ENFILE", ENFILE, 4},
                      ErrnoCase{"EACCES", EACCES, 5},
                      ErrnoCase{"EPERM", EPERM, 5},
                      ErrnoCase{"EBADF", EBADF, 6},
                      ErrnoCase{"ENOMEM", ENOMEM, 8},
                      ErrnoCase{"EROFS", EROFS, 19},
                      ErrnoCase{"ETXTBSY", ETXTBSY, 32},
                      ErrnoCase{"EEXIST", EEXIST, 80},
                      ErrnoCase{"EINVAL", EINVAL, 87},
                      ErrnoCase{"EINTR", EINTR, 95},
                      ErrnoCase{"EPIPE", EPIPE, 109},
                      ErrnoCase{"ENOSPC", ENOSPC, 112},
                      ErrnoCase{"ENOTEMPTY", ENOTEMPTY, 145},
                      ErrnoCase{"EBUSY", EBUSY, 170},
                      ErrnoCase{"ENAMETOOLONG", ENAMETOOLONG, 206},
                      ErrnoCase{"EFBIG", EFBIG, 223},
                      ErrnoCase{"EISDIR", EISDIR, 336},
                      ErrnoCase{"EINPROGRESS", EINPROGRESS, 997},
                      ErrnoCase{"EIO", EIO, 1117},
                      ErrnoCase{"ENXIO", ENXIO, 1167},
                      ErrnoCase{"ENODEV", ENODEV, 1167},
                      ErrnoCase{"EAGAIN", EAGAIN, 1237},
                      ErrnoCase{"EWOULDBLOCK", EWOULDBLOCK, 1237},
                      ErrnoCase{"ETIMEDOUT", ETIMEDOUT, 1460},
                      ErrnoCase{"EDQUOT", EDQUOT, 1816},
                      ErrnoCase{"ELOOP", ELOOP, 1921},
                      ErrnoCase{"ENOTTY", ENOTTY, 1},
                      ErrnoCase{"ESTALE", ESTALE, 59}),
    [](const ::testing::TestParamInfo<ErrnoCase>& info) { return std::string(info.param.name); });

TEST(SystemErrorTest, EveryErrnoMapsToANumberThatHasAText) {
  // Sweeps errnos 0 to 139, whether or not the table above lists them; each one must land on a
  // number whose text is non-empty and ends in "\r\n".
  for (int err = 0; err < 140; ++err) {
    const std::uint32_t code = SystemErrorFromErrno(err);
    const std::string text = SystemMessageText(code);
    EXPECT_FALSE(text.empty()) << "errno " << err << " -> " << code;
    EXPECT_TRUE(text.ends_with("\r\n")) << "errno " << err;
  }
  // An errno far outside the swept range falls back to ERROR_GEN_FAILURE.
  EXPECT_EQ(SystemErrorFromErrno(100000), ERROR_GEN_FAILURE);
}

TEST(SystemErrorTest, KnownTextsAndUnknownNumbers) {
  EXPECT_EQ(SystemMessageText(2), "The system cannot find the file specified.\r\n");
  EXPECT_EQ(SystemMessageText(5), "Access is denied.\r\n");
  EXPECT_EQ(SystemMessageText(87), "The parameter is incorrect.\r\n");
  EXPECT_EQ(SystemMessageText(1400), "Invalid window handle.\r\n");
  // A number with no text yields an empty string, not a placeholder; 7 and the all-ones value are
  // both such numbers here.
  EXPECT_EQ(SystemMessageText(7), "");
  EXPECT_EQ(SystemMessageText(0xFFFFFFFFu), "");
}

// The last error is per thread: a new thread starts at 0, not at the 87 its creator set, and what
// it sets there leaves the creator's value unchanged.
TEST(SystemErrorTest, LastErrorBelongsToEachThread) {
  SetLastError(87);
  std::uint32_t seenByOther = 1;
  std::thread([&] {
    seenByOther = GetLastError();
    errno = ENOENT;
    // SetLastErrorFromErrno maps the current errno, stores the result as the last error and also
    // returns it: ENOENT becomes 2.
    EXPECT_EQ(SetLastErrorFromErrno(), 2u);
    EXPECT_EQ(GetLastError(), 2u);
  }).join();
  // The join orders the other thread's write before this read.
  EXPECT_EQ(seenByOther, 0u);
  EXPECT_EQ(GetLastError(), 87u);
}

}  // namespace
}  // namespace vk::platform
