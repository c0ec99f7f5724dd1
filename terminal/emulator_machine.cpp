#include "terminal/emulator_machine.h"

namespace vk {

namespace {

constexpr unsigned char kEsc = 27;

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// X and Y are bytes: a larger value keeps its low 8 bits (300 arrives as 44).
std::uint8_t LowByte(std::int32_t value) { return static_cast<std::uint8_t>(value & 0xFF); }

}  // namespace

void TEmulatorMachine::EmulateChar(char ch, TEmuCommand& cmd) {
  if (firstUse_) {
    firstUse_ = false;
    cmd.FgColor = 7;
    cmd.BgColor = 0;
    cmd.Attr = 0;
    attrAccum_ = 0;
  }
  cmd.Ch = ch;
  cmd.Cmd = ecNone;

  // A control character inside a sequence, ESC included, is taken as an
  // unknown final character: the sequence ends and the character is written.
  const auto c = static_cast<unsigned char>(ch);
  switch (state_) {
    case TParserState::Ground:
      HandleGround(c, cmd);
      break;
    case TParserState::Escape:
      HandleEscape(c, cmd);
      break;
    case TParserState::CsiEntry:
    case TParserState::CsiDigits:
    case TParserState::CsiSeparator:
      HandleCsi(c, cmd);
      break;
    case TParserState::CharsetG0:
    case TParserState::CharsetG1:
      HandleCharset(c, cmd);
      break;
    case TParserState::PrivateEntry:
    case TParserState::PrivateDigits:
      HandlePrivate(c, cmd);
      break;
  }
}

void TEmulatorMachine::HandleGround(unsigned char c, TEmuCommand& cmd) {
  switch (c) {
    case 9:  // HT
      cmd.Cmd = ecHorzTab;
      break;
    case 12:  // FF clears the display
      cmd.Cmd = ecFormFeed;
      cmd.X = 2;
      break;
    case 14:  // SO
    case 15:  // SI
      cmd.Cmd = ecNone;
      break;
    case kEsc:
      state_ = TParserState::Escape;
      cmd.Cmd = ecNone;
      break;
    default:  // text, CR, LF, BS and BEL alike: the buffer acts on them
      cmd.Cmd = ecWriteChar;
      break;
  }
}

void TEmulatorMachine::HandleEscape(unsigned char c, TEmuCommand& cmd) {
  if (IsVT52()) {
    // VT52 escapes are final characters of their own table; ESC [ is text.
    InterpretFinal(c, cmd);
    EndSequence();
    return;
  }
  if (c == '[') {
    state_ = TParserState::CsiEntry;
    return;
  }
  if (IsVT100() && (c == '(' || c == ')')) {
    state_ = c == '(' ? TParserState::CharsetG0 : TParserState::CharsetG1;
    return;
  }

  cmd.Cmd = ecWriteChar;  // unknown: the character is written, the ESC dropped
  if (IsVT100()) {
    switch (c) {
      case '7': cmd.Cmd = ecSaveCursor; break;                  // DECSC
      case '8': cmd.Cmd = ecRestoreCursor; break;               // DECRC
      case '=':                                                 // DECKPAM
      case '>': cmd.Cmd = ecNone; break;                        // DECKPNM
      case 'D': cmd.Cmd = ecCursorDown; cmd.Y = 1; break;       // IND
      case 'E': cmd.Cmd = ecNewLine; break;                     // NEL
      case 'H': cmd.Cmd = ecSetHorzTab; break;                  // HTS
      case 'M': cmd.Cmd = ecReverseIndex; break;                // RI
      case 'Z': cmd.Cmd = ecIdentify; cmd.X = 0; cmd.Y = 1; break;  // DECID
      case 'c': cmd.Cmd = ecResetToInitial; break;              // RIS
      default: break;
    }
  } else {  // ANSI and ANSI-BBS
    switch (c) {
      case 'D': cmd.Cmd = ecCursorDown; cmd.Y = 1; break;       // IND
      case 'E': cmd.Cmd = ecNewLine; break;                     // NEL
      case 'F': cmd.Cmd = ecStartSelectedArea; break;           // SSA
      case 'G': cmd.Cmd = ecEndSelectedArea; break;             // ESA
      case 'H': cmd.Cmd = ecSetHorzTab; break;                  // HTS
      case 'I': cmd.Cmd = ecTabJustify; break;                  // HTJ
      case 'J': cmd.Cmd = ecSetVertTab; break;                  // VTS
      case 'K': cmd.Cmd = ecPartialLineDown; break;             // PLD
      case 'L': cmd.Cmd = ecPartialLineUp; break;               // PLU
      case 'M': cmd.Cmd = ecReverseIndex; break;                // RI
      case 'N': cmd.Cmd = ecSingleShift2; break;                // SS2
      case 'O': cmd.Cmd = ecSingleShift3; break;                // SS3
      case 'P': cmd.Cmd = ecDeviceControl; break;               // DCS
      case 'Q': cmd.Cmd = ecPrivateUse1; break;                 // PU1
      case 'R': cmd.Cmd = ecPrivateUse2; break;                 // PU2
      case 'S': cmd.Cmd = ecSetTransmitState; break;            // STS
      case 'T': cmd.Cmd = ecCancelChar; break;                  // CCH
      case 'U': cmd.Cmd = ecMessageWaiting; break;              // MW
      case 'V': cmd.Cmd = ecStartProtectedArea; break;          // SPA
      case 'W': cmd.Cmd = ecEndProtectedArea; break;            // EPA
      case '\\': cmd.Cmd = ecStringTerminator; break;           // ST
      case '^': cmd.Cmd = ecPrivacyMessage; break;              // PM
      case 'a': cmd.Cmd = ecInterrupt; break;                   // INT
      case 'b': cmd.Cmd = ecEnableManualInput; break;           // EMI
      case 'c': cmd.Cmd = ecResetToInitial; break;              // RIS
      default: break;
    }
  }
  EndSequence();
}

void TEmulatorMachine::HandleCsi(unsigned char c, TEmuCommand& cmd) {
  if (IsVT52()) return;  // unreachable: VT52 never opens ESC [
  if (IsDigit(c)) {
    AppendDigit(c);
    state_ = TParserState::CsiDigits;
  } else if (c == ';') {
    if (NextParam(cmd)) state_ = TParserState::CsiSeparator;
  } else if (c == '=') {
    // ignored: the state does not change
  } else if (c == '?') {
    if (NextParam(cmd)) state_ = TParserState::PrivateEntry;
  } else {
    InterpretFinal(c, cmd);
    EndSequence();
  }
}

void TEmulatorMachine::HandleCharset(unsigned char c, TEmuCommand& cmd) {
  // ESC ( and ESC ) designate a character set; only the known ones are
  // swallowed, the rest is written.
  switch (c) {
    case '0': case '1': case '2': case 'A': case 'B':
      cmd.Cmd = ecNone;
      break;
    default:
      cmd.Cmd = ecWriteChar;
      break;
  }
  EndSequence();
}

void TEmulatorMachine::HandlePrivate(unsigned char c, TEmuCommand& cmd) {
  if (!IsVT100()) {
    // ANSI knows no private modes: the rest of ESC [ ? ... is written as text.
    cmd.Cmd = ecWriteChar;
    EndSequence();
    return;
  }
  // Only the digits 1-9 continue a private sequence; "0", ";" and every other
  // non-final character end it and are written.
  if (c >= '1' && c <= '9') {
    AppendDigit(c);
    state_ = TParserState::PrivateDigits;
  } else if (c == 'h' || c == 'l') {
    cmd.Cmd = ecNone;  // private modes are accepted and ignored
    EndSequence();
  } else {
    cmd.Cmd = ecWriteChar;
    EndSequence();
  }
}

void TEmulatorMachine::AppendDigit(unsigned char digit) {
  const int i = paramIndex_ - 1;
  if (digitCount_[i] >= kMaxDigits) return;  // further digits are dropped
  ++digitCount_[i];
  digitValue_[i] = digitValue_[i] * 10 + (digit - '0');
}

bool TEmulatorMachine::NextParam(TEmuCommand& cmd) {
  ++paramIndex_;
  if (paramIndex_ <= kMaxParams) return true;
  cmd.Cmd = ecOverflow;
  EndSequence();
  return false;
}

void TEmulatorMachine::ConvertParams(unsigned char final) {
  for (int i = 0; i < kMaxParams; ++i) param_[i] = digitCount_[i] == 0 ? 1 : digitValue_[i];
  if (digitCount_[0] == 0) {
    if (final == 'J' || final == 'K') param_[0] = IsVT52() ? 2 : 0;  // erase mode defaults
    if (final == 'm') param_[0] = 0;                                  // SGR defaults to reset
  }
}

void TEmulatorMachine::InterpretFinal(unsigned char final, TEmuCommand& cmd) {
  ConvertParams(final);
  cmd.EmuType = dialect_;
  cmd.Ch = static_cast<char>(final);
  cmd.Cmd = ecWriteChar;  // a final character without a command is written
  if (IsVT52()) {
    FinalVT52(final, cmd);
  } else if (IsVT100()) {
    FinalVT100(final, cmd);
  } else {
    FinalANSI(final, cmd);
  }
}

void TEmulatorMachine::FinalANSI(unsigned char final, TEmuCommand& cmd) {
  const std::int32_t p1 = param_[0];
  const std::int32_t p2 = param_[1];
  auto setX = [&](std::uint8_t code) { cmd.Cmd = code; cmd.X = LowByte(p1); };
  auto setY = [&](std::uint8_t code) { cmd.Cmd = code; cmd.Y = LowByte(p1); };
  switch (final) {
    case '@': setX(ecInsertChars); break;       // ICH
    case 'A': setY(ecCursorUp); break;          // CUU
    case 'B': setY(ecCursorDown); break;        // CUD
    case 'C': setX(ecCursorRight); break;       // CUF
    case 'D': setX(ecCursorLeft); break;        // CUB
    case 'E': setY(ecNextLine); break;          // CNL
    case 'F': setY(ecPrevLine); break;          // CPL
    case 'G': setX(ecCursorColumn); break;      // CHA
    case 'H':                                   // CUP
    case 'f':                                   // HVP
      cmd.Cmd = ecCursorPos;
      cmd.X = LowByte(p2);
      cmd.Y = LowByte(p1);
      break;
    case 'I': setX(ecForwardTab); break;        // CHT
    case 'J': setX(ecEraseDisplay); cmd.Y = 0; break;  // ED
    case 'K': setX(ecEraseLine); cmd.Y = 1; break;     // EL
    case 'L': setY(ecInsertLines); break;       // IL
    case 'M': setY(ecDeleteLines); break;       // DL
    case 'N': setX(ecEraseField); break;        // EF
    case 'O': setX(ecEraseArea); break;         // EA
    case 'P': setX(ecDeleteChars); break;       // DCH
    case 'Q': setX(ecSelectEditExtent); break;  // SEE
    case 'R':                                   // CPR
      cmd.Cmd = ecCursorPosReport;
      cmd.X = LowByte(p2);
      cmd.Y = LowByte(p1);
      break;
    case 'S': setY(ecScrollUp); break;          // SU
    case 'T': setY(ecScrollDown); break;        // SD
    case 'U': setY(ecNextPage); break;          // NP
    case 'V': setY(ecPrevPage); break;          // PP
    case 'W': setX(ecTabControl); break;        // CTC
    case 'X': setX(ecEraseChars); break;        // ECH
    case 'Y': setY(ecVertTab); break;           // CVT
    case 'Z': setX(ecBackTab); break;           // CBT
    case '`': setX(ecCursorColumn); break;      // HPA
    case 'a': setX(ecCursorRight); break;       // HPR
    case 'b': setX(ecRepeat); break;            // REP
    case 'c': setX(ecIdentify); break;          // DA (Y unchanged)
    case 'd': setY(ecCursorRow); break;         // VPA
    case 'e': setY(ecCursorDown); break;        // VPR
    case 'g': setX(ecTabClear); break;          // TBC
    case 'h': setX(ecSetMode); break;           // SM
    case 'i': setX(ecMediaCopy); break;         // MC
    case 'l': setX(ecResetMode); break;         // RM
    case 'm': SelectGraphicRendition(cmd); break;  // SGR
    case 'n': setX(ecDeviceStatus); break;      // DSR
    case 'o': setX(ecAreaQualify); break;       // DAQ
    case 's': cmd.Cmd = ecSaveCursor; break;    // SCP
    case 'u': cmd.Cmd = ecRestoreCursor; break; // RCP
    default: break;
  }
}

void TEmulatorMachine::FinalVT100(unsigned char final, TEmuCommand& cmd) {
  const std::int32_t p1 = param_[0];
  const std::int32_t p2 = param_[1];
  switch (final) {
    case 'A': cmd.Cmd = ecCursorUp; cmd.Y = LowByte(p1); break;      // CUU
    case 'B': cmd.Cmd = ecCursorDown; cmd.Y = LowByte(p1); break;    // CUD
    case 'C': cmd.Cmd = ecCursorRight; cmd.X = LowByte(p1); break;   // CUF
    case 'D': cmd.Cmd = ecCursorLeft; cmd.X = LowByte(p1); break;    // CUB
    case 'H':                                                        // CUP
    case 'f':                                                        // HVP
      cmd.Cmd = ecCursorPos;
      cmd.X = LowByte(p2);
      cmd.Y = LowByte(p1);
      break;
    case 'J': cmd.Cmd = ecEraseDisplay; cmd.X = LowByte(p1); cmd.Y = 1; break;  // ED
    case 'K': cmd.Cmd = ecEraseLine; cmd.X = LowByte(p1); cmd.Y = 0; break;     // EL
    case 'L': cmd.Cmd = ecInsertLines; cmd.Y = LowByte(p1); break;   // IL
    case 'M': cmd.Cmd = ecDeleteLines; cmd.Y = LowByte(p1); break;   // DL
    case 'R':                                                        // CPR
      cmd.Cmd = ecCursorPosReport;
      cmd.X = LowByte(p2);
      cmd.Y = LowByte(p1);
      break;
    case 'c':  // DA: answered only when asked with an explicit 0
      if (digitCount_[0] != 0 && p1 == 0) {
        cmd.Cmd = ecIdentify;
        cmd.X = 0;
        cmd.Y = 1;
      }
      break;
    case 'h':  // SM
    case 'l':  // RM
      switch (p1) {
        case 2: cmd.Cmd = ecKeyboardLock; break;  // KAM
        case 3: cmd.Cmd = ecCRM; break;           // CRM
        case 4: cmd.Cmd = ecInsertMode; break;    // IRM
        case 20: cmd.Cmd = ecNewLineMode; break;  // LNM
        default: break;
      }
      if (cmd.Cmd != ecWriteChar) cmd.X = final == 'h' ? 1 : 0;
      break;
    case 'i': cmd.Cmd = ecMediaCopy; cmd.X = LowByte(p1); break;     // MC
    case 'm': SelectGraphicRendition(cmd); break;                    // SGR
    case 'n': cmd.Cmd = ecDeviceStatus; cmd.X = LowByte(p1); break;  // DSR
    case 'q': cmd.Cmd = ecNone; break;                               // DECLL
    case 'r':                                                        // DECSTBM
      cmd.Cmd = ecScrollRegion;
      cmd.X = LowByte(p1);
      cmd.Y = LowByte(p2);
      break;
    default: break;
  }
}

void TEmulatorMachine::FinalVT52(unsigned char final, TEmuCommand& cmd) {
  // Reached only from ESC x, so every parameter holds its default.
  const std::int32_t p1 = param_[0];
  const std::int32_t p2 = param_[1];
  switch (final) {
    case 'A': cmd.Cmd = ecCursorUp; cmd.Y = LowByte(p1); break;
    case 'B': cmd.Cmd = ecCursorDown; cmd.Y = LowByte(p1); break;
    case 'C': cmd.Cmd = ecCursorRight; cmd.X = LowByte(p1); break;
    case 'D': cmd.Cmd = ecCursorLeft; cmd.X = LowByte(p1); break;
    case 'H':  // cursor home
      cmd.Cmd = ecCursorPos;
      cmd.X = LowByte(p2);
      cmd.Y = LowByte(p1);
      break;
    case 'J': cmd.Cmd = ecEraseDisplay; cmd.X = LowByte(p1); cmd.Y = 0; break;
    case 'K': cmd.Cmd = ecEraseLine; cmd.X = LowByte(p1); cmd.Y = 0; break;
    case 'Z': cmd.Cmd = ecIdentify; break;  // X and Y unchanged
    case 'c': cmd.Cmd = ecResetToInitial; break;
    default: break;  // ESC Y (direct addressing) included: written as text
  }
}

void TEmulatorMachine::SelectGraphicRendition(TEmuCommand& cmd) {
  cmd.Cmd = ecSetRendition;
  if (IsVT100()) attrAccum_ = 0;  // ANSI keeps the bits of earlier SGR sequences
  for (int i = 0; i < paramIndex_; ++i) {
    const std::int32_t v = param_[i];  // compared whole: 300 is no colour
    switch (v) {
      case 0:
        cmd.FgColor = 7;
        cmd.BgColor = 0;
        cmd.Attr = 0;
        attrAccum_ = 0;
        break;
      case 1: attrAccum_ |= emuAttrBold; break;
      case 4: attrAccum_ |= emuAttrUnderline; break;
      case 5: attrAccum_ |= emuAttrBlink; break;
      case 7: attrAccum_ |= emuAttrReverse; break;
      case 8: attrAccum_ |= emuAttrInvisible; break;
      case 22: attrAccum_ &= ~emuAttrBold; break;
      case 24: attrAccum_ &= ~emuAttrUnderline; break;
      case 25: attrAccum_ &= ~emuAttrBlink; break;
      case 27: attrAccum_ &= ~emuAttrReverse; break;
      case 28: attrAccum_ &= ~emuAttrInvisible; break;
      case 39: cmd.FgColor = 7; break;
      case 49: cmd.BgColor = 0; break;
      default:
        if (v >= 30 && v <= 37) cmd.FgColor = static_cast<std::uint8_t>(v - 30);
        if (v >= 40 && v <= 47) cmd.BgColor = static_cast<std::uint8_t>(v - 40);
        break;
    }
  }
  if ((attrAccum_ & emuAttrBold) != 0 && cmd.FgColor < 8) cmd.FgColor += 8;  // bold is bright
  cmd.Attr = attrAccum_;
}

void TEmulatorMachine::EndSequence() {
  paramIndex_ = 1;
  digitCount_.fill(0);
  digitValue_.fill(0);
  state_ = TParserState::Ground;
}

}  // namespace vk
