// The scanner and the parser of decoding scripts: single process-wide
// objects, used only under the global parse lock (see CParser).
#pragma once

#include <cstdio>

class CParser;

// Makes file the scanner's input and parser the interpreter it fills;
// every parse starts in the ordinary start condition.
void ScanRestart(std::FILE* file, CParser* parser);
// Frees every suspended input and the scan buffer; the line counter is 1.
void ScanCleanup();
// Parses the token stream into the scanner's interpreter: 0 accepted,
// 1 stopped at an error, 2 parser stack overflow.
int ParseScript();
