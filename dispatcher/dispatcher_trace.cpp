// TApdBaseDispatcher: the trace and the dispatch log. Every operation holds
// StateLock, the file writing included, so the threads' entries wait until a
// file is written.

#include "dispatcher/dispatcher.h"
#include "errors/error_text.h"
#include "platform/clock.h"

namespace vk {

namespace {

using Hold = platform::CriticalSectionLock;

// Passed to the log formatters as the way to turn an id into its text.
std::string Vocabulary(int id) { return ErrorText(id); }

}  // namespace

// ---- Trace

int TApdBaseDispatcher::InitTracing(std::uint32_t size) {
  Hold state(StateLock);
  // A buffer that already exists is emptied and reused, so a new size is ignored until
  // AbortTracing has freed it. A failed Allocate returns its negative code and leaves Tracing as
  // it was.
  if (Trace.HasBuffer()) {
    Trace.Clear();
  } else if (const int r = Trace.Allocate(size); r < 0) {
    return r;
  }
  Tracing = true;
  return 0;
}

void TApdBaseDispatcher::AddTraceEntry(std::uint8_t kind, std::uint8_t byte) {
  Hold state(StateLock);
  Trace.Add(kind, byte);
}

int TApdBaseDispatcher::ClearTrace() {
  Hold state(StateLock);
  Trace.Clear();
  return 0;
}

void TApdBaseDispatcher::StartTracing() {
  Hold state(StateLock);
  // Without a buffer this does nothing: tracing can only resume after InitTracing has allocated
  // one.
  if (Trace.HasBuffer()) Tracing = true;
}

void TApdBaseDispatcher::StopTracing() {
  Hold state(StateLock);
  Tracing = false;
}

void TApdBaseDispatcher::AbortTracing() {
  Hold state(StateLock);
  Tracing = false;
  Trace.Free();
}

int TApdBaseDispatcher::WriteTrace(const std::string& fileName, bool hex, bool append) {
  Hold state(StateLock);
  if (!Trace.HasBuffer()) return 0;
  // Tracing stops before anything is written and stays stopped afterwards, because the buffer is
  // freed on every path that follows.
  Tracing = false;
  if (Trace.Empty()) {
    AbortTracing();
    return 0;
  }
  TTextFile file;
  int result = file.Open(fileName, append);
  if (result == 0) {
    file.Write(Trace.Format(hex));
    result = file.Close();
  }
  // Unlike WriteLog, the trace is freed even when the open failed, so the caller gets the open's
  // code but the entries are gone.
  AbortTracing();
  return result;
}

// ---- Dispatch log

int TApdBaseDispatcher::InitLogging(std::uint32_t size) {
  Hold state(StateLock);
  // As with the trace, an existing buffer is emptied and keeps its old size.
  if (Log.HasBuffer()) {
    Log.Clear();
  } else {
    Log.Allocate(size);
  }
  Logging = true;
  return 0;
}

void TApdBaseDispatcher::AddLogEntry(std::uint8_t kind, std::uint8_t subKind, std::uint32_t data,
                                     const std::uint8_t* entryData, std::uint32_t length) {
  Hold state(StateLock);
  if (!Logging || !Log.HasBuffer()) return;
  TLogEntryHeader header;
  header.Kind = kind;
  header.SubKind = subKind;
  // Entries carry their time as an offset from TimeBase, not the clock's absolute value.
  header.Time = Now() - TimeBase;
  header.Data = data;
  Log.Add(header, entryData, length);
}

int TApdBaseDispatcher::ClearLog() {
  Hold state(StateLock);
  Log.Clear();
  return 0;
}

void TApdBaseDispatcher::StartLogging() {
  Hold state(StateLock);
  if (Log.HasBuffer()) Logging = true;
}

void TApdBaseDispatcher::StopLogging() {
  Hold state(StateLock);
  Logging = false;
}

void TApdBaseDispatcher::AbortLogging() {
  Hold state(StateLock);
  Logging = false;
  Log.Free();
}

int TApdBaseDispatcher::WriteLog(const std::string& fileName, bool hex, bool append) {
  Hold state(StateLock);
  // With no buffer or no entries, no file is created and 0 is returned.
  if (!Log.HasBuffer() || Log.Empty()) {
    AbortLogging();
    return 0;
  }
  // After a failed open the log is kept but Logging stays false until StartLogging resumes it.
  Logging = false;
  TTextFile file;
  // A failed open keeps the log, so the caller may try another file.
  if (const int r = file.Open(fileName, append); r < 0) return r;
  file.Write(FormatLogHeading(Vocabulary));
  file.Write(Log.FormatEntries(hex, Vocabulary));
  // The log is freed whatever Close reports, and the caller gets Close's result.
  const int result = file.Close();
  AbortLogging();
  return result;
}

}  // namespace vk
