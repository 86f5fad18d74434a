// The fixed-width text export of a CPS read (output format 1 of NOLT_LireCPS).
#pragma once

#include "cardservice/nolt/cps_data/donnees_cps.h"

// Length of the export's header and of each couple block.
inline constexpr int kTailleEnteteExportCPS = 95;
inline constexpr int kTailleBlocExportCPS = 117;

// Writes into the record's export buffer (kTailleTexteExportCPS bytes) the 95-byte
// header (nature, serial number bytes, identity) and one 117-byte block per couple:
// at most as many as the smaller situation count, stopping at an unused slot. The text
// has no terminator and no line break; it is not plain text (the serial number and
// each block's first byte are raw bytes). `taille` receives the bytes written (0
// without an export buffer).
void ExportOILireCPS(char nature, DonneesCPS* donnees, int* taille);
