#pragma once
// The ANSI state machine: turns received bytes, one at a time, into the
// command records the screen buffer carries out.
//
// Principles of operation
// - One call of EmulateChar per received character. It always sets Ch and Cmd
//   and writes the other fields only when the command it produces names them:
//   FgColor, BgColor and Attr carry the current rendition from one colour
//   sequence to the next, X, Y and EmuType keep their values otherwise. Str is
//   never touched.
// - Four dialects (emuTypeANSI, emuTypeVT52, emuTypeVT100, emuTypeANSIBBS).
//   ANSI-BBS behaves exactly as ANSI; only the EmuType it reports differs.
// - A sequence holds at most five parameters of at most five digits. Further
//   digits are dropped; a sixth parameter drops the whole sequence (ecOverflow)
//   and what follows is written as text. X and Y keep a value's low 8 bits.
// - Bad input never fails: an unknown final or escape character is written as
//   text, and the characters of the sequence before it are not shown.
// - No allocation, no lock: the machine is a fixed block of state owned by one
//   emulator component, used by one terminal on its window thread.

#include <array>
#include <cstdint>

#include "terminal/emu_command.h"

namespace vk {

class TEmulatorMachine {
 public:
  static constexpr int kMaxParams = 5;
  static constexpr int kMaxDigits = 5;

  // Where the machine stands inside a sequence.
  enum class TParserState : std::uint8_t {
    Ground,         // no sequence
    Escape,         // after ESC
    CsiEntry,       // after ESC [
    CsiDigits,      // inside a number
    CsiSeparator,   // after ";"
    CharsetG0,      // after ESC ( (VT100)
    CharsetG1,      // after ESC ) (VT100)
    PrivateEntry,   // after ESC [ ?
    PrivateDigits,  // inside a number after "?" (VT100)
  };

  // `dialect` is one of emuTypeANSI .. emuTypeANSIBBS.
  explicit TEmulatorMachine(std::uint8_t dialect) : dialect_(dialect) {}

  // Handles one received character and fills `cmd` for the screen buffer.
  void EmulateChar(char ch, TEmuCommand& cmd);

  std::uint8_t Dialect() const { return dialect_; }
  TParserState State() const { return state_; }
  // The attribute bits set by SGR and kept between sequences.
  std::uint8_t AttrAccumulator() const { return attrAccum_; }

 private:
  void HandleGround(unsigned char c, TEmuCommand& cmd);
  void HandleEscape(unsigned char c, TEmuCommand& cmd);
  void HandleCsi(unsigned char c, TEmuCommand& cmd);
  void HandleCharset(unsigned char c, TEmuCommand& cmd);
  void HandlePrivate(unsigned char c, TEmuCommand& cmd);

  void AppendDigit(unsigned char digit);
  // Moves to the next parameter; false (and ecOverflow) past the fifth.
  bool NextParam(TEmuCommand& cmd);
  void ConvertParams(unsigned char final);
  void InterpretFinal(unsigned char final, TEmuCommand& cmd);
  void FinalANSI(unsigned char final, TEmuCommand& cmd);
  void FinalVT100(unsigned char final, TEmuCommand& cmd);
  void FinalVT52(unsigned char final, TEmuCommand& cmd);
  void SelectGraphicRendition(TEmuCommand& cmd);
  void EndSequence();

  bool IsVT100() const { return dialect_ == emuTypeVT100; }
  bool IsVT52() const { return dialect_ == emuTypeVT52; }

  std::uint8_t dialect_;
  bool firstUse_ = true;       // the first character resets the record's rendition
  std::uint8_t attrAccum_ = 0;
  int paramIndex_ = 1;         // 1-based parameter being collected
  std::array<std::uint8_t, kMaxParams> digitCount_{};  // 0: the parameter is empty
  std::array<std::int32_t, kMaxParams> digitValue_{};  // the digits read as a number
  std::array<std::int32_t, kMaxParams> param_{};       // values after conversion
  TParserState state_ = TParserState::Ground;
};

}  // namespace vk
