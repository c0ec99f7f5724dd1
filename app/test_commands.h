#pragma once
// The unit's built-in tests as the main window offers them: the test menu
// (one upper-case command letter per entry, sent alone, no line end) and the
// letter behind the face of the "&Testy" button.

#include <array>

namespace vk::app {

struct TTestCommand {
  const char* Caption;  // the menu entry, exactly as the operator reads it
  char Letter;          // the one byte sent to the unit
  bool FocusTerminal;   // the test asks the operator for keys: the terminal takes the keyboard
};

// In menu order. After the last entry the menu has a separator and kEndOfWork.
inline constexpr std::array<TTestCommand, 13> kTestCommands{{
    {"Označení paměti ZEV na 100% naplnění", 'U', false},
    {"Přepis paměti RAM", 'F', false},
    {"Reset ZEV", 'X', false},
    {"Test adres sběrnice", 'A', false},
    {"Test kontrolního součtu eporom", 'E', false},
    {"Test paměti", 'T', false},
    {"Test LED diod", 'L', false},
    {"Test přechodů obvodu reálného času", 'R', false},
    {"Test pinovacích pripojek", 'J', true},
    {"Test obvodu reálného času", 'W', false},
    {"Výpis obsahu paměti RAM", 'D', true},
    {"Výpis stavu ZEV", 'B', false},
    {"Zobrazení vstupních dat z TMÚ", 'M', false},
}};

// The last menu entry: closes the main window.
inline constexpr const char* kEndOfWork = "Konec práce";

// The face of "&Testy" (not its arrow): the unit's help.
inline constexpr TTestCommand kHelpCommand{"&Testy", 'H', false};

}  // namespace vk::app
