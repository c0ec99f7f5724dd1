/*
 * Translates errno values into the Windows-style system error numbers, looks up the matching
 * message text, and keeps a per-thread last-error value. SystemErrorFromErrno scans kErrnoMap and
 * SetLastErrorFromErrno stores its result in t_lastError. SystemMessageText scans kMessages
 * separately, and every number the errno map or its ERROR_GEN_FAILURE fallback can produce has an
 * entry there.
 */
#include "platform/syserror.h"

#include <cerrno>

namespace vk::platform {
namespace {

// One row of the errno table: err is looked up and code returned.
struct ErrnoMapping {
  int err;
  std::uint32_t code;
};

// Each errno the device, file and INI code can meet, with the system error of
// the same meaning.
constexpr ErrnoMapping kErrnoMap[] = {
    {0, ERROR_SUCCESS},
    {EPERM, ERROR_ACCESS_DENIED},
    {ENOENT, ERROR_FILE_NOT_FOUND},
    {ESRCH, ERROR_INVALID_PARAMETER},  // no such thread or process: a bad id
    {EINTR, 95},                       // ERROR_INTERRUPT
    {EIO, 1117},                       // ERROR_IO_DEVICE
    {ENXIO, 1167},                     // ERROR_DEVICE_NOT_CONNECTED
    {EBADF, ERROR_INVALID_HANDLE},
    {EAGAIN, 1237},                    // ERROR_RETRY
    {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
    {EACCES, ERROR_ACCESS_DENIED},
    {EFAULT, 998},                     // ERROR_NOACCESS
    {EBUSY, ERROR_BUSY},
    {EEXIST, 80},                      // ERROR_FILE_EXISTS
    {EXDEV, 17},                       // ERROR_NOT_SAME_DEVICE
    {ENODEV, 1167},                    // ERROR_DEVICE_NOT_CONNECTED
    {ENOTDIR, ERROR_PATH_NOT_FOUND},
    {EISDIR, 336},                     // ERROR_DIRECTORY_NOT_SUPPORTED
    {EINVAL, ERROR_INVALID_PARAMETER},
    {ENFILE, 4},                       // ERROR_TOO_MANY_OPEN_FILES
    {EMFILE, 4},
    {ENOTTY, ERROR_INVALID_FUNCTION},
    {ETXTBSY, 32},                     // ERROR_SHARING_VIOLATION
    {EFBIG, 223},                      // ERROR_FILE_TOO_LARGE
    {ENOSPC, 112},                     // ERROR_DISK_FULL
    {ESPIPE, 132},                     // ERROR_SEEK_ON_DEVICE
    {EROFS, 19},                       // ERROR_WRITE_PROTECT
    {EMLINK, 1142},                    // ERROR_TOO_MANY_LINKS
    {EPIPE, 109},                      // ERROR_BROKEN_PIPE
    {EDEADLK, 1131},                   // ERROR_POSSIBLE_DEADLOCK
    {ENAMETOOLONG, 206},               // ERROR_FILENAME_EXCED_RANGE
    {ENOLCK, 36},                      // ERROR_SHARING_BUFFER_EXCEEDED
    {ENOSYS, 120},                     // ERROR_CALL_NOT_IMPLEMENTED
    {ENOTEMPTY, 145},                  // ERROR_DIR_NOT_EMPTY
    {ELOOP, 1921},                     // ERROR_CANT_RESOLVE_FILENAME
    {EBADMSG, 13},                     // ERROR_INVALID_DATA
    {EOVERFLOW, 223},                  // ERROR_FILE_TOO_LARGE
    {EILSEQ, 1113},                    // ERROR_NO_UNICODE_TRANSLATION
    {ENOBUFS, 1450},                   // ERROR_NO_SYSTEM_RESOURCES
    {EOPNOTSUPP, 50},                  // ERROR_NOT_SUPPORTED (also ENOTSUP)
    {ETIMEDOUT, ERROR_TIMEOUT},
    {EINPROGRESS, ERROR_IO_PENDING},
    {ECANCELED, 995},                  // ERROR_OPERATION_ABORTED
    {EDQUOT, 1816},                    // ERROR_NOT_ENOUGH_QUOTA
    {ENOMEDIUM, 21},                   // ERROR_NOT_READY
    {ESTALE, 59},                      // ERROR_UNEXP_NET_ERR: a file on a network share went away
};

// One row of the text table, keyed by the system number; text points to a string literal, so it
// lives for the whole run.
struct MessageText {
  std::uint32_t code;
  const char* text;
};

// The texts of every number the layer produces, worded as the system words them.
constexpr MessageText kMessages[] = {
    {0, "The operation completed successfully.\r\n"},
    {1, "Incorrect function.\r\n"},
    {2, "The system cannot find the file specified.\r\n"},
    {3, "The system cannot find the path specified.\r\n"},
    {4, "The system cannot open the file.\r\n"},
    {5, "Access is denied.\r\n"},
    {6, "The handle is invalid.\r\n"},
    {8, "Not enough memory resources are available to process this command.\r\n"},
    {13, "The data is invalid.\r\n"},
    {17, "The system cannot move the file to a different disk drive.\r\n"},
    {19, "The media is write protected.\r\n"},
    {45, "Permission denied: your user may not open this serial port. Add it to group dialout "
         "(sudo usermod -aG dialout $USER), then log in again.\r\n"},
    {21, "The device is not ready.\r\n"},
    {31, "A device attached to the system is not functioning.\r\n"},
    {32, "The process cannot access the file because it is being used by another process.\r\n"},
    {36, "Too many files opened for sharing.\r\n"},
    {50, "The request is not supported.\r\n"},
    {59, "An unexpected network error occurred.\r\n"},
    {80, "The file exists.\r\n"},
    {87, "The parameter is incorrect.\r\n"},
    {95, "Interrupted system call.\r\n"},
    {109, "The pipe has been ended.\r\n"},
    {112, "There is not enough space on the disk.\r\n"},
    {120, "This function is not supported on this system.\r\n"},
    {132, "The file pointer cannot be set on the specified device or file.\r\n"},
    {145, "The directory is not empty.\r\n"},
    {170, "The requested resource is in use.\r\n"},
    {206, "The filename or extension is too long.\r\n"},
    {223, "The file size exceeds the limit allowed and cannot be saved.\r\n"},
    {336, "An operation is not supported on a directory.\r\n"},
    {995, "The I/O operation has been aborted because of either a thread exit or an application request.\r\n"},
    {997, "Overlapped I/O operation is in progress.\r\n"},
    {998, "Invalid access to memory location.\r\n"},
    {1113, "No mapping for the Unicode character exists in the target multi-byte code page.\r\n"},
    {1117, "The request could not be performed because of an I/O device error.\r\n"},
    {1131, "A potential deadlock condition has been detected.\r\n"},
    {1142, "An attempt was made to create more links on a file than the file system supports.\r\n"},
    {1167, "The device is not connected.\r\n"},
    {1237, "The operation could not be completed. A retry should be performed.\r\n"},
    {1400, "Invalid window handle.\r\n"},
    {1450, "Insufficient system resources exist to complete the requested service.\r\n"},
    {1460, "This operation returned because the timeout period expired.\r\n"},
    {1816, "Not enough quota is available to process this command.\r\n"},
    {1921, "The name of the file cannot be resolved by the system.\r\n"},
};

// thread_local and 0 at each thread's start, so a failure recorded on one thread is never seen by
// GetLastError on another.
thread_local std::uint32_t t_lastError = 0;

}  // namespace

// A linear scan where the first match wins. Several errno values share a number (EPERM and EACCES
// both give ERROR_ACCESS_DENIED), so the mapping cannot be reversed.
std::uint32_t SystemErrorFromErrno(int err) {
  // The table lists only EAGAIN, so without this step a platform where the two differ would report
  // ERROR_GEN_FAILURE for EWOULDBLOCK.
  if (err == EWOULDBLOCK) err = EAGAIN;  // the same value on Linux, but not everywhere
  // Same reason: only EOPNOTSUPP has a row, so ENOTSUP is folded onto it before the scan.
  if (err == ENOTSUP) err = EOPNOTSUPP;
  for (const ErrnoMapping& m : kErrnoMap)
    if (m.err == err) return m.code;
  // Any errno without a row, including negative or very large values, becomes 31, which still has
  // a text in kMessages.
  return ERROR_GEN_FAILURE;
}

// The text table is scanned linearly, so the order of its rows does not matter. A code reaches at
// most one text as long as each number appears once.
std::string SystemMessageText(std::uint32_t code) {
  for (const MessageText& m : kMessages)
    if (m.code == code) return m.text;
  // An empty string for a number without a row (7, for example), which callers can tell apart from
  // a real text because every real text ends in "\r\n".
  return {};
}

std::uint32_t GetLastError() { return t_lastError; }

void SetLastError(std::uint32_t code) { t_lastError = code; }

std::uint32_t SetLastErrorFromErrno() {
  // errno is read first, so nothing that might change errno may run between the failing call and
  // this one.
  const std::uint32_t code = SystemErrorFromErrno(errno);
  SetLastError(code);
  return code;
}

}  // namespace vk::platform
