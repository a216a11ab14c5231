// e_console: the text console drawn over the top half of the picture: a
// translucent panel, every line printed so far (oldest lowest), and an input
// line behind a ">" prompt.
//
// Started and stopped with the engine, shown and hidden with Tab by the console
// session, fed characters (Windows-1252 bytes) by it. A finished input line is
// appended to the lines; no command is interpreted. Drawing positions are
// pixels of the back buffer; the panel is in overlay units (e_view).
#pragma once

#include <string>
#include <vector>

// Builds the panel, the font ("Tahoma", 10 pixels) and the lines, and prints
// the first three lines. Without a device there is no font; lines are kept.
void InitConsole();
void DoneConsole();
// Draws panel, lines and input line while the console is visible.
void DrawConsole();
void SetConsoleVisible(bool visible);
bool IsConsoleVisible();
void ConsolePrint(const std::string& text);
// Edits the input line: backspace removes, return executes, anything else is
// appended. False (and no change) while the console is hidden.
bool ConsoleKey(char ch);
void ConsoleExecute(const std::string& text);

const std::vector<std::string>& ConsoleLines();
const std::string& ConsoleInputLine();
