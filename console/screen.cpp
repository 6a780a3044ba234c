// The record of the screen: what each operation changes in it. The cells,
// the cursor and the pen live here; the operations (console/output.cpp)
// change them through these steps, and the sending (console/sending.cpp)
// compares them with the picture the terminal was last sent.
#include <cstring>

#include "console/consoleprobe.h"
#include "console/record.h"

namespace plintago {

uint8_t startattr = 0x07;
uint8_t curattr = 0x07;
bool penplain = true;

cellrow record[screenrows + 1];
int cursorcol = 0;
int cursorrow = 0;
bool freshline = true;

uint16_t penlook() { return penplain ? plaincell : curattr; }

// ---- The steps of the operations ----

void fillrow(cellrow& row, cellstate c) {
  for (auto& cell : row) cell = c;
}

void copyrow(cellrow& now, int row) { std::memcpy(now, record[row], sizeof now); }

void recordrow(int row, int from, int to, const cellrow& now) {
  for (int col = from; col <= to; ++col) record[row][col] = now[col];
}

void recordall(cellstate c) {
  for (auto& row : record) fillrow(row, c);
}

void recordscroll() {
  std::memmove(&record[1], &record[2], sizeof(record[0]) * (screenrows - 1));
  fillrow(record[screenrows], {' ', penlook()});
}

void resetrecord() {
  cursorcol = 0;
  cursorrow = 0;
  freshline = true;
  penplain = true;
  curattr = startattr;
  recordall({' ', unknowncell});
}

// ---- What the tests look at ----

screencell cellat(uint8_t col, uint8_t row) {
  if (col == 0 || row == 0 || col > screencols || row > screenrows) return {' ', startattr, false, false};
  cellstate c = record[row][col];
  bool known = c.look != unknowncell;
  bool plain = c.look == plaincell;
  return {c.code, plain || !known ? startattr : static_cast<uint8_t>(c.look), plain, known};
}

uint8_t screencursorcol() { return static_cast<uint8_t>(cursorcol); }
uint8_t screencursorrow() { return static_cast<uint8_t>(cursorrow); }

}  // namespace plintago
